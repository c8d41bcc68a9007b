// The sample study in the running program, worked with the mouse and the keyboard through the X
// server (XTest), as a reader works it: the tools are picked from the menu by their keys, the
// figures are drawn with press, drag and release on the image, and what they leave is looked
// for in the screen grab.
#include "SampleProgram.h"
#include "XTestInput.h"

#include "annotations/DrawingRoutines.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QProcess>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace
{

using namespace x11test;

void Pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Annotations are drawn in colour over the grey image: a pixel whose channels differ clearly.
bool Coloured(QRgb pixel)
{
    const int r = qRed(pixel);
    const int g = qGreen(pixel);
    const int b = qBlue(pixel);
    return std::max({ r, g, b }) - std::min({ r, g, b }) > 60;
}

int CountColoured(const QImage& shot, const QRect& area)
{
    int count = 0;
    const QRect inside = area.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += Coloured(shot.pixel(x, y));
    return count;
}

// The share of the points along the segment that have a coloured pixel within 2 pixels.
double ShareAlong(const QImage& shot, QPoint from, QPoint to)
{
    const int steps = std::max(
        8, int(std::hypot(double(to.x() - from.x()), double(to.y() - from.y()))) / 3);
    int near = 0;
    for (int i = 0; i <= steps; ++i) {
        const QPoint at = from + (to - from) * i / steps;
        near += CountColoured(shot, QRect(at - QPoint(2, 2), QSize(5, 5))) > 0;
    }
    return double(near) / (steps + 1);
}

// The mask of a label text as the program draws it: its label face, white on black.
QImage TextMask(const QString& text)
{
    const QFont font = MakeLabelFont(400, 1.0);
    const QRect box = QFontMetrics(font).boundingRect(text).adjusted(-2, -2, 2, 2);
    QImage image(box.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(-box.topLeft(), text);
    return image;
}

// How well the text's glyphs cover the coloured pixels of the area at its best place: the
// share of the two inked sets that agree.
double TextMatch(const QImage& shot, const QRect& area, const QString& text)
{
    const QImage mask = TextMask(text);
    double best = 0;
    for (int oy = area.top(); oy + mask.height() <= area.bottom(); ++oy)
        for (int ox = area.left(); ox + mask.width() <= area.right(); ++ox) {
            int both = 0;
            int either = 0;
            for (int y = 0; y < mask.height(); ++y)
                for (int x = 0; x < mask.width(); ++x) {
                    const bool glyph = qGray(mask.pixel(x, y)) > 140;
                    const bool shown = Coloured(shot.pixel(ox + x, oy + y));
                    both += glyph && shown;
                    either += glyph || shown;
                }
            if (either > 0)
                best = std::max(best, double(both) / either);
        }
    return best;
}

class CInputThroughServerTest : public CProgramOnScreenTest
{
protected:
    void SetUp() override
    {
        CProgramOnScreenTest::SetUp();
        ASSERT_TRUE(m_input.IsOpen()) << "no XTest on the display";
        m_run->StartOnSample(m_program);
        ASSERT_TRUE(m_program.waitForStarted(30000));
        m_frame = WaitForFrame(m_program);
        ASSERT_NE(m_frame, 0u) << "the program showed no frame";
        ASSERT_TRUE(WaitForSampleStudy(m_frame)) << "share drawn: " << m_drawnShare;
        m_origin = m_screen.Geometry(m_frame).topLeft();
        const QImage shot = SteadyShot(m_frame);
        ASSERT_FALSE(shot.isNull());
        // Series 1 in the upper left cell: its disk lies in the frame's left half.
        m_disk = DiskBox(shot, QRect(0, 0, shot.width() / 2, shot.height()));
        ASSERT_FALSE(m_disk.isEmpty());
        const QImage slice = RenderSlice(BuildRoot() / "sample_study" / "s1_12.dcm");
        const QRect sliceDisk = DiskBox(slice, slice.rect());
        ASSERT_FALSE(sliceDisk.isEmpty());
        m_zoom = double(m_disk.width()) / sliceDisk.width();
    }

    void TearDown() override
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_screen.Focus(m_frame);
            m_input.Key("ctrl+q");
            if (ExitStatusOf(m_program, 30) != 0)
                ADD_FAILURE() << "the program did not end cleanly";
        }
        CProgramOnScreenTest::TearDown();
    }

    // A point of the disk in the frame's coordinates, by its share of the disk's box.
    QPoint DiskPoint(double x, double y) const
    {
        return m_disk.topLeft() + QPoint(int(x * m_disk.width()), int(y * m_disk.height()));
    }
    QPoint OnScreen(QPoint inFrame) const { return m_origin + inFrame; }

    // Settings > Tools > the tool's key, as the menu offers it.
    void PickTool(const char* key)
    {
        ASSERT_TRUE(m_screen.Focus(m_frame));
        ASSERT_TRUE(m_input.Key("alt+s"));
        Pause(300);
        ASSERT_TRUE(m_input.Key("t"));
        Pause(300);
        ASSERT_TRUE(m_input.Key(key));
        Pause(300);
    }

    QImage Shot() { return SteadyShot(m_frame); }

    QProcess m_program;
    CXTestInput m_input;
    std::uint32_t m_frame = 0;
    QPoint m_origin;
    QRect m_disk; // series 1's disk in the frame
    double m_zoom = 1; // screen pixels per image pixel
};

