// The set-up of the tests that open studies from the stand-in server and send to it: the server
// with a folder of small images, the application's jobs and cache in the test's own folder, the
// standby window that takes the server's answers, and the studies opened from it.
#pragma once

#include "SmallGreyImage.h"
#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppReports.h"
#include "app/AppSessions.h"
#include "app/QBWnd.h"
#include "data/CodecRegistration.h"
#include "data/DicomDoc.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "support/StandinServerProcess.h"
#include "support/StudyLoads.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace standin_study_test
{

// Serves private messages and Qt events until done answers true or the seconds run out; then
// once more, so that what the last step posted has arrived.
inline bool WaitUntil(const std::function<bool()>& done, int seconds = 30)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < end) {
        CPrivateMessages::Pump();
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    CPrivateMessages::Pump();
    QApplication::processEvents();
    return done();
}

// One served image: its file name, its study and its instance number.
struct SServedImage {
    const char* file;
    const char* study;
    int instance;
};

class CStandinStudyTest : public ::testing::Test
{
protected:
    // Serves the images from a fresh folder named after `name` and the process; call under
    // ASSERT_NO_FATAL_FAILURE.
    void StartServing(const std::string& name, std::initializer_list<SServedImage> images)
    {
        CCodecRegistration::RegisterDecoders();
        m_root = Folders::JoinPath(Folders::TempFolder(), name + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_root + "/images");
        for (const SServedImage& image : images)
            WriteImage(m_root + "/images/" + image.file, image.study, image.instance);
        ASSERT_TRUE(m_server.Start(m_root + "/images"));
        AppJobs().CreateJobsAndCache(m_root + "/cache", 0, 256u << 20);
        AppSessions().ClearSessionNames();
        m_standby = std::make_unique<CQBWnd>();
        AppLife().m_pStandbyWnd.reset(m_standby.get());
    }

    void CloseDocument()
    {
        AppDocument().m_pStudyDoc = &m_document;
        m_document.OnCloseDocument();
    }

    // The jobs, the standby window, the report's study and the server go, and the folder.
    void StopServing()
    {
        AppJobs().DestroyJobsAndCache();
        CPrivateMessages::Pump();
        AppLife().m_pStandbyWnd.release();
        m_standby.reset();
        AppReports().m_pReportStudy = nullptr;
        m_server.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // The served study opened from its study file, as the last of the document's studies.
    CDcvStudy* OpenStudy(const std::string& uid)
    {
        const std::string path = m_root + "/" + uid + ".qbs";
        EXPECT_TRUE(m_server.WriteStudyFile(uid, path));
        EXPECT_TRUE(m_document.OnOpenDocument(path));
        WaitForStudyLoads(std::chrono::seconds(60));
        AppDocument().m_pStudyDoc = &m_document;
        return m_document.GetStudies().empty() ? nullptr : m_document.GetStudies().back();
    }

    std::string m_root;
    CStandinServerProcess m_server;
    CDicomDoc m_document;
    std::unique_ptr<CQBWnd> m_standby;
};

} // namespace standin_study_test
