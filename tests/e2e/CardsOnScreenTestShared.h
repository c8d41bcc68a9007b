#pragma once

// What the files of the on-screen card tests share: the served three-series study, the main
// frames on test screens, and the steps the tests take.

#include "support/StandinServerProcess.h"
#include "support/StudyLoads.h"
#include "support/TestSlice.h"

#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLayouts.h"
#include "app/AppLife.h"
#include "app/AppMainFrames.h"
#include "app/AppModality.h"
#include "app/AppModes.h"
#include "app/AppMonitors.h"
#include "app/AppProfile.h"
#include "app/AppSessions.h"
#include "app/AppSettings.h"
#include "app/AppStudyDoc.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "app/MonitorInfo.h"
#include "app/QBWnd.h"
#include "data/CodecRegistration.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "frames/BarHolder.h"
#include "frames/CachePanel.h"
#include "frames/CardFrame.h"
#include "frames/CardWindows.h"
#include "frames/CmdUI.h"
#include "frames/DialogBar.h"
#include "frames/InfoPanel.h"
#include "frames/LayoutDialogs.h"
#include "frames/LayoutManager.h"
#include "frames/MonitorCard.h"
#include "frames/QBMasterFrm.h"
#include "frames/StudyHeader.h"
#include "frames/StudyPanel.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelFactory.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"
#include "viewer/MagnifierWindow.h"
#include "viewer/PageCell.h"
#include "viewer/TileView.h"
#include "x11/XTestInput.h"

