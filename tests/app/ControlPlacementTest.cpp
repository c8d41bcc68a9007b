/*
 * Checks the helpers that place a control beside or on its parent's vertical centre line, set its
 * width, or fit it to a text. Placing changes only the x position, also when the control sits in a
 * panel between it and the parent. The placing and width helpers also take null widgets and then
 * do nothing.
 */
#include "app/ControlPlacement.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

namespace
{

// A parent 200 wide, with its centre at 100, and a child 40 wide at (10, 30). The expected
// positions below follow from these numbers. The parent widget owns the child and deletes it.
struct Dialog {
    QWidget parent;
    QWidget* child;
    Dialog()
    {
        parent.resize(200, 100);
        child = new QWidget(&parent);
        child->setGeometry(10, 30, 40, 20);
    }
};

TEST(ControlPlacement, MovesTheChildHorizontallyOnly)
{
    struct Case {
        const char* what;
        std::function<void(QWidget*, QWidget*)> place;
        int expectedX;
    };
    // On the left the child's right edge ends at the gap before the centre: 100 - 5 - 40 = 55. A
    // negative gap counts as 0, so -3 gives 60. On the right the child starts at 100 plus the gap,
    // and centred it starts at 100 - 40 / 2 = 80.
    const Case cases[] = {
        { "left of centre, gap 5", [](QWidget* p, QWidget* c) { AlignWindowLeftOfCenter(p, c, 5); },
            100 - 5 - 40 },
        { "left of centre, gap -3",
            [](QWidget* p, QWidget* c) { AlignWindowLeftOfCenter(p, c, -3); }, 100 - 40 },
        { "right of centre, gap 7",
            [](QWidget* p, QWidget* c) { AlignWindowRightOfCenter(p, c, 7); }, 107 },
        { "right of centre, gap 0",
            [](QWidget* p, QWidget* c) { AlignWindowRightOfCenter(p, c, 0); }, 100 },
        { "centred", [](QWidget* p, QWidget* c) { CenterWindowHorizontally(p, c); }, 80 },
    };
    for (const Case& c : cases) {
        // A new pair for each case, so no case starts from the position the last one left.
        Dialog d;
        c.place(&d.parent, d.child);
        EXPECT_EQ(d.child->geometry(), QRect(c.expectedX, 30, 40, 20)) << c.what;
    }
    AlignWindowLeftOfCenter(nullptr, nullptr, 1); // nothing to place: no crash
}

TEST(ControlPlacement, ChildInsideANestedWidget)
{
    // The child sits in a panel that is itself offset within the parent.
    QWidget parent;
    parent.resize(300, 100);
    auto* panel = new QWidget(&parent);
    panel->setGeometry(50, 0, 250, 100);
    auto* child = new QWidget(panel);
    child->setGeometry(0, 10, 60, 20);
    AlignWindowRightOfCenter(&parent, child, 10); // parent's centre 150: child left at 160
    // Geometry is relative to the panel, which starts at 50, so 160 in the parent becomes 160 - 50
    // = 110.
    EXPECT_EQ(child->geometry(), QRect(110, 10, 60, 20));
}

TEST(ControlPlacement, SetWindowWidthKeepsPositionAndHeight)
{
    Dialog d;
    SetWindowWidth(d.child, 70);
    EXPECT_EQ(d.child->geometry(), QRect(10, 30, 70, 20));
    SetWindowWidth(nullptr, 5);
}

TEST(ControlPlacement, FitWindowToTextSizesToTheText)
{
    QWidget dialog;
    auto* label = new QLabel(&dialog);
    label->setGeometry(5, 6, 10, 10);
    // The expected width has to be measured with the message box font, as the helper does, or the
    // exact comparison would not hold.
    const QFontMetrics metrics(QApplication::font("QMessageBox"));
    const int shortWidth = FitWindowToText(&dialog, label, "Version 1.0");
    EXPECT_EQ(label->text(), QStringLiteral("Version 1.0"));
    EXPECT_EQ(shortWidth, metrics.boundingRect(QStringLiteral("Version 1.0")).width());
    EXPECT_EQ(label->pos(), QPoint(5, 6));
    const int longWidth = FitWindowToText(&dialog, label, "Version 1.0 \xA9 a much longer line");
    EXPECT_GT(longWidth, shortWidth);
    EXPECT_EQ(label->text(), QString::fromUtf8("Version 1.0 \xC2\xA9 a much longer line"));
    // The width returned is that of the widest line and not of the whole text, while the height
    // grows with the number of lines.
    const int twoLines = FitWindowToText(&dialog, label, "one\nline two");
    EXPECT_GT(label->height(), metrics.height());
    EXPECT_LT(twoLines, longWidth);
}

} // namespace
