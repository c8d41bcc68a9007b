// A served study of four series of two slices on one screen: the master frame's thumbnail strip
// (the pane as wide as the strip's whole columns, no more than the study's series, following the
// column commands, the show switch and splitter drags), the cine of the active panel through the
// frame's commands, fresh copies in linked cells, the "View image" copy into a free cell, the
// cell commands, and held-down keys.
#include "support/ServedStudyScreen.h"

#include "../report/DictationFixture.h"
#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppCommands.h"
#include "app/AppDocument.h"
#include "app/AppFrames.h"
#include "app/AppLayouts.h"
#include "app/AppMainFrames.h"
#include "app/AppModality.h"
#include "app/AppModes.h"
#include "app/AppReports.h"
#include "app/AppSettings.h"
#include "app/AppStudyDoc.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "bench/CtSlice.h"
#include "data/DcvGroup.h"
#include "data/DcvStudy.h"
#include "frames/CmdUI.h"
#include "frames/QBGridView.h"
#include "frames/QBSplitterWnd.h"
#include "frames/StudyPanel.h"
#include "platform/DialogService.h"
#include "report/audio/AudioController.h"
#include "viewer/GridPageSet.h"

#include <QKeyEvent>
#include <QWindow>

#include <utility>

namespace
{

constexpr const char* kStripStudy = "1.2.826.0.1.3680043.2.93.79.1";
constexpr int kSeries = 4;
constexpr int kFixed = 1 << 20;

bool WriteSeriesSlice(const std::string& path, int series, int instance)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    FillCtSlice(ds, kStripStudy, instance, true);
    const std::string seriesUid = std::string(kStripStudy) + "." + std::to_string(series);
    ds->putAndInsertString(DCM_SeriesInstanceUID, seriesUid.c_str());
    ds->putAndInsertString(DCM_SeriesNumber, std::to_string(series).c_str());
    ds->putAndInsertString(
        DCM_SOPInstanceUID, (seriesUid + "." + std::to_string(instance)).c_str());
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

// The width of n whole columns of thumbnails.
int Columns(int n)
{
    return (AppModality().m_thumbSize + 10) * n + 14;
}

class CFourSeriesScreenTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        m_savedLayout = AppLayouts().GetThumbStripLayout();
        m_images = Folders::JoinPath(
            Folders::TempFolder(), "fourseries-images-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_images);
        for (int series = 1; series <= kSeries; ++series)
            for (int instance = 1; instance <= 2; ++instance)
                ASSERT_TRUE(WriteSeriesSlice(m_images + "/s" + std::to_string(series) + "i"
                        + std::to_string(instance) + ".dcm",
                    series, instance));
    }
    void TearDown() override
    {
        CServedStudyScreenTest::TearDown();
        AppLayouts().SetThumbStripLayout(m_savedLayout);
        std::error_code ignored;
        std::filesystem::remove_all(m_images, ignored);
    }
    void BeforeOpening() override
    {
        // The start-up's layout: as many columns as the widest study has series.
        AppLayouts().SetThumbStripLayout(kFixed | 138);
        AppLayouts().ApplyThumbStrip();
        m_layoutBeforeStudy = AppLayouts().GetThumbStripLayout();
    }
    static int PaneWidth()
    {
        Settle();
        return AppMainFrames().m_pMasterFrame->GetSplitter()->GetColumnWidth();
    }

    void Open() { ASSERT_NO_FATAL_FAILURE(OpenServedFolder("fourseries", m_images, kStripStudy)); }
    static CImagePanel* PanelInCell(CPageCell* cell)
    {
        return cell ? dynamic_cast<CImagePanel*>(cell->GetContent()) : nullptr;
    }
    static CGridPage* MasterPage()
    {
        return AppMainFrames().m_pMasterFrame->GetClient()->GetPage();
    }
    static void Command(UINT id) { AppMainFrames().m_pMasterFrame->OnCmdMsg(id, nullptr); }

    std::string m_images;
    int m_savedLayout = 0;
    int m_layoutBeforeStudy = 0;
};

} // namespace

TEST_F(CFourSeriesScreenTest, TheLayoutCodeAsksForTheWidthOfWholeColumns)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    auto* panel = dynamic_cast<CThumbPanel*>(AppCards().m_pStudyPanels[1]);
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->GetMaxSeriesCount(), kSeries);
    struct Case {
        int code;
        int width;
    };
    const Case cases[] = {
        { kFixed | 3, Columns(3) },
        // More columns than the study has series: as many as it has.
        { kFixed | 9, Columns(kSeries) },
        { kFixed | (2 << 16) | 2, Columns(2) },
        // The strip not shown, or shown without columns.
        { 3, 0 },
        { kFixed, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(AppLayouts().SetThumbStripLayout(c.code), c.width);
        // The count given is kept as it was given.
        EXPECT_EQ(AppLayouts().GetThumbStripLayout(), c.code);
    }
}

