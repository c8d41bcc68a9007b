// Two members through the fake collaboration server, with a study served by the stand-in
// server: the state one member sends a joining member reaches the other and is applied there.
// Both members live in this process and share the one application, so the study is closed
// between the send and the delivery, and the receiving member opens it again from what came.
#include "support/FakeCollabServer.h"
#include "support/ServedStudyScreen.h"

#include "app/QBApp.h"
#include "collab/CollabChannel.h"
#include "collab/CollabControlChannel.h"
#include "collab/CollabController.h"
#include "collab/CollabManager.h"
#include "collab/CollabSession.h"
#include "collab/CollabSettingsChannel.h"
#include "collab/CollabStudyChannel.h"
#include "collab/CollabViewerChannel.h"
#include "data/DcvGroup.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/QBMasterFrm.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace
{

struct CMember {
    CCollabManager manager;
    CCollabSession* Session() { return manager.GetSession(); }

    // Taken in by the server and joined; the one that sends holds the control.
    bool Join(const CFakeCollabServer& server, bool control)
    {
        if (!Session()->Connect("127.0.0.1", server.Port()))
            return false;
        if (!PumpUntil(
                [this] {
                    return Session()->GetLinkState() == 2
                        && manager.GetController()->GetMemberId() != 0;
                },
                10))
            return false;
        manager.GetController()->SetPhase(4);
        manager.GetController()->SetJoinState(4);
        manager.GetControlChannel()->SetControl(control);
        return true;
    }
};

class CCollabSharedStudyTest : public CServedStudyScreenTest
{
protected:
    // The stand-in's study in its packed form: the form a member opens from a peer's
    // description.
    void OpenPackedStudy()
    {
        CCodecRegistration::RegisterDecoders();
        std::string name = "collab-shared-";
        name += std::to_string(getpid());
        m_root = Folders::JoinPath(Folders::TempFolder(), name);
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

TEST_F(CCollabSharedStudyTest, AJoiningMemberOpensTheStudyInTheSendersLayout)
{
    ASSERT_NO_FATAL_FAILURE(OpenPackedStudy());
    // The sender's own layout: the first cell has a window of its own.
    std::vector<CImagePanel*> panels = g_app.GetGridImagePanels();
    ASSERT_EQ(panels.size(), 2u);
    panels[0]->UseLightWindowLevel(300, 60, TRUE, TRUE, TRUE);
    const std::vector<CDcvStudy*> studies = g_app.m_pStudyDoc->GetStudies();
    ASSERT_EQ(studies.size(), 1u);
    const std::string key = studies[0]->GetStudyKey();
    const int groups = studies[0]->GetGroupCount();
    ASSERT_GE(groups, 2);
    // References name the study and the position of the group.
    for (int i = 0; i < groups; ++i) {
        const std::string ref = CCollabStudyChannel::MakeGroupRef(studies[0]->GetGroup(i));
        EXPECT_EQ(ref.substr(ref.size() - std::to_string(i).size() - 1), std::to_string(i) + " ");
        const char* cursor = ref.c_str();
        EXPECT_EQ(CCollabStudyChannel::FindGroupByRef(cursor), studies[0]->GetGroup(i));
    }
    g_app.m_showImageInfo = FALSE;

    CFakeCollabServer server;
    CMember a;
    CMember b;
    ASSERT_TRUE(a.Join(server, true));
    ASSERT_TRUE(b.Join(server, false));
    // The receiver's own settings, kept from its connection on.
    b.manager.GetSettingsChannel()->OnConnected();
    SetCollabManager(&b.manager);
    // Held until the study is closed here: then the receiver must open it itself.
    b.Session()->HoldMessages();

    g_app.m_showImageInfo = TRUE;
    a.Session()->BeginBatch();
    a.manager.GetController()->SetSendingAll(true);
    a.manager.GetViewerChannel()->SendInitialState();
    a.manager.GetController()->SetSendingAll(false);
    a.Session()->EndBatch(nullptr, false);
    ASSERT_TRUE(PumpUntil([&] { return b.Session()->GetHeldCount() > 0; }, 10));
    g_app.m_showImageInfo = FALSE;

    CQBMasterFrm* master = g_app.m_pMasterFrame;
    const int loaded = master->GetStudyLoadedCount();
    g_app.SetActivePanel(nullptr, FALSE);
    ASSERT_TRUE(g_app.CloseStudy(TRUE));
    ::Settle();
    ASSERT_TRUE(!g_app.m_pStudyDoc || g_app.m_pStudyDoc->GetStudyCount() == 0);

    CCollabStudyChannel* study = b.manager.GetStudyChannel();
    b.Session()->ReleaseHeldMessages();
    ASSERT_TRUE(PumpUntil([&] { return master->GetStudyLoadedCount() > loaded; }, 60));
    ::Settle();
    EXPECT_TRUE(study->IsConnected());
    EXPECT_TRUE(study->GetPendingLayout().empty());
    EXPECT_EQ(study->GetRefusedCount(), 0);
    EXPECT_EQ(b.manager.GetViewerChannel()->GetRefusedCount(), 0);
    EXPECT_GT(b.manager.GetViewerChannel()->GetAcceptedCount(), 0);
    // The settings came along.
    EXPECT_TRUE(g_app.m_showImageInfo);

    ASSERT_NE(g_app.m_pStudyDoc, nullptr);
    const std::vector<CDcvStudy*> reopened = g_app.m_pStudyDoc->GetStudies();
    ASSERT_EQ(reopened.size(), 1u);
    EXPECT_EQ(reopened[0]->GetStudyKey(), key);
    EXPECT_EQ(reopened[0]->GetGroupCount(), groups);
    panels = g_app.GetGridImagePanels();
    ASSERT_EQ(panels.size(), 2u);
    for (CImageTile* tile : panels[0]->GetTiles()) {
        EXPECT_EQ(tile->m_windowWidth, 300);
        EXPECT_EQ(tile->m_windowCentre, 60);
    }
    // The group details of the sender describe the reopened groups.
    for (int i = 0; i < groups; ++i) {
        const CCollabStudyChannel::CGroupDetail* detail
            = study->GetGroupDetail(reopened[0]->GetGroup(i));
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(detail->color, reopened[0]->GetGroup(i)->GetColor());
    }

    // Leaving gives the receiver its own settings back.
    b.manager.GetSettingsChannel()->OnClosed();
    EXPECT_FALSE(g_app.m_showImageInfo);
    a.Session()->Disconnect();
    b.Session()->Disconnect();
}

} // namespace
