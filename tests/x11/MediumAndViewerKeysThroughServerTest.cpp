// A user's own files in the running program, by hand through the X server (XTest): a folder
// with a DICOMDIR lists its studies in the "CD contents" card and a row opens one; a level typed
// into the window/level bar is taken when it lies outside the image's samples; the overlay's
// zoom follows Ctrl+F; the menus name each key only where the key does what the item does.
#include "DicomDirFolderStep.h"
#include "SampleProgram.h"
#include "XTestInput.h"

#include "tools/slice_writer/SliceWriter.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

using namespace x11test;

void Pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

constexpr int kSide = 96;
constexpr int kBorder = 8;

// A CT slice whose left half holds 498 HU and right half 600 HU inside a frame of 470 HU,
// stored with the window 100 / 30, which lies below all of them.
bool WriteOutsideCt(const fs::path& path)
{
    DcmFileFormat file;
    CSyntheticSlice slice;
    slice.study = "1.2.826.0.1.3680043.2.93.984";
    slice.patientName = "Outside^Ct";
    slice.rows = kSide;
    slice.columns = kSide;
    DcmDataset* data = file.getDataset();
    FillSyntheticSlice(data, slice);
    data->putAndInsertString(DCM_RescaleIntercept, "-1024");
    data->putAndInsertString(DCM_RescaleSlope, "1");
    data->putAndInsertString(DCM_WindowCenter, "30");
    data->putAndInsertString(DCM_WindowWidth, "100");
    std::vector<std::uint16_t> samples(size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            samples[size_t(y) * kSide + x]
                = x < kBorder || y < kBorder || x >= kSide - kBorder || y >= kSide - kBorder
                ? 1024 + 470
                : x < kSide / 2 ? 1024 + 498
                                : 1024 + 600;
    PutSyntheticPixels(data, samples);
    fs::create_directories(path.parent_path());
    return SaveSyntheticSlice(file, path.string());
}

bool IsWhite(QRgb pixel)
{
    return qGray(pixel) > 245;
}

bool IsInk(QRgb pixel)
{
    return qGray(pixel) < 110;
}

class CMediumAndViewerKeysTest : public CProgramOnScreenTest
{
protected:
    // The program, bare, with its frame steady on the screen.
    void StartBare()
    {
        ASSERT_TRUE(m_input.IsOpen());
        m_run->Start(m_program, ProgramPath(), {});
        ASSERT_TRUE(m_program.waitForStarted(30000));
        m_frame = WaitForFrame(m_program);
        ASSERT_NE(m_frame, 0u) << "the program showed no frame";
        ASSERT_FALSE(SteadyShot(m_frame).isNull());
    }
    // The slice's right half (600 HU, white in its best window) in a grab: a white box twice
    // as high as wide; empty when none.
    static QRect RightHalf(const QImage& shot)
    {
        for (const QRect& white : Blobs(shot, FindAreas(shot).cells, IsWhite, 1000))
            if (std::abs(white.height() - 2 * white.width()) < 6)
                return white;
        return QRect();
    }
    // The slice opened from its folder; m_image is its right half in the frame's grab.
    void OpenOutsideCt()
    {
        const fs::path folder = m_folder / "outside";
        ASSERT_TRUE(WriteOutsideCt(folder / "ct1.dcm"));
        ASSERT_NO_FATAL_FAILURE(StartBare());
        ASSERT_NO_FATAL_FAILURE(ChooseFolderWithCtrlD(m_screen, m_input, m_frame, folder));
        QImage shot;
        const bool drawn = WaitUntil(
            [&] {
                shot = m_screen.Grab(m_screen.Geometry(m_frame));
                if (shot.isNull())
                    return false;
                m_image = RightHalf(shot);
                return !m_image.isEmpty();
            },
            60);
        KeepShot(shot, "outside-ct");
        ASSERT_TRUE(drawn) << "the slice is not drawn: " << m_image.width() << " x "
                           << m_image.height();
        m_image = RightHalf(SteadyShot(m_frame));
        ASSERT_FALSE(m_image.isEmpty());
    }
    QImage Shot() { return SteadyShot(m_frame); }
    QPoint OnScreen(QPoint inFrame) { return m_screen.Geometry(m_frame).topLeft() + inFrame; }
    // The one menu popup on the screen, once shown; null when none came.
    QImage MenuPopup()
    {
        QImage popup;
        WaitUntil(
            [&] {
                const std::vector<std::uint32_t> popups = m_screen.Popups();
                if (popups.empty())
                    return false;
                Pause(300);
                popup = m_screen.Grab(m_screen.Geometry(popups.front()));
                return !popup.isNull() && popup.height() > 40;
            },
            10);
        return popup;
    }
    // The text lines of a popup, top to bottom: the glyphs of each line, left to right.
    static std::vector<std::vector<QRect>> TextLines(const QImage& popup)
    {
        std::vector<QRect> glyphs = Blobs(popup, popup.rect().adjusted(2, 2, -2, -2), IsInk, 4);
        std::sort(glyphs.begin(), glyphs.end(),
            [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
        // A glyph (or a mnemonic's underline) that reaches the line above belongs to it.
        std::vector<std::vector<QRect>> lines;
        int bottom = -100;
        for (const QRect& glyph : glyphs) {
            if (lines.empty() || glyph.top() > bottom + 2)
                lines.emplace_back();
            lines.back().push_back(glyph);
            bottom = std::max(lines.back().size() == 1 ? glyph.bottom() : bottom, glyph.bottom());
        }
        for (auto& line : lines)
            std::sort(line.begin(), line.end(),
                [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
        return lines;
    }
    static int RightOf(const std::vector<QRect>& line)
    {
        int right = -1;
        for (const QRect& glyph : line)
            right = std::max(right, glyph.right());
        return right;
    }
    // The lines of a popup that name a key: a second run of ink well apart from the item's
    // text; by the middle of each such line.
    static std::vector<int> KeyLines(const QImage& popup)
    {
        std::vector<int> keyed;
        for (const std::vector<QRect>& line : TextLines(popup)) {
            int right = -1;
            bool key = false;
            for (const QRect& glyph : line) {
                key = key || (right >= 0 && glyph.left() - right > 25);
                right = std::max(right, glyph.right());
            }
            if (key)
                keyed.push_back(line.front().center().y());
        }
        return keyed;
    }
    void Quit()
    {
        ASSERT_TRUE(m_screen.Focus(m_frame));
        ASSERT_TRUE(m_input.Key("ctrl+q"));
        EXPECT_EQ(ExitStatusOf(m_program, 60), 0);
    }

    CXTestInput m_input;
    QProcess m_program;
    std::uint32_t m_frame = 0;
    QRect m_image; // the slice in the frame's grab
};

// A copied CD of three patients (ids in upper case and backslashes over lower-case names, the
// DICOMDIR made in two dcmmkdir runs) lists its four studies; the last row opens its study.
TEST_F(CMediumAndViewerKeysTest, AFolderWithADicomDirListsItsStudiesAndARowOpensOne)
{
    ASSERT_NO_FATAL_FAILURE(StartBare());
    ASSERT_NO_FATAL_FAILURE(OpenDicomDirFolder(m_screen, m_input, m_frame, m_folder / "medium"));
    Quit();
}

// The card's own menu names F6 beside "Close" only where F6 closes the card (the layout
// manager's): in the "CD contents" card F6 opens the layout manager.
TEST_F(CMediumAndViewerKeysTest, TheCdContentsCardsCloseNamesNoKeyThatDoesOtherwise)
{
    const fs::path medium = m_folder / "medium";
    ASSERT_TRUE(WriteDicomDirMedium(medium));
    ASSERT_NO_FATAL_FAILURE(StartBare());
    ASSERT_NO_FATAL_FAILURE(ChooseFolderWithCtrlD(m_screen, m_input, m_frame, medium));
    const QPoint middle = m_screen.Geometry(m_frame).center();
    std::uint32_t card = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            card = m_screen.TopClientAt(middle);
            return card != 0 && card != m_frame;
        },
        30));
    // The card's menu bar: its one title at the client's top left.
    const QRect inside = m_screen.Geometry(card);
    ASSERT_TRUE(m_input.Click(inside.topLeft() + QPoint(20, 8)));
    const QImage popup = MenuPopup();
    KeepShot(popup, "cd-card-menu");
    ASSERT_FALSE(popup.isNull()) << "the card's menu did not open";
    // "Keep on top" and "Close": a key named beside "Close" would stand at the popup's right,
    // beyond where "Keep on top" ends.
    const std::vector<std::vector<QRect>> lines = TextLines(popup);
    ASSERT_EQ(lines.size(), 2u) << "the card's menu holds two items";
    EXPECT_LE(RightOf(lines[1]), RightOf(lines[0])) << "a key is named beside \"Close\"";
    EXPECT_TRUE(KeyLines(popup).empty());
    ASSERT_TRUE(m_input.Key("Escape"));
    Quit();
}

// Series: F12 steps the localizer lines of all images through shown, hidden and neither, and
// Alt+F12 the hash marks; each key is named on the one item whose click does what the next
// press does.
TEST_F(CMediumAndViewerKeysTest, TheStepKeysAreNamedOnTheItemTheirNextPressApplies)
{
    ASSERT_NO_FATAL_FAILURE(OpenOutsideCt());
    ASSERT_TRUE(m_input.Click(OnScreen(m_image.center())));
    Pause(300);
    auto seriesMenu = [&](const char* name) {
        EXPECT_TRUE(m_screen.Focus(m_frame));
        EXPECT_TRUE(m_input.Key("alt+r"));
        const QImage popup = MenuPopup();
        KeepShot(popup, name);
        EXPECT_TRUE(m_input.Key("Escape"));
        Pause(300);
        return KeyLines(popup);
    };
    // Neither: F12 on "Show localizer lines", Alt+F12 on "Show hash marks", an item apart.
    const std::vector<int> first = seriesMenu("series-menu-neither");
    ASSERT_EQ(first.size(), 2u) << "the four items name their keys";
    const int rowHeight = (first[1] - first[0]) / 2;
    ASSERT_GT(rowHeight, 10);
    // F12 shows the lines on all images: now "Hide" holds F12, the line below.
    ASSERT_TRUE(m_input.Key("F12"));
    Pause(300);
    const std::vector<int> shown = seriesMenu("series-menu-shown");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NEAR(shown[0], first[0] + rowHeight, 3);
    EXPECT_NEAR(shown[1], first[1], 3);
    // F12 again hides them; "Hide" keeps the key, as it clears its check when pressed.
    ASSERT_TRUE(m_input.Key("F12"));
    Pause(300);
    const std::vector<int> hidden = seriesMenu("series-menu-hidden");
    ASSERT_EQ(hidden.size(), 2u);
    EXPECT_NEAR(hidden[0], first[0] + rowHeight, 3);
    // F12 a third time: neither, as at first.
    ASSERT_TRUE(m_input.Key("F12"));
    Pause(300);
    const std::vector<int> again = seriesMenu("series-menu-again");
    ASSERT_EQ(again.size(), 2u);
    EXPECT_NEAR(again[0], first[0], 3);
    Quit();
}

// View > Window/Level; a level typed into the bar's second edit and taken with Return is used
// though the image holds no such value: the slice opens in its best window (its stored one lies
// below all its samples), the left half (498 HU) dark; the level 40 makes it white.
TEST_F(CMediumAndViewerKeysTest, ALevelBelowTheImagesSamplesIsTakenFromTheBar)
{
    ASSERT_NO_FATAL_FAILURE(OpenOutsideCt());
    ASSERT_TRUE(m_input.Click(OnScreen(m_image.center())));
    Pause(300);
    const QImage before = Shot();
    ASSERT_TRUE(m_input.Key("alt+v"));
    Pause(400);
    ASSERT_TRUE(m_input.Key("w"));
    // The bar takes rows of its own above the image.
    QImage withBar;
    int top = -1, bottom = -1;
    WaitUntil(
        [&] {
            withBar = Shot();
            top = bottom = -1;
            for (int y = 0; y < withBar.height() / 3; ++y) {
                bool changed = false;
                for (int x = withBar.width() / 3; x < withBar.width() && !changed; x += 7)
                    changed = withBar.pixel(x, y) != before.pixel(x, y)
                        && qGray(withBar.pixel(x, y)) > 150;
                if (changed && top < 0)
                    top = y;
                if (!changed && top >= 0) {
                    bottom = y - 1;
                    break;
                }
            }
            return bottom - top > 12;
        },
        10);
    KeepShot(withBar, "level-bar");
    ASSERT_GT(bottom - top, 12) << "no bar appeared";
    // The edits: the white runs of the bar's middle row at least 30 pixels long; the second is
    // the level's.
    const int middle = (top + bottom) / 2;
    std::vector<int> edits;
    for (int x = 0, run = 0; x < withBar.width(); ++x) {
        run = qGray(withBar.pixel(x, middle)) >= 250 ? run + 1 : 0;
        if (run == 30)
            edits.push_back(x - 15);
    }
    ASSERT_GE(edits.size(), 2u) << "no level edit in the bar";
    const QPoint level(edits[1], middle);
    // The slice again, under the bar: its right half is the white blob, the left half beside it.
    QRect right;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const QImage shot = Shot();
            right = RightHalf(shot);
            return !right.isEmpty();
        },
        10));
    const QRect left = right.translated(-right.width(), 0)
                           .adjusted(right.width() / 4, right.height() / 4, -right.width() / 4,
                               -right.height() / 4);
    QImage shot = Shot();
    ASSERT_LT(MeanGrey(shot, left), 100) << "the left half is not dark at first";
    ASSERT_TRUE(m_input.DoubleClick(OnScreen(level)));
    Pause(200);
    ASSERT_TRUE(m_input.Key("ctrl+a"));
    ASSERT_TRUE(m_input.Type("40"));
    ASSERT_TRUE(m_input.Key("Return"));
    const bool taken = WaitUntil([&] { return MeanGrey(shot = Shot(), left) > 245; }, 10);
    KeepShot(shot, "level-typed");
    EXPECT_TRUE(taken) << "the level 40 was not taken: the left half is " << MeanGrey(shot, left);
    Quit();
}