TEST_F(CFourSeriesScreenTest, TheStudysSeriesLimitTheColumnsOnceItIsListed)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // Before the study nothing measured the count, so nothing lowered it.
    EXPECT_EQ(m_layoutBeforeStudy, kFixed | 138);
    EXPECT_EQ(AppLayouts().GetThumbStripLayout(), kFixed | kSeries);
    EXPECT_EQ(PaneWidth(), Columns(kSeries));
}

TEST_F(CFourSeriesScreenTest, ColumnCommandsAndTheShowSwitchMoveThePane)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    struct Step {
        const char* name;
        int columns; // -1: the show switch instead
        BOOL show;
        int layout;
        int width;
    };
    const Step steps[] = {
        { "two columns", 2, TRUE, kFixed | 2, Columns(2) },
        { "0 hides and keeps the count", 0, TRUE, 2, 0 },
        { "the same count shows again", 2, TRUE, kFixed | 2, Columns(2) },
        { "high bits of the count are dropped", 0x30003, TRUE, kFixed | 3, Columns(3) },
        { "more than the series", 7, TRUE, kFixed | kSeries, Columns(kSeries) },
        { "switched off", -1, FALSE, kSeries, 0 },
        { "switched on", -1, TRUE, kFixed | kSeries, Columns(kSeries) },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.columns >= 0)
            AppLayouts().SetThumbStripColumns(s.columns);
        else
            AppSettings().ShowThumbStrip(s.show);
        EXPECT_EQ(AppLayouts().GetThumbStripLayout(), s.layout);
        EXPECT_EQ(PaneWidth(), s.width);
    }
}

TEST_F(CFourSeriesScreenTest, ADraggedWidthSnapsToWholeColumns)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    AppLayouts().SetThumbStripColumns(3);
    struct Case {
        const char* name;
        int dragged;
        int width;
        int layout;
    };
    const Case cases[] = {
        { "a column wider", Columns(4) - 20, Columns(4), kFixed | 4 },
        { "a short drag stays", Columns(3) + 8, Columns(3), kFixed | 3 },
        { "a longer drag within the column takes one more", Columns(3) + 20, Columns(4),
            kFixed | 4 },
        { "narrower", Columns(2) + 5, Columns(2), kFixed | 2 },
        { "beyond the series", Columns(8), Columns(kSeries), kFixed | kSeries },
        { "closed", 5, 0, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppLayouts().SetThumbStripColumns(3);
        EXPECT_EQ(AppLayouts().SnapThumbStripWidth(c.dragged, Columns(3)), c.width);
        EXPECT_EQ(AppLayouts().GetThumbStripLayout(), c.layout);
    }
}

TEST_F(CFourSeriesScreenTest, TheFramesCineCommandsActOnTheActiveView)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // Without an active panel the forwards answer their defaults.
    AppActive().SetActivePanel(nullptr, FALSE);
    EXPECT_EQ(AppActive().GetActivePanelView(FALSE), nullptr);
    EXPECT_EQ(AppActive().GetActiveCineMode(), 0);
    EXPECT_EQ(AppActive().GetActiveCineSpeed(), 5);
    EXPECT_EQ(AppActive().GetActiveCinePhase(), 1);
    EXPECT_EQ(AppActive().GetActiveCineCyclic(), 0);
    EXPECT_EQ(AppActive().GetActiveFrameCount(), 1);
    EXPECT_EQ(AppActive().GetActiveFrameIndex(), 0);

    CImagePanel* view = PanelInCell(MasterPage()->GetCells().front());
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->GetKind(), 3);
    ASSERT_EQ(view->GetTiles().size(), 2u);
    // The monitor card's miniature of the same cell acts through the view it mirrors.
    CImagePanel* miniature = view->GetPanelOfKind(2);
    for (CImagePanel* active : { view, miniature }) {
        if (!active)
            continue;
        SCOPED_TRACE(active->GetKind());
        AppActive().SetActivePanel(active, FALSE);
        Settle();
        ASSERT_EQ(AppActive().GetActivePanelView(TRUE), view);
        view->SetCinePhase(0, FALSE, FALSE, TRUE);
        view->SetCineSpeed(5, FALSE, FALSE);
        struct Step {
            UINT command;
            int index;
            int speed;
            int mode;
        };
        const int mode = view->GetCineMode();
        const Step steps[] = {
            { 1126, 1, 5, mode }, // next frame
            { 1126, 1, 5, mode }, // already the last
            { 1124, 0, 5, mode }, // first
            { 1125, 0, 5, mode }, // already the first
            { 1127, 1, 5, mode }, // last
            { 1131, 1, 6, mode }, // faster
            { 1132, 1, 5, mode }, // slower
            { 1128, 1, 5, mode ^ 1 },
            { 1129, 1, 5, mode },
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.command);
            Command(s.command);
            EXPECT_EQ(view->GetCurrentIndex(), s.index);
            EXPECT_EQ(AppActive().GetActiveFrameIndex(), s.index);
            EXPECT_EQ(view->GetCineSpeed(), s.speed);
            EXPECT_EQ(view->GetCineMode(), s.mode);
        }
        EXPECT_EQ(AppActive().GetActiveFrameCount(), 2);
        EXPECT_EQ(AppActive().GetActiveCineCyclic(), view->GetCineMode() == 0 ? 1 : 0);
        Command(1133);
        EXPECT_TRUE(view->IsInCineLinkGroup());
        Command(1133);
        EXPECT_FALSE(view->IsInCineLinkGroup());
    }
}

