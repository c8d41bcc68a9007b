// The main frames' bars driven as the user drives them, on a study from the stand-in server:
// the Toolbox shows the zoom the keys set, a Grid Layouts button changes its own monitor's page,
// the window/level edits set the active tile and every frame's bar, a preset is kept and used
// again, Play starts the cine and the link combo takes the panel out of its group.
#include "support/EventCounter.h"
#include "support/StandinServerProcess.h"
#include "support/StudyLoads.h"

#include "MainFrameInput.h"

#include "annotations/DrawingRoutines.h"
#include "app/AppActive.h"
#include "app/AppCommands.h"
#include "app/AppDocument.h"
#include "app/AppFrames.h"
#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppMainFrames.h"
#include "app/AppModes.h"
#include "app/AppMonitors.h"
#include "app/AppProfile.h"
#include "app/AppSessions.h"
#include "app/AppStudyDoc.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "app/QBWnd.h"
#include "bench/CtSlice.h"
#include "collab/CollabManager.h"
#include "data/CodecRegistration.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "frames/BarControls.h"
#include "frames/BarHolder.h"
#include "frames/CineBars.h"
#include "frames/LightBar.h"
#include "frames/QBMasterFrm.h"
#include "frames/ReportBar.h"
#include "frames/ToolboxBars.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"
#include "viewer/LinkGroup.h"
#include "viewer/PageCell.h"
#include "viewer/TileView.h"
#include "x11/XTestInput.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWindow>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace
{

using namespace main_frame_input;

// The written slices and the study file the tests open share this UID, so a change here changes
// both. Series other than the first build their own UIDs by appending to it.
constexpr const char* kStudy = "1.2.826.0.1.3680043.2.93.81.1";
// The key ends in 0, so only the first monitor gets the calibration values that SetUp writes and
// TearDown deletes.
constexpr const char* kMonitorKey = "Special\\Monitors\\0";

// A slice of the first series; the second series' slices lie between them (2 mm higher).
bool WriteSlice(const std::string& path, int instance, int series = 1)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    FillCtSlice(ds, kStudy, instance, true);
    // The first series keeps the identifiers FillCtSlice gives it. Another series needs UIDs of
    // its own, or its slices would pass for those of the first: series 2, instance 3 gets the
    // series UID kStudy.2 and the instance UID kStudy.2.3.
    if (series != 1) {
        const std::string uid = std::string(kStudy) + "." + std::to_string(series);
        ds->putAndInsertString(DCM_SeriesInstanceUID, uid.c_str());
        ds->putAndInsertString(DCM_SOPInstanceUID, (uid + "." + std::to_string(instance)).c_str());
        ds->putAndInsertString(DCM_SeriesNumber, std::to_string(series).c_str());
    }
    ds->putAndInsertString(DCM_PixelSpacing, "0.5\\0.5");
    // Rows run along +x and columns along +y in every slice, so the slices are parallel and differ
    // in position by z alone.
    ds->putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
    // Instances 1 to 3 lie at z = 5, 10 and 15 in series 1 and at 7, 12 and 17 in series 2, so the
    // two series interleave without sharing a position.
    const int z = instance * 5 + (series - 1) * 2;
    ds->putAndInsertString(DCM_ImagePositionPatient, ("-128\\-128\\" + std::to_string(z)).c_str());
    // Both series name the same frame of reference. In DICOM, positions can be compared only
    // within one, so the 2 mm offset between the series would mean nothing without it.
    ds->putAndInsertString(DCM_FrameOfReferenceUID, "1.2.826.0.1.3680043.2.93.81.9");
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

// Types into an edit as the keyboard does, then presses Enter.
void TypeAndEnter(QLineEdit* edit, const char* text)
{
    edit->setFocus();
    // With the old text selected, the first character typed replaces it; otherwise the new digits
    // would be added to the value already there.
    edit->selectAll();
    for (const char* p = text; *p; ++p) {
        // The key code is 0 and the character travels in the event's text, which is what QLineEdit
        // inserts. Digits and the minus sign therefore need no key mapping.
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(*p)));
        QApplication::sendEvent(edit, &key);
    }
    // Enter arrives as a release with no press before it. QLineEdit raises returnPressed on the
    // press, so that signal plays no part here and the value has to be taken on the release.
    QKeyEvent enter(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
    Settle();
}

// Fails on a null control too, since qobject_cast passes null through, so callers may hand over
// GetItem's result unchecked. The assertion leaves only this helper: the calling test runs on
// after a failure. As click() does nothing on a disabled button, the caller's next check is what
// shows that the click had an effect.
void Click(QWidget* control)
{
    auto* button = qobject_cast<QAbstractButton*>(control);
    ASSERT_NE(button, nullptr);
    button->click();
    Settle();
}

// Gives null when the monitor has no main frame and also when the bar's holder is of another type
// than Holder. Callers assert the result before using it where a missing bar is possible.
template <class Holder> Holder* BarOf(int monitor, int bar)
{
    CQBMainFrm* frame = AppMainFrames().GetMainFrame(monitor);
    return frame ? dynamic_cast<Holder*>(frame->GetBarHolder(bar)) : nullptr;
}

// Picks a preset in a window/level bar's list as the user does.
void ChoosePreset(CLightBarHolder* light, const char* text)
{
    ASSERT_NE(light, nullptr);
    auto* combo = qobject_cast<QComboBox*>(light->GetBar()->GetItem(1094));
    ASSERT_NE(combo, nullptr);
    // findText matches the whole text and its case by default, so callers must pass the entry as
    // listed, with its two leading spaces: "  Bone", not "Bone".
    const int index = combo->findText(QString::fromLatin1(text));
    ASSERT_GE(index, 0) << text;
    combo->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, which Qt keeps for a choice made by the user,
    // so the signal is raised by hand after the index is set.
    emit combo->activated(index);
    Settle();
}

