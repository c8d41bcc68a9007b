// The command table through the main frames, against a study from the stand-in server: the
// update handlers in four states of the program, every id reaching a handler, sign-on and
// sign-off with their answers, the image keys, the images made in the viewer, the menus and the
// report's place.
#include "support/StandinServerProcess.h"
#include "support/StudyLoads.h"

#include "MainFrameInput.h"

#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppCommands.h"
#include "app/AppDocument.h"
#include "app/AppFrames.h"
#include "app/AppJobs.h"
#include "app/AppLayouts.h"
#include "app/AppLife.h"
#include "app/AppMainFrames.h"
#include "app/AppModes.h"
#include "app/AppMonitors.h"
#include "app/AppProfile.h"
#include "app/AppReports.h"
#include "app/AppSessions.h"
#include "app/AppSettings.h"
#include "app/AppStudyDoc.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "app/CustomizeSettings.h"
#include "app/MonitorInfo.h"
#include "app/QBWnd.h"
#include "bench/CtSlice.h"
#include "data/CodecRegistration.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "frames/BarHolder.h"
#include "frames/CmdUI.h"
#include "frames/QBMainFrm.h"
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "report/ReportPanel.h"
#include "resources/MainMenu.h"
#include "server/JobScheduler.h"
#include "server/LoginDlg.h"
#include "server/ServerClient.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QWindow>

