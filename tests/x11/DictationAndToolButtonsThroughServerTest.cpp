// Buttons that must look as they act, on the sample through the X server: without a sound device
// (as on this X server) the report bar's record and play buttons are drawn disabled and the
// status bar says why; a tool picked on the Annotation tools bar stays pushed in.
#include "SampleProgram.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>

namespace
{

using namespace x11test;

bool RecordRed(QRgb p)
{
    return qRed(p) > 150 && qGreen(p) < 100 && qBlue(p) < 100;
}

bool PlayGreen(QRgb p)
{
    return qGreen(p) > 90 && qRed(p) < 80 && qBlue(p) < 100 && qGreen(p) > qBlue(p) + 30;
}

bool IsRulerIcon(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) > 140 && qGreen(pixel) < 200 && qBlue(pixel) < 90;
}

class CDictationAndToolButtonsTest : public CSampleOnScreenTest
{
};

} // namespace

TEST_F(CDictationAndToolButtonsTest, WithoutASoundDeviceRecordAndPlayAreDrawnDisabledAndTheStatusBarSaysSo)
{
    // A machine with sound could record: nothing to see here then.
    if (std::filesystem::exists("/dev/snd"))
        GTEST_SKIP() << "this machine has sound devices";
    // The main window's report bar lies above the status bar, at the frame's foot.
    QImage shot;
    double told = 0;
    const bool said = WaitUntil(
        [&] {
            shot = m_screen.Grab(m_screen.Geometry(m_frame));
            const QRect foot(0, shot.height() - 30, std::min(shot.width(), 700), 30);
            told = TextMatch(shot, foot, QStringLiteral("No sound device"), QApplication::font(),
                [](QRgb p) { return qGray(p) < 110; });
            return told > 0.5;
        },
        20);
    KeepShot(shot, "dictation-bar");
    EXPECT_TRUE(said) << "no word of the missing sound device in the status bar: " << told;
    const QRect bar(0, shot.height() - 110, shot.width() / 3, 110);
    EXPECT_LT(CountWhere(shot, bar, RecordRed), 4) << "the record button looks enabled";
    EXPECT_LT(CountWhere(shot, bar, PlayGreen), 4) << "the play button looks enabled";
}

TEST_F(CDictationAndToolButtonsTest, ThePickedToolStaysPushedInOnItsBar)
{
    ASSERT_TRUE(m_screen.Focus(m_frame));
    ASSERT_TRUE(m_input.Key("alt+v"));
    ASSERT_TRUE(WaitUntil([&] { return !m_screen.Popups().empty(); }, 10));
    ASSERT_TRUE(m_input.Key("a"));
    ASSERT_TRUE(m_input.Key("Return"));
    QRect icon;
    QImage shot;
    ASSERT_TRUE(WaitUntil(
        [&] {
            shot = SteadyShot(m_frame, 5);
            icon = QRect();
            if (!shot.isNull())
                for (const QRect& stroke : Blobs(shot, shot.rect(), IsRulerIcon, 1))
                    icon = icon.united(stroke);
            return icon.width() >= 8 && icon.width() < 40 && icon.height() < 40;
        },
        20))
        << "no ruler on a bar";
    // The button's edge above and left of its picture, up to its frame: the darkest line there.
    auto edge = [&](const QImage& grab) {
        int darkest = 255;
        for (int y = icon.top() - 12; y < icon.top() - 1; ++y) {
            int sum = 0;
            for (int x = icon.left(); x <= icon.right(); ++x)
                sum += qGray(grab.pixel(x, y));
            darkest = std::min(darkest, sum / icon.width());
        }
        return darkest;
    };
    const int before = edge(shot);
    ASSERT_TRUE(m_input.Click(m_origin + icon.center()));
    // Off the bar, so that no hover look counts.
    ASSERT_TRUE(m_input.MoveTo(m_origin + m_disk.center()));
    int after = before;
    WaitUntil(
        [&] {
            shot = m_screen.Grab(m_screen.Geometry(m_frame));
            after = edge(shot);
            return after < before - 40;
        },
        10);
    KeepShot(shot, "tool-pushed");
    EXPECT_LT(after, before - 40) << "the ruler's button does not look pushed in";
}