#include <dcmtk/dcmdata/dctk.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QWindow>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace cards_on_screen_test
{

// Written into every slice and asked for again in OpenStudy; the two must agree for the server to
// find the study.
inline constexpr const char* kStudy = "1.2.826.0.1.3680043.2.93.82.1";

// A small CT slice of series `series`, instance `instance`.
inline bool WriteSlice(const std::string& path, int series, int instance)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    FillTestSlice(ds, { kStudy, series, instance, "CT", "Cards^Test" });
    ds->putAndInsertString(DCM_StudyDate, "20240102");
    std::vector<Uint16> samples(64 * 64);
    // Gives every slice its own pattern, with values from 0 to 3999. Series 1, instance 1 starts
    // at 530; series 3, instance 2 starts at 1560 and wraps at sample 349, where 2443 + 1560 =
    // 4003 becomes 3.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<Uint16>((i * 7 + series * 500 + instance * 30) % 4000);
    ds->putAndInsertUint16Array(DCM_PixelData, samples.data(), samples.size());
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

// Alternates the two queues because handling a message in one can post to the other. Four rounds
// is a fixed bound, not a wait: work still running on another thread needs PumpUntil.
inline void Settle()
{
    for (int i = 0; i < 4; ++i) {
        CPrivateMessages::Pump();
        QApplication::processEvents();
    }
}

inline void PressKey(QWidget* frame, int key)
{
    // A widget has no window handle until its native window exists, so the frame must have been
    // created as a window before keys are sent.
    QWindow* window = frame->windowHandle();
    ASSERT_NE(window, nullptr);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(window, &release);
    Settle();
}

inline CCardFrame* LayoutManagerFrame()
{
    return AppCards().m_pCardWindows ? AppCards().m_pCardWindows->m_pFrame : nullptr;
}

// Passing a CCmdUI asks for the command's state instead of running it. A handler that never sets a
// check counts as not ticked.
inline BOOL KeepOnTopTicked(CCardFrame* frame)
{
    CCmdUI ui(33000);
    frame->OnCmdMsg(33000, &ui);
    return ui.m_checkSet && ui.m_checked ? TRUE : FALSE;
}

class CCardsOnScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CCodecRegistration::RegisterDecoders();
        // The process id keeps test programs running at the same time out of each other's files.
        m_root = Folders::JoinPath(Folders::TempFolder(), "cards-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_root + "/images");
        AppJobs().CreateJobsAndCache(m_root + "/cache", 0, 256u << 20);
        AppSessions().ClearSessionNames();
        AppProfile().DeleteProfileSection("LayoutManager");
        // Screens of 1024 x 768 side by side, each with a task bar of 40 pixels.
        AppMainFrames().m_testScreens.clear();
        // Screen 1, for example, spans x from 1024 to 2048; its work area ends at 728, which is
        // 768 less the 40 of the task bar. The list must be filled before the main frames are
        // created.
        for (int i = 0; i < ScreenCount(); ++i)
            AppMainFrames().m_testScreens.push_back({ RECT { 1024 * i, 0, 1024 * (i + 1), 768 },
                RECT { 1024 * i, 0, 1024 * (i + 1), 728 } });
        // The pages rebuild panels from their records through the factory, as after start-up.
        if (!AppViewer().m_pPanelFactory) {
            AppViewer().m_pPanelFactory.reset(new CImagePanelFactory());
            // Remembers that the factory was made here, so TearDown leaves one that was already
            // present alone.
            m_ownFactory = true;
        }
        ASSERT_TRUE(AppMainFrames().CreateMainFrames(FALSE));
        m_standby = std::make_unique<CQBWnd>();
        // The program's pointer and m_standby now both hold the same window. TearDown must release
        // this one before m_standby deletes the window, or it would be deleted twice.
        AppLife().m_pStandbyWnd.reset(m_standby.get());
        Settle();
        for (int series = 1; series <= 3; ++series)
            for (int instance = 1; instance <= 2; ++instance)
                ASSERT_TRUE(WriteSlice(m_root + "/images/s" + std::to_string(series) + "i"
                        + std::to_string(instance) + ".dcm",
                    series, instance));
        ASSERT_TRUE(m_server.Start(m_root + "/images"));
    }

    // Lets a derived fixture choose another number of screens. SetUp calls it after construction,
    // so the override takes effect.
    virtual int ScreenCount() const { return 3; }

    void TearDown() override
    {
        // Loads still running would otherwise work on views and documents that are being closed.
        PumpUntil([] { return !StudyLoadsRunning(); }, 60);
        AppViews().ClearAllViews();
        if (AppDocument().m_pDocTemplate && AppDocument().m_pDocTemplate->GetDocument())
            AppDocument().m_pDocTemplate->GetDocument()->OnCloseDocument();
        AppMainFrames().CloseAllStudies();
        AppMainFrames().m_testScreens.clear();
        AppJobs().DestroyJobsAndCache();
        // Delivers what the jobs left in the queue while the standby window still exists.
        CPrivateMessages::Pump();
        AppLife().m_pStandbyWnd.release();
        m_standby.reset();
        m_server.Stop();
        if (m_ownFactory) {
            AppViewer().m_pPanelFactory.reset();
        }
        AppProfile().DeleteProfileSection("LayoutManager");
        // With an error code remove_all does not throw, so a file that cannot be deleted does not
        // fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    void OpenStudy()
    {
        const std::string file = m_root + "/study.qbs";
        ASSERT_TRUE(m_server.WriteStudyFile(kStudy, file));
        CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
        // Taken before opening, so that a load finishing early still counts as growth.
        const int loaded = master->GetStudyLoadedCount();
        ASSERT_TRUE(AppLife().OpenDocumentFile(file.c_str()));
        ASSERT_TRUE(PumpUntil([&] { return master->GetStudyLoadedCount() > loaded; }, 60));
        // The loaded count can rise while other loads are still running, so this waits for those
        // as well.
        PumpUntil([] { return !StudyLoadsRunning(); }, 60);
        Settle();
    }

    std::string m_root;
    CStandinServerProcess m_server;
    CScriptedDialogs m_dialogs;
    std::unique_ptr<CQBWnd> m_standby;
    bool m_ownFactory = false;
};

} // namespace cards_on_screen_test