// Gives each test three main frames on simulated monitors, a server over a folder of three slices
// and a queue of scripted dialog answers. The application objects are shared by the whole process,
// so whatever SetUp changes in them TearDown has to put back, or the next test starts from it.
class CBarsOnScreenTest : public ::testing::Test
{
protected:
    // The order counts: the screens and the calibration are set before the main frames are
    // created, and the slices are on disk before the server starts. An assertion that fails here
    // skips the test body, but GoogleTest still runs TearDown, which must therefore cope with a
    // half-finished set-up.
    void SetUp() override
    {
        CCodecRegistration::RegisterDecoders();
        // The process id keeps test programs running at the same time out of each other's folders.
        // Tests within one process reuse the name, which works because TearDown removes the
        // folder.
        m_root = Folders::JoinPath(Folders::TempFolder(), "bars-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_root + "/images");
        AppJobs().CreateJobsAndCache(m_root + "/cache", 0, 256u << 20);
        AppSessions().ClearSessionNames();
        // Three screens of 1024 by 768 stand side by side from x = 0 to 3072. The second rectangle
        // of each ends at 728, leaving out the bottom 40 rows. The loops over monitors 0 to 2 in
        // the tests rely on there being three.
        AppMainFrames().m_testScreens = { { RECT { 0, 0, 1024, 768 }, RECT { 0, 0, 1024, 728 } },
            { RECT { 1024, 0, 2048, 768 }, RECT { 1024, 0, 2048, 728 } },
            { RECT { 2048, 0, 3072, 768 }, RECT { 2048, 0, 3072, 728 } } };
        AppProfile().WriteMachineString(kMonitorKey, "CalibX", "3.5");
        AppProfile().WriteMachineString(kMonitorKey, "CalibY", "3.5");
        ASSERT_TRUE(AppMainFrames().CreateMainFrames(FALSE));
        // As at a first start-up: the built-in CT presets, whatever an earlier test saved.
        AppProfile().DeleteProfileSection("Modality\\CT\\LightSettings");
        AppViewer().LoadAllLightPresets();
        m_standby = std::make_unique<CQBWnd>();
        // The application's pointer and m_standby now both own the same window. TearDown must
        // release the application's pointer before it resets m_standby, or the window would be
        // deleted twice.
        AppLife().m_pStandbyWnd.reset(m_standby.get());
        Settle();
        for (int i = 1; i <= 3; ++i)
            ASSERT_TRUE(WriteSlice(m_root + "/images/a" + std::to_string(i) + ".dcm", i));
        ASSERT_TRUE(m_server.Start(m_root + "/images"));
    }

    // Takes things down from the users to what they use: loads and cines end first, then the
    // views, the document and the studies go, and only then the jobs and the cache. Queued private
    // messages are pumped while the standby window still exists.
    void TearDown() override
    {
        // The result is ignored on purpose: if the loads do not end within the limit, the clean-up
        // below still has to run.
        PumpUntil([] { return !StudyLoadsRunning(); }, 60);
        for (CImagePanel* panel : AppViews().GetGridImagePanels())
            panel->StopCine();
        AppViews().ClearAllViews();
        if (AppDocument().m_pDocTemplate && AppDocument().m_pDocTemplate->GetDocument())
            AppDocument().m_pDocTemplate->GetDocument()->OnCloseDocument();
        AppMainFrames().CloseAllStudies();
        AppViewer().DeleteAllLightPresets();
        AppMainFrames().m_testScreens.clear();
        AppJobs().DestroyJobsAndCache();
        CPrivateMessages::Pump();
        // Gives up ownership without deleting; the reset of m_standby on the next line is the one
        // deletion.
        AppLife().m_pStandbyWnd.release();
        m_standby.reset();
        // The machine profile is not part of the fixture, so values left in it would reach tests
        // that expect an uncalibrated monitor.
        AppProfile().DeleteMachineValue(kMonitorKey, "CalibX");
        AppProfile().DeleteMachineValue(kMonitorKey, "CalibY");
        m_server.Stop();
        // With an error code passed in, remove_all reports a failure instead of throwing, so a
        // file that cannot be deleted does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // Opens the study, waits for its loads and clicks the panel of its series.
    CImagePanel* OpenAndActivate()
    {
        const std::string file = m_root + "/study.qbs";
        // EXPECT stands here because GoogleTest's ASSERT macros return without a value and cannot
        // be used in a function that returns one. The steps go on after a failure, so callers
        // check the returned panel for null.
        EXPECT_TRUE(m_server.WriteStudyFile(kStudy, file));
        CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
        // Taken before the file is opened, because the load may finish while OpenDocumentFile is
        // still running. Waiting for a count above this one also works when the counter does not
        // start from zero.
        const int loaded = master->GetStudyLoadedCount();
        EXPECT_TRUE(AppLife().OpenDocumentFile(file.c_str()));
        EXPECT_TRUE(PumpUntil([&] { return master->GetStudyLoadedCount() > loaded; }, 60));
        // One more study counted as loaded does not mean that all loads are over, so the panel is
        // clicked only when none is running.
        PumpUntil([] { return !StudyLoadsRunning(); }, 60);
        Settle();
        return ClickPanelShowing(3);
    }

    std::string m_root;
    CStandinServerProcess m_server;
    // Answers are queued before the action that opens the dialog or message box.
    CScriptedDialogs m_dialogs;
    std::unique_ptr<CQBWnd> m_standby;
};

} // namespace

// Follows one tile through three zooms: fitted, actual size (mode 2) and an explicit ratio (mode
// 3). Item 1042 carries the text of the current zoom. The bar is read only after UpdateBars, so
// this covers the idle update; the update made at once has a test of its own further down.
TEST_F(CBarsOnScreenTest, TheToolboxShowsTheZoomTheKeysSet)
{
    CImagePanel* panel = OpenAndActivate();
    ASSERT_NE(panel, nullptr);
    CImageTile* tile = panel->GetCurrentTile();
    auto* toolbox = BarOf<CToolboxBarHolder>(0, CQBMainFrm::kToolboxBar);
    ASSERT_NE(toolbox, nullptr);
    auto* bar = toolbox->GetToolboxBar();
    ASSERT_NE(bar, nullptr);
    AppMainFrames().m_pMasterFrame->UpdateBars(); // the bars' idle update
    EXPECT_EQ(bar->GetItemText(1042), "Fit");

    // The bar's "Actual size" on the calibrated monitor, then 3 : 1 from the keyboard.
    Click(bar->GetItem(1049));
    ASSERT_EQ(tile->m_zoomMode, 2);
    PressKey(Qt::Key_3, Qt::ControlModifier);
    ASSERT_EQ(tile->m_zoomMode, 3);
    AppMainFrames().m_pMasterFrame->UpdateBars();
    // Positions count up as the zoom goes down: 3 : 1 is position 1 and 2 : 1 is position 2. This
    // is why a step toward the smaller zooms is expected to end at 2.
    EXPECT_EQ(bar->GetSlider()->GetPosition(), 1);
    EXPECT_EQ(bar->GetItemText(1041), "Actual");
    EXPECT_EQ(bar->GetItemText(1042), tile->GetZoomText());
    EXPECT_FALSE(tile->GetZoomText().empty());

    // Moving the slider a step toward the smaller zooms shows the image at 2 : 1.
    bar->GetSlider()->triggerAction(bar->GetSlider()->IsReversed()
            ? QAbstractSlider::SliderSingleStepSub
            : QAbstractSlider::SliderSingleStepAdd);
    Settle();
    EXPECT_EQ(tile->m_zoomMode, 3);
    // The mode stays 3 and only the ratio changes. 2.0 has an exact binary form, so plain equality
    // is enough.
    EXPECT_EQ(tile->m_storedZoomX, 2.0);
    EXPECT_EQ(bar->GetSlider()->GetPosition(), 2);
}

// While the right button is held on the Toolbox's report button it is drawn pressed, and that
// painting asks for no other: the event loop goes idle.
TEST_F(CBarsOnScreenTest, TheReportButtonHeldByTheRightButtonIsPaintedWithoutRepeating)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs the X server";
    // Real pointer input goes through the X server, so it reaches whatever window lies on top at
    // that point. That is why the frame is raised, waited for and checked for cover before the
    // button is pressed.
    CXTestInput input;
    ASSERT_TRUE(input.IsOpen());
    auto* toolbox = BarOf<CToolboxBarHolder>(0, CQBMainFrm::kToolboxBar);
    ASSERT_NE(toolbox, nullptr);
    // The button is found by its class, not by an item number. If several match, the last one
    // found is used.
    CToolboxButton* button = nullptr;
    for (QAbstractButton* widget : toolbox->GetToolboxBar()->findChildren<QAbstractButton*>())
        if (auto* report = dynamic_cast<CToolboxButton*>(widget))
            button = report;
    ASSERT_NE(button, nullptr);
    CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
    master->show();
    master->ShowToolboxBar(TRUE);
    master->raise();
    master->activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return button->isVisible() && button->window()->isActiveWindow(); }, 10))
        << "the Toolbox is not on screen";
    // Unticked: a ticked button is drawn pressed whatever the mouse does.
    button->SetChecked(FALSE);
    const QPoint at = button->mapToGlobal(button->rect().center());
    // widgetAt knows only this application's widgets, so it rules out cover by one of its own bars
    // or windows.
    ASSERT_EQ(QApplication::widgetAt(at), button) << "the button is covered";
    CEventCounter paints(QEvent::Paint);
    button->installEventFilter(&paints);
    ASSERT_TRUE(input.MoveTo(at));
    // X numbers the right mouse button 3.
    ASSERT_TRUE(input.Press(3));
    EXPECT_TRUE(PumpUntil([&] { return button->IsRightPressed() && paints.count > 0; }, 10))
        << "the press never drew the button pressed";
    // Counting starts once the pressed look has been painted. If each painting asked for another,
    // the hundred rounds below would bring a paint in nearly every round; the two allowed leave
    // room for a late repaint.
    const int drawn = paints.count;
    for (int round = 0; round < 100; ++round)
        QApplication::processEvents();
    EXPECT_LE(paints.count - drawn, 2) << "each painting asked for the next";
    // Released off the button: nothing is sent.
    ASSERT_TRUE(input.MoveTo(at + QPoint(0, 4 * button->height())));
    ASSERT_TRUE(input.Release(3));
    EXPECT_TRUE(PumpUntil([&] { return !button->IsRightPressed(); }, 10));
    button->removeEventFilter(&paints);
}