TEST_F(CFourSeriesScreenTest, LinkedCellsGetFreshCopiesOfTheActiveView)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    std::vector<CPageCell*> cells = MasterPage()->GetCells();
    ASSERT_GE(cells.size(), 3u);
    CImagePanel* view = PanelInCell(cells[0]);
    ASSERT_NE(view, nullptr);
    // The first cell runs on into the second and third.
    AppViewer().m_pDisplayPageSet->LinkCells(cells[0], cells[1]);
    AppViewer().m_pDisplayPageSet->LinkCells(cells[1], cells[2]);
    ASSERT_EQ(cells[1]->GetLinkPrev(), cells[0]);
    ASSERT_EQ(cells[2]->GetLinkPrev(), cells[1]);
    const CImagePanel* before = PanelInCell(cells[2]);
    const CImagePanel* unlinked = PanelInCell(cells.size() > 3 ? cells[3] : nullptr);

    // The active view lies in the middle of the chain: both directions are renewed.
    AppActive().SetActivePanel(PanelInCell(cells[1]), FALSE);
    CImagePanel* middle = PanelInCell(cells[1]);
    AppCommands().RefreshLinkedClones();
    Settle();
    EXPECT_EQ(PanelInCell(cells[1]), middle);
    for (CPageCell* cell : { cells[0], cells[2] }) {
        CImagePanel* copy = PanelInCell(cell);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, middle);
        ASSERT_EQ(copy->GetTiles().size(), middle->GetTiles().size());
        for (std::size_t i = 0; i < copy->GetTiles().size(); ++i)
            EXPECT_EQ(copy->GetTiles()[i]->GetImage(), middle->GetTiles()[i]->GetImage());
    }
    EXPECT_NE(PanelInCell(cells[2]), before);
    // A cell outside the chain keeps its panel.
    if (cells.size() > 3) {
        EXPECT_EQ(PanelInCell(cells[3]), unlinked);
    }
}

TEST_F(CFourSeriesScreenTest, ViewImageCopiesAPanelIntoTheFirstFreeCell)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // Nine cells for four series: the fifth is the first free one.
    AppViews().ApplyGridLayout(7, 15);
    Settle();
    for (CDcvGroup* group : AppDocument().m_pStudyDoc->GetStudies().front()->GetGroups())
        ASSERT_NE(AppViews().OpenSeriesInFreeCell(group, 0, FALSE), nullptr);
    std::vector<CPageCell*> cells = MasterPage()->GetCells();
    ASSERT_EQ(cells.size(), 9u);
    ASSERT_EQ(cells[4]->GetContent(), nullptr);
    CImagePanel* source = PanelInCell(cells[1]);
    ASSERT_NE(source, nullptr);
    CImagePanel* copy = AppCommands().OpenPanelInFreeCell(source, -1, FALSE);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(cells[4]->GetContent(), copy);
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy->GetCurrentImage(), source->GetCurrentImage());

    // No free cell left: null, and the message only when asked for.
    for (std::size_t i = 5; i < cells.size(); ++i)
        ASSERT_NE(AppCommands().OpenPanelInFreeCell(source, 0, FALSE), nullptr);
    CScriptedDialogs dialogs;
    EXPECT_EQ(AppCommands().OpenPanelInFreeCell(source, 0, FALSE), nullptr);
    EXPECT_TRUE(dialogs.Boxes().empty());
    EXPECT_EQ(AppCommands().OpenPanelInFreeCell(source, 0, TRUE), nullptr);
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, "No appropriate window in layout");
}

