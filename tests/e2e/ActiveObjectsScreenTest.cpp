// The served sample study on one screen: the window/level bar follows what changes the active
// image's values, the series tool tips stand aside while a measuring tool is chosen, the study
// card's series panel follows the selected image, the focus records go with the study, the
// light settings dialog applies a preset and full screen leaves the cine link mode.
#include "support/ServedStudyScreen.h"

#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppFrames.h"
#include "app/AppMainFrames.h"
#include "app/AppModality.h"
#include "app/AppModes.h"
#include "app/AppSettings.h"
#include "app/AppStudyDoc.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "app/CustomizeSettings.h"
#include "app/ModalitySettings.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "frames/BarHolder.h"
#include "frames/CardWindows.h"
#include "frames/DialogBar.h"
#include "frames/LayoutManager.h"
#include "frames/LightBar.h"
#include "frames/QBMainFrm.h"
#include "frames/WindowLevelDialog.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/PageCell.h"
#include "viewer/TileView.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHelpEvent>
#include <QToolTip>

#include <cstdint>
#include <string>

namespace
{

CLightBarHolder* MasterLightBar()
{
    return dynamic_cast<CLightBarHolder*>(
        AppMainFrames().m_pMasterFrame->GetBarHolder(CQBMainFrm::kLightBar));
}

class CActiveObjectsScreenTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenServedStudy("sample_study", kSampleStudyUid));
        WaitForStudyLoads(std::chrono::seconds(60));
        Settle();
        AppModes().SetCursorMode(0);
        for (CImagePanel* panel : AppViews().GetGridImagePanels())
            if (panel->GetKind() == kPanelImageView && panel->GetCurrentTileView()
                && panel->GetTiles().size() > 3) {
                m_panel = panel;
                break;
            }
        ASSERT_NE(m_panel, nullptr);
        AppActive().SetActivePanel(m_panel, TRUE);
        Settle();
        ASSERT_NE(AppActive().GetActiveImage(), nullptr);
    }

    void TearDown() override
    {
        AppModes().SelectAnnotationTool(0);
        AppModes().SetCursorMode(0);
        CServedStudyScreenTest::TearDown();
    }

    // The Customize sheet's window/level range of a modality row, applied as the sheet does.
    static void ApplyLevelRange(int row, int automatic, int lower, int upper)
    {
        CCustomizeSettings record;
        AppSettings().FillCustomizeRecord(record, CCustomizeSettings::kImages);
        record.tables.levelRangeAuto[std::size_t(row)] = automatic;
        record.tables.levelRangeMin[std::size_t(row)] = lower;
        record.tables.levelRangeMax[std::size_t(row)] = upper;
        AppSettings().ApplySettings(record, CCustomizeSettings::kImages,
            AppModality().m_modalityTables.multiMon[0], AppModality().m_modalityTables.multiMon[0]);
        Settle();
    }

    CImagePanel* m_panel = nullptr;
};

} // namespace

// The image-range settings change the active image's bar range: the window/level bar shows it
// at once, not only after another tile becomes active.
TEST_F(CActiveObjectsScreenTest, TheWindowLevelBarTakesNewImageRangeSettingsAtOnce)
{
    CLightBarHolder* holder = MasterLightBar();
    ASSERT_NE(holder, nullptr);
    CLightBar* bar = holder->GetLightBar();
    ASSERT_NE(bar, nullptr);
    CDcvImage* image = AppActive().GetActiveImage();
    ASSERT_EQ(holder->GetTile(), AppActive().GetActiveTile());
    ASSERT_EQ(bar->GetWindowMax(), image->GetBarMaxWidth());
    const int row
        = CModalitySettings::ValidRow(CAppModality::ModalityIndex(image->GetModality().c_str()));
    const CModalitySettings saved = AppModality().m_modalityTables;
    auto applyRange
        = [&](int automatic, int lower, int upper) { ApplyLevelRange(row, automatic, lower, upper); };
    applyRange(0, -300, 900);
    EXPECT_EQ(image->GetBarMaxWidth(), 2400);
    EXPECT_EQ(bar->GetWindowMax(), 2400) << "the bar kept the old range";
    applyRange(0, 0, 100);
    EXPECT_EQ(bar->GetWindowMax(), 200);
    AppModality().m_modalityTables = saved;
    applyRange(saved.levelRangeAuto[std::size_t(row)], saved.levelRangeMin[std::size_t(row)],
        saved.levelRangeMax[std::size_t(row)]);
}