// The button pressed belongs to the third frame (index 2), although the study was opened through
// the master frame. The page looked at is the one with the same index as the bar's frame.
TEST_F(CBarsOnScreenTest, AGridLayoutsButtonChangesItsOwnMonitorsPage)
{
    ASSERT_NE(OpenAndActivate(), nullptr);
    auto* grid = BarOf<CGridLayoutsBarHolder>(2, CQBMainFrm::kGridLayoutsBar);
    ASSERT_NE(grid, nullptr);
    QWidget* fourUp = grid->GetBar()->GetItem(33266);
    ASSERT_NE(fourUp, nullptr);
    CGridPage* page = AppViewer().m_pDisplayPageSet->GetPage(2);
    ASSERT_NE(page, nullptr);
    // The page must not have four cells yet, or the same count after the click would prove
    // nothing.
    ASSERT_NE(page->GetCells().size(), 4u);
    Click(fourUp);
    EXPECT_EQ(page->GetCells().size(), 4u);
    EXPECT_TRUE(AppMonitors().GetMonitorMark(2));
}

// Goes through a preset's whole life: typed values without a name, saved under the proposed name,
// replaced by another preset, chosen again and removed. Items 1086 and 1088 are the window and
// level edits, 1094 is the preset list and 1096 is "Save".
TEST_F(CBarsOnScreenTest, TypedWindowAndLevelReachTheTileAndEveryFramesBar)
{
    CImagePanel* panel = OpenAndActivate();
    ASSERT_NE(panel, nullptr);
    CImageTile* tile = panel->GetCurrentTile();
    auto* light = BarOf<CLightBarHolder>(0, CQBMainFrm::kLightBar);
    ASSERT_NE(light, nullptr);
    // The edits act on the bar's tile, so the bar must already hold the active one before anything
    // is typed.
    ASSERT_EQ(light->GetTile(), tile);
    CT3DialogBar* bar = light->GetBar();
    TypeAndEnter(qobject_cast<QLineEdit*>(bar->GetItem(1086)), "400");
    TypeAndEnter(qobject_cast<QLineEdit*>(bar->GetItem(1088)), "40");
    EXPECT_EQ(tile->m_windowWidth, 400);
    EXPECT_EQ(tile->m_windowCentre, 40);
    // Typed values belong to no preset, so the tile's setting name is empty until they are saved.
    EXPECT_TRUE(tile->GetLightSettingName().empty());
    for (int monitor = 0; monitor < 3; ++monitor) {
        auto* other = BarOf<CLightBarHolder>(monitor, CQBMainFrm::kLightBar);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->GetWindow(), 400) << monitor;
        EXPECT_EQ(other->GetLevel(), 40) << monitor;
        EXPECT_EQ(other->GetBar()->GetItemText(1086), "400") << monitor;
        EXPECT_EQ(other->GetBar()->GetItemText(1088), "40") << monitor;
    }

    // "Save" proposes the values as the name; the preset is listed and used again when chosen.
    std::string proposed;
    // The answer runs later, while the click on "Save" has the dialog open. It writes to a local
    // by reference, which works because that click happens within this test.
    m_dialogs.AnswerDialog([&](QDialog& dialog) {
        proposed = dialog.findChild<QLineEdit*>("name")->text().toStdString();
        return static_cast<int>(IDOK);
    });
    // Mode 1 offers "Save", because the values in use have no name. After saving, the mode is 0
    // and the bar offers "Delete".
    ASSERT_EQ(light->GetSaveDeleteMode(), 1);
    Click(bar->GetItem(1096));
    EXPECT_EQ(proposed, "400/40");
    const std::vector<std::string>& texts = light->GetPresetTexts();
    // Listed entries carry two leading spaces, while GetSelectedPreset and the tile's setting name
    // give the bare name.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "  400/40"), texts.end());
    EXPECT_EQ(light->GetSelectedPreset(), "400/40");
    AppMainFrames().m_pMasterFrame->UpdateBars();
    EXPECT_EQ(light->GetSaveDeleteMode(), 0); // a named preset is in use: "Delete"
    EXPECT_NE(bar->GetItem(1097), nullptr);

    auto choose = [&](const char* text) { ChoosePreset(light, text); };
    // Moving to another preset first makes the next choice count: the tile is at 4000, so a width
    // of 400 afterwards can only come from the stored preset.
    choose("  Bone");
    EXPECT_EQ(tile->m_windowWidth, 4000);
    EXPECT_EQ(tile->GetLightSettingName(), "Bone");
    choose("  400/40");
    EXPECT_EQ(tile->m_windowWidth, 400);
    EXPECT_EQ(tile->m_windowCentre, 40);
    EXPECT_EQ(tile->GetLightSettingName(), "400/40");

    // A name of seventeen characters is kept but never listed.
    AppViewer().AddLightPresetAndShow("ABCDEFGHIJKLMNOPQ", 100, 10, FALSE, TRUE);
    // The search is for a part of each entry, so the name is caught with or without the leading
    // spaces.
    for (const std::string& text : light->GetPresetTexts())
        EXPECT_EQ(text.find("ABCDEFGHIJKLMNOPQ"), std::string::npos);
    AppViewer().RemoveLightPresetAndHide("ABCDEFGHIJKLMNOPQ", TRUE);
    AppViewer().RemoveLightPresetAndHide("400/40", TRUE);
}

