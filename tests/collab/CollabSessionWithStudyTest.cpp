// A shared reading from the user's side: member A has a study from the stand-in server open in a
// layout of its own, asks for the user list and creates "s1" in the collaboration dialog;
// member B asks for the list and joins; A approves. B gets A's state, opens the same study in
// A's layout and takes A's display settings; A holds the control. B's Disconnect ends its part
// with the notice and gives B its own settings back.
// Both members live in this process and share the one application: what B's screen shows
// before the state arrives (no study, its own settings) is put in place when the state's
// "close" reaches B.
#include "PackedStudyScreen.h"

#include "app/AppActive.h"
#include "app/AppDocument.h"
#include "app/AppLife.h"
#include "app/AppMainFrames.h"
#include "app/AppStudyDoc.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "app/QBWnd.h"
#include "base/StateText.h"
#include "collab/CollabChannel.h"
#include "collab/CollabController.h"
#include "collab/CollabDialog.h"
#include "collab/CollabKinds.h"
#include "collab/CollabManager.h"
#include "collab/CollabSession.h"
#include "collab/CollabStudyChannel.h"
#include "collab/CollabViewerChannel.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"
#include "support/FakeCollabServer.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Stands in front of a member's channel of one kind: notes the name of every message and what
// the test wants done before the channel itself takes it.
class CChannelWatch : public CCollabChannel
{
public:
    CChannelWatch(CCollabManager& manager, BYTE kind)
        : CCollabChannel(manager.GetSession())
        , m_kind(kind)
        , m_channel(manager.FindAreaChannel(kind))
    {
        manager.GetSession()->UnregisterChannel(m_channel);
    }

    BYTE GetKind() const override { return m_kind; }
    void OnReceive(const BYTE* payload, std::size_t length, int sender) override
    {
        const std::string text(reinterpret_cast<const char*>(payload), length);
        const char* cursor = text.c_str();
        std::string name;
        ParseStringToken(cursor, name);
        names.push_back(name);
        if (before)
            before(name);
        m_channel->OnReceive(payload, length, sender);
    }

    std::vector<std::string> names;
    std::function<void(const std::string&)> before;

private:
    BYTE m_kind;
    CCollabChannel* m_channel;
};

class CCollabSessionWithStudyTest : public CPackedStudyScreenTest
{
protected:
    void TearDown() override
    {
        if (m_ownStandby) {
            AppLife().m_pStandbyWnd.reset();
            m_ownStandby = false;
        }
        CPackedStudyScreenTest::TearDown();
        if (!m_listFile.empty())
            std::remove(m_listFile.c_str());
    }

    // The list of signed-on users, as this member's dialog gets it from the server.
    static void AskForUsers(CCollabDialog& dialog)
    {
        dialog.RequestUserList();
        ASSERT_TRUE(PumpUntil([&] { return dialog.IsShown(); }, 20));
        ASSERT_EQ(dialog.GetListBox()->count(), 1);
        EXPECT_EQ(dialog.GetListBox()->item(0)->text().toStdString(), "Ann Reader");
    }

    std::string m_listFile;
    bool m_ownStandby = false;
};