// The external level setting ("NegLevel", command 32974) widens the range the window/level bar's
// image gives the mouse and the bar by a quarter of its span at once, and narrows it again when
// switched off; with no image the bar's own default range follows it too.
TEST_F(CActiveObjectsScreenTest, TheExternalLevelSettingWidensTheBarImagesRangeAtOnce)
{
    CLightBarHolder* holder = MasterLightBar();
    ASSERT_NE(holder, nullptr);
    CDcvImage* image = AppActive().GetActiveImage();
    ASSERT_EQ(holder->GetTile(), AppActive().GetActiveTile());
    const int row
        = CModalitySettings::ValidRow(CAppModality::ModalityIndex(image->GetModality().c_str()));
    const CModalitySettings saved = AppModality().m_modalityTables;
    const BOOL savedNeg = AppStudyDoc().m_negLevel;
    auto applyRange
        = [&](int automatic, int lower, int upper) { ApplyLevelRange(row, automatic, lower, upper); };
    auto toggle = [&] {
        AppMainFrames().m_pMasterFrame->OnCmdMsg(32974, nullptr);
        Settle();
    };
    if (AppStudyDoc().m_negLevel)
        toggle();
    ASSERT_FALSE(AppStudyDoc().m_negLevel);
    applyRange(0, -300, 900);
    ASSERT_EQ(image->GetBarLower(), -300);
    ASSERT_EQ(image->GetBarUpper(), 900);
    toggle();
    EXPECT_TRUE(AppStudyDoc().m_negLevel);
    EXPECT_EQ(image->GetBarLower(), -600) << "the bar's image kept its range";
    EXPECT_EQ(image->GetBarUpper(), 1200);
    EXPECT_EQ(image->GetBarMaxWidth(), 2400);
    toggle();
    EXPECT_EQ(image->GetBarLower(), -300);
    EXPECT_EQ(image->GetBarUpper(), 900);

    // Without a tile the bar's default level range is -64..320 under the setting, else 0..256.
    holder->SetTile(nullptr, TRUE);
    CLightBar* bar = holder->GetLightBar();
    ASSERT_NE(bar, nullptr);
    toggle();
    EXPECT_EQ(bar->GetLevelMin(), -64);
    EXPECT_EQ(bar->GetLevelMax(), 320);
    toggle();
    EXPECT_EQ(bar->GetLevelMin(), 0);
    EXPECT_EQ(bar->GetLevelMax(), 256);
    holder->RefreshFromActiveTile(TRUE);

    if (AppStudyDoc().m_negLevel != savedNeg)
        toggle();
    AppModality().m_modalityTables = saved;
    applyRange(saved.levelRangeAuto[std::size_t(row)], saved.levelRangeMin[std::size_t(row)],
        saved.levelRangeMax[std::size_t(row)]);
}

