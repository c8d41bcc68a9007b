// Label texts drawn into a tile's surface read upright on the screen. The surface keeps its
// rows bottom-up and its painter turns y over; the glyphs must come out the way a plain
// painter on a screen image draws them, not turned upside down.
#include "annotations/DrawingRoutines.h"
#include "data/DibSurface.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace
{

constexpr int kWidth = 120;
constexpr int kHeight = 48;

// Which of the two label routines draws the text.
enum class ELabel { Centred, Shadowed };

struct LabelCase {
    const char* name;
    const char* text;
    ELabel routine;
    BOOL grey; // a grey or a colour surface
};

void DrawLabel(QPainter* dc, const LabelCase& c, int x, int y)
{
    dc->setFont(MakeLabelFont(700, 1.0));
    dc->setPen(Qt::white);
    if (c.routine == ELabel::Centred)
        DrawCentredText(dc, x, y, QString::fromLatin1(c.text));
    else
        DrawShadowedText(dc, x, y, QString::fromLatin1(c.text), 0xFFFFFF);
}

// The label as a plain painter draws it on a screen image.
QImage OnScreen(const LabelCase& c)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter dc(&image);
    DrawLabel(&dc, c, kWidth / 2, kHeight / 2);
    return image;
}

// The label drawn into a surface placed at (20, 30) of the view and blitted there.
QImage ThroughSurface(const LabelCase& c)
{
    CDibSurface surface;
    surface.SetBackground(0);
    const QPoint origin(20, 30);
    if (!surface.Prepare(
            c.grey, 0, RECT { origin.x(), origin.y(), origin.x() + kWidth, origin.y() + kHeight }))
        return {};
    QPainter* dc = surface.BeginDraw();
    if (!dc)
        return {};
    DrawLabel(dc, c, origin.x() + kWidth / 2, origin.y() + kHeight / 2);
    surface.EndDraw(dc);
    QImage view(origin.x() + kWidth, origin.y() + kHeight, QImage::Format_RGB32);
    view.fill(Qt::black);
    {
        QPainter p(&view);
        surface.Blit(&p);
    }
    return view.copy(origin.x(), origin.y(), kWidth, kHeight);
}

// The share of the inked pixels of either picture that the other does not ink.
double InkMismatch(const QImage& a, const QImage& b)
{
    int inked = 0;
    int differing = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool inA = qGray(a.pixel(x, y)) > 128;
            const bool inB = qGray(b.pixel(x, y)) > 128;
            inked += inA || inB;
            differing += inA != inB;
        }
    return inked == 0 ? 1.0 : double(differing) / inked;
}

class CLabelTextCases : public ::testing::TestWithParam<LabelCase>
{
};

TEST_P(CLabelTextCases, ReadsUprightOnTheScreen)
{
    const LabelCase& c = GetParam();
    const QImage expected = OnScreen(c);
    const QImage shown = ThroughSurface(c);
    ASSERT_FALSE(shown.isNull());
    // Both pictures carry the text; upright they nearly coincide, upside down they do not.
    EXPECT_LT(InkMismatch(shown, expected), 0.25);
    EXPECT_GT(InkMismatch(shown.mirrored(false, true), expected), 0.4);
}

INSTANTIATE_TEST_SUITE_P(Labels, CLabelTextCases,
    ::testing::Values(LabelCase { "ValueOnColour", "22.6 pix", ELabel::Shadowed, FALSE },
        LabelCase { "ValueOnGrey", "10.0 mm", ELabel::Shadowed, TRUE },
        LabelCase { "LetterOnColour", "P", ELabel::Shadowed, FALSE },
        LabelCase { "IndexOnGrey", "17", ELabel::Centred, TRUE }),
    [](const ::testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

} // namespace