#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace
{

using namespace main_frame_input;

constexpr const char* kStudy = "1.2.826.0.1.3680043.2.93.79.1";
// One image of a series of its own: the image made in the viewer.
constexpr const char* kMonitorKey = "Special\\Monitors\\0";
constexpr const char* kMadeSeries = "1.2.826.0.1.3680043.2.93.79.1.7";

bool WriteSlice(const std::string& path, int instance, const char* series = nullptr)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    FillCtSlice(ds, kStudy, instance, true);
    ds->putAndInsertString(DCM_PixelSpacing, "0.5\\0.5");
    ds->putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
    ds->putAndInsertString(
        DCM_ImagePositionPatient, ("-128\\-128\\" + std::to_string(instance * 5)).c_str());
    ds->putAndInsertString(DCM_FrameOfReferenceUID, "1.2.826.0.1.3680043.2.93.79.9");
    if (series) {
        ds->putAndInsertString(DCM_SeriesInstanceUID, series);
        ds->putAndInsertString(DCM_SeriesNumber, "7");
        ds->putAndInsertString(
            DCM_SOPInstanceUID, (std::string(series) + "." + std::to_string(instance)).c_str());
    }
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

struct CUpdate {
    bool handled;
    bool enabled;
    int checked;
};

CUpdate Update(UINT id)
{
    CCmdUI ui(id);
    const bool handled = AppMainFrames().m_pMasterFrame->OnCmdMsg(id, &ui) != FALSE;
    return { handled, ui.m_enabled != FALSE, ui.m_checkSet ? ui.m_checked : -1 };
}

// Every command id of the menus, the accelerator table and the bars.
std::set<UINT> AllCommandIds()
{
    std::set<UINT> ids;
    std::function<void(int)> walk = [&](int popup) {
        const MainMenu::CPopup& def = MainMenu::Popup(popup);
        for (std::size_t i = 0; i < def.count; ++i) {
            if (def.items[i].popup >= 0)
                walk(def.items[i].popup);
            else if (def.items[i].id != 0)
                ids.insert(def.items[i].id);
        }
    };
    for (UINT menu : { MainMenu::kMainMenu, MainMenu::kMasterStudyMenu, MainMenu::kViewerImagesMenu,
             MainMenu::kCardFrameMenu }) {
        std::size_t count = 0;
        const int* popups = MainMenu::TopLevel(menu, &count);
        for (std::size_t i = 0; i < count; ++i)
            walk(popups[i]);
    }
    std::size_t count = 0;
    const MainMenu::CAccelerator* keys = MainMenu::Accelerators(&count);
    for (std::size_t i = 0; i < count; ++i)
        ids.insert(keys[i].id);
    // Ids of bar controls and buttons only.
    for (UINT id : { 57600u, 57601u, 33108u, 33109u, 57607u, 57609u, 33033u, 1044u, 1086u, 1087u,
             1088u, 1089u, 1094u, 1101u, 1102u, 1105u, 1120u, 1130u, 1135u, 3390u, 3391u, 1078u,
             1079u, 1060u, 1061u, 1062u, 1063u, 1064u, 1065u, 33110u, 3316u, 3317u, 3318u, 32971u,
             32972u, 32973u, 32974u, 32975u, 32977u, 32978u, 32979u, 32876u, 33113u, 33114u, 33115u,
             33116u, 33120u })
        ids.insert(id);
    for (UINT id = 33200; id <= 33375; ++id)
        ids.insert(id);
    return ids;
}

class CCommandTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CCodecRegistration::RegisterDecoders();
        m_root = Folders::JoinPath(Folders::TempFolder(), "commands-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_root + "/images");
        AppJobs().CreateJobsAndCache(m_root + "/cache", 0, 256u << 20);
        AppSessions().ClearSessionNames();
        // No server known yet, as at the program's start: tests run before may have opened a
        // study from a server.
        AppSessions().ServerClient().ClearSession(false);
        AppMainFrames().m_testScreens = { { RECT { 0, 0, 1024, 768 }, RECT { 0, 0, 1024, 728 } },
            { RECT { 1024, 0, 2048, 768 }, RECT { 1024, 0, 2048, 728 } } };
        // The first monitor was calibrated in an earlier run.
        AppProfile().WriteMachineString(kMonitorKey, "CalibX", "3.5");
        AppProfile().WriteMachineString(kMonitorKey, "CalibY", "3.5");
        // The frames make the cards too.
        ASSERT_TRUE(AppMainFrames().CreateMainFrames(FALSE));
        ASSERT_NE(AppCards().m_pMonitorPanel, nullptr);
        // The standby window hands on what the workers report.
        m_standby = std::make_unique<CQBWnd>();
        AppLife().m_pStandbyWnd.reset(m_standby.get());
        Settle();
        for (int i = 1; i <= 3; ++i)
            ASSERT_TRUE(WriteSlice(m_root + "/images/a" + std::to_string(i) + ".dcm", i));
        ASSERT_TRUE(WriteSlice(m_root + "/images/made.dcm", 9, kMadeSeries));
        ASSERT_TRUE(m_server.Start(m_root + "/images"));
    }

    void TearDown() override
    {
        PumpUntil([] { return !StudyLoadsRunning(); }, 60);
        if (AppLife().m_standbyState)
            AppLife().SetStandbyMode(FALSE);
        AppModes().SelectAnnotationTool(0);
        AppModes().SetCursorMode(0);
        AppViews().ClearAllViews();
        if (AppDocument().m_pDocTemplate && AppDocument().m_pDocTemplate->GetDocument())
            AppDocument().m_pDocTemplate->GetDocument()->OnCloseDocument();
        AppModes().m_dictationMode = FALSE;
        AppModes().m_transcriptionMode = FALSE;
        AppCards().SetCurrentCardPanel(0, FALSE);
        AppReports().m_dockedReportFrame = -1;
        AppCards().DestroyCards();
        AppMainFrames().CloseAllStudies();
        AppMainFrames().m_testScreens.clear();
        AppSessions().m_viewerImages.clear();
        AppSessions().m_sendList.clear();
        AppCommands().m_sendPending = FALSE;
        AppJobs().DestroyJobsAndCache();
        CPrivateMessages::Pump();
        AppLife().m_pStandbyWnd.release();
        m_standby.reset();
        AppSessions().SetUserName("");
        AppProfile().DeleteMachineValue(kMonitorKey, "CalibX");
        AppProfile().DeleteMachineValue(kMonitorKey, "CalibY");
        m_server.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // Opens the study and waits for its loads; with extra header lines, the descriptor's header
    // lines and those alone.
    void OpenStudy(const std::string& extraHeaders = {})
    {
        const std::string file = m_root + "/study.qbs";
        ASSERT_TRUE(m_server.WriteStudyFile(kStudy, file));
        if (!extraHeaders.empty()) {
            // A report-mode descriptor names no images: its header lines only.
            std::ifstream in(file);
            std::string headers;
            for (std::string line; std::getline(in, line);)
                if (!line.empty() && line[0] == '#')
                    headers += line + "\n";
            in.close();
            std::ofstream out(file, std::ios::trunc);
            out << headers << extraHeaders;
        }
        CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
        const int loaded = master->GetStudyLoadedCount();
        ASSERT_TRUE(AppLife().OpenDocumentFile(file.c_str()));
        if (extraHeaders.empty()) {
            ASSERT_TRUE(PumpUntil([&] { return master->GetStudyLoadedCount() > loaded; }, 60));
        }
        PumpUntil([] { return !StudyLoadsRunning(); }, 60);
        Settle();
        ASSERT_NE(AppDocument().m_pStudyDoc, nullptr);
    }

    // The grid panel that shows the study's three-slice series, clicked.
    CImagePanel* ActivateSeriesPanel() { return ClickPanelShowing(3); }

    std::string m_root;
    CStandinServerProcess m_server;
    CScriptedDialogs m_dialogs;
    std::unique_ptr<CQBWnd> m_standby;
};

} // namespace

