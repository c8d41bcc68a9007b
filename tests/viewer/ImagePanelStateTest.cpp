/*
 * Writes image panels to layout text and builds panels back from it. The compact form names series
 * by their position among the open studies, while the detailed form names each image and carries
 * its tile's own view state. Every name resolves against open images, so a CPanelTestStudy comes
 * first; then either a literal text goes to FromState, or a WithImages panel is changed, written
 * with WriteState and read back. ReadStateText is also called alone to see the parsed values
 * before a panel is made of them. A text that is cut or names nothing open gives a null panel.
 */
#include "PanelTestStudy.h"

#include "data/StudyHost.h"
#include "support/DecimalCommaLocale.h"
#include "support/StubViewerHost.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/ImageViewState.h"
#include "viewer/TileView.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <clocale>
#include <cstring>
#include <memory>
#include <string>

using paneltest::CPanelTestStudy;

namespace
{

// The panels here are made without a page, so the test owns and deletes them. Each PanelPtr is
// declared after the host widget and the open study, so it is destroyed before both.
struct DeletePanel {
    void operator()(CImagePanel* panel) const { delete panel; }
};
using PanelPtr = std::unique_ptr<CImagePanel, DeletePanel>;

// Gives null when the text is refused, so callers test the pointer before they use the panel.
PanelPtr FromState(QWidget& host, const std::string& text)
{
    return PanelPtr(CImagePanel::CreateFromState(nullptr, &host, "image", text, 0));
}

// The index in first becomes the current image. With the default 0 the panel opens on the first
// image of the list.
PanelPtr WithImages(QWidget& host, const std::vector<CDcvImage*>& images, int first = 0)
{
    return PanelPtr(CImagePanel::CreateWithViewStates(nullptr, &host, images, first, 0));
}

// Lists the ids in tile order. A tile without an image gives "?" instead of being skipped, so a
// comparison also catches a wrong number of tiles.
std::vector<std::string> TileIds(const CImagePanel& panel)
{
    std::vector<std::string> ids;
    for (CImageTile* tile : panel.GetTiles())
        ids.push_back(tile->GetImage() ? tile->GetImage()->GetImageID() : "?");
    return ids;
}

} // namespace

