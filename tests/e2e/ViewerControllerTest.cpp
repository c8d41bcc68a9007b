// Two studies served by the stand-in server open on two monitors; the application's controller
// then follows the user: a click on a panel makes it the active one, the tags of the images are
// listed, tile commands go full screen and back, the wheel follows the tool mode, and image
// notices that arrive while a refresh runs are handled once it is over.
#include "support/StandinServerProcess.h"
#include "support/StudyLoads.h"

#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppCommands.h"
#include "app/AppDocument.h"
#include "app/AppFrames.h"
#include "app/AppJobs.h"
#include "app/AppLayouts.h"
#include "app/AppLife.h"
#include "app/AppLocks.h"
#include "app/AppMainFrames.h"
#include "app/AppModality.h"
#include "app/AppModes.h"
#include "app/AppSessions.h"
#include "app/AppStudyDoc.h"
#include "app/AppTransfers.h"
#include "app/AppViews.h"
#include "app/ModalitySettings.h"
#include "base/CompressionInfo.h"
#include "bench/CtSlice.h"
#include "data/CodecRegistration.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvLocks.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "frames/BarHolder.h"
#include "frames/QBGridView.h"
#include "frames/QBMasterFrm.h"
#include "frames/StudyPanel.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "server/ImageNotices.h"
#include "server/JobScheduler.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"
#include "viewer/PageCell.h"
#include "viewer/TagNameMap.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{

constexpr const char* kFirstStudy = "1.2.826.0.1.3680043.2.93.78.1";
constexpr const char* kSecondStudy = "1.2.826.0.1.3680043.2.93.78.2";
// One series of two runs of axial slices: 5 mm apart, then 2 mm apart in another frame of
// reference, served foot first.
constexpr const char* kThirdStudy = "1.2.826.0.1.3680043.2.93.78.3";
constexpr double kRunPositions[] = { 0, 5, 10, 40, 42, 44 };

bool WriteRunSlice(const std::string& path, int instance)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    FillCtSlice(ds, kThirdStudy, instance, true);
    const std::string z = std::to_string(kRunPositions[instance - 1]);
    ds->putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
    ds->putAndInsertString(DCM_ImagePositionPatient, ("-256\\-256\\" + z).c_str());
    // The second run lies in a space of its own, which is what cuts the series in two.
    ds->putAndInsertString(DCM_FrameOfReferenceUID,
        instance <= 3 ? "1.2.826.0.1.3680043.2.93.78.9" : "1.2.826.0.1.3680043.2.93.78.10");
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

void Settle()
{
    PumpUntil([] { return false; }, 0);
    for (int i = 0; i < 3; ++i) {
        CPrivateMessages::Pump();
        QApplication::processEvents();
    }
}

void ClickPanel(CImagePanel* panel)
{
    CImagePanelWnd* window = panel->GetWindow();
    ASSERT_NE(window, nullptr);
    const QPointF at(window->width() / 2.0, window->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, window->mapToGlobal(at), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, window->mapToGlobal(at), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window, &release);
}

void Wheel(CImagePanel* panel, int delta)
{
    CImagePanelWnd* window = panel->GetWindow();
    const QPointF at(window->width() / 2.0, window->height() / 2.0);
    QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window, &wheel);
}

class CViewerControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CCodecRegistration::RegisterDecoders();
        m_root = Folders::JoinPath(Folders::TempFolder(), "controller-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_root + "/images");
        AppJobs().CreateJobsAndCache(m_root + "/cache", 0, 256u << 20);
        AppSessions().ClearSessionNames();
        AppMainFrames().m_testScreens = { { RECT { 0, 0, 1024, 768 }, RECT { 0, 0, 1024, 728 } },
            { RECT { 1024, 0, 2048, 768 }, RECT { 1024, 0, 2048, 728 } } };
        ASSERT_TRUE(AppMainFrames().CreateMainFrames(FALSE));
        // The thumbnail strip turned off: its drawing holds the schedulers for itself, and these
        // tests watch the holds of the controller alone.
        AppLayouts().SetThumbColumns(0);
        AppLayouts().ApplyThumbStrip();
        Settle();
        // Three slices of the first study, two of the second.
        for (int i = 1; i <= 3; ++i)
            ASSERT_TRUE(WriteCtSlice(
                m_root + "/images/a" + std::to_string(i) + ".dcm", kFirstStudy, i, true));
        for (int i = 1; i <= 2; ++i)
            ASSERT_TRUE(WriteCtSlice(
                m_root + "/images/b" + std::to_string(i) + ".dcm", kSecondStudy, i, true));
        for (int i = 1; i <= 6; ++i)
            ASSERT_TRUE(WriteRunSlice(m_root + "/images/c" + std::to_string(i) + ".dcm", i));
        ASSERT_TRUE(m_server.Start(m_root + "/images"));
    }

    void TearDown() override
    {
        PumpUntil(
            [] {
                return !AppJobs().m_pStartScheduler
                    || AppJobs().m_pStartScheduler->GetJobCount() == 0;
            },
            60);
        AppModes().SelectAnnotationTool(0);
        AppModes().SetCursorMode(0);
        AppViews().ClearAllViews();
        if (AppDocument().m_pDocTemplate && AppDocument().m_pDocTemplate->GetDocument())
            AppDocument().m_pDocTemplate->GetDocument()->OnCloseDocument();
        AppMainFrames().CloseAllStudies();
        AppMainFrames().m_testScreens.clear();
        AppJobs().DestroyJobsAndCache();
        m_server.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // One study file that names the images of both studies.
    void OpenBothStudies()
    {
        const std::string first = m_root + "/first.qbs";
        const std::string second = m_root + "/second.qbs";
        ASSERT_TRUE(m_server.WriteStudyFile(kFirstStudy, first));
        ASSERT_TRUE(m_server.WriteStudyFile(kSecondStudy, second));
        std::ifstream in(second);
        std::ofstream out(first, std::ios::app);
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#')
                out << line << "\n";
        out.close();
        CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
        ASSERT_TRUE(AppLife().OpenDocumentFile(first.c_str()));
        ASSERT_TRUE(PumpUntil([&] { return master->GetStudyLoadedCount() == 1; }, 60));
        Settle();
        ASSERT_EQ(AppDocument().m_pStudyDoc->GetStudies().size(), 2u);
    }

    void OpenRunsStudy()
    {
        const std::string file = m_root + "/third.qbs";
        ASSERT_TRUE(m_server.WriteStudyFile(kThirdStudy, file));
        CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
        const int loaded = master->GetStudyLoadedCount();
        ASSERT_TRUE(AppLife().OpenDocumentFile(file.c_str()));
        ASSERT_TRUE(PumpUntil([&] { return master->GetStudyLoadedCount() > loaded; }, 60));
        Settle();
        ASSERT_EQ(AppDocument().m_pStudyDoc->GetStudies().size(), 1u);
    }

    static void CloseStudy()
    {
        PumpUntil(
            [] {
                return !AppJobs().m_pStartScheduler
                    || AppJobs().m_pStartScheduler->GetJobCount() == 0;
            },
            60);
        AppViews().ClearAllViews();
        AppDocument().m_pDocTemplate->GetDocument()->OnCloseDocument();
        Settle();
    }

    std::string m_root;
    CStandinServerProcess m_server;
    CScriptedDialogs m_dialogs;
};

} // namespace

TEST_F(CViewerControllerTest, ATileClickMakesItsPanelActiveEverywhere)
{
    OpenBothStudies();
    const std::vector<CImagePanel*> panels = AppViews().GetGridImagePanels();
    ASSERT_EQ(panels.size(), 2u);
    const std::vector<CDcvImage*> all = AppActive().GetAllOpenImages();
    ASSERT_EQ(all.size(), 5u);

    for (CImagePanel* panel : { panels[1], panels[0] }) {
        const int periods = AppJobs().m_schedulerHoldPeriods;
        ClickPanel(panel);
        Settle();
        ASSERT_EQ(AppActive().m_pActivePanel, panel);
        // The schedulers were held once, without a gap, and are free again.
        EXPECT_EQ(AppJobs().m_schedulerHoldPeriods, periods + 1);
        EXPECT_EQ(AppJobs().m_schedulerHoldDepth, 0);
        for (CDcvImage* image : all)
            EXPECT_EQ(image->IsOpened() != FALSE, panel->ShowsImage(image) != FALSE)
                << image->GetInstanceNumber();
        EXPECT_EQ(AppActive().GetActiveImage(), panel->GetCurrentImage());
        CImageTile* tile = panel->GetCurrentTile();
        ASSERT_NE(tile, nullptr);
        for (int monitor = 0; monitor < 2; ++monitor) {
            CQBMainFrm* frame = AppMainFrames().GetMainFrame(monitor);
            ASSERT_NE(frame, nullptr);
            auto* light
                = dynamic_cast<CLightBarHolder*>(frame->GetBarHolder(CQBMainFrm::kLightBar));
            auto* toolbox
                = dynamic_cast<CToolboxBarHolder*>(frame->GetBarHolder(CQBMainFrm::kToolboxBar));
            ASSERT_NE(light, nullptr);
            ASSERT_NE(toolbox, nullptr);
            EXPECT_EQ(light->GetTile(), tile) << monitor;
            EXPECT_EQ(toolbox->GetActivePanel(), panel) << monitor;
        }
        // The cell of the panel is its page's active cell.
        ASSERT_NE(panel->GetCell(), nullptr);
        EXPECT_EQ(panel->GetPage()->GetActiveCell(), panel->GetCell());
    }
}