// Saving "lung" over the built-in "Lung" renames the preset: every frame's list shows the new
// name alone, and deleting it by that name takes it off the lists.
TEST_F(CBarsOnScreenTest, SavingANameThatDiffersOnlyInCaseReplacesItInTheList)
{
    CImagePanel* panel = OpenAndActivate();
    ASSERT_NE(panel, nullptr);
    auto* light = BarOf<CLightBarHolder>(0, CQBMainFrm::kLightBar);
    ASSERT_NE(light, nullptr);
    CT3DialogBar* bar = light->GetBar();
    // The typed values leave the tile without a named preset, which is what puts the bar into
    // "Save" mode for the assertion below.
    TypeAndEnter(qobject_cast<QLineEdit*>(bar->GetItem(1086)), "1500");
    TypeAndEnter(qobject_cast<QLineEdit*>(bar->GetItem(1088)), "-600");
    m_dialogs.AnswerDialog([&](QDialog& dialog) {
        dialog.findChild<QLineEdit*>("name")->setText(QStringLiteral("lung"));
        return static_cast<int>(IDOK);
    });
    m_dialogs.AnswerBox(IDYES); // "lung is an existing name. Overwrite it?"
    ASSERT_EQ(light->GetSaveDeleteMode(), 1);
    Click(bar->GetItem(1096));
    // Looks in both places that can drift apart: the holder's own list of texts, where duplicates
    // are counted, and the combo the user sees. A result of (1, true) means listed once and shown.
    auto listed = [](CLightBarHolder* holder, const char* text) {
        auto* combo = qobject_cast<QComboBox*>(holder->GetBar()->GetItem(1094));
        const std::vector<std::string>& texts = holder->GetPresetTexts();
        return std::make_pair(std::count(texts.begin(), texts.end(), std::string(text)),
            combo ? combo->findText(QString::fromLatin1(text)) >= 0 : false);
    };
    for (int monitor = 0; monitor < 3; ++monitor) {
        auto* holder = BarOf<CLightBarHolder>(monitor, CQBMainFrm::kLightBar);
        ASSERT_NE(holder, nullptr);
        // std::count returns a ptrdiff_t here, so the expected value is cast to give both pairs
        // the same type for the comparison.
        EXPECT_EQ(listed(holder, "  lung"), std::make_pair(std::ptrdiff_t(1), true)) << monitor;
        EXPECT_EQ(listed(holder, "  Lung"), std::make_pair(std::ptrdiff_t(0), false)) << monitor;
    }
    // A third spelling is used on purpose: removing a preset ignores case just as saving does.
    AppViewer().RemoveLightPresetAndHide("LUNG", TRUE);
    for (int monitor = 0; monitor < 3; ++monitor) {
        auto* holder = BarOf<CLightBarHolder>(monitor, CQBMainFrm::kLightBar);
        EXPECT_EQ(listed(holder, "  lung"), std::make_pair(std::ptrdiff_t(0), false)) << monitor;
    }
}

