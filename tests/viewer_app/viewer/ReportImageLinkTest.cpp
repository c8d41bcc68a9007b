/*
 * Checks how a CReportImageLink ties a figure's display state to the panel that shows it, and how
 * figures leave a report. Building a link stores a pointer to it in the CImageViewState, in a
 * field chosen by the panel's kind; destroying the link clears that pointer again. The later tests
 * go through the study's CReport and the application's confirm call, then compare figure counts,
 * reference counts and the states the links still hold. The active panel, the fallback panel and
 * the cards are application-wide, so a test that puts its own objects there also has to take them
 * out.
 */
#include "../../viewer/PanelTestStudy.h"
#include "../../viewer/WideTestImages.h"

#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppLayouts.h"
#include "app/AppModes.h"
#include "data/DcvStudy.h"
#include "platform/DialogService.h"
#include "report/Report.h"
#include "report/ReportImageLink.h"
#include "report/ReportPanel.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/ImageViewState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace
{

class CReportImageLinkTest : public ::testing::Test
{
protected:
    void SetUp() override { m_images = tiletest::AttachWideImages(m_study, "wide", "1.2.9", "w"); }
    // The active panel outlives a single test, so the role is cleared here; otherwise the next
    // test could meet a pointer to a panel that is already gone.
    void TearDown() override { AppActive().SetActivePanel(nullptr, FALSE); }

    // Hands back a plain pointer that the caller has to place: the tests give it to a link, keep
    // it in a unique_ptr or delete it themselves. If AddImage yields no tile the panel comes back
    // empty, which is why tests that need the tile assert it first.
    CImagePanel* MakePanel(int kind, CDcvImage* image)
    {
        auto* panel = new CImagePanel(kind);
        panel->SetTileSize(300, 300);
        if (CImageTile* tile = panel->AddImage(image))
            tile->SetViewSize(300, 300);
        return panel;
    }

    CDcvStudy m_study;
    std::vector<CDcvImage*> m_images;
};

} // namespace

// Kind 5 must fill only the report pointer, kind 6 only the transcription pointer, and kind 3
// neither. The state is declared before the link so that it is still there to be inspected after
// the reset.
TEST_F(CReportImageLinkTest, ThePanelKindSaysWhichFigureTheStateIsLinkedAs)
{
    struct Case {
        int kind;
        bool report;
        bool transcription;
    };
    for (const Case c :
        { Case { 5, true, false }, Case { 6, false, true }, Case { 3, false, false } }) {
        CImageViewState state(m_images[0]);
        auto link = std::make_unique<CReportImageLink>(&state, MakePanel(c.kind, m_images[0]), 7);
        EXPECT_EQ(state.m_pReportLink == link.get(), c.report) << c.kind;
        EXPECT_EQ(state.m_pTranscriptionLink == link.get(), c.transcription) << c.kind;
        EXPECT_EQ(link->GetValue(), 7);
        link.reset();
        EXPECT_EQ(state.m_pReportLink, nullptr) << c.kind;
        EXPECT_EQ(state.m_pTranscriptionLink, nullptr) << c.kind;
    }
}

// Both links register in the same field, so the second replaces the first. The first one's
// destructor may clear the field only while it still points to itself; clearing it regardless
// would cut off the link that is in use.
TEST_F(CReportImageLinkTest, ALinkThatGoesLeavesTheStatesNewerLinkAlone)
{
    CImageViewState state(m_images[0]);
    auto first = std::make_unique<CReportImageLink>(&state, MakePanel(5, m_images[0]), 0);
    auto second = std::make_unique<CReportImageLink>(&state, MakePanel(5, m_images[0]), 1);
    ASSERT_EQ(state.m_pReportLink, second.get());
    first.reset();
    EXPECT_EQ(state.m_pReportLink, second.get());
}

TEST_F(CReportImageLinkTest, CapturingTakesThePanelsCurrentDisplayIntoTheFigure)
{
    CImageViewState state(m_images[0]);
    CReportImageLink link(&state, MakePanel(5, m_images[0]), 0);
    CImageTile* tile = link.GetImagePanel()->GetCurrentTile();
    ASSERT_NE(tile, nullptr);
    int changed = 0;
    tile->SetOrientation(3, &changed, TRUE);
    // The first two numbers are the window width and centre, which must arrive in the state as
    // 4000 and 500.
    tile->SetLight(4000, 500, 1, 0, &changed, TRUE);
    ASSERT_TRUE(link.CaptureCurrentTile());
    EXPECT_EQ(state.m_orientation, 3);
    EXPECT_EQ(state.m_windowWidth, 4000);
    EXPECT_EQ(state.m_windowCentre, 500);

    // A figure whose panel shows another image takes nothing.
    CImageViewState other(m_images[1]);
    // This state belongs to image 1 while the panel shows image 0. The width of 77 is a marker: it
    // would be overwritten if the capture copied anything before comparing the images.
    CReportImageLink foreign(&other, MakePanel(5, m_images[0]), 0);
    other.m_windowWidth = 77;
    EXPECT_FALSE(foreign.CaptureCurrentTile());
    EXPECT_EQ(other.m_windowWidth, 77);
}

