// A study of frames smaller than their thumbnails, served by reference in the compressed
// transfer (tools/small_study: a grey object of three 40 x 32 frames with a bright block on mid
// grey, a 20 x 30 colour object of a red, a green and a blue band), opened in the running
// program again and again: once the loads have settled, the screen grab shows every panel and
// every thumbnail with its image, never a black one, and no thumbnail keeps its progress strip.
// Against a server that takes the request of one object, or of one frame, and never answers,
// the program gives that one up after its retries and shows it failed, while the rest of the
// study loads and draws, and it still quits at once.
#include "SampleProgram.h"
#include "XTestInput.h"

#include "support/StandinServerProcess.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <fstream>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{

using namespace x11test;

constexpr const char* kSmallStudyUid = "1.2.826.0.1.3680043.2.93.905.1";

bool IsGrey(QRgb pixel)
{
    return std::abs(qRed(pixel) - qGreen(pixel)) < 8 && std::abs(qGreen(pixel) - qBlue(pixel)) < 8;
}

// The grey frame's block (1800 in a window of 0 to 2000) and its ground (600).
bool IsBlock(QRgb pixel)
{
    return IsGrey(pixel) && qGreen(pixel) > 200;
}

bool IsGround(QRgb pixel)
{
    return IsGrey(pixel) && qGreen(pixel) > 55 && qGreen(pixel) < 100;
}

bool IsBand(QRgb pixel, int channel)
{
    const int values[3] = { qRed(pixel), qGreen(pixel), qBlue(pixel) };
    for (int c = 0; c < 3; ++c)
        if (c == channel ? values[c] < 180 : values[c] > 70)
            return false;
    return true;
}

bool IsRed(QRgb pixel)
{
    return IsBand(pixel, 0);
}

bool IsGreen(QRgb pixel)
{
    return IsBand(pixel, 1);
}

bool IsBlue(QRgb pixel)
{
    return IsBand(pixel, 2) && qRed(pixel) > 0;
}

// The thumbnail strip's progress colours.
bool IsProgressStrip(QRgb pixel)
{
    return qRed(pixel) == 0 && qGreen(pixel) == 0 && (qBlue(pixel) == 192 || qBlue(pixel) == 128);
}

// What one look at the frame found.
struct Look {
    int block = 0, ground = 0, red = 0, green = 0, blue = 0;
    int stripBlock = 0, stripRed = 0, stripGreen = 0, stripBlue = 0, progress = 0;

    // Each object is drawn in its cell and as its thumbnail, and no thumbnail waits.
    bool Whole() const
    {
        return block > 100 && ground > 100 && red > 100 && green > 100 && blue > 100
            && stripBlock > 20 && stripRed > 20 && stripGreen > 20 && stripBlue > 20
            && progress == 0;
    }
    std::string Text() const
    {
        return "cells: block " + std::to_string(block) + ", ground " + std::to_string(ground)
            + ", red " + std::to_string(red) + ", green " + std::to_string(green) + ", blue "
            + std::to_string(blue) + "; strip: block " + std::to_string(stripBlock) + ", red "
            + std::to_string(stripRed) + ", green " + std::to_string(stripGreen) + ", blue "
            + std::to_string(stripBlue) + ", progress " + std::to_string(progress);
    }
};

Look LookAt(const QImage& shot)
{
    const FrameAreas areas = FindAreas(shot);
    Look look;
    look.block = CountWhere(shot, areas.cells, IsBlock);
    look.ground = CountWhere(shot, areas.cells, IsGround);
    look.red = CountWhere(shot, areas.cells, IsRed);
    look.green = CountWhere(shot, areas.cells, IsGreen);
    look.blue = CountWhere(shot, areas.cells, IsBlue);
    look.stripBlock = CountWhere(shot, areas.strip, IsBlock);
    look.stripRed = CountWhere(shot, areas.strip, IsRed);
    look.stripGreen = CountWhere(shot, areas.strip, IsGreen);
    look.stripBlue = CountWhere(shot, areas.strip, IsBlue);
    look.progress = CountWhere(shot, areas.strip, IsProgressStrip);
    return look;
}

class CSmallFramesThroughServerTest : public CProgramOnScreenTest
{
protected:
    void SetUp() override
    {
        CProgramOnScreenTest::SetUp();
        ASSERT_TRUE(m_input.IsOpen()) << "no XTest on the display";
        ASSERT_TRUE(m_server.Start((BuildRoot() / "small_study").string(), { "--frames" }));
        m_studyFile = m_folder / "small.qbs";
        ASSERT_TRUE(m_server.WriteStudyFile(kSmallStudyUid, m_studyFile.string()));
    }