// The enable and check rules of the update handlers, in four states: no study, the study open
// with its series active, dictation mode and standby. 'E' enabled, 'd' disabled, '1' ticked,
// '0' not ticked, '-' not asked in that state.
TEST_F(CCommandTableTest, UpdateHandlersFollowTheProgramsState)
{
    struct Row {
        UINT id;
        const char* enabled;
        const char* checked;
    };
    static const Row kRows[] = {
        { 57664, "EEEE", "----" }, // About
        { 32924, "EEEE", "----" }, // Open Dicom file
        { 32930, "dEEd", "----" }, // Close study
        { 32931, "dEdd", "----" }, // Close views
        { 57607, "dEEd", "----" }, // Print
        { 1016, "dEdd", "----" }, // Remove selected image
        { 32922, "dddd", "----" }, // Open previous study
        { 33103, "EEEE", "----" }, { 33035, "dEEE", "----" }, // Sign On: a host, nobody signed on
        { 33036, "dddd", "----" }, // Sign Off
        { 32970, "EEEE", "----" }, { 33018, "EEEE", "----" },
        { 32932, "EEEd", "----" }, // Quit, greyed in standby
        { 33012, "EEEE", "0000" }, { 33014, "EEEE", "0000" },
        { 33019, "EEEE", "1111" }, // Show annotations
        { 33021, "EEEE", "0000" }, { 33022, "EEEE", "1111" }, { 1020, "dEEd", "1111" }, // Normal
        { 1021, "dEEd", "0000" }, { 1031, "dEEd", "0000" }, // Measure distance
        { 33112, "dEdd", "0000" }, // Image calibration: an active image
        { 33040, "dEdd", "0100" }, // No tile
        { 33043, "dEdd", "0000" }, { 33027, "dEdd", "0000" }, // Full screen
        { 33344, "EEEE", "----" }, { 32900, "EEEE", "----" }, { 32902, "dEEd", "----" },
        { 32903, "dEdd", "----" }, { 3321, "dddd", "----" }, // Join forwards: never split
        { 32822, "EEEE", "0000" }, { 32823, "EEEE", "0000" }, { 32971, "EEEE", "1111" },
        { 33100, "dddd", "----" }, // Collaboration stays off
        { 33101, "dddd", "----" }, { 33120, "dEEE", "----" }, // Update plugins: a host
        { 33113, "dddd", "----" }, // Send image: no image made in the viewer
        { 33116, "dddd", "----" }, { 33106, "dEdd", "----" }, // Save image
        { 33080, "dEdd", "----" }, // Copy image (the frame's rule)
        { 3681, "dddd", "----" }, // Bookmark: no saved-study store
        { 3682, "dddd", "----" }, { 32850, "EEEE", "----" }, // Templates bar
        { 32830, "dEdd", "0100" }, // Fit to window
        { 32840, "dEdd", "0000" }, // 3 : 1
        { 1049, "dEdd", "0000" }, // Actual size: not asked for yet
        { 1051, "dddd", "----" }, // Image position: only with an explicit zoom
        { 1052, "dEdd", "----" }, { 33030, "dEdd", "0100" }, // Nearest pixel
        { 33031, "dEdd", "0000" }, { 32813, "dEdd", "0000" }, // Invert
        { 32814, "dddd", "0000" }, // Greyscale: no colour image
        { 1053, "dEdd", "----" }, { 32870, "dEdd", "----" }, { 3690, "dEEd", "0000" },
        { 1123, "dddd", "----" }, // Stop cine: not running
        { 1124, "dddd", "----" }, // First frame: at the first already
        { 1126, "dEdd", "----" }, { 1128, "dddd", "-1--" }, // Cyclic mode: the current mode
        { 1129, "dEdd", "-0--" }, { 1107, "dddd", "----" }, // Delete rest
        { 1103, "dddd", "----" }, // Play audio: no report in the bar
        { 3391, "EEEE", "----" },
        { 3393, "EEEE", "1111" }, // Hide report panel: neither docked nor shown
        { 3395, "EEEE", "0000" }, { 1060, "EEEE", "----" },
        { 1061, "dEEd", "----" }, // Close study button
        { 1064, "dddd", "----" }, { 3316, "EEEE", "----" },
        { 33396, "dddd", "----" }, // Send image to server: not a made series
    };
    const char* const kStates[] = { "no study", "study open", "dictation", "standby" };
    auto check = [&](int state) {
        for (const Row& row : kRows) {
            SCOPED_TRACE(std::string(kStates[state]) + " " + std::to_string(row.id));
            const CUpdate u = Update(row.id);
            EXPECT_TRUE(u.handled);
            if (row.enabled[state] != '-') {
                EXPECT_EQ(u.enabled, row.enabled[state] == 'E');
            }
            if (row.checked[state] != '-') {
                EXPECT_EQ(u.checked, row.checked[state] - '0');
            }
        }
    };

    check(0);

    OpenStudy();
    ASSERT_NE(ActivateSeriesPanel(), nullptr);
    check(1);

    AppFrames().OnCmdMsg(32930, nullptr); // Close study
    Settle();
    ASSERT_EQ(AppDocument().m_pStudyDoc, nullptr);
    OpenStudy("#Dictate: file:///h/cases/d.jsp?f=K1\n#EditReportURL: file:///h/cases/r.jsp?f=K1\n");
    ASSERT_TRUE(AppModes().m_dictationMode);
    check(2);
    // Viewer commands do nothing in dictation mode.
    const BOOL annotations = AppViewer().m_showAnnotations;
    PressKey(Qt::Key_F9);
    AppFrames().OnCmdMsg(33019, nullptr);
    EXPECT_EQ(AppViewer().m_showAnnotations, annotations);

    AppFrames().OnCmdMsg(32930, nullptr);
    AppModes().m_dictationMode = FALSE;
    AppCards().SetCurrentCardPanel(0, FALSE);
    AppLife().SetStandbyMode(TRUE);
    Settle();
    check(3);
}

