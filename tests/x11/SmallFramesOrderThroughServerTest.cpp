// The small study (tools/small_study: frames of a few hundred bytes under thumbnails larger than
// the frames) opened again and again while the server answers its two objects in one order and
// then in the other (the stand-in's --answer-order): once the loads have ended, every panel and
// every thumbnail shows, pixel for pixel (up to the rounding of smoothed label edges), what the
// first whole open showed. A tile left with
// part of its pixels (the frame replacing the thumbnail half written), or a study card whose
// label follows the order the answers came in, differs.
#include "SampleProgram.h"
#include "XTestInput.h"

#include "support/StandinServerProcess.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>
#include <string>
#include <thread>

namespace
{

using namespace x11test;

constexpr const char* kSmallStudyUid = "1.2.826.0.1.3680043.2.93.905.1";

bool IsGreyBlock(QRgb pixel)
{
    return std::abs(qRed(pixel) - qGreen(pixel)) < 8 && std::abs(qGreen(pixel) - qBlue(pixel)) < 8
        && qGreen(pixel) > 200;
}

bool IsGreenBand(QRgb pixel)
{
    return qGreen(pixel) > 180 && qRed(pixel) < 70 && qBlue(pixel) < 70;
}

bool IsStripProgress(QRgb pixel)
{
    return qRed(pixel) == 0 && qGreen(pixel) == 0 && (qBlue(pixel) == 192 || qBlue(pixel) == 128);
}

// Two pixels differ by more than the rounding of a label's smoothed edges, which may be drawn
// straight onto the image or laid over it from a kept picture (a few levels of a channel).
bool Apart(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) > 8 || std::abs(qGreen(a) - qGreen(b)) > 8
        || std::abs(qBlue(a) - qBlue(b)) > 8;
}

// What an open ended with: the frame's picture, and the two areas compared.
struct Picture {
    QImage shot;
    FrameAreas areas;
};

// The pixels of the area that differ between the two pictures; the count of those, with the
// box around them.
int Differing(const QImage& a, const QImage& b, const QRect& area, QRect& box)
{
    int count = 0;
    box = QRect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (Apart(a.pixel(x, y), b.pixel(x, y))) {
                ++count;
                box |= QRect(x, y, 1, 1);
            }
    return count;
}

class CSmallFramesOrderThroughServerTest : public CProgramOnScreenTest
{
protected:
    void SetUp() override
    {
        CProgramOnScreenTest::SetUp();
        ASSERT_TRUE(m_input.IsOpen()) << "no XTest on the display";
    }

    void Serve(int order)
    {
        m_server.Stop();
        ASSERT_TRUE(m_server.Start((BuildRoot() / "small_study").string(),
            { "--frames", "--answer-order", std::to_string(order) }));
        m_studyFile = m_folder / ("small" + std::to_string(order) + ".qbs");
        ASSERT_TRUE(m_server.WriteStudyFile(kSmallStudyUid, m_studyFile.string()));
    }

    // Opens the study in a program of its own (own settings and cache), waits until its loads
    // have ended and its picture is at rest, and ends it with Ctrl+Q.
    Picture OpenOnce(const std::string& name)
    {
        Picture picture;
        CProgramRun run(m_folder / name);
        QProcess program;
        run.Start(program, ProgramPath(), { QString::fromStdString(m_studyFile.string()) });
        EXPECT_TRUE(program.waitForStarted(30000));
        const std::uint32_t frame = WaitForFrame(program);
        EXPECT_NE(frame, 0u) << name << ": the program showed no frame";
        if (frame != 0) {
            // Both objects drawn somewhere and no thumbnail waiting any more: every transfer
            // has ended (a tile left short stays short, so this comes in either case).
            WaitUntil(
                [&] {
                    const QImage shot = m_screen.Grab(m_screen.Geometry(frame));
                    if (shot.isNull())
                        return false;
                    const FrameAreas areas = FindAreas(shot);
                    return !areas.strip.isEmpty() && !areas.cells.isEmpty()
                        && CountWhere(shot, areas.strip, IsStripProgress) == 0
                        && CountWhere(shot, areas.cells, IsGreyBlock) > 100
                        && CountWhere(shot, areas.cells, IsGreenBand) > 100;
                },
                60);
            // The last decodes and paints after the last transfer.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            picture.shot = SteadyShot(frame);
            if (!picture.shot.isNull())
                picture.areas = FindAreas(picture.shot);
            m_screen.Focus(frame);
            m_input.Key("ctrl+q");
        }
        EXPECT_EQ(ExitStatusOf(program, 30), 0) << name;
        std::error_code ignored;
        fs::remove_all(m_folder / name, ignored);
        return picture;
    }