    // Opens the study in a program of its own (its own settings and cache), waits until the
    // frame has settled and ends the program with Ctrl+Q; what the last look found.
    Look OpenOnce(int round)
    {
        CProgramRun run(m_folder / ("round" + std::to_string(round)));
        QProcess program;
        run.Start(program, ProgramPath(), { QString::fromStdString(m_studyFile.string()) });
        EXPECT_TRUE(program.waitForStarted(30000));
        const std::uint32_t frame = WaitForFrame(program);
        EXPECT_NE(frame, 0u) << "the program showed no frame";
        Look look;
        QImage shot;
        if (frame != 0) {
            // Whole, and still whole once every transfer has had time to end.
            WaitUntil(
                [&] {
                    shot = m_screen.Grab(m_screen.Geometry(frame));
                    look = shot.isNull() ? Look() : LookAt(shot);
                    return look.Whole();
                },
                60);
            std::this_thread::sleep_for(std::chrono::seconds(2));
            const QImage steady = SteadyShot(frame);
            if (!steady.isNull()) {
                shot = steady;
                look = LookAt(shot);
            }
            KeepShot(shot, "small-frames-" + std::to_string(round));
            m_screen.Focus(frame);
            m_input.Key("ctrl+q");
        }
        EXPECT_EQ(ExitStatusOf(program, 30), 0) << "round " << round;
        std::error_code ignored;
        fs::remove_all(m_folder / ("round" + std::to_string(round)), ignored);
        return look;
    }

    // Starts the program on the study in a folder of its own and waits until its frame shows
    // every cell whole and comes to rest: the frame and that picture.
    void StartUntilWhole(CProgramRun& run, QProcess& program, std::uint32_t& frame, QImage& shot)
    {
        run.Start(program, ProgramPath(), { QString::fromStdString(m_studyFile.string()) });
        ASSERT_TRUE(program.waitForStarted(30000));
        frame = WaitForFrame(program);
        ASSERT_NE(frame, 0u) << "the program showed no frame";
        WaitUntil(
            [&] {
                shot = m_screen.Grab(m_screen.Geometry(frame));
                return !shot.isNull() && LookAt(shot).Whole();
            },
            60);
        const QImage steady = SteadyShot(frame);
        if (!steady.isNull())
            shot = steady;
    }

    CXTestInput m_input;
    CStandinServerProcess m_server;
    fs::path m_studyFile;
};

// The client waits a second for an answer (the machine setting "StallSeconds"; 60 unless set)
// instead of a minute, so that its retries run out within the test.
void WriteClientWait(const fs::path& home, int seconds)
{
    fs::create_directories(home / "settings");
    std::ofstream out(home / "settings" / "machine.reg");
    char value[16];
    std::snprintf(value, sizeof value, "%02x000000", seconds);
    out << "QBREG 1\nK \nK Software\nK Software\\Halvern_CD\n"
        << "K Software\\Halvern_CD\\Quorbex%20Setup\n"
        << "K Software\\Halvern_CD\\Quorbex%20Setup\\Special\n"
        << "V 4 StallSeconds " << value << "\n";
}

// The caption of the box that tells of a failed transfer.
constexpr const char* kFailureCaption = "Internet error [";

class CSilentServerThroughServerTest : public CProgramOnScreenTest
{
protected:
    void SetUp() override
    {
        CProgramOnScreenTest::SetUp();
        ASSERT_TRUE(m_input.IsOpen()) << "no XTest on the display";
    }

    // Serves the study with the requests whose target holds `silent` taken and never answered,
    // and opens it in the program.
    void Open(const std::string& silent)
    {
        m_silent = silent;
        ASSERT_TRUE(m_server.Start(
            (BuildRoot() / "small_study").string(), { "--frames", "--silent", silent }));
        const fs::path study = m_folder / "small.qbs";
        ASSERT_TRUE(m_server.WriteStudyFile(kSmallStudyUid, study.string()));
        WriteClientWait(m_run->SettingsHome(), 1);
        m_run->Start(m_program, ProgramPath(), { QString::fromStdString(study.string()) });
        ASSERT_TRUE(m_program.waitForStarted(30000));
        m_frame = WaitForFrame(m_program);
        ASSERT_NE(m_frame, 0u) << "the program showed no frame";
    }

    // How often the program asked for the silent target.
    int Asked() const
    {
        const std::string received = m_server.Get("/main/received");
        int count = 0;
        for (size_t at = received.find(m_silent); at != std::string::npos;
             at = received.find(m_silent, at + 1))
            ++count;
        return count;
    }

