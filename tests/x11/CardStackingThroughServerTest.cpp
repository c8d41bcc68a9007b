// The cards in front of the main window, through the X server as a user meets them: the report
// card stays in front when the main window is clicked, and after drops on the cards no window of
// the drag is left on the screen.
#include "SampleProgram.h"
#include "XTestInput.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{

using namespace x11test;

void Pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The current view's mark in a tile's upper left corner, the handle a panel is dragged by.
bool IsHandleGreen(QRgb pixel)
{
    return qGreen(pixel) > 200 && qRed(pixel) < 80 && qBlue(pixel) < 80;
}

// The report card's button column on its panel's own grey.
constexpr QRgb kReportBack = 0xFFC0C0C0;

class CCardStackingThroughServerTest : public CSampleOnScreenTest
{
protected:
    void SetUp() override
    {
        CSampleOnScreenTest::SetUp();
        if (!HasFatalFailure())
            m_frameRect = m_screen.Geometry(m_frame);
    }

    // The program's window on top over the point other than the main window; 0 when none.
    std::uint32_t OtherWindowAt(QPoint screen)
    {
        const std::uint32_t top = m_screen.TopClientAt(screen);
        return top != m_screen.ClientOf(m_frame) ? top : 0;
    }

    // F8 in the main window: the report card, once it shows over the frame.
    std::uint32_t ShowReportCard()
    {
        if (!m_screen.Focus(m_frame) || !m_input.Key("F8"))
            return 0;
        std::uint32_t card = 0;
        WaitUntil(
            [&] {
                card = OtherWindowAt(m_frameRect.center());
                return card != 0 && m_screen.Geometry(card).width() > 200;
            },
            20);
        return card;
    }

    // The thumbnails of the study strip in a grab of the frame, left of the cells.
    std::vector<QRect> Thumbnails()
    {
        const QImage shot = m_screen.Grab(m_frameRect);
        return Blobs(
            shot, QRect(0, 0, 160, shot.height() / 2),
            [](QRgb p) { return InDisk(qGray(p)) && std::abs(qRed(p) - qBlue(p)) < 12; }, 200);
    }

    // A point in the cells (right of the study strip, below the menu) that the card does not
    // cover.
    QPoint BesideTheCard(const QRect& card) const
    {
        const QRect cells(m_frameRect.left() + 200, m_frameRect.top() + 40,
            m_frameRect.width() - 250, m_frameRect.height() - 140);
        for (int j = 1; j < 16; ++j)
            for (int i = 1; i < 16; ++i) {
                const QPoint at = cells.topLeft()
                    + QPoint(cells.width() * i / 16, cells.height() * j / 16);
                if (!card.adjusted(-20, -20, 20, 20).contains(at))
                    return at;
            }
        return {};
    }

    // The card stays the window on top over its middle for a while after the main window took
    // the focus (the window manager restacks as it activates).
    bool StaysInFront(std::uint32_t card, const QRect& area)
    {
        if (!WaitUntil([&] { return m_screen.HasFocus(m_frame); }, 10))
            return false;
        for (int i = 0; i < 6; ++i) {
            Pause(250);
            if (m_screen.TopClientAt(area.center()) != card)
                return false;
        }
        return true;
    }

    QRect m_frameRect;
};

} // namespace

// The road: F8, then a click on a thumbnail and a press on a view's green handle in the
// main window. The card stays in front, where the image can be dropped on it.
TEST_F(CCardStackingThroughServerTest, TheReportCardStaysInFrontWhenTheMainWindowIsClicked)
{
    const std::uint32_t card = ShowReportCard();
    ASSERT_NE(card, 0u) << "the report card did not show";
    const QRect cardRect = m_screen.Geometry(card);
    const QImage before = m_screen.Grab(cardRect);
    KeepShot(before, "stacking-card");

    const std::vector<QRect> thumbnails = Thumbnails();
    ASSERT_FALSE(thumbnails.empty()) << "no thumbnail";
    const QPoint thumbnail = m_frameRect.topLeft() + thumbnails.front().center();
    ASSERT_FALSE(cardRect.contains(thumbnail)) << "the card covers the thumbnails";
    ASSERT_TRUE(m_input.Click(thumbnail));
    EXPECT_TRUE(StaysInFront(card, cardRect)) << "the card fell behind after a thumbnail click";
    KeepShot(m_screen.Grab(m_frameRect), "stacking-after-thumbnail");

    // A press on a view's handle, the green mark in its upper left corner, where the card does
    // not cover it.
    const QImage frameShot = m_screen.Grab(m_frameRect);
    QRect handle;
    for (const QRect& blob : Blobs(frameShot, QRect(160, 0, frameShot.width() - 160, 200),
             IsHandleGreen, 12))
        if (std::abs(blob.width() - blob.height()) <= 2
            && !cardRect.contains(m_frameRect.topLeft() + blob.center()) && handle.isNull())
            handle = blob;
    ASSERT_FALSE(handle.isNull()) << "no view handle beside the card";
    ASSERT_TRUE(m_screen.Focus(card));
    ASSERT_TRUE(m_input.Click(m_frameRect.topLeft() + handle.center()));
    EXPECT_TRUE(StaysInFront(card, cardRect)) << "the card fell behind after a press on a handle";

    // A click into a cell beside the card.
    const QPoint beside = BesideTheCard(cardRect);
    ASSERT_FALSE(beside.isNull());
    ASSERT_TRUE(m_screen.Focus(card));
    ASSERT_TRUE(m_input.Click(beside));
    EXPECT_TRUE(StaysInFront(card, cardRect)) << "the card fell behind after a click in a cell";
    // What the screen shows there is still the card.
    const QImage after = m_screen.Grab(cardRect);
    KeepShot(after, "stacking-card-after");
    EXPECT_GT(CountWhere(after, after.rect(), [](QRgb p) { return p == kReportBack; }),
        CountWhere(before, before.rect(), [](QRgb p) { return p == kReportBack; }) / 2);
}

