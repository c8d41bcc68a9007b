// Two members through the fake collaboration server, with a study served by the stand-in
// server: the state one member sends a joining member reaches the other and is applied there.
// Both members live in this process and share the one application, so the study is closed
// between the send and the delivery, and the receiving member opens it again from what came.
#include "support/FakeCollabServer.h"
#include "support/ServedStudyScreen.h"

#include "PackedStudyScreen.h"

#include "app/AppActive.h"
#include "app/AppCommands.h"
#include "app/AppDocument.h"
#include "app/AppMainFrames.h"
#include "app/AppStudyDoc.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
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

using CCollabSharedStudyTest = CPackedStudyScreenTest;

TEST_F(CCollabSharedStudyTest, AJoiningMemberOpensTheStudyInTheSendersLayout)
{
    // The sender's own layout: the first cell has a window of its own.
    ASSERT_NO_FATAL_FAILURE(OpenInOwnLayout());
    const std::vector<CDcvStudy*> studies = AppDocument().m_pStudyDoc->GetStudies();
    const int groups = m_groups;
    ASSERT_GE(groups, 2);
    // References name the study and the position of the group.
    for (int i = 0; i < groups; ++i) {
        const std::string ref = CCollabStudyChannel::MakeGroupRef(studies[0]->GetGroup(i));
        EXPECT_EQ(ref.substr(ref.size() - std::to_string(i).size() - 1), std::to_string(i) + " ");
        const char* cursor = ref.c_str();
        EXPECT_EQ(CCollabStudyChannel::FindGroupByRef(cursor), studies[0]->GetGroup(i));
    }
    AppViewer().m_showImageInfo = FALSE;

    CFakeCollabServer server;
    CStudyMember a;
    CStudyMember b;
    ASSERT_TRUE(a.Join(server, true));
    ASSERT_TRUE(b.Join(server, false));
    // The receiver's own settings, kept from its connection on.
    b.manager.GetSettingsChannel()->OnConnected();
    SetCollabManager(&b.manager);
    // Held until the study is closed here: then the receiver must open it itself.
    b.Session()->HoldMessages();

    AppViewer().m_showImageInfo = TRUE;
    a.Session()->BeginBatch();
    a.manager.GetController()->SetSendingAll(true);
    a.manager.GetViewerChannel()->SendInitialState();
    a.manager.GetController()->SetSendingAll(false);
    a.Session()->EndBatch(nullptr, false);
    ASSERT_TRUE(PumpUntil([&] { return b.Session()->GetHeldCount() > 0; }, 10));
    AppViewer().m_showImageInfo = FALSE;

    CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
    const int loaded = master->GetStudyLoadedCount();
    AppActive().SetActivePanel(nullptr, FALSE);
    ASSERT_TRUE(AppStudyDoc().CloseStudy(TRUE));
    ::Settle();
    ASSERT_TRUE(!AppDocument().m_pStudyDoc || AppDocument().m_pStudyDoc->GetStudyCount() == 0);

    CCollabStudyChannel* study = b.manager.GetStudyChannel();
    b.Session()->ReleaseHeldMessages();
    ASSERT_TRUE(PumpUntil([&] { return master->GetStudyLoadedCount() > loaded; }, 60));
    ::Settle();
    EXPECT_TRUE(study->IsConnected());
    // The member follows a peer's study: the application counts as collaborating.
    EXPECT_TRUE(AppCommands().IsCollaborating());
    EXPECT_TRUE(AppCommands().IsCollaborationConnected());
    EXPECT_TRUE(study->GetPendingLayout().empty());
    EXPECT_EQ(study->GetRefusedCount(), 0);
    EXPECT_EQ(b.manager.GetViewerChannel()->GetRefusedCount(), 0);
    EXPECT_GT(b.manager.GetViewerChannel()->GetAcceptedCount(), 0);
    // The settings came along.
    EXPECT_TRUE(AppViewer().m_showImageInfo);

    CDcvStudy* reopened = nullptr;
    ASSERT_NO_FATAL_FAILURE(ExpectTheSendersStudyAndLayout(&reopened));
    // The group details of the sender describe the reopened groups.
    for (int i = 0; i < groups; ++i) {
        const CCollabStudyChannel::CGroupDetail* detail
            = study->GetGroupDetail(reopened->GetGroup(i));
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(detail->color, reopened->GetGroup(i)->GetColor());
    }

    // Leaving gives the receiver its own settings back.
    b.manager.GetSettingsChannel()->OnClosed();
    EXPECT_FALSE(AppViewer().m_showImageInfo);
    a.Session()->Disconnect();
    b.Session()->Disconnect();
}

} // namespace