TEST_F(CFourSeriesScreenTest, CellCommandsJoinAndSplitTheSelectedCell)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    AppViews().ApplyGridLayout(5, 15); // 2 x 2
    Settle();
    ASSERT_EQ(MasterPage()->GetCells().size(), 4u);
    auto enabled = [](UINT id) {
        CCmdUI ui(id);
        AppFrames().OnCmdMsg(id, &ui);
        return ui.m_enabled != FALSE;
    };
    // Without a selected cell every item is off.
    MasterPage()->ActivateCell(nullptr);
    MasterPage()->SelectCell(nullptr);
    ASSERT_EQ(AppCommands().GetActiveCell(), nullptr);
    for (UINT id = 33052; id <= 33059; ++id)
        EXPECT_FALSE(enabled(id)) << id;

    // An empty cell is selected, not activated, by a click.
    CPageCell* topLeft = MasterPage()->GetCells().front();
    MasterPage()->SelectCell(topLeft);
    ASSERT_EQ(AppCommands().GetActiveCell(), topLeft);
    struct Item {
        UINT id;
        bool on;
    };
    // The top-left cell has neighbours to the right and below only.
    const Item items[] = { { 33052, true }, { 33053, false }, { 33054, false }, { 33055, true },
        { 33056, true }, { 33057, true }, { 33058, true }, { 33059, true } };
    for (const Item& item : items)
        EXPECT_EQ(enabled(item.id), item.on) << item.id;

    const int resets = AppLayouts().m_savedLayoutResets;
    AppFrames().OnCmdMsg(33052, nullptr); // join right
    EXPECT_EQ(MasterPage()->GetCells().size(), 3u);
    EXPECT_GT(AppLayouts().m_savedLayoutResets, resets);
    CPageCell* joined = AppCommands().GetActiveCell();
    ASSERT_NE(joined, nullptr);
    AppFrames().OnCmdMsg(33059, nullptr); // split down
    EXPECT_EQ(MasterPage()->GetCells().size(), 4u);
    // A join to a side without a neighbour changes nothing.
    const int before = AppLayouts().m_savedLayoutResets;
    AppCommands().JoinSelectedCell(0);
    EXPECT_EQ(AppLayouts().m_savedLayoutResets, before);
}

TEST_F(CFourSeriesScreenTest, HeldDownKeysRepeatOnlyWhereTheyMayRepeat)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // A window of the program's with no key handling of its own: what reaches it got through
    // the application's filter.
    struct CKeyCounter : QWidget {
        std::vector<int> keys;
        void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
    } window;
    window.setFocusPolicy(Qt::StrongFocus);
    window.show();
    window.activateWindow();
    window.setFocus();
    Settle();
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool repeat;
        bool passes;
    };
    const Case cases[] = {
        { "first F5", Qt::Key_F5, Qt::NoModifier, false, true },
        { "held F5", Qt::Key_F5, Qt::NoModifier, true, false },
        { "held F12 with Shift", Qt::Key_F12, Qt::ShiftModifier, true, false },
        { "held C", Qt::Key_C, Qt::NoModifier, true, true },
        { "held Ctrl+C", Qt::Key_C, Qt::ControlModifier, true, false },
        { "first Ctrl+C", Qt::Key_C, Qt::ControlModifier, false, true },
        { "held Alt+7", Qt::Key_7, Qt::AltModifier, true, false },
        { "held pad 4 with Ctrl", Qt::Key_4, Qt::ControlModifier | Qt::KeypadModifier, true,
            false },
        { "held arrow with Ctrl", Qt::Key_Left, Qt::ControlModifier, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.keys.clear();
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QString(), c.repeat);
        QApplication::sendEvent(window.windowHandle(), &press);
        QApplication::processEvents();
        EXPECT_EQ(!window.keys.empty(), c.passes);
    }
}