TEST_F(CViewerControllerTest, TheStudiesTagsListByName)
{
    // The GUI thread walks the list while the loads record their tags.
    CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
    const std::string file = m_root + "/first.qbs";
    ASSERT_TRUE(m_server.WriteStudyFile(kFirstStudy, file));
    ASSERT_TRUE(AppLife().OpenDocumentFile(file.c_str()));
    ASSERT_TRUE(PumpUntil(
        [&] {
            CTagNameMap& map = AppStudyDoc().GetTagNameMap();
            map.SortListNoCase();
            std::size_t position = 0;
            std::string name;
            DWORD tag = 0;
            while (map.GetNext(position, name, tag))
                EXPECT_FALSE(name.empty());
            return master->GetStudyLoadedCount() == 1;
        },
        60));
    CTagNameMap& map = AppStudyDoc().GetTagNameMap();
    EXPECT_TRUE(map.Contains(0x0008, 0x0060));
    EXPECT_TRUE(map.Contains(0x0028, 0x1052));
    map.SortListNoCase();
    std::vector<std::string> names;
    std::size_t position = 0;
    std::string name;
    DWORD tag = 0;
    while (map.GetNext(position, name, tag))
        names.push_back(name);
    ASSERT_EQ(names.size(), static_cast<std::size_t>(map.GetCount()));
    auto upper = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
            [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return text;
    };
    for (std::size_t i = 1; i < names.size(); ++i)
        EXPECT_LE(upper(names[i - 1]), upper(names[i])) << names[i - 1] << " / " << names[i];
    // "SOPClassUID" stands among the names beginning with "So", not before them.
    EXPECT_NE(std::find(names.begin(), names.end(), "SOPClassUID"), names.end());

    AppDocument().m_pDocTemplate->GetDocument()->OnCloseDocument();
    EXPECT_EQ(AppStudyDoc().GetTagNameMap().GetCount(), 0);
}

TEST_F(CViewerControllerTest, ATileCommandWithCtrlGoesFullScreenAndBack)
{
    OpenBothStudies();
    CImagePanel* panel = AppViews().GetGridImagePanels().front();
    ClickPanel(panel);
    Settle();
    ASSERT_EQ(panel->GetColumns() * panel->GetRows(), 1);
    const RECT inCell = panel->GetRect();

    // Without Ctrl the view stays in its cell.
    AppFrames().m_keyState = 0;
    AppLayouts().RememberTileLayout();
    AppLayouts().ApplyTileLayout(nullptr, 2, 1, 0);
    Settle();
    EXPECT_FALSE(panel->IsFullScreen());
    EXPECT_EQ(panel->GetColumns(), 2);
    AppLayouts().ApplyTileLayout(nullptr, 1, 1, 0);

    AppFrames().m_keyState = CAppFrames::kKeyCtrl;
    AppLayouts().RememberTileLayout();
    AppLayouts().ApplyTileLayout(nullptr, 2, 2, 0);
    AppFrames().m_keyState = 0;
    Settle();
    EXPECT_TRUE(panel->IsFullScreen());
    EXPECT_EQ(panel->GetColumns(), 2);
    EXPECT_EQ(panel->GetRows(), 2);

    panel->EndFullScreen();
    Settle();
    EXPECT_FALSE(panel->IsFullScreen());
    EXPECT_EQ(panel->GetColumns(), 1);
    EXPECT_EQ(panel->GetRows(), 1);
    EXPECT_EQ(panel->GetRect().left, inCell.left);
    EXPECT_EQ(panel->GetRect().top, inCell.top);
    // Once restored, nothing is remembered any more.
    EXPECT_FALSE(panel->HasFullScreenLayout());
}