// The preset a tile uses is named on every frame's bar, and stays named when its panel is
// activated again; values typed in take the name away everywhere.
TEST_F(CBarsOnScreenTest, EveryFramesBarNamesTheActiveTilesPreset)
{
    CImagePanel* panel = OpenAndActivate();
    ASSERT_NE(panel, nullptr);
    CImageTile* tile = panel->GetCurrentTile();
    // A missing bar gives "no bar" and not an empty string, because the last loop expects "" and
    // would otherwise pass without any bar.
    auto selected = [](int monitor) {
        auto* bar = BarOf<CLightBarHolder>(monitor, CQBMainFrm::kLightBar);
        return bar ? bar->GetSelectedPreset() : std::string("no bar");
    };
    auto choose = [&](int monitor, const char* text) {
        ChoosePreset(BarOf<CLightBarHolder>(monitor, CQBMainFrm::kLightBar), text);
    };

    choose(0, "  Bone");
    ASSERT_EQ(tile->GetLightSettingName(), "Bone");
    for (int monitor = 0; monitor < 3; ++monitor)
        EXPECT_EQ(selected(monitor), "Bone") << monitor;

    // The choice is made on another frame's bar this time, yet it must reach the same active tile,
    // since the bars all serve that one.
    choose(2, "  Lung");
    EXPECT_EQ(tile->GetLightSettingName(), "Lung");
    EXPECT_EQ(tile->m_windowWidth, 2000);
    ClickPanel(panel);
    for (int monitor = 0; monitor < 3; ++monitor)
        EXPECT_EQ(selected(monitor), "Lung") << monitor;

    auto* light = BarOf<CLightBarHolder>(1, CQBMainFrm::kLightBar);
    ASSERT_NE(light, nullptr);
    // Only the width is typed, and that alone is enough to drop the preset's name.
    TypeAndEnter(qobject_cast<QLineEdit*>(light->GetBar()->GetItem(1086)), "600");
    EXPECT_EQ(tile->m_windowWidth, 600);
    EXPECT_TRUE(tile->GetLightSettingName().empty());
    ClickPanel(panel);
    for (int monitor = 0; monitor < 3; ++monitor)
        EXPECT_EQ(selected(monitor), "") << monitor;
}