// Compact texts name series by their positions among the open studies.
TEST(CImagePanelState, CompactTextsRestoreTheNamedSeries)
{
    // One study with two series of 3 and 2 images. The ids read s, the series, i, the image, so
    // "s2i1_1" is the first image of the second series.
    CPanelTestStudy open("study", { 3, 2 });
    QWidget host;
    host.resize(300, 200);
    struct Case {
        const char* text;
        std::vector<std::string> ids; // empty: no panel
        int current;
    };
    // The six numbers are columns, rows, a flag, the current index, the study and the series, the
    // last two counted from 0. "1 1 0 1 0 1" is therefore one tile, index 1, study 0, series 1,
    // which gives the two s2 images. After multiseries comes another study and series pair, whose
    // images are appended. Index 9 among three images becomes 2.
    const Case cases[] = {
        { "1 1 0 1 0 1", { "s2i1_1", "s2i2_1" }, 1 },
        { "1 1 0 0 0 0 smartlinkid -1 multiseries 0 1",
            { "s1i1_1", "s1i2_1", "s1i3_1", "s2i1_1", "s2i2_1" }, 0 },
        { "1 1 0 9 0 0", { "s1i1_1", "s1i2_1", "s1i3_1" }, 2 }, // the index is clamped
        { "1 1 0 0 0 5", {}, 0 }, // no such series
        { "1 1 0 0 1 0", {}, 0 }, // no such study
        { "1 1 0 0 0 0 smartlinkid -1 multiseries 0", {}, 0 }, // cut short
    };
    for (const Case& c : cases) {
        PanelPtr panel = FromState(host, c.text);
        if (c.ids.empty()) {
            EXPECT_EQ(panel, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(panel, nullptr) << c.text;
        EXPECT_EQ(TileIds(*panel), c.ids) << c.text;
        EXPECT_EQ(panel->GetCurrentIndex(), c.current) << c.text;
        // None of these texts holds cine settings, so a built panel must come up with speed 5,
        // mode 0 and direction 1.
        EXPECT_EQ(panel->GetCineSpeed(), 5) << c.text;
        EXPECT_EQ(panel->GetCineMode(), 0) << c.text;
        EXPECT_EQ(panel->GetCineDirection(), 1) << c.text;
    }
}

TEST(CImagePanelState, ReaderTakesTheTailOnlyWhereTheFormPutsIt)
{
    CPanelTestStudy open("study", { 2 });
    struct Case {
        const char* text;
        int zoomPresent;
        int spatialLinkId;
        const char* preset;
        int invert;
    };
    // In the first row zoom stands where the first word is due and is swallowed there, so no zoom
    // is read and the link id stays -1. In the last row 9 is the length of the name, which lets
    // "Lung wide" hold a space, and the later smartlinkid 6 replaces the 4.
    const Case cases[] = {
        // The word after the six numbers is always taken, even when it is not a known one.
        { "1 1 0 0 0 0 zoom 1 0 2 2 0.5 0.5", 0, -1, "", 0 },
        { "1 1 0 0 0 0 smartlinkid 4 zoom 1 0 2 2 0.5 0.5 invert", 1, 4, "", 1 },
        { "1 1 0 0 0 0 smartlinkid 4 light 9 Lung wide smartlinkid 6", 0, 6, "Lung wide", 0 },
    };
    for (const Case& c : cases) {
        // A fresh object for each case, so that fields the text does not mention show their
        // defaults and not values left by the case before.
        CImagePanelStateValues v;
        ASSERT_TRUE(CImagePanel::ReadStateText(c.text, v)) << c.text;
        EXPECT_EQ(v.zoom.present, c.zoomPresent) << c.text;
        EXPECT_EQ(v.spatialLinkId, c.spatialLinkId) << c.text;
        EXPECT_EQ(v.presetName, c.preset) << c.text;
        EXPECT_EQ(v.invert, c.invert) << c.text;
        // The reader hands over view states that the caller must delete when no panel is built
        // from them.
        for (CImageViewState* state : v.states)
            delete state;
    }
}

// A text that ends where a value is due was cut on its way (a layout record written half):
// it makes no panel, rather than one of whatever series the missing numbers would name.
TEST(CImagePanelState, CutOrEmptyTextsMakeNoPanel)
{
    CPanelTestStudy open("study", { 3, 2 });
    QWidget host;
    host.resize(300, 200);
    const std::string image = "s1i1_1";
    // Each row stops before a value that its last keyword still needs. In "light 40 short" the
    // name is announced with 40 characters and only 5 follow, so the length is checked against
    // what is left of the text.
    const char* cases[] = {
        "",
        "   ",
        "1 1 0",
        "1 1 0 0 0",
        "1 1 0 0 0 0 cinelink",
        "1 1 0 0 0 0 smartlinkid",
        "1 1 0 0 0 0 smartlinkid -1 multiseries 0",
        "1 1 0 0 0 0 smartlinkid -1 zoom 1 0 2",
        "1 1 0 0 0 0 smartlinkid -1 light 40 short",
        "1 1 0 0 0 0 smartlinkid -1 light",
        "1 1 0 0 0 0 smartlinkid -1 invert smartlinkid",
        "1 1 0 0 0 0 detailed 0 5",
    };
    for (const char* text : cases) {
        CImagePanelStateValues v;
        EXPECT_FALSE(CImagePanel::ReadStateText(text, v)) << '"' << text << '"';
        // A refused text must leave no view states behind, which is why this loop has nothing to
        // delete.
        EXPECT_TRUE(v.states.empty()) << text;
        EXPECT_EQ(FromState(host, text), nullptr) << '"' << text << '"';
    }
    // A detailed text cut inside its image entries.
    CDcvImage* first = open.Images(0).front();
    ASSERT_NE(first, nullptr);
    // One image entry holds the study key, the series UID, the image id and the view state,
    // divided by bars and closed by a bracket.
    const std::string entry = "[" + first->GetStudy()->GetStudyKey() + "|"
        + first->GetGroup()->GetSeriesUid() + "|" + first->GetImageID() + "|";
    // The view state may be empty: an entry that is closed right after its last bar still makes a
    // panel.
    EXPECT_NE(FromState(host, "1 1 0 0 0 0 detailed 0 5 0 1 " + entry + "]"), nullptr);
    // The first entry is whole and the second lacks its bracket. The whole text is refused, rather
    // than giving a panel of one image.
    EXPECT_EQ(FromState(host, "1 1 0 0 0 0 detailed 0 5 0 1 " + entry + "] " + entry), nullptr);
    // The same texts whole still make their panels.
    EXPECT_NE(FromState(host, "1 1 0 0 0 0"), nullptr);
    // The announced length 5 is exactly that of "short", unlike the 40 in the list above.
    EXPECT_NE(FromState(host, "1 1 0 0 0 0 smartlinkid -1 light 5 short"), nullptr);
    EXPECT_NE(FromState(host, "1 1 0 0 0 0 smartlinkid -1 zoom 1 0 2 2 0.5 0.5"), nullptr);
}

TEST(CImagePanelState, DetailedTextLeavesOutImagesThatAreNoLongerOpen)
{
    CPanelTestStudy open("study", { 3 });
    QWidget host;
    host.resize(300, 200);
    std::string text;
    {
        PanelPtr panel = WithImages(host, open.Images(0), 1);
        ASSERT_NE(panel, nullptr);
        panel->SetCineSpeed(8, FALSE, FALSE);
        panel->UseLightWindowLevel(300, 45, TRUE, FALSE, FALSE);
        panel->WriteState(text, 1);
    }
    // The second number after detailed is the cine speed, 8 here as set above. The first entry
    // follows, its view state beginning with the image id once more.
    EXPECT_NE(text.find(" detailed 0 8 0 1 [study|1.2.3.1|s1i1_1|ID s1i1_1"), std::string::npos)
        << text;
    // One image closes meanwhile.
    const size_t at = text.find("|s1i2_1|");
    ASSERT_NE(at, std::string::npos);
    // The search pattern "|s1i2_1|" is 8 characters long. Its bars make it match the id field and
    // not the id inside the view state, which follows a space.
    text.replace(at, 8, "|gone|");

    PanelPtr again = FromState(host, text);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(TileIds(*again), (std::vector<std::string> { "s1i1_1", "s1i3_1" }));
    EXPECT_EQ(again->GetCineSpeed(), 8);
    // The remaining tiles keep their own window, so leaving out the middle image must not shift
    // the view states onto the wrong tiles.
    for (CImageTile* tile : again->GetTiles()) {
        EXPECT_EQ(tile->m_windowWidth, 300);
        EXPECT_EQ(tile->m_windowCentre, 45);
    }

    // Every image gone: no panel.
    for (const char* id : { "|s1i1_1|", "|s1i3_1|" }) {
        const size_t p = text.find(id);
        ASSERT_NE(p, std::string::npos);
        text.replace(p, 8, "|gone|");
    }
    EXPECT_EQ(FromState(host, text), nullptr);
}

TEST(CImagePanelState, CompactTextRoundTripsLayoutIndexPresetAndInversion)
{
    CPanelTestStudy open("study", { 6 });
    QWidget host;
    host.resize(400, 400);
    PanelPtr panel = WithImages(host, open.Images(0));
    ASSERT_NE(panel, nullptr);
    panel->SetTileMode(2, 2, 1, TRUE, FALSE);
    panel->ShowFrame(2, FALSE, FALSE, FALSE);
    panel->SetLightSettingName("Lung wide", FALSE, FALSE);
    panel->UseLightInvert(1, TRUE, FALSE, FALSE);
    std::string text;
    panel->WriteState(text, 0);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix: 2
    // columns, 2 rows, flag 1, index 2, study 0, series 0.
    EXPECT_EQ(text.rfind("2 2 1 2 0 0 smartlinkid -1", 0), 0u) << text;
    EXPECT_NE(text.find(" light 9 Lung wide invert smartlinkid -1"), std::string::npos) << text;

    CImagePanelStateValues v;
    ASSERT_TRUE(CImagePanel::ReadStateText(text, v));
    EXPECT_EQ(v.columns, 2);
    EXPECT_EQ(v.rows, 2);
    EXPECT_EQ(v.flag, 1);
    EXPECT_EQ(v.currentIndex, 2);
    // The text holds no entries for single images, yet the reader gives one view state for each of
    // the six images of the series it names.
    EXPECT_EQ(v.states.size(), 6u);
    EXPECT_EQ(v.presetName, "Lung wide");
    EXPECT_EQ(v.invert, 1);
    EXPECT_EQ(v.zoom.present, 1);
    for (CImageViewState* state : v.states)
        delete state;

    PanelPtr again = FromState(host, text);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetColumns(), 2);
    EXPECT_EQ(again->GetRows(), 2);
    EXPECT_EQ(again->GetCurrentIndex(), 2);
    EXPECT_EQ(again->GetTileViews().size(), 4u);
    EXPECT_EQ(again->GetCurrentTile()->m_invert, 1);
}

// A compact text names the preset in use; a panel read from it takes the preset's window from
// the modality's list, whatever the case of the name. The bar's range items stand for the image's
// own values and are never carried, and a name the list no longer holds is dropped.
TEST(CImagePanelState, ACompactTextCarriesAListedPresetButNoRangeItem)
{
    CPanelTestStudy open("study", { 2 });
    QWidget host;
    host.resize(300, 200);
    const int ct = StudyHost().ModalityIndex("CT");
    // The last field marks a range item of the bar. "Lung" is an ordinary preset, "Auto Range" is
    // not, and each has a width that no other case expects.
    InstalledViewerStub().lightPresets[ct]
        = { { "Lung", 1500, -600, FALSE }, { "Auto Range", 800, 300, TRUE } };
    struct Case {
        const char* used;
        const char* read; // the name as the text then holds it
        bool written;
        const char* taken; // "Initial": the panel keeps the image's own window
    };
    // The match ignores case, but the tile keeps the spelling of the text, so "LUNG" stays "LUNG".
    // "Gone" is written, since writing leaves out range items only, and is dropped on reading
    // because the list lacks it.
    const Case cases[] = {
        { "Lung", "Lung", true, "Lung" },
        { "Lung", "LUNG", true, "LUNG" },
        { "Auto Range", "", false, "Initial" },
        { "Gone", "Gone", true, "Initial" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.used) + " read as " + c.read);
        PanelPtr panel = WithImages(host, open.Images(0));
        ASSERT_NE(panel, nullptr);
        panel->SetLightSettingName(c.used, FALSE, FALSE);
        std::string text;
        panel->WriteState(text, 0);
        const std::string light
            = " light " + std::to_string(std::strlen(c.used)) + " " + std::string(c.used);
        const size_t at = text.find(light);
        ASSERT_EQ(at != std::string::npos, c.written) << text;
        if (c.written)
            text.replace(at, light.size(),
                " light " + std::to_string(std::strlen(c.read)) + " " + std::string(c.read));

        PanelPtr again = FromState(host, text);
        ASSERT_NE(again, nullptr);
        for (CImageTile* tile : again->GetTiles()) {
            EXPECT_EQ(tile->GetLightSettingName(), c.taken);
            if (std::string(c.taken) != "Initial") {
                EXPECT_EQ(tile->m_windowWidth, 1500);
                EXPECT_EQ(tile->m_windowCentre, -600);
            } else {
                EXPECT_NE(tile->m_windowWidth, 1500);
                EXPECT_NE(tile->m_windowWidth, 800);
            }
        }
    }
    // The stub outlives this test, so the presets are taken out again before other tests read
    // them.
    InstalledViewerStub().lightPresets.erase(ct);
}