// The active panel's images for the localizer lines: every image of its series, or only those
// it shows; whether there are several to take depends on the tiles it lays out.
TEST_F(CViewerControllerTest, TheActivePanelsImagesAreCollectedAllOrAsShown)
{
    OpenBothStudies();
    CImagePanel* panel = AppViews().GetGridImagePanels().front();
    const std::size_t count = panel->GetTiles().size();
    ASSERT_GE(count, 3u);
    auto collect = [](BOOL all, std::vector<CDcvImage*>& images) {
        images.clear();
        return AppModes().CollectActivePanelImages(images, all);
    };
    std::vector<CDcvImage*> images;
    AppActive().SetActivePanel(nullptr, TRUE);
    EXPECT_FALSE(collect(TRUE, images));
    EXPECT_TRUE(images.empty());

    ClickPanel(panel);
    Settle();
    ASSERT_EQ(AppActive().m_pActivePanel, panel);
    ASSERT_EQ(panel->GetColumns() * panel->GetRows(), 1);
    // The images the active panel's selection marked; with one tile there are not several to
    // take, with all of them there are.
    std::vector<CDcvImage*> marked;
    for (CImageTile* tile : panel->GetTiles())
        if (tile->GetImage() && tile->GetImage()->IsOpened())
            marked.push_back(tile->GetImage());
    ASSERT_FALSE(marked.empty());
    EXPECT_FALSE(collect(FALSE, images));
    EXPECT_EQ(images, marked);
    EXPECT_TRUE(collect(TRUE, images));
    EXPECT_EQ(images.size(), count);
    // One image unmarked by hand stays out unless all are asked for.
    CDcvImage* left = marked.back();
    left->SetOpened(FALSE);
    EXPECT_FALSE(collect(FALSE, images));
    EXPECT_EQ(std::count(images.begin(), images.end(), left), 0);
    EXPECT_TRUE(collect(TRUE, images));
    EXPECT_EQ(std::count(images.begin(), images.end(), left), 1);
    left->SetOpened(TRUE);

    // Two tiles: several to take.
    AppLayouts().ApplyTileLayout(nullptr, 2, 1, 0);
    Settle();
    ASSERT_EQ(panel->GetColumns() * panel->GetRows(), 2);
    EXPECT_TRUE(collect(FALSE, images));
    EXPECT_EQ(images, marked);
    AppLayouts().ApplyTileLayout(nullptr, 1, 1, 0);
}

TEST_F(CViewerControllerTest, TheWheelStepsTheToolInAToolMode)
{
    OpenBothStudies();
    CImagePanel* panel = AppViews().GetGridImagePanels().front();
    ASSERT_GE(panel->GetTiles().size(), 3u);
    ClickPanel(panel);
    Settle();
    ASSERT_EQ(panel->GetCurrentIndex(), 0);
    const BOOL step = AppFrames().m_middleButtonStep;

    struct Case {
        const char* name;
        int tool;
        BOOL middleButtonStep;
        int toolAfter;
        int indexAfter;
    } const cases[] = {
        { "no tool: the next image", 0, TRUE, 0, 1 },
        { "distance tool: the next tool", 2, TRUE, 3, 0 },
        { "stepping off: the next image", 2, FALSE, 2, 1 },
        { "calibration: the next image", 12, TRUE, 12, 1 },
    };
    for (const Case& c : cases) {
        panel->SetCinePhase(0, FALSE, TRUE, TRUE);
        AppModes().SelectAnnotationTool(0);
        if (c.tool)
            AppModes().SelectAnnotationTool(c.tool);
        AppFrames().m_middleButtonStep = c.middleButtonStep;
        Wheel(panel, -120);
        Settle();
        EXPECT_EQ(AppModes().m_toolMode, c.toolAfter) << c.name;
        EXPECT_EQ(panel->GetCurrentIndex(), c.indexAfter) << c.name;
    }
    AppFrames().m_middleButtonStep = step;
}