// Every id of the menus, accelerators and bars is answered by an update handler (Esc alone
// has none) and taken by a command handler.
TEST_F(CCommandTableTest, EveryIdReachesAHandler)
{
    OpenStudy();
    ASSERT_NE(ActivateSeriesPanel(), nullptr);
    const std::set<UINT> ids = AllCommandIds();
    // Ids the tables give no update handler: Esc, the report list, help, the card frames' own
    // items, monitor calibration, and the recent-file list that no menu keeps.
    const std::set<UINT> noUpdate = { 33400, 1078, 1079, 32805, 32806, 33000, 33010, 33111, 57616 };
    for (UINT id : ids) {
        if (!noUpdate.count(id)) {
            EXPECT_TRUE(Update(id).handled) << id;
        }
    }
    AppFrames().OnCmdMsg(32930, nullptr);
    Settle();
    // Commands that leave the program, its server or its monitors are run by the tests below.
    const std::set<UINT> skipped = { 32932, 33035, 33036, 32900, 32875, 33111 };
    // Bar controls and DICOM printing: their bars, views and frames run them, only the update
    // is here. Printing and its preview run on the print card's images (none here: no print).
    const std::set<UINT> updateOnly = { 1044, 1086, 1087, 1088, 1089, 1094, 1101, 1102, 1120, 1130,
        1135, 3316, 3317, 3318, 3390, 33033, 57616 };
    for (UINT id : ids) {
        if (skipped.count(id))
            continue;
        if (updateOnly.count(id)) {
            EXPECT_FALSE(AppMainFrames().m_pMasterFrame->OnCmdMsg(id, nullptr)) << id;
            continue;
        }
        // Twice, so that every switch is back where it was.
        EXPECT_TRUE(AppMainFrames().m_pMasterFrame->OnCmdMsg(id, nullptr)) << id;
        EXPECT_TRUE(AppMainFrames().m_pMasterFrame->OnCmdMsg(id, nullptr)) << id;
        Settle();
    }
}