TEST(CImagePanelState, TypeNameAndEmptyListsCreateNothing)
{
    CPanelTestStudy open("study", { 2 });
    QWidget host;
    // This text makes a panel under the type name "image", so the null here is due to the name
    // alone.
    EXPECT_EQ(CImagePanel::CreateFromState(nullptr, &host, "base", "1 1 0 0 0 0", 0), nullptr);
    EXPECT_EQ(CImagePanel::CreateWithViewStates(nullptr, &host, {}, 0, 0), nullptr);
}

// A detailed text carries each tile's own display: the rebuilt tiles write the same view state
// texts, whatever decimal separator the user's locale has.
TEST(CImagePanelState, DetailedTextRebuildsEveryTilesDisplay)
{
    CPanelTestStudy open("study", { 3 });
    QWidget host;
    host.resize(300, 200);
    for (const bool comma : { false, true }) {
        std::unique_ptr<DecimalCommaLocale> locale;
        if (comma) {
            // The object lives until the end of the loop pass, so the text is both written and
            // read under the comma locale.
            locale = std::make_unique<DecimalCommaLocale>();
            if (!locale->Active())
                continue; // no locale with a decimal comma can be made here
        }
        SCOPED_TRACE(comma ? "decimal comma" : "C");
        PanelPtr panel = WithImages(host, open.Images(0));
        ASSERT_NE(panel, nullptr);
        panel->MoveImgZoomFactor(1, 1.75, 1.75, TRUE, FALSE, FALSE);
        panel->UseLightWindowLevel(350, 42, TRUE, FALSE, FALSE);
        panel->SetLightSettingName("Soft tissue", FALSE, FALSE);
        std::string text;
        panel->WriteState(text, 1);
        // A comma would mean that a number was formatted through the locale, and the reader would
        // then cut it at the separator or split it differently elsewhere.
        EXPECT_EQ(text.find(','), std::string::npos) << text;

        PanelPtr again = FromState(host, text);
        ASSERT_NE(again, nullptr);
        ASSERT_EQ(again->GetTiles().size(), panel->GetTiles().size());
        for (size_t i = 0; i < panel->GetTiles().size(); ++i) {
            EXPECT_EQ(
                again->GetTiles()[i]->FormatViewState(), panel->GetTiles()[i]->FormatViewState());
            // 1.75 has an exact binary form and must come back unchanged through the text.
            EXPECT_DOUBLE_EQ(again->GetTiles()[i]->m_storedZoomX, 1.75);
            EXPECT_EQ(again->GetTiles()[i]->GetLightSettingName(), "Soft tissue");
        }
    }
}