TEST_F(CBarsOnScreenTest, PlayStartsTheCineAndNotLinkedLeavesTheGroup)
{
    CImagePanel* panel = OpenAndActivate();
    ASSERT_NE(panel, nullptr);
    AppMainFrames().m_pMasterFrame->ShowCineBar(TRUE);
    AppMainFrames().m_pMasterFrame->ShowLinkBar(TRUE);
    auto* cine = BarOf<CCineBarHolder>(0, CQBMainFrm::kCineBar);
    ASSERT_NE(cine, nullptr);
    ASSERT_EQ(cine->GetImagePanel(), panel);
    // Item 1122 is "Play" and 1123 is "Stop", and the bar holds only one of them at a time. The
    // button is therefore fetched again after each click, and GetItem must give null for the
    // other.
    Click(cine->GetBar()->GetItem(1122));
    EXPECT_TRUE(panel->IsCineRunning());
    QWidget* stop = cine->GetBar()->GetItem(1123);
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(cine->GetBar()->GetItemText(1123), "Stop");
    EXPECT_EQ(cine->GetBar()->GetItem(1122), nullptr);
    Click(stop);
    EXPECT_FALSE(panel->IsCineRunning());
    EXPECT_EQ(cine->GetBar()->GetItemText(1122), "Play");

    // The panel joins a group; the combo lists it and "Not linked" takes the panel out.
    AppMainFrames().m_pMasterFrame->OnCmdMsg(1133, nullptr);
    Settle();
    ASSERT_TRUE(panel->IsInCineLinkGroup());
    auto* link = BarOf<CLinkBarHolder>(0, CQBMainFrm::kLinkBar);
    ASSERT_NE(link, nullptr);
    auto* combo = link->GetLinkBar()->GetCombo();
    // Item 0 is "Not linked" and the groups follow it, so two entries mean exactly one group.
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Link 1"));
    EXPECT_EQ(combo->itemData(1, Qt::BackgroundRole).value<QColor>(),
        ToQColor(LinkGroupColor(panel->GetCineLinkGroup()->GetColorNumber())));
    // Kept to compare after the panel has left and joined again: the group stays in the list when
    // this panel leaves, so the same object must come back.
    CLinkGroup* group = panel->GetCineLinkGroup();
    // Unlike in ChoosePreset, no activated signal is raised by hand; the change of index alone
    // must take the panel out.
    combo->setCurrentIndex(0);
    Settle();
    EXPECT_FALSE(panel->IsInCineLinkGroup());
    EXPECT_EQ(combo->currentIndex(), 0);
    // Item 1 is the list's first group again.
    combo->setCurrentIndex(1);
    Settle();
    EXPECT_EQ(panel->GetCineLinkGroup(), group);
    combo->setCurrentIndex(0);
    Settle();
    EXPECT_FALSE(panel->IsInCineLinkGroup());

    // The frame edit goes to the frame typed, within the series. The edit was off while the
    // cine ran; the bars' idle update turns it on again before a user can type.
    AppMainFrames().m_pMasterFrame->UpdateBars();
    ASSERT_TRUE(link->GetLinkBar()->GetFrameEdit()->isEnabled());
    TypeAndEnter(link->GetLinkBar()->GetFrameEdit(), "9");
    // The edit counts frames from 1 and the panel from 0, and a number past the end is held to the
    // last frame. With three slices, 9 becomes index 2 and the edit then reads "3"; below, 0
    // becomes index 0 and reads "1".
    EXPECT_EQ(panel->GetCurrentIndex(), 2);
    EXPECT_EQ(link->GetLinkBar()->GetFrameEdit()->text(), QStringLiteral("3"));
    // Frame 0 is the first frame.
    TypeAndEnter(link->GetLinkBar()->GetFrameEdit(), "0");
    EXPECT_EQ(panel->GetCurrentIndex(), 0);
    EXPECT_EQ(link->GetLinkBar()->GetFrameEdit()->text(), QStringLiteral("1"));
}