// Sign On asks for name and password and greets; a second one names the user; Sign Off
// answered No closes nothing, answered Yes closes the study, saves the settings and says good bye.
TEST_F(CCommandTableTest, SignOnAndSignOffAnswerTheUser)
{
    OpenStudy();
    ASSERT_TRUE(AppSessions().GetCurrentUser().empty());
    m_dialogs.AnswerDialog([](QDialog& dialog) {
        auto* login = dynamic_cast<CLoginDlg*>(&dialog);
        if (!login)
            return static_cast<int>(IDCANCEL);
        login->NameEdit()->setText(QStringLiteral("doctor"));
        login->PasswordEdit()->setText(QStringLiteral("secret"));
        return static_cast<int>(IDOK);
    });
    AppMainFrames().m_pMasterFrame->OnCmdMsg(33035, nullptr);
    ASSERT_EQ(AppSessions().GetCurrentUser(), "doctor");
    ASSERT_FALSE(m_dialogs.Boxes().empty());
    EXPECT_EQ(m_dialogs.Boxes().back().text, "Welcome doctor!");
    EXPECT_EQ(m_dialogs.Boxes().back().caption, "Sign On");
    EXPECT_FALSE(Update(33035).enabled);
    EXPECT_TRUE(Update(33036).enabled);

    // Sent anyway (its menu item is off): no job, the user is named.
    const int dialogsBefore = m_dialogs.DialogCount();
    AppMainFrames().m_pMasterFrame->OnCmdMsg(33035, nullptr);
    EXPECT_EQ(m_dialogs.Boxes().back().text, "You are signed on as doctor.");
    EXPECT_EQ(m_dialogs.DialogCount(), dialogsBefore);

    m_dialogs.AnswerBox(IDNO);
    AppMainFrames().m_pMasterFrame->OnCmdMsg(33036, nullptr);
    EXPECT_EQ(m_dialogs.Boxes().back().text, "Hi, doctor! Are you sure you want to sign off?");
    EXPECT_NE(AppDocument().m_pStudyDoc, nullptr);
    EXPECT_EQ(AppSessions().GetCurrentUser(), "doctor");

    const int saves = AppCards().m_windowPositionSaves;
    m_dialogs.AnswerBox(IDYES);
    AppMainFrames().m_pMasterFrame->OnCmdMsg(33036, nullptr);
    EXPECT_EQ(m_dialogs.Boxes().back().text, "Good bye doctor!");
    EXPECT_EQ(m_dialogs.Boxes().back().caption, "Sign Off");
    EXPECT_EQ(AppDocument().m_pStudyDoc, nullptr);
    EXPECT_GT(AppCards().m_windowPositionSaves, saves);
    EXPECT_TRUE(AppSessions().GetCurrentUser().empty());
    // Signed off: the refusal, and no question.
    AppMainFrames().m_pMasterFrame->OnCmdMsg(33036, nullptr);
    EXPECT_EQ(m_dialogs.Boxes().back().text, "You are signed off");
}

