// The info card over the sample study as the stand-in server serves it.
#include "support/ServedStudyScreen.h"

#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppDocument.h"
#include "app/AppStudyDoc.h"
#include "app/AppViews.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "frames/CardFrame.h"
#include "frames/InfoPanel.h"
#include "platform/DialogService.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/TagNameMap.h"

#include <gtest/gtest.h>

namespace
{

// Checks the text, layout and caption of the info card against the active image of a served study.
// Each fixture test starts with the study open, activates a panel that holds an image, then resets
// and refreshes the card before reading it. The expected text is rebuilt from the same tag name
// map and image attributes that the test reaches through the application's accessors. That map is
// shared state, so the test that empties it fills it again at its end. Shortening of long values
// is checked apart, without a study.
class CInfoCardScreenTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenServedStudy("sample_study", kSampleStudyUid));
    }

    // Activating a panel makes its image the active one, which the card follows; its
    // attributes are there once its file is.
    void ActivateAShownImage(CDcvImage*& image)
    {
        CImagePanel* shown = nullptr;
        // There is no break, so the last panel with an image wins; with none, shown stays null and
        // the next assertion stops the helper.
        for (CImagePanel* each : AppViews().GetGridImagePanels())
            if (each->GetCurrentTile() && each->GetCurrentTile()->GetImage())
                shown = each;
        ASSERT_NE(shown, nullptr);
        AppActive().SetActivePanel(shown, FALSE);
        // The image goes out through the reference because gtest's fatal assertions need a
        // function returning void.
        image = AppActive().GetActiveImage();
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return image->GetDicomFile() != nullptr; }, 60));
    }

    CScriptedDialogs m_dialogs;
};

TEST(InfoValues, LongValuesKeepTheirHeadAndTail)
{
    const std::string head(200, 'h');
    const std::string middle(24, 'm');
    const std::string tail(32, 't');
    // 256 characters is the longest value shown whole. The fourth case has 200 + 25 + 32 = 257, so
    // its middle gives way to the dots, leaving the first 200 and last 32 characters.
    const struct {
        std::string value;
        std::string shown;
    } cases[] = {
        { "", "" },
        { "short", "short" },
        { std::string(256, 'x'), std::string(256, 'x') },
        { head + std::string(25, 'm') + tail, head + "  . . .  " + tail },
        { head + middle + std::string(500, 'm') + tail, head + "  . . .  " + tail },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortenInfoValue(c.value), c.shown) << c.value.size();
}

TEST_F(CInfoCardScreenTest, ListsTheAttributesOfTheActiveImageUnderItsPatient)
{
    CInfoPanel* panel = AppCards().m_pInfoPanel;
    ASSERT_NE(panel, nullptr);
    CDcvImage* image = nullptr;
    ASSERT_NO_FATAL_FAILURE(ActivateAShownImage(image));
    panel->Reset();
    panel->Refresh();
    EXPECT_EQ(panel->GetImage(), image);

    std::string expected;
    std::size_t position = 0;
    std::string name;
    DWORD tag = 0;
    int lines = 0;
    while (AppStudyDoc().GetTagNameMap().GetNext(position, name, tag)) {
        // The postfix increment leaves the first line without a break before it, so the text
        // neither starts nor ends with one. An attribute the image lacks still gets its name, with
        // nothing after the colon.
        expected += (lines++ ? "\r\n" : "") + name + ": " + image->GetAttributeTextOr(tag, "");
    }
    ASSERT_GT(lines, 5);
    EXPECT_EQ(panel->GetText(), expected);
    EXPECT_NE(panel->GetText().find("Modality: "), std::string::npos);
    EXPECT_EQ(panel->GetTextRect().left, 10);
    EXPECT_EQ(panel->GetTotalSize().width(), panel->GetTextRect().right + 10);

    // The caption follows when the card draws, which on an X server waits for its window to
    // be on screen.
    AppCards().ShowCard(panel, TRUE);
    panel->viewport()->repaint();
    const std::string named = " Info - " + image->GetPatientName() + " ";
    EXPECT_TRUE(PumpUntil([&] { return panel->GetCaption().rfind(named, 0) == 0; }, 30))
        << panel->GetCaption();

    // Closing the study takes the image away from the card.
    AppActive().SetActivePanel(nullptr, FALSE);
    AppViews().ClearAllViews();
    AppDocument().m_pDocTemplate->GetDocument()->OnCloseDocument();
    EXPECT_EQ(panel->GetImage(), nullptr);
    EXPECT_EQ(panel->GetText(), "No Image Selected");
    EXPECT_EQ(panel->GetCaption(), " Info");
}

TEST_F(CInfoCardScreenTest, AnImageWithNoChosenAttributesShowsAnEmptyText)
{
    CInfoPanel* panel = AppCards().m_pInfoPanel;
    ASSERT_NE(panel, nullptr);
    CDcvImage* image = nullptr;
    ASSERT_NO_FATAL_FAILURE(ActivateAShownImage(image));
    // No attribute chosen in the settings: nothing to list, and no message either.
    CTagNameMap& names = AppStudyDoc().GetTagNameMap();
    // The tags are copied before RemoveAll, since the map could not supply them afterwards.
    std::vector<DWORD> chosen;
    std::size_t position = 0;
    std::string name;
    DWORD tag = 0;
    while (names.GetNext(position, name, tag))
        chosen.push_back(tag);
    ASSERT_FALSE(chosen.empty());
    names.RemoveAll();
    panel->Reset();
    panel->Refresh();
    EXPECT_EQ(panel->GetImage(), image);
    EXPECT_EQ(panel->GetText(), "");
    // A tag holds its group in the high word and its element in the low: 0x00080060 goes back as
    // 0x0008 and 0x0060. Only non-fatal checks follow RemoveAll, so a failed one still lets this
    // loop run.
    for (DWORD each : chosen)
        names.Add(HIWORD(each), LOWORD(each));
    names.SortListNoCase();
}

} // namespace