TEST_F(CViewerControllerTest, AnImageNoticeDuringARefreshIsHandledAfterIt)
{
    OpenBothStudies();
    CDcvImage* image = AppActive().GetAllOpenImages().front();
    const int deferred = AppViews().m_deferredImageNotices;
    {
        CAppLockHolder lock(AppLocks().m_pDocUpdateMutex);
        AppViews().m_refreshRunning = TRUE;
    }
    auto record = std::make_unique<CCompressionInfo>(image->GetStudy(), image, FALSE);
    record->m_statusText = "probe";
    CPrivateMessages::PostOwned(
        AppTransfers().m_masterFrameTarget.load(), kImageLoadedMessage, 0, std::move(record));
    // The pump of a lock wait inside the refresh meets the notice.
    CPrivateMessages::Pump();
    EXPECT_EQ(AppViews().m_deferredImageNotices, deferred + 1);
    EXPECT_NE(image->GetCompressionText(), "probe");
    {
        CAppLockHolder lock(AppLocks().m_pDocUpdateMutex);
        AppViews().m_refreshRunning = FALSE;
    }
    ASSERT_TRUE(PumpUntil([&] { return image->GetCompressionText() == "probe"; }, 10));
    EXPECT_EQ(AppViews().m_imageUpdates, 0);
}

TEST_F(CViewerControllerTest, SeriesAreSplitAndSortedAsTheLoadEndsByTheModalitysSwitches)
{
    // One series in two runs of slices (5 mm apart, then 2 mm apart in another frame of
    // reference), served foot first.
    struct Case {
        const char* name;
        BOOL split;
        BOOL sort;
        std::vector<std::vector<int>> series; // instance numbers of each series, in order
    } const cases[] = {
        { "neither", FALSE, FALSE, { { 1, 2, 3, 4, 5, 6 } } },
        { "split", TRUE, FALSE, { { 1, 2, 3 }, { 4, 5, 6 } } },
        { "sort", FALSE, TRUE, { { 6, 5, 4, 3, 2, 1 } } },
        { "split and sort", TRUE, TRUE, { { 3, 2, 1 }, { 6, 5, 4 } } },
    };
    const CModalitySettings saved = AppModality().m_modalityTables;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppModality().m_modalityTables.autoSplitGroups[0] = c.split;
        AppModality().m_modalityTables.autoSortGroups[0] = c.sort;
        OpenRunsStudy();
        const std::vector<CDcvGroup*> groups
            = AppDocument().m_pStudyDoc->GetStudies().front()->GetGroups();
        std::vector<std::vector<int>> series;
        for (CDcvGroup* group : groups) {
            series.emplace_back();
            for (CDcvImage* image : group->GetImages())
                series.back().push_back(image->GetInstanceNumber());
        }
        EXPECT_EQ(series, c.series);
        // The layout that follows the load shows every series.
        EXPECT_EQ(AppViews().GetGridImagePanels().size(), c.series.size());
        CloseStudy();
    }
    AppModality().m_modalityTables = saved;
}

TEST_F(CViewerControllerTest, SeriesOperationsOnTheActiveSeriesKeepItsPanelActive)
{
    const CModalitySettings saved = AppModality().m_modalityTables;
    AppModality().m_modalityTables.autoSplitGroups[0] = TRUE;
    AppModality().m_modalityTables.autoSortGroups[0] = FALSE;
    OpenRunsStudy();
    CDcvStudy* study = AppDocument().m_pStudyDoc->GetStudies().front();
    ASSERT_EQ(study->GetGroupCount(), 2);
    CImagePanel* panel = AppViews().GetGridImagePanels().front();
    ClickPanel(panel);
    Settle();
    ASSERT_EQ(AppActive().m_pActivePanel, panel);
    CDcvGroup* first = study->GetGroup(0);
    ASSERT_EQ(AppActive().GetActiveImage()->GetGroup(), first);
    auto instances = [](CDcvGroup* group) {
        std::vector<int> numbers;
        for (CDcvImage* image : group->GetImages())
            numbers.push_back(image->GetInstanceNumber());
        return numbers;
    };

    AppActive().InvertActiveSeries();
    EXPECT_EQ(instances(first), (std::vector<int> { 3, 2, 1 }));
    EXPECT_EQ(AppActive().m_pActivePanel, panel);
    EXPECT_EQ(AppActive().m_seriesChangeDepth, 0);
    // Cutting before the first image and joining backwards from the first series do nothing.
    panel->SetCinePhase(0, TRUE, TRUE, TRUE);
    Settle();
    AppActive().CutActiveSeries();
    AppActive().JoinActiveSeries(TRUE);
    EXPECT_EQ(study->GetGroupCount(), 2);
    // Joining forwards makes one series of both, and the panel stays the active one.
    AppActive().JoinActiveSeries(FALSE);
    EXPECT_EQ(study->GetGroupCount(), 1);
    EXPECT_EQ(AppActive().m_pActivePanel, panel);
    EXPECT_EQ(AppJobs().m_schedulerHoldDepth, 0);

    // Clearing the selection leaves no image marked, no active panel and no active cell.
    AppActive().ClearImageSelection();
    EXPECT_EQ(AppActive().m_pActivePanel, nullptr);
    EXPECT_EQ(AppActive().GetActiveImage(), nullptr);
    for (CDcvImage* image : AppActive().GetAllOpenImages())
        EXPECT_FALSE(image->IsOpened());
    EXPECT_EQ(panel->GetPage()->GetActiveCell(), nullptr);
    CloseStudy();
    AppModality().m_modalityTables = saved;
}