TEST_F(CFourSeriesScreenTest, TheHotObjectShowsTheCursorOfItsKind)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    CImagePanel* view = PanelInCell(MasterPage()->GetCells().front());
    ASSERT_NE(view, nullptr);
    CImagePanel* miniature = view->GetPanelOfKind(2);
    ASSERT_NE(miniature, nullptr);
    // A miniature needs Ctrl to be dragged out.
    ASSERT_TRUE(miniature->NeedsModifierToDrag());
    struct Case {
        const char* name;
        CQBPanel* panel;
        int kind;
        int keys;
        int index; // -1: none
    };
    const Case cases[] = {
        { "drag handle without Ctrl", miniature, 1, 0, 42 },
        { "drag handle with Ctrl", miniature, 1, CAppFrames::kKeyCtrl, 41 },
        { "drag handle with Shift", miniature, 1, CAppFrames::kKeyShift, 42 },
        { "marker icon", view, 2, 0, 15 },
        { "figure icon", view, 3, 0, 14 },
        { "link icon", view, 4, 0, 18 },
        { "nothing hot", nullptr, 0, 0, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFrames().m_keyState = c.keys;
        AppModes().SetHotObject(c.panel, c.kind);
        EXPECT_EQ(
            AppModes().GetHotCursor(), c.index < 0 ? nullptr : AppModes().GetCursorAt(c.index));
    }
    // While a study closes nothing is hot.
    AppModes().SetHotObject(view, 2);
    ++AppStudyDoc().m_closingStudies;
    EXPECT_EQ(AppModes().GetHotCursor(), nullptr);
    AppModes().SetHotObject(view, 3);
    --AppStudyDoc().m_closingStudies;
    EXPECT_EQ(AppModes().m_pHotPanel, nullptr);
    AppFrames().m_keyState = 0;
    AppModes().EndHotCursorAndOwner();
}

// A drag takes the hot panel whatever the keys (they decide what the drop does), but nothing of
// a study that is being closed.
TEST_F(CFourSeriesScreenTest, NothingOfAClosingStudyIsTakenForADrag)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    CImagePanel* view = PanelInCell(MasterPage()->GetCells().front());
    ASSERT_NE(view, nullptr);
    CImagePanel* miniature = view->GetPanelOfKind(2);
    ASSERT_NE(miniature, nullptr);
    AppFrames().m_keyState = 0;
    AppModes().SetHotObject(miniature, 1);
    ASSERT_TRUE(AppModes().BeginHotDrag(5, 5, 0));
    ++AppStudyDoc().m_closingStudies;
    EXPECT_EQ(AppModes().TakeHotObject(), nullptr);
    EXPECT_EQ(AppModes().m_pHotDragObject, nullptr);
    --AppStudyDoc().m_closingStudies;
    EXPECT_EQ(AppModes().TakeHotObject(), miniature);
    EXPECT_EQ(AppModes().m_pHotDragObject, miniature);
    AppModes().EndHotCursorAndOwner();
}

TEST_F(CFourSeriesScreenTest, ARefreshOfTheReportCardsTellsTheAudioItsStudy)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    CAudioController audio;
    CAudioController* saved = std::exchange(AppReports().m_pAudioController, &audio);
    AppActive().SetActivePanel(PanelInCell(MasterPage()->GetCells().front()), FALSE);
    ASSERT_NE(AppStudyDoc().GetStudyInFocus(), nullptr);
    // The study's report has a dictation for the controller to open.
    const std::string sound = (MakeTestFolder("refreshaudio") / "dictation.wav").string();
    audiotest::WriteGsmTone(sound, 1000, 300);
    audiotest::PlaceDictation(AppStudyDoc().GetStudyInFocus()->GetReport(), sound);
    struct Case {
        UINT flags;
        int settings;
    };
    const Case cases[] = { { 0x1, 0 }, { 0x2, 0 }, { 0x4, 1 }, { 0x14, 1 }, { 0x10, 0 } };
    for (const Case& c : cases) {
        const int before = audio.GetSourceSettings();
        AppViews().RefreshViews(c.flags);
        Settle();
        EXPECT_EQ(audio.GetSourceSettings() - before, c.settings) << c.flags;
    }
    EXPECT_EQ(audio.GetSource(), AppStudyDoc().GetStudyInFocus());
    audio.ClearSource(FALSE);
    AppReports().m_pAudioController = saved;
}

// Opening the study file builds the study cards anew once the document holds the study: the
// audio's listeners hear of it once.
TEST_F(CFourSeriesScreenTest, OpeningTheStudyFileRebuildsTheStudyCardsOnce)
{
    // Bars made while it is the application's keep hearing it: it outlives them all.
    static CAudioController audio;
    struct CUpdates : CAudioListener {
        void OnAudioUpdate() override { ++count; }
        int count = 0;
    } updates;
    struct CRestore {
        CAudioController* saved;
        CAudioListener* listener;
        ~CRestore()
        {
            audio.RemoveListener(listener);
            AppReports().m_pAudioController = saved;
        }
    } restore { std::exchange(AppReports().m_pAudioController, &audio), &updates };
    audio.AddListener(&updates);
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(updates.count, 1);
}