// The series tool tip of an image view pops up while the mouse rests on it, but not while a
// measuring tool is chosen; ending the tool brings it back.
TEST_F(CActiveObjectsScreenTest, SeriesToolTipsStandAsideWhileAToolIsChosen)
{
    const BOOL tips = AppSettings().m_toolTips;
    AppModality().SetToolTips(TRUE);
    CTileView* view = m_panel->GetCurrentTileView();
    ASSERT_NE(view, nullptr);
    // What resting the mouse on the view pops up: the widget's tool tip, shown through the
    // help event that the pointer's rest sends.
    auto shown = [view] {
        const std::string tip = view->toolTip().toStdString();
        if (tip.empty())
            return tip;
        const QPoint at(view->width() / 2, view->height() / 2);
        QHelpEvent help(QEvent::ToolTip, at, view->mapToGlobal(at));
        QApplication::sendEvent(view, &help);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    const std::string text = view->GetToolTipText();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(shown(), text);
    EXPECT_EQ(AppModes().SelectAnnotationTool(2), 2);
    EXPECT_EQ(shown(), "") << "the tool tip covers the image being measured";
    EXPECT_EQ(AppModes().SelectAnnotationTool(3), 3); // one tool for another: still none
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(AppModes().SelectAnnotationTool(3), 0); // the same tool again ends it
    EXPECT_EQ(shown(), text);
    AppModes().SelectAnnotationTool(5);
    EXPECT_EQ(shown(), "");
    AppModes().SetCursorMode(1);
    EXPECT_EQ(shown(), text);
    QToolTip::hideText();
    AppModality().SetToolTips(tips);
}

// Scrolling the active view to another image scrolls the study card's panel of its series to
// the same image.
TEST_F(CActiveObjectsScreenTest, TheSeriesPanelOfTheStudyCardFollowsTheSelectedImage)
{
    CImagePanel* series = AppActive().GetSeriesPanel();
    ASSERT_NE(series, nullptr);
    for (int index : { 3, 1, 2 }) {
        m_panel->SetCinePhase(index, TRUE, TRUE, FALSE);
        Settle();
        CDcvImage* image = AppActive().GetActiveImage();
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image, m_panel->GetCurrentImage());
        const int inGroup = image->GetGroup()->IndexOfImage(image);
        EXPECT_EQ(series->GetCurrentIndex(), inGroup) << index;
        EXPECT_EQ(series->GetCurrentImage(), image) << index;
    }
}

// The study in focus is the one of the selected image, and it goes with the study.
TEST_F(CActiveObjectsScreenTest, TheFocusRecordsGoWithTheStudy)
{
    CDcvImage* image = AppActive().GetActiveImage();
    EXPECT_EQ(AppActive().m_pStudyInFocus, image->GetStudy());
    EXPECT_EQ(AppActive().m_pCurrentImage, image);
    AppActive().m_keepStudyInFocus = TRUE;
    ASSERT_TRUE(AppStudyDoc().CloseStudy(TRUE));
    Settle();
    EXPECT_EQ(AppActive().m_pStudyInFocus, nullptr);
    EXPECT_EQ(AppActive().m_pCurrentImage, nullptr);
    EXPECT_FALSE(AppActive().m_keepStudyInFocus);
}