// The image keys of the main frame on an opened study.
TEST_F(CCommandTableTest, ImageKeysZoomFullScreenAnnotationsAndLocalizers)
{
    OpenStudy();
    CImagePanel* panel = ActivateSeriesPanel();
    ASSERT_NE(panel, nullptr);
    CImageTile* tile = panel->GetCurrentTile();
    ASSERT_NE(tile, nullptr);
    ASSERT_EQ(tile->m_zoomMode, 0);
    // Actual size on the calibrated monitor: the pixel spacing is used from now on.
    PressKey(Qt::Key_A, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_EQ(tile->m_zoomMode, 2);
    EXPECT_EQ(Update(1049).checked, 1);

    PressKey(Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(tile->m_zoomMode, 3);
    EXPECT_EQ(tile->m_storedZoomX, 3.0);
    EXPECT_EQ(Update(32840).checked, 1);
    PressKey(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(tile->m_zoomMode, 2);
    EXPECT_EQ(Update(32840).checked, 0);

    PressKey(Qt::Key_F5);
    EXPECT_TRUE(panel->IsFullScreen());
    EXPECT_EQ(Update(33027).checked, 1);
    PressKey(Qt::Key_Escape);
    EXPECT_FALSE(panel->IsFullScreen());
    // Esc with nothing full screen changes nothing.
    PressKey(Qt::Key_Escape);
    EXPECT_FALSE(panel->IsFullScreen());

    // F9 with the distance tool ends the tool and hides the annotations; again shows them.
    AppMainFrames().m_pMasterFrame->OnCmdMsg(1031, nullptr);
    ASSERT_EQ(AppModes().m_toolMode, 2);
    PressKey(Qt::Key_F9);
    EXPECT_EQ(AppModes().m_toolMode, 0);
    EXPECT_FALSE(AppViewer().m_showAnnotations);
    PressKey(Qt::Key_F9);
    EXPECT_TRUE(AppViewer().m_showAnnotations);

    // F12 steps the localizer-line mode; each change forgets the saved layout.
    std::vector<int> modes;
    const int resets = AppLayouts().m_savedLayoutResets;
    for (int i = 0; i < 3; ++i) {
        PressKey(Qt::Key_F12);
        modes.push_back(AppStudyDoc().m_allLocalizerLines);
    }
    EXPECT_EQ(modes, (std::vector<int> { 1, 2, 0 }));
    EXPECT_EQ(AppLayouts().m_savedLayoutResets, resets + 3);
    // "Show localizer lines on all images" twice comes back to 0.
    AppFrames().OnCmdMsg(32822, nullptr);
    EXPECT_EQ(AppStudyDoc().m_allLocalizerLines, 1);
    EXPECT_EQ(Update(32822).checked, 1);
    AppFrames().OnCmdMsg(32822, nullptr);
    EXPECT_EQ(AppStudyDoc().m_allLocalizerLines, 0);
}

// An image made in the viewer goes to the server as a form of the study, modality, SOP UID and
// file; afterwards it counts as sent. Deleting the one image of a made series removes the
// series and gives out the group colours again.
TEST_F(CCommandTableTest, ImagesMadeInTheViewerAreSentAndDeleted)
{
    OpenStudy();
    CDcvStudy* study = AppDocument().m_pStudyDoc->GetStudies().front();
    ASSERT_EQ(study->GetGroups().size(), 2u);
    CDcvImage* made = nullptr;
    for (CDcvImage* image : AppActive().GetAllOpenImages())
        if (image->GetSopInstanceUid() == std::string(kMadeSeries) + ".9")
            made = image;
    ASSERT_NE(made, nullptr);
    CDcvGroup* madeGroup = made->GetGroup();
    AppCommands().AddViewerImage(made);

    CImagePanel* madePanel = nullptr;
    for (CImagePanel* panel : AppViews().GetGridImagePanels())
        if (panel->ShowsImage(made))
            madePanel = panel;
    ASSERT_NE(madePanel, nullptr);
    ClickPanel(madePanel);
    ASSERT_EQ(AppActive().GetActiveImage(), made);
    for (UINT id : { 33113u, 33114u, 33115u, 33116u, 33396u, 33397u, 33398u, 33399u })
        EXPECT_TRUE(Update(id).enabled) << id;

    AppMainFrames().m_pMasterFrame->OnCmdMsg(33113, nullptr);
    ASSERT_TRUE(PumpUntil([] { return !AppCommands().m_sendPending; }, 30));
    EXPECT_EQ(AppMainFrames().m_pMasterFrame->GetPaneText(0), "Dicom files sent");
    EXPECT_EQ(made->m_creationSendState, 0);
    const std::string received = m_server.Get("/main/received");
    EXPECT_NE(received.find("putDicomFile " + made->GetSopInstanceUid() + " "), std::string::npos)
        << received;
    // The form the job posts: the study, the modality, the SOP UID and the file, in this order.
    DWORD size = 0;
    BYTE* form = made->WriteUploadForm("qbform", &size);
    ASSERT_NE(form, nullptr);
    const std::string body(reinterpret_cast<const char*>(form), size);
    std::free(form);
    std::vector<std::string> names;
    const std::string marker = "Content-Disposition: form-data; name=\"";
    for (std::size_t at = body.find(marker); at != std::string::npos;
         at = body.find(marker, at + 1))
        names.push_back(body.substr(
            at + marker.size(), body.find('"', at + marker.size()) - at - marker.size()));
    EXPECT_EQ(names, (std::vector<std::string> { "cStudy", "cModality", "cSOP", "cFile" }));
    // Sent: neither Send nor Delete is offered for it any more.
    for (UINT id : { 33113u, 33114u, 33115u, 33116u })
        EXPECT_FALSE(Update(id).enabled) << id;
    const std::size_t boxes = m_dialogs.Boxes().size();
    AppMainFrames().m_pMasterFrame->OnCmdMsg(33115, nullptr);
    EXPECT_EQ(m_dialogs.Boxes().size(), boxes); // a sent image is not offered for deletion
    EXPECT_EQ(study->GetGroups().size(), 2u);

    // Made again (as a new one would be), then deleted: its series goes.
    AppCommands().AddViewerImage(made);
    ClickPanel(madePanel);
    const DWORD seriesColour = study->GetGroups().front()->GetColor();
    m_dialogs.AnswerBox(IDNO);
    AppMainFrames().m_pMasterFrame->OnCmdMsg(33115, nullptr);
    EXPECT_EQ(study->GetGroups().size(), 2u);
    EXPECT_EQ(m_dialogs.Boxes().back().text, "Delete selected image?");
    EXPECT_EQ(m_dialogs.Boxes().back().caption, "Images created by viewer");
    ClickPanel(madePanel);
    m_dialogs.AnswerBox(IDYES);
    AppMainFrames().m_pMasterFrame->OnCmdMsg(33115, nullptr);
    Settle();
    ASSERT_EQ(study->GetGroups().size(), 1u);
    EXPECT_NE(study->GetGroups().front(), madeGroup);
    EXPECT_EQ(study->GetGroups().front()->GetColor(), seriesColour);
    EXPECT_EQ(AppActive().m_pActivePanel, nullptr);
    // No bar keeps the deleted series' panel.
    for (const auto& info : AppMonitors().m_monitorInfos) {
        CQBMainFrm* frame = info ? info->m_pFrame : nullptr;
        if (!frame)
            continue;
        for (int bar : { CQBMainFrm::kCineBar, CQBMainFrm::kLinkBar })
            if (auto* holder = dynamic_cast<CPanelBarHolder*>(frame->GetBarHolder(bar))) {
                EXPECT_EQ(holder->GetActivePanel(), nullptr) << bar;
            }
    }
    EXPECT_TRUE(AppSessions().m_viewerImages.empty());
    for (CImagePanel* panel : AppViews().GetGridImagePanels()) {
        EXPECT_EQ(panel->GetTiles().size(), 3u);
    }
}

// The frames' menus as the user sees them: no separator after a separator, the About item
// with the product name, none of the items that only the bars or the tray offer.
TEST_F(CCommandTableTest, FrameMenusAreArranged)
{
    const std::string about = "&About " + AppLife().GetProductName();
    auto inspect = [&](QWidget* menu, const std::string& where) {
        int abouts = 0;
        std::function<void(QWidget*)> walk = [&](QWidget* m) {
            bool lastSeparator = true;
            for (QAction* action : m->actions()) {
                if (action->isSeparator()) {
                    EXPECT_FALSE(lastSeparator) << where;
                    lastSeparator = true;
                    continue;
                }
                lastSeparator = false;
                if (action->menu()) {
                    EXPECT_NE(action->text(), QStringLiteral("C&ollaboration")) << where;
                    walk(action->menu());
                    continue;
                }
                const UINT id = action->data().toUInt();
                for (UINT gone : { 33035u, 33036u, 32970u, 3681u, 3682u, 57616u, 32806u }) {
                    EXPECT_NE(id, gone) << where;
                }
                if (id == 57664) {
                    ++abouts;
                    EXPECT_EQ(action->text().toStdString(), about) << where;
                }
            }
            if (dynamic_cast<QMenu*>(m)) {
                EXPECT_FALSE(lastSeparator && !m->actions().isEmpty()) << where << " ends in one";
            }
        };
        walk(menu);
        EXPECT_EQ(abouts, 1) << where;
    };
    for (int monitor = 0; monitor < 2; ++monitor) {
        CQBMainFrm* frame = AppMainFrames().GetMainFrame(monitor);
        ASSERT_NE(frame, nullptr);
        inspect(frame->menuBar(), "menu bar " + std::to_string(monitor));
        // The first popup starts with "Open media".
        QMenu* file = frame->menuBar()->actions().front()->menu();
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->actions().front()->data().toUInt(), 33110u);
        // The study popup, as a right click shows it.
        QMenu* shown = nullptr;
        CQBMainFrm::SetPopupTracker([&](QMenu& popup, const QPoint&) {
            inspect(&popup, "study popup " + std::to_string(monitor));
            shown = &popup;
            return static_cast<QAction*>(nullptr);
        });
        frame->ShowContextMenu(monitor == 0 ? kMasterStudyMenu : kSlaveStudyMenu, frame, 10, 10);
        CQBMainFrm::SetPopupTracker({});
        EXPECT_NE(shown, nullptr);
    }
}

// The Customize sheet's View page carries where the report is and which bars the report and
// layout manager cards show; applied, they take effect, and read back they are the same.
TEST_F(CCommandTableTest, TheViewSettingsPlaceTheReportAndTheCardBars)
{
    CCustomizeSettings r;
    AppSettings().FillCustomizeRecord(r, CCustomizeSettings::kView);
    EXPECT_FALSE(r.reportDocked);
    const struct {
        BOOL docked, audio, annotation, templates, grids, tiles;
    } cases[] = { { TRUE, TRUE, FALSE, FALSE, TRUE, FALSE },
        { TRUE, FALSE, TRUE, TRUE, FALSE, TRUE }, { FALSE, TRUE, TRUE, TRUE, TRUE, TRUE } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "docked " << c.docked << " audio " << c.audio);
        r.reportDocked = c.docked;
        r.reportAudioBar = c.audio;
        r.reportAnnotationBar = c.annotation;
        r.layoutTemplatesBar = c.templates;
        r.layoutGridLayoutsBar = c.grids;
        r.layoutTileLayoutsBar = c.tiles;
        AppSettings().ApplySettings(r, CCustomizeSettings::kView, 1, 1);
        EXPECT_EQ(AppReports().IsReportDocked(), c.docked);
        EXPECT_EQ(AppCards().IsCardFrameVisible(AppCards().m_pReportPanel), !c.docked);
        CCustomizeSettings back;
        AppSettings().FillCustomizeRecord(back, CCustomizeSettings::kView);
        EXPECT_EQ(back.reportDocked, c.docked);
        EXPECT_EQ(back.reportAudioBar, c.audio);
        EXPECT_EQ(back.reportAnnotationBar, c.annotation);
        EXPECT_EQ(back.layoutTemplatesBar, c.templates);
        EXPECT_EQ(back.layoutGridLayoutsBar, c.grids);
        EXPECT_EQ(back.layoutTileLayoutsBar, c.tiles);
    }
    // Applied again unchanged, an undocked report's card stays as the user left it.
    AppCards().ShowCard(AppCards().m_pReportPanel, FALSE);
    AppSettings().ApplySettings(r, CCustomizeSettings::kView, 1, 1);
    EXPECT_FALSE(AppCards().IsCardFrameVisible(AppCards().m_pReportPanel));
}

// Docking and undocking keep the report in one place: the report bar of a frame or the card.
TEST_F(CCommandTableTest, TheReportIsDockedOrFloatingNeverBoth)
{
    CQBMainFrm* master = AppMainFrames().m_pMasterFrame;
    auto places = [&] {
        int shown = AppCards().IsCardFrameVisible(AppCards().m_pReportPanel) ? 1 : 0;
        for (int monitor = 0; monitor < 2; ++monitor)
            if (AppMainFrames().GetMainFrame(monitor)->IsReportBarShown())
                ++shown;
        return shown;
    };
    master->OnCmdMsg(3395, nullptr); // Show compact report panel
    EXPECT_TRUE(AppReports().IsReportDocked());
    EXPECT_EQ(places(), 1);
    EXPECT_EQ(Update(3395).checked, 1);
    master->OnCmdMsg(3395, nullptr); // docked already: nothing changes
    EXPECT_EQ(places(), 1);
    master->OnCmdMsg(3394, nullptr); // Show full report panel
    EXPECT_FALSE(AppReports().IsReportDocked());
    EXPECT_TRUE(AppCards().IsCardFrameVisible(AppCards().m_pReportPanel));
    EXPECT_EQ(places(), 1);
    EXPECT_EQ(AppReports().m_dockedReportFrame, -1);
    master->OnCmdMsg(3394, nullptr); // floating already: the card stays, the index too
    EXPECT_EQ(places(), 1);
    EXPECT_EQ(AppReports().m_dockedReportFrame, -1);
    master->OnCmdMsg(3395, nullptr);
    EXPECT_EQ(places(), 1);
    // Hiding a docked report leaves the card as it is; F8 docks it again.
    master->OnCmdMsg(3393, nullptr);
    EXPECT_EQ(places(), 0);
    EXPECT_EQ(Update(3393).checked, 1);
    PressKey(Qt::Key_F8);
    EXPECT_TRUE(AppReports().IsReportDocked());
    EXPECT_EQ(places(), 1);
}