namespace
{

// Sends the double-click event alone, without the press and release a mouse would produce before
// it, so it reaches just the widget's double-click handling and not its single click.
void DoubleClick(QWidget* widget)
{
    const QPointF at(4, 4);
    QMouseEvent event(QEvent::MouseButtonDblClick, at, widget->mapToGlobal(at), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
    Settle();
}

// May be null at either step, when there is no template or the template has no document.
CDicomDoc* Document()
{
    return AppDocument().m_pDocTemplate ? AppDocument().m_pDocTemplate->GetDocument() : nullptr;
}

} // namespace

TEST_F(CBarsOnScreenTest, ADoubleClickOnLinkImageStacksLinksTheShownStacks)
{
    // A second series whose slices lie between those of the first.
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(WriteSlice(m_root + "/images/b" + std::to_string(i) + ".dcm", i, 2));
    // The server is started again once the second series is in its folder, because SetUp started
    // it with the first series alone.
    m_server.Stop();
    ASSERT_TRUE(m_server.Start(m_root + "/images"));
    ASSERT_NE(OpenAndActivate(), nullptr);
    // Linking needs two image panels. If opening the study laid out only one, a grid for two is
    // applied and the list of panels is read anew afterwards.
    if (AppViews().GetGridImagePanels().size() < 2) {
        AppViews().ApplyGridLayout(2, 0);
        Settle();
    }
    std::vector<CImagePanel*> panels = AppViews().GetGridImagePanels();
    ASSERT_GE(panels.size(), 2u);
    // Images are sorted by their series number and not by group, so the test does not depend on
    // how the document divides the two series into groups.
    std::vector<CDcvImage*> series[2];
    ASSERT_NE(Document(), nullptr);
    for (CDcvStudy* study : Document()->GetStudies())
        for (CDcvGroup* group : study->GetGroups())
            for (CDcvImage* image : group->GetImages())
                if (image->GetSeriesNumber() == 1 || image->GetSeriesNumber() == 2)
                    series[image->GetSeriesNumber() - 1].push_back(image);
    ASSERT_EQ(series[0].size(), 3u);
    ASSERT_EQ(series[1].size(), 3u);
    panels[0]->SetImages(series[0]);
    panels[1]->SetImages(series[1]);
    // Clears any groups that already exist, so that a link found later can only come from the
    // double click.
    CLinkGroupList::Instance().DeleteAll();
    Settle();
    ASSERT_FALSE(panels[0]->IsInCineLinkGroup());
    AppModes().SetCursorMode(3); // linking one panel at a time
    auto* toolbox = BarOf<CToolboxBarHolder>(0, CQBMainFrm::kToolboxBar);
    ASSERT_NE(toolbox, nullptr);
    QWidget* button = toolbox->GetBar()->GetItem(1023);
    ASSERT_NE(button, nullptr);

    // Refused while another member of a shared reading holds the floor.
    CCollabManager manager;
    manager.SetHoldsControl(FALSE);
    SetCollabManager(&manager);
    m_dialogs.AnswerBox(IDNO);
    DoubleClick(button);
    SetCollabManager(nullptr);
    EXPECT_FALSE(panels[0]->IsInCineLinkGroup());
    EXPECT_EQ(AppFrames().m_cursorMode, 3);

    DoubleClick(button);
    ASSERT_TRUE(panels[0]->IsInCineLinkGroup());
    EXPECT_EQ(panels[0]->GetCineLinkGroup(), panels[1]->GetCineLinkGroup());
    // A successful link also ends the one-at-a-time linking mode, taking the cursor mode from 3
    // back to 0.
    EXPECT_EQ(AppFrames().m_cursorMode, 0);
    // The Link bar lists the new group for the active panel.
    AppActive().SetActivePanel(panels[1], FALSE);
    Settle();
    auto* link = BarOf<CLinkBarHolder>(0, CQBMainFrm::kLinkBar);
    ASSERT_NE(link, nullptr);
    link->SetActivePanel(panels[1]);
    EXPECT_GE(link->GetLinkBar()->GetCombo()->count(), 2);
    // Item 0 is "Not linked", so group number 0 stands at index 1, number 1 at index 2 and so on.
    EXPECT_EQ(link->GetLinkBar()->GetCombo()->currentIndex(),
        panels[1]->GetCineLinkGroup()->GetNumber() + 1);
}

TEST_F(CBarsOnScreenTest, TheReportBarServesTheStudyInFocusUntilItCloses)
{
    CImagePanel* panel = OpenAndActivate();
    ASSERT_NE(panel, nullptr);
    auto* report = BarOf<CReportBarHolder>(0, CQBMainFrm::kReportBar);
    ASSERT_NE(report, nullptr);
    CDcvStudy* study = AppStudyDoc().GetStudyInFocus();
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(report->GetStudy(), study);
    EXPECT_NE(report->GetTitle(), "Report");
    // rfind with a start of 0 can match only at the very beginning, so this checks that the title
    // starts with the patient's names; a match further in gives npos.
    EXPECT_EQ(report->GetTitle().rfind(study->GetPatientNames(), 0), 0u) << report->GetTitle();
    // Every frame's Report bar serves it.
    for (int monitor = 1; monitor < 3; ++monitor) {
        auto* other = BarOf<CReportBarHolder>(monitor, CQBMainFrm::kReportBar);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->GetStudy(), study) << monitor;
    }

    // Closing the study leaves no bar holding it (the frames' updates read it as they idle).
    AppStudyDoc().CloseStudy(TRUE);
    Settle();
    for (int monitor = 0; monitor < 3; ++monitor) {
        auto* holder = BarOf<CReportBarHolder>(monitor, CQBMainFrm::kReportBar);
        EXPECT_EQ(holder->GetStudy(), nullptr) << monitor;
        EXPECT_EQ(holder->GetTitle(), "Report") << monitor;
    }
    // Runs the bars' update once more with no study left, which must not reach for the closed one.
    AppMainFrames().m_pMasterFrame->UpdateBars();
}

TEST_F(CBarsOnScreenTest, AZoomOfTheActiveTileShowsOnEveryFramesToolboxAtOnce)
{
    CImagePanel* panel = OpenAndActivate();
    ASSERT_NE(panel, nullptr);
    CImageTile* tile = panel->GetCurrentTile();
    ASSERT_NE(tile, nullptr);
    for (int monitor = 0; monitor < 3; ++monitor)
        ASSERT_NE(AppMainFrames().GetMainFrame(monitor), nullptr) << monitor;
    // Brings the bars up to date first, so that "Fit" is known to be the text the zoom has to
    // replace.
    AppFrames().RefreshToolbars(0);
    ASSERT_EQ(
        BarOf<CToolboxBarHolder>(1, CQBMainFrm::kToolboxBar)->GetToolboxBar()->GetItemText(1042),
        "Fit");
    // 2 : 1 from the keyboard; no idle update of the bars runs before they are read.
    QWindow* window = AppMainFrames().m_pMasterFrame->windowHandle();
    ASSERT_NE(window, nullptr);
    // The event is sent straight to the frame's window. sendEvent returns when it has been
    // handled, and the event loop does not run before the checks, so only an update made by the
    // zoom itself can pass them.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_2, Qt::ControlModifier);
    QApplication::sendEvent(window, &press);
    ASSERT_EQ(tile->m_storedZoomX, 2.0);
    for (int monitor = 0; monitor < 3; ++monitor) {
        SCOPED_TRACE(monitor);
        auto* toolbox = BarOf<CToolboxBarHolder>(monitor, CQBMainFrm::kToolboxBar);
        ASSERT_NE(toolbox, nullptr);
        EXPECT_EQ(toolbox->GetTile(), tile);
        EXPECT_EQ(toolbox->GetToolboxBar()->GetItemText(1042), tile->GetZoomText());
        EXPECT_EQ(toolbox->GetToolboxBar()->GetSlider()->GetPosition(), SliderPositionOfZoom(2.0));
    }
    // The release follows after the checks, so the key press is completed for the tests that come
    // later.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_2, Qt::ControlModifier);
    QApplication::sendEvent(window, &release);
}