    // Waits for the failure's message (the box that bears the internet error's caption) and
    // closes it; true once it is gone. Other windows that a busy machine shows over the frame
    // for a while are no message.
    bool DismissFailureMessage(int seconds)
    {
        std::vector<std::uint32_t> boxes;
        if (!WaitUntil([&] { return !(boxes = m_screen.WindowsTitled(kFailureCaption)).empty(); },
                seconds))
            return false;
        const std::uint32_t box = boxes.front();
        if (!WaitUntil([&] { return m_screen.Focus(box) && m_screen.HasFocus(box); }, 30))
            return false;
        m_input.Key("Return");
        return WaitUntil([&] { return m_screen.WindowsTitled(kFailureCaption).empty(); }, 30);
    }

    // Ctrl+Q ends the program: nothing it waited for holds it.
    void ExpectQuickQuit()
    {
        ASSERT_TRUE(WaitUntil([&] { return m_screen.Focus(m_frame) && m_screen.HasFocus(m_frame); },
            30));
        ASSERT_TRUE(m_input.Key("ctrl+q"));
        EXPECT_EQ(ExitStatusOf(m_program, 60), 0);
    }

    void TearDown() override
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(10000);
        }
        m_server.Stop();
        CProgramOnScreenTest::TearDown();
    }

    CXTestInput m_input;
    CStandinServerProcess m_server;
    QProcess m_program;
    std::uint32_t m_frame = 0;
    std::string m_silent;
};

// The retries of one request: a download job's three attempts, each sending it up to seven
// times.
constexpr int kMostAsked = 21;

TEST_F(CSmallFramesThroughServerTest, EveryPanelAndThumbnailShowsItsImageEveryTime)
{
    // A few rounds here; QB_SMALL_FRAMES_ROUNDS asks for more (the fault came in about half of
    // the openings).
    int rounds = 3;
    if (const char* asked = std::getenv("QB_SMALL_FRAMES_ROUNDS"))
        rounds = std::max(1, std::atoi(asked));
    int whole = 0;
    for (int round = 1; round <= rounds; ++round) {
        const Look look = OpenOnce(round);
        EXPECT_TRUE(look.Whole()) << "round " << round << ": " << look.Text();
        whole += look.Whole();
    }
    EXPECT_EQ(whole, rounds);
}

// The frames come by the compressed transfer: beside the green current-view icon in each
// cell's corner stands the source icon (the sample study, served uncompressed, has none there:
// see the link group test).
TEST_F(CSmallFramesThroughServerTest, ImagesOfACompressedTransferShowTheSourceIcon)
{
    CProgramRun run(m_folder / "icons");
    QProcess program;
    std::uint32_t frame = 0;
    QImage shot;
    ASSERT_NO_FATAL_FAILURE(StartUntilWhole(run, program, frame, shot));
    KeepShot(shot, "source-icons");
    const QRect cells = FindAreas(shot).cells;
    ASSERT_FALSE(cells.isEmpty());
    const std::vector<QRect> icons = Blobs(
        shot, QRect(cells.left(), cells.top(), cells.width(), 40),
        [](QRgb p) { return qGreen(p) > 200 && qRed(p) < 80 && qBlue(p) < 80; }, 40);
    ASSERT_EQ(icons.size(), 2u);
    for (const QRect& icon : icons) {
        // The next slot of the icon row, a small icon's width (16 pixels) on.
        const QRect slot = icon.translated(16, 0).adjusted(1, 1, -1, -1);
        EXPECT_GT(CountWhere(shot, slot,
                      [](QRgb p) {
                          return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) > 100
                              && qGreen(p) < 160;
                      }),
            50)
            << "no source icon beside the icon at " << icon.x() << ", " << icon.y();
    }
    m_screen.Focus(frame);
    m_input.Key("ctrl+q");
    EXPECT_EQ(ExitStatusOf(program, 30), 0);
}