TEST_F(CReportImageLinkTest, TheActivePanelRoleMovesToTheFallbackWhenItsFigureGoes)
{
    CImagePanel* fallback = MakePanel(3, m_images[1]);
    CQBPanel* keptFallback = AppLayouts().m_pFallbackPanel;
    AppLayouts().m_pFallbackPanel = fallback;
    CImageViewState state(m_images[0]);
    auto link = std::make_unique<CReportImageLink>(&state, MakePanel(5, m_images[0]), 0);
    // The role has to sit on the link's own panel before the link goes, since only then is there
    // something to hand over to the fallback.
    AppActive().SetActivePanel(link->GetImagePanel(), FALSE);
    ASSERT_EQ(AppActive().m_pActivePanel, link->GetImagePanel());
    link.reset();
    EXPECT_EQ(AppActive().m_pActivePanel, fallback);
    // By now the active panel is the fallback itself, so the role is cleared and the saved
    // fallback put back before the panel is deleted.
    AppActive().SetActivePanel(nullptr, FALSE);
    AppLayouts().m_pFallbackPanel = keptFallback;
    delete fallback;
}

// Removing the image from a report figure's own panel asks first; once it is removed the card
// item still showing it lets go of the figure's state, and the image counts no figure.
TEST_F(CReportImageLinkTest, RemovingTheImageFromItsFigurePanelAsksAndTheItemLetsGo)
{
    CScriptedDialogs dialogs;
    CDcvImage* image = m_images[0];
    auto* figure = new CImageViewState(image);
    // The report takes the figure over, so the test does not delete it and no longer uses the
    // pointer once the removal has gone through.
    ASSERT_TRUE(image->AddToReport(figure, 0, 0, 0, 0, 0));
    CReport* report = m_study.GetReport();
    ASSERT_EQ(report->GetTotalFigureCount(), 1);
    CReportImageLink link(figure, MakePanel(5, image), 0);
    CImageTile* tile = link.GetImagePanel()->GetCurrentTile();
    ASSERT_NE(tile, nullptr);

    dialogs.AnswerBox(IDNO);
    // A result of 0 means nothing was removed, either because the answer was No or because there
    // was no figure; the count of 1 below shows it was the answer.
    EXPECT_EQ(AppModes().ConfirmRemoveReportImage(tile), 0);
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(
        dialogs.Boxes()[0].text, "Are you sure you want to remove\nthis image from the report?");
    EXPECT_EQ(report->GetTotalFigureCount(), 1);
    EXPECT_EQ(link.GetViewState(), figure);

    dialogs.AnswerBox(IDYES);
    EXPECT_EQ(AppModes().ConfirmRemoveReportImage(tile), 1);
    EXPECT_EQ(report->GetTotalFigureCount(), 0);
    EXPECT_EQ(link.GetViewState(), nullptr);
    EXPECT_EQ(image->GetReportReferences(), 0);
    // Nothing is left to remove from this panel, and it attaches nothing either.
    EXPECT_EQ(AppModes().ConfirmRemoveReportImage(tile), 0);
    EXPECT_EQ(report->GetTotalFigureCount(), 0);
}