// A series operation started while the study card's series panel is the active one does not
// hand that panel back (it shows the series the image may have left): it ends by selecting the
// image that was active, whose series panel becomes the active one.
TEST_F(CViewerControllerTest, ASeriesOperationFromTheSeriesPanelEndsOnTheImageThatWasActive)
{
    const CModalitySettings saved = AppModality().m_modalityTables;
    AppModality().m_modalityTables.autoSplitGroups[0] = FALSE;
    AppModality().m_modalityTables.autoSortGroups[0] = FALSE;
    OpenRunsStudy();
    CDcvStudy* study = AppDocument().m_pStudyDoc->GetStudies().front();
    ASSERT_EQ(study->GetGroupCount(), 1);
    auto* thumbs = dynamic_cast<CThumbPanel*>(AppCards().m_pStudyPanels[1]);
    ASSERT_NE(thumbs, nullptr);
    ASSERT_FALSE(thumbs->GetItems().empty());
    CImagePanel* thumbPanel = thumbs->GetItems().front()->GetPanel();
    ASSERT_NE(thumbPanel, nullptr);
    ASSERT_FALSE(thumbPanel->GetTileViews().empty());
    CTileView* thumb = thumbPanel->GetTileViews().front();
    // A click on the series' thumbnail makes its series panel the active one; the cine
    // command moves it on to the third image.
    const QPointF at(thumb->width() / 2.0, thumb->height() / 2.0);
    for (QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
        QMouseEvent event(type, at, thumb->mapToGlobal(at), Qt::LeftButton,
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(thumb, &event);
    }
    Settle();
    CImagePanel* series = AppActive().GetSeriesPanel();
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(AppActive().m_pActivePanel, series);
    AppActive().SetActiveCinePhase(2);
    Settle();
    CDcvImage* image = AppActive().GetActiveImage();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(study->GetGroup(0)->IndexOfImage(image), 2);

    // "Cut series": the image begins a series of its own.
    AppCommands().OnAppCommand(3320);
    Settle();
    ASSERT_EQ(study->GetGroupCount(), 2);
    EXPECT_EQ(image->GetGroup(), study->GetGroup(1));
    EXPECT_EQ(AppActive().GetActiveImage(), image);
    EXPECT_NE(AppActive().m_pActivePanel, nullptr);
    EXPECT_EQ(AppActive().m_pActivePanel, AppActive().GetSeriesPanel());
    EXPECT_EQ(AppActive().m_seriesChangeDepth, 0);
    EXPECT_EQ(AppJobs().m_schedulerHoldDepth, 0);
    CloseStudy();
    AppModality().m_modalityTables = saved;
}

TEST_F(CViewerControllerTest, WithNoActiveImageTheStudyInFocusIsTheFocusedThumbnails)
{
    OpenBothStudies();
    auto* thumbs = dynamic_cast<CThumbPanel*>(AppCards().m_pStudyPanels[1]);
    ASSERT_NE(thumbs, nullptr);
    AppActive().SetActivePanel(nullptr, TRUE);
    Settle();
    // Two studies and no active image: no current study to fall back on.
    ASSERT_EQ(AppStudyDoc().GetCurrentStudy(), nullptr);
    const std::vector<CDcvStudy*> studies = AppDocument().m_pStudyDoc->GetStudies();
    for (CDcvStudy* study : { studies.at(1), studies.at(0) }) {
        CStudyItem* shown = nullptr;
        for (CStudyItem* item : thumbs->GetItems())
            if (item->GetGroup()->GetStudy() == study)
                shown = item;
        ASSERT_NE(shown, nullptr);
        CImagePanelWnd* window = shown->GetPanel()->GetWindow();
        ASSERT_NE(window, nullptr);
        window->activateWindow();
        window->setFocus(Qt::MouseFocusReason);
        Settle();
        ASSERT_EQ(QApplication::focusWidget(), window);
        EXPECT_EQ(AppStudyDoc().GetStudyInFocus(), study);
    }
}