// Save image (Ctrl+Shift+I) on the colour object writes a JPEG whose rows run from the top
// and whose channels are in their order: its red band on top, green in the middle, blue below.
TEST_F(CSmallFramesThroughServerTest, ASavedColourImageKeepsItsBandsAndTheirColours)
{
    CProgramRun run(m_folder / "colour");
    QProcess program;
    std::uint32_t frame = 0;
    QImage shot;
    ASSERT_NO_FATAL_FAILURE(StartUntilWhole(run, program, frame, shot));
    const QRect cells = FindAreas(shot).cells;
    ASSERT_FALSE(cells.isEmpty());
    // The colour object's green band, the middle of its image on screen.
    const std::vector<QRect> green = Blobs(shot, cells, IsGreen, 400);
    ASSERT_EQ(green.size(), 1u);
    const QPoint origin = m_screen.Geometry(frame).topLeft();
    ASSERT_TRUE(m_input.Click(origin + green.front().center()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const fs::path folder = m_folder / "saved";
    fs::create_directories(folder);
    ASSERT_TRUE(m_screen.Focus(frame));
    const QPoint middle = m_screen.Geometry(frame).center();
    const size_t windows = m_screen.WindowsAt(middle).size();
    ASSERT_TRUE(m_input.Key("ctrl+shift+i"));
    ASSERT_TRUE(WaitUntil([&] { return m_screen.WindowsAt(middle).size() > windows; }, 10))
        << "no save dialog";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(m_input.Type((folder / "colour.jpg").string()));
    ASSERT_TRUE(m_input.Key("Return"));
    fs::path written;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path().extension() == ".jpg" && fs::file_size(entry.path()) > 0)
                    written = entry.path();
            return !written.empty();
        },
        15))
        << "no JPEG in " << folder;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    QImage saved(QString::fromStdString(written.string()));
    ASSERT_FALSE(saved.isNull());
    saved = saved.convertToFormat(QImage::Format_RGB32);
    KeepShot(saved, "colour-saved");
    // The bands by rows of the picture's middle column, with room for the JPEG's edges.
    auto bandAt = [&](double share) {
        const QRgb p = saved.pixel(saved.width() / 2, int(share * saved.height()));
        return IsRed(p) ? 'r' : IsGreen(p) ? 'g' : IsBlue(p) ? 'b' : '?';
    };
    const std::string bands { bandAt(1.0 / 6), bandAt(0.5), bandAt(5.0 / 6) };
    EXPECT_EQ(bands, "rgb");
    m_screen.Focus(frame);
    m_input.Key("ctrl+q");
    EXPECT_EQ(ExitStatusOf(program, 30), 0);
}

} // namespace

TEST_F(CSilentServerThroughServerTest, ASilentObjectFailsAfterItsRetriesWhileTheRestLoads)
{
    ASSERT_NO_FATAL_FAILURE(Open(std::string("dcm.jsp?") + kSmallStudyUid + ".2.1"));
    // The grey object draws while the colour one waits on the server.
    QImage shot;
    EXPECT_TRUE(WaitUntil(
        [&] {
            shot = m_screen.Grab(m_screen.Geometry(m_frame));
            const Look look = shot.isNull() ? Look() : LookAt(shot);
            return look.block > 100 && look.ground > 100;
        },
        60));
    EXPECT_TRUE(DismissFailureMessage(120)) << "no failure was told; asked " << Asked();
    const int asked = Asked();
    EXPECT_GE(asked, 2);
    EXPECT_LE(asked, kMostAsked);
    // Shown failed in its cell, the grey object whole beside it; no colour band (the green
    // mark of the current view is all the green there is).
    EXPECT_TRUE(WaitUntil(
        [&] {
            shot = m_screen.Grab(m_screen.Geometry(m_frame));
            if (shot.isNull())
                return false;
            const FrameAreas areas = FindAreas(shot);
            const Look look = LookAt(shot);
            return CountWhere(shot, areas.cells, IsFailureRed) > 200 && look.block > 100
                && look.ground > 100 && look.green < 1000 && look.blue < 1000;
        },
        30));
    KeepShot(shot, "silent-object");
    // No further request once it failed.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(Asked(), asked);
    ExpectQuickQuit();
}

TEST_F(CSilentServerThroughServerTest, ASilentFrameFailsAfterItsRetriesWhileTheRestLoads)
{
    ASSERT_NO_FATAL_FAILURE(Open(std::string("f=") + kSmallStudyUid + ".1.1%5f1." + "j2k"));
    EXPECT_TRUE(DismissFailureMessage(120)) << "no failure was told; asked " << Asked();
    const int asked = Asked();
    EXPECT_GE(asked, 2);
    EXPECT_LE(asked, kMostAsked);
    // The colour object and the frame's thumbnail are drawn.
    QImage shot;
    Look look;
    EXPECT_TRUE(WaitUntil(
        [&] {
            shot = m_screen.Grab(m_screen.Geometry(m_frame));
            look = shot.isNull() ? Look() : LookAt(shot);
            // The red band is the colour object's narrowest: part of it may lie under the
            // failure's marks, so fewer of its pixels are asked than of the others.
            return look.red > 50 && look.green > 100 && look.blue > 100 && look.block > 100;
        },
        30))
        << look.Text();
    KeepShot(shot, "silent-frame");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(Asked(), asked);
    ExpectQuickQuit();
}