// Removing an attached image from a viewer's tile takes every figure that shows the tile's
// display, in every interpretation; a figure of the image shown otherwise stays.
TEST_F(CReportImageLinkTest, RemovingAnAttachedImageTakesEveryFigureShowingItsDisplay)
{
    CScriptedDialogs dialogs;
    CDcvImage* image = m_images[0];
    std::unique_ptr<CImagePanel> viewer(MakePanel(3, image));
    CImageTile* tile = viewer->GetCurrentTile();
    ASSERT_NE(tile, nullptr);
    CReport* report = m_study.GetReport();
    // Interpretation 1 is asked for first because the loop puts a figure into it.
    report->GetInterpretation(1, TRUE);
    for (int interpretation : { 0, 1 }) {
        auto* figure = new CImageViewState(image);
        ASSERT_TRUE(figure->CaptureFrom(tile));
        ASSERT_TRUE(report->InsertFigure(figure, -1, interpretation));
        // Figures inserted directly are counted by hand here. The three inserts make 3 references,
        // and removing the two matching figures must leave 1.
        image->ChangeReportReferences(1);
    }
    auto* turned = new CImageViewState(image);
    ASSERT_TRUE(turned->CaptureFrom(tile));
    // Changed after the capture, so this figure differs from the tile's display in its orientation
    // alone.
    turned->m_orientation = 2;
    ASSERT_TRUE(report->InsertFigure(turned, -1, 0));
    image->ChangeReportReferences(1);
    ASSERT_EQ(report->GetTotalFigureCount(), 3);

    dialogs.AnswerBox(IDYES);
    EXPECT_EQ(AppModes().ConfirmRemoveReportImage(tile), 1);
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text,
        "This image is attached to the report.\nDo you want to remove it?");
    ASSERT_EQ(report->GetTotalFigureCount(), 1);
    EXPECT_EQ(report->GetFigures()[0], turned);
    EXPECT_EQ(image->GetReportReferences(), 1);
    // Tested as a bit, since the value may carry other change flags as well.
    EXPECT_NE(report->GetInterpretationChanged(1) & kChangedFigures, 0);

    // Asked again, the figure shown otherwise is the one the tile stands for.
    dialogs.AnswerBox(IDYES);
    EXPECT_EQ(AppModes().ConfirmRemoveReportImage(tile), 1);
    EXPECT_EQ(report->GetTotalFigureCount(), 0);
    EXPECT_EQ(image->GetReportReferences(), 0);
}

// A figure that leaves the report takes its items off the report and transcription cards; the
// cards keep their other items, and the state goes with the figure.
TEST_F(CReportImageLinkTest, AFigureThatLeavesTheReportLeavesBothCards)
{
    CReportPanel reportCard;
    CTranscribePanel transcriptionCard;
    // The cards are locals standing in for the application's own; exchange installs each one and
    // returns the earlier pointer for the end of the test.
    CReportPanel* savedReport = std::exchange(AppCards().m_pReportPanel, &reportCard);
    CTranscribePanel* savedTranscription
        = std::exchange(AppCards().m_pTranscribePanel, &transcriptionCard);
    CDcvImage* image = m_images[0];
    auto* figure = new CImageViewState(image);
    ASSERT_TRUE(image->AddToReport(figure, 0, 0, 0, 0, 0));
    CReport* report = m_study.GetReport();
    // One state can hold both links at once, because kinds 5 and 6 register in different fields.
    CReportImageLink onReport(figure, MakePanel(5, image), 0);
    CReportImageLink onTranscription(figure, MakePanel(6, image), 0);
    CImageViewState otherFigure(m_images[1]);
    CReportImageLink other(&otherFigure, MakePanel(5, m_images[1]), 0);
    reportCard.m_figurePanels = { other.GetImagePanel(), onReport.GetImagePanel() };
    transcriptionCard.m_figurePanels = { onTranscription.GetImagePanel() };

    // The links outlive the figure in this test, so removing it must reset their state pointers;
    // their destructors would otherwise reach into a state that no longer exists.
    ASSERT_TRUE(report->RemoveFigure(figure));
    EXPECT_EQ(reportCard.m_figurePanels, std::vector<CQBPanel*> { other.GetImagePanel() });
    EXPECT_TRUE(transcriptionCard.m_figurePanels.empty());
    EXPECT_EQ(onReport.GetViewState(), nullptr);
    EXPECT_EQ(onTranscription.GetViewState(), nullptr);
    EXPECT_EQ(other.GetViewState(), &otherFigure);
    EXPECT_EQ(report->GetTotalFigureCount(), 0);
    // Restored before the local cards go out of scope, so that the application is not left
    // pointing at them.
    AppCards().m_pReportPanel = savedReport;
    AppCards().m_pTranscribePanel = savedTranscription;
}

// The report's figure size reaches every figure: a fitted figure is laid out anew for it.
TEST_F(CReportImageLinkTest, TheReportsFigureSizeFitsEveryFigure)
{
    CDcvImage* image = m_images[0];
    // The expected scale divides by the column count.
    ASSERT_GT(image->GetColumns(), 0);
    auto* figure = new CImageViewState(image);
    ASSERT_TRUE(image->AddToReport(figure, 0, 0, 0, 0, 0));
    CReport* report = m_study.GetReport();
    report->ApplyFigureSize(96, 64);
    EXPECT_EQ(report->GetFigureWidth(), 96);
    EXPECT_EQ(report->GetFigureHeight(), 64);
    // The whole image fits the size: the scale of the tighter side.
    const double scale = std::min(96.0 / image->GetColumns(), 64.0 / image->GetRows());
    // An image of 960 by 320, for instance, would give the smaller of 0.1 and 0.2, so 0.1 on both
    // axes, and the proportions are kept.
    EXPECT_DOUBLE_EQ(figure->m_zoomX, scale);
    EXPECT_DOUBLE_EQ(figure->m_zoomY, scale);
}