// Image > Zoom 4:1 (Ctrl+4) then Fit to window (Ctrl+F): the overlay's lower left corner
// reads the fitted zoom again, as when the slice was first fitted.
TEST_F(CMediumAndViewerKeysTest, TheOverlaysZoomFollowsAFitAfterAnExplicitZoom)
{
    ASSERT_NO_FATAL_FAILURE(OpenOutsideCt());
    ASSERT_TRUE(m_input.Click(OnScreen(m_image.center())));
    Pause(300);
    ASSERT_TRUE(m_input.Key("F10")); // the image information
    const QImage shot = Shot();
    const FrameAreas areas = FindAreas(shot);
    // The slice's cell is the upper left quarter; its lower left corner lies beside the
    // image, on black.
    const int imageLeft = m_image.left() - m_image.width() * (kSide / 2) / (kSide / 2 - kBorder);
    const QRect corner(areas.cells.left() + 2, areas.cells.top() + areas.cells.height() / 2 - 70,
        std::min(180, imageLeft - areas.cells.left() - 4), 64);
    ASSERT_GT(corner.width(), 60);
    QImage fitted;
    ASSERT_TRUE(WaitUntil(
        [&] {
            return CountWhere(fitted = Shot(), corner, IsWhite) + CountColoured(fitted, corner)
                > 40;
        },
        10))
        << "no image information in the corner";
    ASSERT_TRUE(m_input.Key("ctrl+4"));
    QImage zoomed;
    ASSERT_TRUE(
        WaitUntil([&] { return (zoomed = Shot()).copy(corner) != fitted.copy(corner); }, 10))
        << "the zoom text did not change for 4:1";
    ASSERT_TRUE(m_input.Key("ctrl+f"));
    QImage again;
    const bool same
        = WaitUntil([&] { return (again = Shot()).copy(corner) == fitted.copy(corner); }, 10);
    KeepShot(again.copy(corner), "zoom-fit-again");
    KeepShot(fitted.copy(corner), "zoom-fit-first");
    EXPECT_TRUE(same) << "the overlay does not read the fitted zoom again";
    Quit();
}

} // namespace