// ---- Drawing tools ----

struct DrawCase {
    const char* name;
    const char* key; // of the tool in Settings > Tools
    double fromX, fromY, toX, toY; // shares of the disk's box
    bool alongDrag;
    double viaX = -1, viaY = -1; // a turn of the way between them, when given // the figure runs along the drag (lines); else it fills its box
};

class CDrawingToolCases : public CInputThroughServerTest,
                          public ::testing::WithParamInterface<DrawCase>
{
};

TEST_P(CDrawingToolCases, LeaveTheirFigureOnTheImage)
{
    const DrawCase& c = GetParam();
    std::vector<QPoint> way { DiskPoint(c.fromX, c.fromY) };
    if (c.viaX >= 0)
        way.push_back(DiskPoint(c.viaX, c.viaY));
    way.push_back(DiskPoint(c.toX, c.toY));
    QRect around;
    std::vector<QPoint> onScreen;
    for (const QPoint& p : way) {
        around = around.united(QRect(p - QPoint(15, 15), QSize(31, 31)));
        onScreen.push_back(OnScreen(p));
    }
    const int before = CountColoured(Shot(), around);
    PickTool(c.key);
    ASSERT_TRUE(m_input.DragPath(onScreen));
    const QImage after = Shot();
    ASSERT_FALSE(after.isNull());
    EXPECT_GT(CountColoured(after, around), before + 40) << "no figure drawn";
    if (c.alongDrag) {
        for (size_t i = 1; i < way.size(); ++i)
            EXPECT_GT(ShareAlong(after, way[i - 1], way[i]), 0.8)
                << "the figure does not follow the drag, part " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, CDrawingToolCases,
    ::testing::Values(DrawCase { "Ruler", "d", 0.3, 0.5, 0.7, 0.55, true },
        DrawCase { "Angle", "a", 0.4, 0.45, 0.3, 0.75, true },
        DrawCase { "CobbAngle", "c", 0.5, 0.3, 0.5, 0.7, false },
        DrawCase { "Oval", "r", 0.3, 0.3, 0.6, 0.55, false },
        DrawCase { "FreehandRegion", "f", 0.3, 0.3, 0.45, 0.6, true, 0.6, 0.35 },
        DrawCase { "Pointer", "p", 0.5, 0.5, 0.6, 0.6, false }),
    [](const ::testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

// A 10 mm ruler on the sample (0.8 mm pixels) reads 10 mm within a pixel's spacing, in its
// label as the screen shows it.
TEST_F(CInputThroughServerTest, RulerOfTenMillimetresReadsTenMillimetres)
{
    const int length = int(std::lround(10.0 / kSampleSpacing * m_zoom));
    const QPoint from = DiskPoint(0.35, 0.62);
    const QPoint to = from + QPoint(length, 0);
    PickTool("d");
    ASSERT_TRUE(m_input.Drag(OnScreen(from), OnScreen(to)));
    const QImage shot = Shot();
    ASSERT_FALSE(shot.isNull());
    // The value sits 10 image pixels below the middle of a line drawn to the right.
    const QPoint label = (from + to) / 2 + QPoint(0, int(10 * m_zoom));
    const QRect area(label - QPoint(70, 22), QSize(140, 44));
    double best = 0;
    double read = 0;
    for (int tenths = 80; tenths <= 120; ++tenths) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f mm", tenths / 10.0);
        const double match = TextMatch(shot, area, QString::fromLatin1(text));
        if (match > best) {
            best = match;
            read = tenths / 10.0;
        }
    }
    EXPECT_GT(best, 0.5) << "no readable label below the ruler";
    EXPECT_NEAR(read, 10.0, kSampleSpacing + 0.05);
}

} // namespace