TEST(CImagePanelState, CineSpeedsOutsideTheTableAreStoredClamped)
{
    CPanelTestStudy open("study", { 3 });
    QWidget host;
    host.resize(300, 200);
    std::string text;
    {
        PanelPtr panel = WithImages(host, open.Images(0));
        ASSERT_NE(panel, nullptr);
        panel->WriteState(text, 1);
    }
    const std::string speed = " detailed 0 5 0 1 ";
    const size_t at = text.find(speed);
    ASSERT_NE(at, std::string::npos) << text;
    struct Case {
        const char* written;
        int stored;
    };
    // Speeds run from 0 to 10. A value outside is moved to the nearer end, -5 to 0 and 99 to 10,
    // and the panel is still made, unlike with a cut text.
    for (const Case& c : { Case { "-5", 0 }, Case { "99", 10 }, Case { "7", 7 } }) {
        std::string changed = text;
        changed.replace(at, speed.size(), std::string(" detailed 0 ") + c.written + " 0 1 ");
        PanelPtr panel = FromState(host, changed);
        ASSERT_NE(panel, nullptr) << c.written;
        EXPECT_EQ(panel->GetCineSpeed(), c.stored) << c.written;
        // Writing again shows that the clamped value is the one stored, not just the one the
        // getter reports.
        std::string written;
        panel->WriteState(written, 1);
        EXPECT_NE(written.find(" detailed 0 " + std::to_string(c.stored) + " "), std::string::npos);
    }
    // The same from a command.
    PanelPtr panel = WithImages(host, open.Images(0));
    for (const Case& c : { Case { "-5", 0 }, Case { "99", 10 } }) {
        panel->ExecuteCommand(std::string("SetCineSpeed ") + c.written);
        EXPECT_EQ(panel->GetCineSpeed(), c.stored) << c.written;
    }
}