    // Opens the study `count` times in each order and compares each end with the first.
    void OpenInBothOrders(int count)
    {
        Picture whole;
        for (int order = 0; order < 2; ++order) {
            ASSERT_NO_FATAL_FAILURE(Serve(order));
            for (int round = 1; round <= count; ++round) {
                const std::string name
                    = "order" + std::to_string(order) + "-round" + std::to_string(round);
                const Picture picture = OpenOnce(name);
                ASSERT_FALSE(picture.shot.isNull()) << name << ": the picture never came to rest";
                if (whole.shot.isNull()) {
                    whole = picture;
                    KeepShot(whole.shot, "small-order-whole");
                    ASSERT_FALSE(whole.areas.cells.isEmpty());
                    ASSERT_FALSE(whole.areas.strip.isEmpty());
                    continue;
                }
                ASSERT_EQ(picture.shot.size(), whole.shot.size()) << name;
                EXPECT_EQ(picture.areas.cells, whole.areas.cells) << name;
                EXPECT_EQ(picture.areas.strip, whole.areas.strip) << name;
                QRect cellBox, stripBox;
                const int cells = Differing(picture.shot, whole.shot, whole.areas.cells, cellBox);
                const int strip = Differing(picture.shot, whole.shot, whole.areas.strip, stripBox);
                EXPECT_EQ(cells, 0) << name << ": cells differ in " << cells << " pixels within ("
                                    << cellBox.x() << ", " << cellBox.y() << ") "
                                    << cellBox.width() << " x " << cellBox.height();
                EXPECT_EQ(strip, 0) << name << ": the study card differs in " << strip
                                    << " pixels within (" << stripBox.x() << ", " << stripBox.y()
                                    << ") " << stripBox.width() << " x " << stripBox.height();
                if (cells != 0 || strip != 0)
                    KeepShot(picture.shot, "small-order-" + name);
            }
        }
    }

    void TearDown() override
    {
        m_server.Stop();
        CProgramOnScreenTest::TearDown();
    }

    CXTestInput m_input;
    CStandinServerProcess m_server;
    fs::path m_studyFile;
};

// Ten opens per order here; QB_SMALL_ORDER_OPENS asks for more (the fault came in about one
// open of sixteen).
TEST_F(CSmallFramesOrderThroughServerTest, EveryOpenInEitherOrderEndsWithTheWholePicture)
{
    int count = 10;
    if (const char* asked = std::getenv("QB_SMALL_ORDER_OPENS"))
        count = std::max(1, std::atoi(asked));
    OpenInBothOrders(count);
}

