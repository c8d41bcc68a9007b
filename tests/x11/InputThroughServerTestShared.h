#pragma once

// What the files of the tests that work the sample study through the X server share: the
// fixture, its steps and the pixel checks of the screen grab.

#include "SampleProgram.h"
#include "XTestInput.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace input_through_server_test
{

using namespace x11test;

inline void Pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The share of the points along the segment that have a coloured pixel within 2 pixels.
inline double ShareAlong(const QImage& shot, QPoint from, QPoint to)
{
    const int steps
        = std::max(8, int(std::hypot(double(to.x() - from.x()), double(to.y() - from.y()))) / 3);
    int near = 0;
    for (int i = 0; i <= steps; ++i) {
        const QPoint at = from + (to - from) * i / steps;
        near += CountColoured(shot, QRect(at - QPoint(2, 2), QSize(5, 5))) > 0;
    }
    return double(near) / (steps + 1);
}

// The inserts of the phantom's disk that the soft-tissue window shows nearly white.
inline bool IsBright(QRgb pixel)
{
    return qGray(pixel) > 190;
}

inline int CountBright(const QImage& shot, const QRect& area)
{
    return CountWhere(shot, area, IsBright);
}

// The topmost coloured pixel of the frame's column between two rows, -1 when none.
inline int TopColoured(const QImage& shot, int x, int fromY, int toY)
{
    for (int y = std::max(fromY, 0); y <= toY && y < shot.height(); ++y)
        if (Coloured(shot.pixel(x, y)))
            return y;
    return -1;
}

class CInputThroughServerTest : public CSampleOnScreenTest
{
protected:
    void SetUp() override
    {
        CSampleOnScreenTest::SetUp();
        if (HasFatalFailure())
            return;
        KeepShot(m_first, "sample-study");
        const QImage slice = RenderSlice(BuildRoot() / "sample_study" / "s1_12.dcm");
        const QRect sliceDisk = DiskBox(slice, slice.rect());
        ASSERT_FALSE(sliceDisk.isEmpty());
        m_zoom = double(m_disk.width()) / sliceDisk.width();
    }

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

    // A free-hand region drawn with the tool as a ring of 20 points (one move each), from the
    // bottom round: its first vertex lies at the bottom. `top` gets the row of the ring's top
    // in the frame. Call under ASSERT_NO_FATAL_FAILURE.
    void DrawRing(QPoint centre, int radius, int* top)
    {
        const double pi = std::acos(-1.0);
        std::vector<QPoint> ring;
        for (int i = 0; i < 20; ++i) {
            const double a = pi / 2 + i * 2 * pi / 20;
            ring.push_back(OnScreen(centre
                + QPoint(int(std::lround(radius * std::cos(a))),
                    int(std::lround(radius * std::sin(a))))));
        }
        PickTool("f");
        ASSERT_TRUE(m_input.DragPath(ring, 1, 1));
        QImage drawn;
        ASSERT_TRUE(WaitUntil(
            [&] {
                drawn = Shot();
                *top = TopColoured(
                    drawn, centre.x(), centre.y() - radius - 8, centre.y() - radius + 8);
                return *top >= 0;
            },
            10))
            << "no region drawn";
        KeepShot(drawn, "freehand-ring");
    }

    // The cell of series 1 in the left half of the frame, above the middle, right of the strip.
    QRect Cell() const
    {
        const int left = m_disk.left() - m_disk.width() / 3;
        // Below the menu bar: down to the first black pixel above the disk.
        int top = 0;
        while (top < m_disk.top() && qGray(m_first.pixel(m_disk.center().x(), top)) > 10)
            ++top;
        return QRect(left, top, m_first.width() / 2 - left, m_first.height() / 2 - top);
    }

    // The frame lines the active panel draws around its cell, found from a point inside.
    static QRect FramedCell(const QImage& shot, QPoint inside)
    {
        auto white = [&](int x, int y) { return qGray(shot.pixel(x, y)) > 240; };
        int left = inside.x(), right = inside.x(), top = inside.y(), bottom = inside.y();
        while (left > 0 && !white(left, inside.y()))
            --left;
        while (right + 1 < shot.width() && !white(right, inside.y()))
            ++right;
        while (top > 0 && !white(inside.x(), top))
            --top;
        while (bottom + 1 < shot.height() && !white(inside.x(), bottom))
            ++bottom;
        return QRect(QPoint(left, top), QPoint(right, bottom));
    }

    // The box of the bright insert that covers the point, empty when none does.
    static QRect InsertAt(const QImage& shot, const QRect& area, QPoint point)
    {
        for (const QRect& box : Blobs(shot, area, IsBright, 20))
            if (box.contains(point))
                return box;
        return {};
    }

    // The centre of the bright insert in the upper part of series 1's disk.
    QPoint UpperInsert(const QImage& shot) const
    {
        const QRect upper(DiskPoint(0.3, 0.05), DiskPoint(0.7, 0.4));
        const std::vector<QRect> found = Blobs(shot, upper, IsBright, 20);
        return found.empty() ? QPoint() : found.front().center();
    }

    double m_zoom = 1; // screen pixels per image pixel
};

} // namespace input_through_server_test
