// The print card in the running program, filled by a hand through the X server: the card is
// opened with its key, a series is dragged by its handle from the grid onto it, and the grab
// shows the series' slices on the card while the grid keeps showing its series.
#include "SampleProgram.h"
#include "XTestInput.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

class CPrintCardThroughServerTest : public CSampleOnScreenTest
{
protected:
    // The program's window over the point other than the master frame; 0 when none. Under a
    // window manager the windows over the point are its frames: what counts is the program's
    // window inside.
    std::uint32_t CardAt(QPoint screen)
    {
        const std::uint32_t frame = m_screen.ClientOf(m_frame);
        for (std::uint32_t window : m_screen.WindowsAt(screen)) {
            const std::uint32_t client = m_screen.ClientOf(window);
            if (client != frame && m_screen.Geometry(client).width() > 200)
                return client;
        }
        return 0;
    }
    // Groups of the slices' disk greys in the area, each at least `least` pixels.
    static std::vector<QRect> Disks(const QImage& shot, const QRect& area, int least)
    {
        return Blobs(
            shot, area,
            [](QRgb pixel) {
                return InDisk(qGray(pixel)) && std::abs(qRed(pixel) - qBlue(pixel)) < 12
                    && qGray(pixel) != 170; // the card's own grey
            },
            least);
    }
};

} // namespace

TEST_F(CPrintCardThroughServerTest, ASeriesDraggedByItsHandleLandsOnTheCardAndStaysInTheGrid)
{
    const QRect frame = m_screen.Geometry(m_frame);
    const QImage& before = m_first;
    const QRect seriesDisk = m_disk;
    // The handle of series 1's view: the square green mark nearest above and left of its disk
    // (the bars above hold icons of their own, the orientation letters are green too).
    QRect mark;
    for (const QRect& blob :
        Blobs(before, QRect(0, 0, seriesDisk.center().x(), seriesDisk.top()), IsHandleGreen, 12))
        if (std::abs(blob.width() - blob.height()) <= 2 && blob.right() < seriesDisk.left()
            && (mark.isNull() || blob.top() > mark.top()))
            mark = blob;
    ASSERT_FALSE(mark.isNull()) << "no handle mark";
    KeepShot(before, "print-card-grid");
    std::fprintf(stderr, "handle mark %d,%d %dx%d, disk %d,%d\n", mark.x(), mark.y(), mark.width(),
        mark.height(), seriesDisk.x(), seriesDisk.y());
    const QPoint handle = frame.topLeft() + mark.center();

    ASSERT_TRUE(m_screen.Focus(m_frame));
    ASSERT_TRUE(m_input.Key("ctrl+p"));
    std::uint32_t card = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            card = CardAt(frame.center());
            return card != 0;
        },
        20))
        << "the print card did not show";
    Pause(500);
    const QRect cardRect = m_screen.Geometry(card);
    // The page: the card's lower half, below its control bar.
    const QRect page(cardRect.left(), cardRect.center().y(), cardRect.width(),
        cardRect.bottom() - cardRect.center().y());
    const QImage emptyCard = m_screen.Grab(page);
    EXPECT_TRUE(Disks(emptyCard, emptyCard.rect(), 40).empty());

    // The pointer rests on the handle first, as a hand finds it; dragging a view that shows its
    // whole image takes Ctrl.
    ASSERT_TRUE(m_input.MoveTo(handle + QPoint(1, 1)));
    Pause(300);
    ASSERT_TRUE(m_input.MoveTo(handle));
    Pause(300);
    ASSERT_TRUE(m_input.Drag(handle, page.center(), 1, 16, { "ctrl" }));
    std::vector<QRect> onCard;
    WaitUntil(
        [&] {
            Pause(300);
            const QImage shot = m_screen.Grab(page);
            onCard = Disks(shot, shot.rect(), 40);
            return onCard.size() >= 2;
        },
        20);
    KeepShot(m_screen.Grab(cardRect), "print-card-filled");
    EXPECT_GE(onCard.size(), 2u) << "the series' slices are not on the card";
    // The grid still shows series 1 where it was.
    const QImage after = m_screen.Grab(frame);
    KeepShot(after, "print-card-after");
    const QRect stillThere = DiskBox(after, QRect(0, 0, after.width() / 2, after.height()));
    EXPECT_FALSE(stillThere.isEmpty());
}