// The light settings dialog lists the modality's presets, preselects the one in use and applies
// the chosen one to the active panel through the bar.
TEST_F(CActiveObjectsScreenTest, TheLightSettingsDialogAppliesTheChosenPreset)
{
    CImageTile* tile = AppActive().GetActiveTile();
    ASSERT_NE(tile, nullptr);
    const int slot = AppViewer().m_currentPresetSlot;
    AppViewer().AddLightPreset(slot, "Narrow", 40, 60, FALSE);
    {
        CLightSettingsDlg dialog;
        QComboBox* combo = dialog.GetCombo();
        EXPECT_GE(combo->findText(QStringLiteral("  Narrow")), 0);
        EXPECT_GE(combo->findText(QStringLiteral("* Auto Range")), 0);
        std::string name;
        combo->setCurrentIndex(combo->findText(QStringLiteral("  Narrow")));
        ASSERT_TRUE(dialog.GetSelectedName(name));
        EXPECT_EQ(name, "Narrow");
        dialog.OnApply();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    Settle();
    for (CImageTile* each : m_panel->GetTiles()) {
        EXPECT_EQ(each->m_windowWidth, 40);
        EXPECT_EQ(each->m_windowCentre, 60);
    }
    EXPECT_EQ(MasterLightBar()->GetWindow(), 40);
    EXPECT_EQ(AppViewer().GetActiveLightSettingName(), "Narrow");
    // Opened again, the name in use is the selected line; nothing chosen applies nothing.
    {
        CLightSettingsDlg dialog;
        EXPECT_EQ(dialog.GetCombo()->currentText(), QStringLiteral("  Narrow"));
        dialog.GetCombo()->setCurrentIndex(-1);
        std::string name;
        EXPECT_FALSE(dialog.GetSelectedName(name));
        dialog.OnApply();
    }
    EXPECT_EQ(tile->m_windowWidth, 40);
    AppViewer().RemoveLightPreset(slot, "Narrow");
}

// Full screen ends the cine link mode, whose other panel would lie behind it; a second panel of
// the page taken full screen sends the first back to its cell.
TEST_F(CActiveObjectsScreenTest, FullScreenLeavesTheCineLinkModeAndOtherFullScreenPanels)
{
    AppModes().SetCursorMode(3);
    AppCards().ToggleFullScreenPanel();
    Settle();
    EXPECT_TRUE(m_panel->IsFullScreen());
    EXPECT_EQ(AppFrames().m_cursorMode, 0);
    AppCards().ToggleFullScreenPanel();
    Settle();
    EXPECT_FALSE(m_panel->IsFullScreen());

    CImagePanel* other = ShowAgainInAnotherCell(m_panel);
    if (!other)
        GTEST_SKIP() << "the page has one cell";
    Settle();
    AppActive().SetActivePanel(m_panel, TRUE);
    AppCards().ToggleFullScreenPanel();
    ASSERT_TRUE(m_panel->IsFullScreen());
    AppActive().SetActivePanel(other, TRUE);
    AppCards().ToggleFullScreenPanel();
    Settle();
    EXPECT_TRUE(other->IsFullScreen());
    EXPECT_FALSE(m_panel->IsFullScreen()) << "two panels of one page covered its monitor";
    AppCards().ToggleFullScreenPanel();
    Settle();
    EXPECT_FALSE(other->IsFullScreen());
}

// The link and cine bars show the image view that the active miniature mirrors; when that view
// goes, every frame's bars let go of it (the miniature itself stays shown).
TEST_F(CActiveObjectsScreenTest, TheLinkAndCineBarsLetGoOfAPanelThatGoes)
{
    CImagePanel* miniature = m_panel->GetPanelOfKind(kPanelMiniature);
    if (!miniature || miniature == m_panel)
        GTEST_SKIP() << "no monitor card miniature";
    AppActive().SetActivePanel(miniature, TRUE);
    Settle();
    auto* link = dynamic_cast<CLinkBarHolder*>(
        AppMainFrames().m_pMasterFrame->GetBarHolder(CQBMainFrm::kLinkBar));
    auto* cine = dynamic_cast<CCineBarHolder*>(
        AppMainFrames().m_pMasterFrame->GetBarHolder(CQBMainFrm::kCineBar));
    ASSERT_NE(link, nullptr);
    ASSERT_NE(cine, nullptr);
    const auto gone = reinterpret_cast<std::uintptr_t>(m_panel);
    auto holds = [gone](CQBPanel* active, CImagePanel* shown) {
        return reinterpret_cast<std::uintptr_t>(active) == gone
            || reinterpret_cast<std::uintptr_t>(shown) == gone;
    };
    ASSERT_TRUE(holds(link->GetActivePanel(), link->GetImagePanel())
        || holds(cine->GetActivePanel(), cine->GetImagePanel()))
        << "the bars do not show the mirrored view";
    CPageCell* cell = m_panel->GetCell();
    ASSERT_NE(cell, nullptr);
    cell->ReplaceAndDeletePanel(nullptr, FALSE);
    m_panel = nullptr;
    Settle();
    EXPECT_FALSE(holds(link->GetActivePanel(), link->GetImagePanel()));
    EXPECT_FALSE(holds(cine->GetActivePanel(), cine->GetImagePanel()));
}

// The layout manager card's tile layout bar follows the active panel as the main frames' bars
// do, also while the card is hidden: no tile layout without an image view to lay out.
TEST_F(CActiveObjectsScreenTest, TheLayoutManagerCardsBarsFollowTheActivePanel)
{
    ASSERT_NE(AppCards().m_pCardWindows, nullptr);
    CLMFrame* card = AppCards().m_pCardWindows->m_pFrame;
    ASSERT_NE(card, nullptr);
    CBarHolder* tiles = card->GetHolder(CLMFrame::kTileLayouts);
    ASSERT_NE(tiles, nullptr);
    ASSERT_NE(tiles->GetBar(), nullptr);
    QWidget* noTile = tiles->GetBar()->GetItem(33040);
    ASSERT_NE(noTile, nullptr);
    AppActive().SetActivePanel(nullptr, TRUE);
    Settle();
    EXPECT_FALSE(noTile->isEnabled()) << "no image view is active";
    AppActive().SetActivePanel(m_panel, TRUE);
    Settle();
    EXPECT_TRUE(noTile->isEnabled());
}