TEST_F(CCollabSessionWithStudyTest, AJoinerSeesTheHoldersStudyAndGetsItsOwnSettingsBack)
{
    CFakeCollabServer collabServer;
    // The server's list names its collaboration server and this machine's own user.
    m_listFile = Folders::JoinPath(
        Folders::TempFolder(), "collab-users-" + std::to_string(getpid()) + ".txt");
    std::ofstream(m_listFile) << "serverport " << collabServer.Port()
                              << "\n10.20.30.41 Reader^Ann\n127.0.0.1 Lead^Kim\n";
    m_serverOptions = { "--collab-list", m_listFile };
    // A's own layout: two cells, the first with a window of its own.
    ASSERT_NO_FATAL_FAILURE(OpenInOwnLayout());
    // The display setting as both members have it before the session.
    AppViewer().m_showImageInfo = FALSE;

    if (!AppLife().m_pStandbyWnd) {
        AppLife().m_pStandbyWnd = std::make_unique<CQBWnd>();
        m_ownStandby = true;
    }
    CScriptedDialogs dialogs;
    CCollabDialog dialogA;
    CCollabDialog dialogB;
    CCollabManager a;
    CCollabManager b;
    a.SetDialog(&dialogA);
    b.SetDialog(&dialogB);
    CChannelWatch bViewer(b, CollabKind::kViewer);
    CChannelWatch bStudy(b, CollabKind::kStudy);
    bool approvalAsked = false;
    // A's user turns the image information on while being asked to let B in.
    dialogs.AnswerDialog([&](QDialog& dialog) {
        if (!dynamic_cast<CCollabJoinDlg*>(&dialog))
            return int(QDialog::Rejected);
        approvalAsked = true;
        AppViewer().m_showImageInfo = TRUE;
        return int(QDialog::Accepted);
    });
    CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
    bStudy.before = [&](const std::string& name) {
        if (name != "close" || !AppDocument().m_pStudyDoc
            || AppDocument().m_pStudyDoc->GetStudyCount() == 0)
            return;
        // B's own screen: no study and the image information off. What B's program did
        // before the session is no act of the session's.
        SetCollabManager(nullptr);
        AppActive().SetActivePanel(nullptr, FALSE);
        AppStudyDoc().CloseStudy(TRUE);
        AppViewer().m_showImageInfo = FALSE;
        SetCollabManager(&b);
    };

    // A creates the session, as its user does in the dialog.
    SetCollabManager(&a);
    ASSERT_NO_FATAL_FAILURE(AskForUsers(dialogA));
    EXPECT_EQ(dialogA.GetUsers().own.DisplayName(), "Kim Lead");
    dialogA.GetNameEdit()->setText("  S1 ");
    dialogA.GetCreateButton()->click();
    EXPECT_FALSE(dialogA.IsShown());
    ASSERT_TRUE(PumpUntil([&] { return a.GetController()->GetPhase() == 4; }, 20));
    EXPECT_EQ(a.GetController()->GetSessionName(), "s1");
    // The server has the session before B asks for it.
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (const auto& unit : collabServer.Received())
                if (unit.member == a.GetController()->GetMemberId())
                    return true;
            return false;
        },
        20));

    // B joins it; from here on the program's calls reach B.
    SetCollabManager(&b);
    const int loaded = master->GetStudyLoadedCount();
    ASSERT_NO_FATAL_FAILURE(AskForUsers(dialogB));
    dialogB.GetNameEdit()->setText("s1");
    dialogB.GetJoinButton()->click();
    CCollabController* joiner = b.GetController();
    CCollabStudyChannel* study = b.GetStudyChannel();
    ASSERT_TRUE(PumpUntil(
        [&] {
            return joiner->GetJoinState() == 4 && master->GetStudyLoadedCount() > loaded
                && study->GetPendingLayout().empty();
        },
        60))
        << "B phase " << joiner->GetPhase() << ", join state " << joiner->GetJoinState();
    ::Settle();
    EXPECT_TRUE(approvalAsked);
    EXPECT_EQ(joiner->GetPhase(), 4);
    EXPECT_EQ(joiner->GetSessionName(), "s1");
    EXPECT_EQ(joiner->GetInitialStateSource(), a.GetController()->GetMemberId());

    // The state came whole, in order, and every message of it read.
    ASSERT_FALSE(bViewer.names.empty());
    EXPECT_EQ(bViewer.names.front(), "initdatastart");
    const auto end = std::find(bViewer.names.begin(), bViewer.names.end(), "appinitend");
    ASSERT_TRUE(end != bViewer.names.end());
    EXPECT_TRUE(std::find(bViewer.names.begin(), end, "initdataend") != end);
    ASSERT_FALSE(bStudy.names.empty());
    EXPECT_EQ(bStudy.names.front(), "close");
    EXPECT_TRUE(std::find(bStudy.names.begin(), bStudy.names.end(), "open") != bStudy.names.end());
    EXPECT_EQ(study->GetRefusedCount(), 0);
    EXPECT_EQ(b.GetViewerChannel()->GetRefusedCount(), 0);

    // The same study, in A's layout, with A's settings.
    ASSERT_NO_FATAL_FAILURE(ExpectTheSendersStudyAndLayout());
    EXPECT_TRUE(AppViewer().m_showImageInfo);

    // A holds the control; B's program, busy opening the study, never asked for it.
    EXPECT_TRUE(a.HoldsControl());
    EXPECT_FALSE(b.HoldsControl());
    const auto& asked = dialogs.Boxes();
    EXPECT_FALSE(std::any_of(asked.begin(), asked.end(), [](const CMessageBoxRequest& box) {
        return box.text.find("someone else has the control") != std::string::npos;
    }));

    // B leaves.
    dialogB.UpdateControls();
    ASSERT_TRUE(dialogB.GetDisconnectButton()->isEnabled());
    dialogB.GetDisconnectButton()->click();
    ASSERT_TRUE(PumpUntil([&] { return joiner->GetPhase() == 0; }, 20));
    ::Settle();
    EXPECT_EQ(joiner->GetJoinState(), 0);
    EXPECT_FALSE(AppViewer().m_showImageInfo);
    const auto& boxes = dialogs.Boxes();
    EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [](const CMessageBoxRequest& box) {
        return box.text == "You have quit the collaboration.";
    }));

    SetCollabManager(nullptr);
    a.GetSession()->Disconnect();
}

} // namespace