// Nothing activates the panel again after the frames are reopened, so what their bars hold must
// have been handed over when the frames were created. Each kind of bar is checked by what it
// serves: the tile, the panel or the study.
TEST_F(CBarsOnScreenTest, FramesOpenedAgainStartWithTheMasterFramesBars)
{
    CImagePanel* panel = OpenAndActivate();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->GetPageIndex(), 0) << "the active panel stays while the other frames go";
    CImageTile* tile = panel->GetCurrentTile();
    ASSERT_NE(AppMainFrames().GetMainFrame(1), nullptr);
    // "Use all monitors" off closes the further frames, on opens them anew.
    AppCommands().OnAppCommand(32900);
    Settle();
    ASSERT_EQ(AppMainFrames().GetMainFrame(1), nullptr);
    AppCommands().OnAppCommand(32900);
    Settle();
    ASSERT_NE(AppMainFrames().GetMainFrame(1), nullptr);
    // The active panel must be the same object as before; otherwise the comparisons below would be
    // made against a panel that is no longer in use.
    ASSERT_EQ(AppActive().m_pActivePanel, panel);
    CDcvStudy* study = BarOf<CReportBarHolder>(0, CQBMainFrm::kReportBar)->GetStudy();
    ASSERT_NE(study, nullptr);
    for (int monitor = 1; monitor < 3; ++monitor) {
        SCOPED_TRACE(monitor);
        EXPECT_EQ(BarOf<CToolboxBarHolder>(monitor, CQBMainFrm::kToolboxBar)->GetTile(), tile);
        EXPECT_EQ(
            BarOf<CStandardBarHolder>(monitor, CQBMainFrm::kStandardBar)->GetActivePanel(), panel);
        EXPECT_EQ(
            BarOf<COrientationBarHolder>(monitor, CQBMainFrm::kOrientationBar)->GetActivePanel(),
            panel);
        EXPECT_EQ(BarOf<CLightBarHolder>(monitor, CQBMainFrm::kLightBar)->GetTile(), tile);
        EXPECT_EQ(BarOf<CLinkBarHolder>(monitor, CQBMainFrm::kLinkBar)->GetImagePanel(), panel);
        EXPECT_EQ(BarOf<CCineBarHolder>(monitor, CQBMainFrm::kCineBar)->GetImagePanel(), panel);
        EXPECT_EQ(BarOf<CReportBarHolder>(monitor, CQBMainFrm::kReportBar)->GetStudy(), study);
    }
}

// A relayout of all frames repaints the image panels of every frame's cells, not only the
// master frame's.
TEST_F(CBarsOnScreenTest, ARelayoutRepaintsTheImagePanelsOfEveryFrame)
{
    // The study fills only part of the three pages, so the same images are first put into the
    // first cell of each. Paints are then counted on one view per frame while all frames are laid
    // out again.
    CImagePanel* shown = OpenAndActivate();
    ASSERT_NE(shown, nullptr);
    // The series in the first cell of every frame's page.
    std::vector<CDcvImage*> images;
    for (CImageTile* tile : shown->GetTiles())
        images.push_back(tile->GetImage());
    for (int monitor = 0; monitor < 3; ++monitor) {
        CGridPage* page = AppViewer().m_pDisplayPageSet->GetPage(monitor);
        ASSERT_NE(page, nullptr);
        CPageCell* cell = page->GetCells().front();
        // The cell that already shows the active panel is left alone: replacing its content would
        // delete that panel while the test still uses it.
        if (cell->GetContent() != shown)
            cell->ReplaceAndDeletePanel(
                CImagePanel::CreateWithViewStates(page, nullptr, images, 0, 0), TRUE);
    }
    Settle();
    // Held by pointer so that each counter keeps its address while it is installed as a view's
    // event filter.
    std::vector<std::unique_ptr<CEventCounter>> paints(3);
    for (int monitor = 0; monitor < 3; ++monitor) {
        CGridPage* page = AppViewer().m_pDisplayPageSet->GetPage(monitor);
        ASSERT_NE(page, nullptr);
        auto* panel = dynamic_cast<CImagePanel*>(page->GetCells().front()->GetContent());
        ASSERT_NE(panel, nullptr) << monitor;
        CTileView* view = panel->GetCurrentTileView();
        ASSERT_NE(view, nullptr) << monitor;
        // Qt sends no paint events to a hidden widget, so a view that is not visible would fail
        // the count for the wrong reason.
        ASSERT_TRUE(view->isVisible()) << monitor;
        paints[std::size_t(monitor)] = std::make_unique<CEventCounter>(QEvent::Paint);
        view->installEventFilter(paints[std::size_t(monitor)].get());
    }
    Settle();
    // The paints caused by filling the cells are let through first and then dropped, so the counts
    // below come from the relayout alone.
    for (auto& p : paints)
        p->count = 0;
    AppFrames().RelayoutAllFrames();
    Settle();
    for (int monitor = 0; monitor < 3; ++monitor)
        EXPECT_GE(paints[std::size_t(monitor)]->count, 1) << monitor;
}
