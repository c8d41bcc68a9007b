// The stand-in's sample study opened in its packed form, the form a member opens from a peer's
// description, on one 1024x768 screen in two cells.
#pragma once

#include "support/ServedStudyScreen.h"

#include "app/QBApp.h"
#include "collab/CollabManager.h"

#include <fstream>
#include <string>

class CPackedStudyScreenTest : public CServedStudyScreenTest
{
protected:
    // Call under ASSERT_NO_FATAL_FAILURE; m_serverOptions are the stand-in's.
    void OpenPackedStudy()
    {
        CCodecRegistration::RegisterDecoders();
        m_root
            = Folders::JoinPath(Folders::TempFolder(), "collab-packed-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_root);
        g_app.CreateJobsAndCache(m_root + "/cache", 0, 256u << 20);
        g_app.ClearSessionNames();
        g_app.m_testScreens = { { RECT { 0, 0, 1024, 768 }, RECT { 0, 0, 1024, 728 } } };
        if (!g_app.m_pPanelFactory) {
            g_app.m_pPanelFactory.reset(new CImagePanelFactory());
            m_ownFactory = true;
        }
        ASSERT_TRUE(g_app.CreateMainFrames(FALSE));
        // Two cells, which the study's series fill as it opens.
        g_app.ApplyGridLayout(2, 15);
        ::Settle();
        ASSERT_TRUE(m_server.Start(BuiltStudyFolder("sample_study"), m_serverOptions));
        std::string target = "/cases/study.jsp?f=";
        target += kSampleStudyUid;
        target += "&form=section";
        std::string descriptor = m_server.Get(target);
        const std::size_t at = descriptor.find("#StudyURL:");
        ASSERT_NE(at, std::string::npos);
        descriptor.replace(at, 10, "#Packed:");
        const std::string file = m_root + "/study.qbs";
        std::ofstream(file, std::ios::binary) << descriptor;
        CQBMasterFrm* master = g_app.m_pMasterFrame;
        ASSERT_TRUE(g_app.OpenDocumentFile(file.c_str()));
        ASSERT_TRUE(PumpUntil([&] { return master->GetStudyLoadedCount() == 1; }, 60));
        ::Settle();
    }

    void TearDown() override
    {
        SetCollabManager(nullptr);
        CServedStudyScreenTest::TearDown();
    }
};