// The small study with its colour object lost on the server (answered 404), beside the same
// study served without that object at all.
class CFailedObjectCardThroughServerTest : public CProgramOnScreenTest
{
protected:
    void SetUp() override
    {
        CProgramOnScreenTest::SetUp();
        ASSERT_TRUE(m_input.IsOpen()) << "no XTest on the display";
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

    // Serves the folder (with the options) and opens the study in a program of its own.
    void Open(const fs::path& folder, const std::vector<std::string>& options,
        const std::string& name)
    {
        m_server.Stop();
        ASSERT_TRUE(m_server.Start(folder.string(), options));
        const fs::path study = m_folder / (name + ".qbs");
        ASSERT_TRUE(m_server.WriteStudyFile(kSmallStudyUid, study.string()));
        m_runs.push_back(std::make_unique<CProgramRun>(m_folder / name));
        m_runs.back()->Start(m_program, ProgramPath(), { QString::fromStdString(study.string()) });
        ASSERT_TRUE(m_program.waitForStarted(30000));
        m_frame = WaitForFrame(m_program);
        ASSERT_NE(m_frame, 0u) << "the program showed no frame";
    }

    // A window of the program over its frame (the failure's message) is answered with Return.
    void DismissMessages()
    {
        const QPoint middle = m_screen.Geometry(m_frame).center();
        const std::uint32_t frame = m_screen.ClientOf(m_frame);
        const std::uint32_t box = m_screen.TopClientAt(middle);
        if (box != 0 && box != frame) {
            m_screen.Focus(box);
            m_input.Key("Return");
            WaitUntil([&] { return m_screen.TopClientAt(middle) == frame; }, 10);
        }
    }

    void Quit()
    {
        DismissMessages();
        m_screen.Focus(m_frame);
        m_input.Key("ctrl+q");
        EXPECT_EQ(ExitStatusOf(m_program, 30), 0);
    }

    // The study card's header: from the card's left margin across the card, the rows of the
    // header's colour at its top-left corner.
    static QRect HeaderOf(const QImage& shot, const QRect& strip)
    {
        const QPoint probe = strip.topLeft() + QPoint(12, 14);
        const QRgb colour = shot.pixel(probe);
        if (IsBlack(colour))
            return {};
        int top = probe.y(), bottom = probe.y();
        while (top > strip.top() && shot.pixel(probe.x(), top - 1) == colour)
            --top;
        while (bottom < strip.bottom() && shot.pixel(probe.x(), bottom + 1) == colour)
            ++bottom;
        return QRect(strip.left(), top, strip.width(), bottom - top + 1);
    }

    CXTestInput m_input;
    CStandinServerProcess m_server;
    QProcess m_program;
    std::uint32_t m_frame = 0;
    std::vector<std::unique_ptr<CProgramRun>> m_runs;
};

// The failed colour object's thumbnail shows its red cross and nothing else: no corner texts
// (a thumbnail has none) and no strip of a transfer still to come; the study card's label
// reads as for the study without that object, with no empty modality after "; ".
TEST_F(CFailedObjectCardThroughServerTest, AFailedObjectsThumbnailShowsItsCrossAloneAndNoEmptyModality)
{
    ASSERT_NO_FATAL_FAILURE(Open(BuildRoot() / "small_study",
        { "--frames", "--missing", std::string("dcm.jsp?") + kSmallStudyUid + ".2.1" },
        "missing"));
    // The grey object whole in the card, the colour one failed: its cross.
    QImage shot;
    FrameAreas areas;
    const bool settled = WaitUntil(
        [&] {
            DismissMessages();
            shot = m_screen.Grab(m_screen.Geometry(m_frame));
            if (shot.isNull())
                return false;
            areas = FindAreas(shot);
            return CountWhere(shot, areas.strip, IsGreyBlock) > 20
                && CountWhere(shot, areas.strip, IsFailureRed) > 20
                && CountWhere(shot, areas.strip, IsStripProgress) == 0;
        },
        60);
    KeepShot(shot, "failed-card");
    EXPECT_TRUE(settled) << "progress strip pixels: "
                         << CountWhere(shot, areas.strip, IsStripProgress)
                         << ", cross pixels: " << CountWhere(shot, areas.strip, IsFailureRed);
    // Around the cross, within its thumbnail: no text.
    const std::vector<QRect> crosses = Blobs(shot, areas.strip, IsFailureRed, 20);
    ASSERT_EQ(crosses.size(), 1u);
    const QRect cross = crosses.front();
    const QRect thumbnail
        = cross.adjusted(-cross.width(), -cross.height(), cross.width(), cross.height())
              .intersected(areas.strip)
              .adjusted(4, 4, -4, -4);
    auto light = [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; };
    // The corner texts are cyan, or white.
    auto text = [&light](QRgb p) {
        return (qRed(p) < 120 && qGreen(p) > 150 && qBlue(p) > 150) || light(p);
    };
    EXPECT_EQ(CountWhere(shot, thumbnail, text), 0)
        << "text pixels around the cross in (" << thumbnail.x() << ", " << thumbnail.y()
        << ") " << thumbnail.width() << " x " << thumbnail.height();
    // The label's second line ends with the grey object's modality ("... - MR"), not with an
    // empty entry after it ("MR; "): its last glyph is as wide as a letter, not a semicolon.
    const QRect header = HeaderOf(shot, areas.strip);
    ASSERT_FALSE(header.isEmpty());
    const QRect second(header.left(), header.center().y(), header.width(), header.height() / 2);
    std::vector<int> inked;
    for (int x = second.left(); x <= second.right(); ++x)
        if (CountWhere(shot, QRect(x, second.top(), 1, second.height()), light) > 0)
            inked.push_back(x);
    ASSERT_FALSE(inked.empty()) << "no text in the label";
    int last = int(inked.size()) - 1;
    while (last > 0 && inked[last - 1] == inked[last] - 1)
        --last;
    const int lastGlyph = inked.back() - inked[last] + 1;
    EXPECT_GE(lastGlyph, 4) << "the label ends in a glyph " << lastGlyph << " pixels wide";
    Quit();
}

} // namespace
