// What a member takes from and tells its peers of a shared study: a peer's "open" opens the study
// on the server this member signed on to, in its own session, and nothing else; the close, the
// series commands, the end of the session and the magnifier reach the peers as they happen.
#include "CollabMembers.h"
#include "PackedStudyScreen.h"

#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppCommands.h"
#include "app/AppDocument.h"
#include "app/AppSessions.h"
#include "app/AppStudyDoc.h"
#include "app/AppViews.h"
#include "base/StateText.h"
#include "collab/CollabChannel.h"
#include "collab/CollabController.h"
#include "collab/CollabMagnifierChannel.h"
#include "collab/CollabManager.h"
#include "collab/CollabStudyChannel.h"
#include "data/DcvGroup.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/StudyPanel.h"
#include "platform/DialogService.h"
#include "report/Report.h"
#include "support/ScriptedHttpServer.h"
#include "viewer/ImagePanel.h"
#include "viewer/MagnifierWindow.h"
#include "viewer/TileView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

using CCollabPeerStudyTest = CPackedStudyScreenTest;

// Both members taken in by the server; the first holds the control. Call under
// ASSERT_NO_FATAL_FAILURE.
void JoinBoth(const CFakeCollabServer& server, CStudyMember& a, CStudyMember& b)
{
    ASSERT_TRUE(a.Join(server, true));
    ASSERT_TRUE(b.Join(server, false));
}

std::string OpenMessage(const std::string& description)
{
    return CCollabChannel::MakeStringToken("open") + CCollabChannel::MakeStringToken(description);
}

TEST_F(CCollabPeerStudyTest, ADescriptionNamingAnotherServerIsNotOpenedAndGetsNoSession)
{
    ASSERT_NO_FATAL_FAILURE(OpenPackedStudy());
    const std::string session = AppSessions().GetSessionId();
    ASSERT_FALSE(session.empty());
    ScriptedHttpServer other;
    ASSERT_TRUE(other.Start());
    other.SetHandler([](const RecordedRequest&) {
        return ScriptedAnswer::Text(404, "Not Found", "none");
    });
    ASSERT_TRUE(AppStudyDoc().CloseStudy(TRUE));
    ::Settle();

    CFakeCollabServer server;
    CStudyMember a;
    CStudyMember b;
    ASSERT_NO_FATAL_FAILURE(JoinBoth(server, a, b));
    SetCollabManager(&b.manager);
    CCollabStudyChannel* study = b.manager.GetStudyChannel();
    const int refused = study->GetRefusedCount();

    const std::string base = other.BaseUrl();
    const std::string description = "# FrameRequest: /cases/frame.jsp?f=\r\n# Host: " + base
        + "\r\n# ThisURL: " + base + "/cases/study.jsp?f=" + kSampleStudyUid
        + "\r\n# Compression: dcm\r\n# Packed: " + base + "/cases/herpa.jsp?f=" + kSampleStudyUid
        + "\r\n# PackedNo: 3\r\n";
    a.manager.GetStudyChannel()->SendText(OpenMessage(description));
    PumpUntil([&] { return other.RequestCount() > 0 || study->GetRefusedCount() > refused; }, 10);
    // Whatever followed the message has had its time.
    PumpUntil([] { return false; }, 1);

    for (const RecordedRequest& request : other.Requests())
        EXPECT_EQ(request.Header("Cookie").find(session), std::string::npos) << request.requestLine;
    EXPECT_EQ(other.RequestCount(), 0u);
    EXPECT_EQ(study->GetRefusedCount(), refused + 1);
    EXPECT_TRUE(!AppDocument().m_pStudyDoc || AppDocument().m_pStudyDoc->GetStudyCount() == 0);
    a.Session()->Disconnect();
    b.Session()->Disconnect();
}

// The peers hear "close" only once the close is certain: a close the user refuses at the
// question about the changed report leaves the study open here and there.
TEST_F(CCollabPeerStudyTest, PeersHearOfTheCloseOnlyWhenItHappens)
{
    ASSERT_NO_FATAL_FAILURE(OpenPackedStudy());
    const std::vector<CDcvStudy*> studies = AppDocument().m_pStudyDoc->GetStudies();
    ASSERT_EQ(studies.size(), 1u);
    CReport* report = studies[0]->GetReport();
    ASSERT_NE(report, nullptr);
    report->SetChanged(kChangedState, kChangedState);

    CFakeCollabServer server;
    CStudyMember a;
    CStudyMember b;
    ASSERT_NO_FATAL_FAILURE(JoinBoth(server, a, b));
    collabtest::CTestChannel heard(b.Session(), CollabKind::kStudy);
    SetCollabManager(&a.manager);
    a.manager.GetStudyChannel()->SetSharing(true);
    auto closes = [&] {
        int count = 0;
        for (const collabtest::CReceived& r : heard.received)
            count += r.text.rfind(CCollabChannel::MakeStringToken("close"), 0) == 0 ? 1 : 0;
        return count;
    };

    {
        CScriptedDialogs dialogs;
        dialogs.AnswerDialog(IDCANCEL);
        EXPECT_FALSE(AppStudyDoc().CloseStudy(FALSE));
        EXPECT_EQ(dialogs.DialogCount(), 1);
    }
    collabtest::Settle(500);
    EXPECT_EQ(closes(), 0);
    ASSERT_NE(AppDocument().m_pStudyDoc, nullptr);
    EXPECT_EQ(AppDocument().m_pStudyDoc->GetStudyCount(), 1);

    ASSERT_TRUE(AppStudyDoc().CloseStudy(TRUE));
    EXPECT_TRUE(collabtest::WaitFor([&] { return closes() == 1; }));
    SetCollabManager(nullptr);
    a.Session()->Disconnect();
    b.Session()->Disconnect();
}

// The names of the messages a member heard, in order.
std::vector<std::string> Names(const collabtest::CTestChannel& channel)
{
    std::vector<std::string> names;
    for (const collabtest::CReceived& r : channel.received) {
        const char* cursor = r.text.c_str();
        std::string name;
        if (ParseStringToken(cursor, name))
            names.push_back(name);
    }
    return names;
}

bool Heard(const collabtest::CTestChannel& channel, const std::string& name)
{
    const std::vector<std::string> names = Names(channel);
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The series commands change the groups: the peers get the study's state again. A member that
// shared its study and ends the session tells the peers to close it.
TEST_F(CCollabPeerStudyTest, SeriesCommandsSendTheStudyStateAndTheEndSendsCloseSecurity)
{
    ASSERT_NO_FATAL_FAILURE(OpenPackedStudy());
    CFakeCollabServer server;
    CStudyMember a;
    CStudyMember b;
    ASSERT_NO_FATAL_FAILURE(JoinBoth(server, a, b));
    collabtest::CTestChannel heard(b.Session(), CollabKind::kStudy);
    SetCollabManager(&a.manager);
    EXPECT_FALSE(AppCommands().IsCollaborating()) << "the member shares, it follows nobody";

    ASSERT_TRUE(AppCommands().OnAppCommand(32908)); // "Sort all series"
    EXPECT_TRUE(collabtest::WaitFor([&] { return Heard(heard, "groupdetails"); }));
    EXPECT_TRUE(Heard(heard, "thumbnails"));
    EXPECT_TRUE(Heard(heard, "dcvimagedetails"));

    a.manager.GetController()->EndSession(1);
    EXPECT_TRUE(collabtest::WaitFor([&] { return Heard(heard, "closesecurity"); }));
    SetCollabManager(nullptr);
    b.Session()->Disconnect();
}

// A peer's magnifier names a point of the image: this member's glass looks where its own view
// shows that point, whatever the view's size and zoom.
TEST_F(CCollabPeerStudyTest, AReceivedMagnifierPointIsAnImagePoint)
{
    ASSERT_NO_FATAL_FAILURE(OpenPackedStudy());
    const std::vector<CImagePanel*> panels = AppViews().GetGridImagePanels();
    ASSERT_FALSE(panels.empty());
    ASSERT_FALSE(panels[0]->GetTileViews().empty());
    CTileView* view = panels[0]->GetTileViews().front();
    ASSERT_NE(view->GetTile(), nullptr);
    const POINT image { 40, 30 };
    const POINT shown = view->ImageToView(image);
    ASSERT_TRUE(shown.x != image.x || shown.y != image.y) << "the view must scale or move the image";

    CCollabManager manager;
    manager.GetController()->SetPhase(4);
    std::string text = CCollabChannel::MakeStringToken("pos") + "t";
    AppendStringToken(text, view->GetPlaceName());
    AppendIntToken(text, image.x);
    AppendIntToken(text, image.y);
    manager.GetMagnifierChannel()->OnReceive(
        reinterpret_cast<const BYTE*>(text.c_str()), text.size() + 1, 2);
    CTileView* found = nullptr;
    POINT point {};
    ASSERT_TRUE(manager.GetMagnifierChannel()->GetRemotePosition(&found, &point));
    EXPECT_EQ(found, view);
    EXPECT_EQ(point.x, shown.x);
    EXPECT_EQ(point.y, shown.y);

    // The glass takes the shown state, size and zoom of the member holding the control.
    CMagnifierWindow* glass = AppCards().m_pMagnifier.get();
    ASSERT_NE(glass, nullptr);
    auto receive = [&](const std::string& message) {
        manager.GetMagnifierChannel()->OnReceive(
            reinterpret_cast<const BYTE*>(message.c_str()), message.size() + 1, 2);
    };
    const std::string zoom = CCollabChannel::MakeStringToken("zoom");
    receive(zoom + "4.000000 ");
    receive(CCollabChannel::MakeStringToken("size") + "120 90 ");
    receive(CCollabChannel::MakeStringToken("show") + "y");
    EXPECT_TRUE(glass->IsShown());
    EXPECT_DOUBLE_EQ(glass->GetFactor(), 4.0);
    EXPECT_EQ(glass->size(), QSize(120, 90));
    receive(CCollabChannel::MakeStringToken("show") + "n");
    EXPECT_FALSE(glass->IsShown());
    // Its own glass while this member holds the control.
    manager.GetControlChannel()->SetControl(true);
    receive(zoom + "3.000000 ");
    EXPECT_DOUBLE_EQ(glass->GetFactor(), 4.0);
}

// While this member follows a peer's study, the thumbnail card frames every series in the
// colours the peer gave it; its own colours come back when it follows no one.
TEST_F(CCollabPeerStudyTest, TheThumbnailCardFramesTheSeriesInThePeersColours)
{
    ASSERT_NO_FATAL_FAILURE(OpenPackedStudy());
    auto* thumbs = dynamic_cast<CThumbPanel*>(AppCards().m_pStudyPanels[1]);
    ASSERT_NE(thumbs, nullptr);
    ASSERT_FALSE(thumbs->GetItems().empty());
    AppActive().SetActivePanel(nullptr, FALSE); // no series framed as the active one's
    CDcvGroup* group = thumbs->GetItems()[0]->GetGroup();
    const std::vector<CDcvStudy*> studies = AppDocument().m_pStudyDoc->GetStudies();
    ASSERT_EQ(studies.size(), 1u);
    ASSERT_EQ(studies[0]->IndexOfGroup(group), 0);
    // The colour of the outer ring's left edge, at the middle of the thumbnail's height.
    auto ringColour = [&]() {
        thumbs->viewport()->repaint();
        const QImage shot = thumbs->viewport()->grab().toImage();
        const QRect cell = thumbs->GetGeometry().cells[0].translated(-thumbs->GetScrollPosition());
        return shot.pixelColor(cell.left() - 6, cell.center().y()).rgb() & 0xFFFFFF;
    };
    auto asRgb = [](DWORD colorRef) {
        return QColor(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF).rgb()
            & 0xFFFFFF;
    };
    ASSERT_EQ(ringColour(), asRgb(group->GetColor()));
    const DWORD peerColour = group->GetColor() == 0x0000FF ? 0x00FF00 : 0x0000FF;

    CCollabManager manager;
    manager.GetController()->SetPhase(4);
    SetCollabManager(&manager);
    std::string details;
    for (int i = 0; i < studies[0]->GetGroupCount(); ++i) {
        std::string detail;
        AppendStringToken(detail, "split");
        AppendBoolToken(detail, FALSE);
        AppendStringToken(detail, "color");
        AppendULongToken(detail, peerColour);
        AppendStringToken(detail, "intens");
        AppendULongToken(detail, 0x808080);
        AppendStringToken(details, detail);
    }
    const std::string message = CCollabChannel::MakeStringToken("groupdetails")
        + CCollabChannel::MakeStringToken(details);
    CCollabStudyChannel* channel = manager.GetStudyChannel();
    channel->OnReceive(reinterpret_cast<const BYTE*>(message.c_str()), message.size() + 1, 2);
    ASSERT_NE(channel->GetGroupDetail(group), nullptr);
    // Details alone do not make this member a follower.
    EXPECT_EQ(ringColour(), asRgb(group->GetColor()));
    channel->SetFollowing(true);
    EXPECT_EQ(ringColour(), asRgb(peerColour));
    channel->SetFollowing(false);
    EXPECT_EQ(ringColour(), asRgb(group->GetColor()));
    SetCollabManager(nullptr);
}

// A peer's description is read line by line: only its own keys pass, each address must be on
// this member's server, and this member's session and user go in front.
TEST(CCollabPeerStudyFileTest, KeepsTheCarriedKeysOnThisMembersServerOnly)
{
    const std::string own = "http://srv.example:8080";
    const std::string good = "# Modality: CT\r\n# FrameRequest: /cases/frame.jsp?f=\r\n# Host: "
        + own + "\r\n# MultiPart: true\r\n# ThisURL: " + own
        + "/cases/study.jsp?f=1.2\r\n# Compression: dcm\r\n# isCollabServer: true\r\n# Packed: "
        + "HTTP://SRV.example:8080/cases/herpa.jsp?f=1.2\r\n# PackedNo: 4\r\n";
    const std::string front = "# SessionID: s1\r\n# UserName: ann\r\n";
    struct Case {
        const char* what;
        std::string description;
        std::string file; // empty: refused
    };
    const Case cases[] = {
        { "all carried keys", good, front + good },
        { "foreign keys are dropped",
            "# SessionID: stolen\r\n# DictationURL: " + own + "/x\r\n# Modality: MR\r\nplain\r\n",
            front + "# Modality: MR\r\n" },
        { "another host", "# Host: http://evil.example:8080\r\n", "" },
        { "another port", "# Packed: " + own.substr(0, own.size() - 4) + "9090/cases/p\r\n", "" },
        { "another scheme", "# ThisURL: https://srv.example:8080/cases/s\r\n", "" },
        { "user part before the host", "# Packed: http://srv.example:8080@evil.example/p\r\n", "" },
        { "a second address after a good one", "# Packed: " + own + "/a\r\n# Packed: http://evil/b\r\n",
            "" },
        { "a frame page that is an address", "# FrameRequest: //evil.example/f\r\n", "" },
        { "a frame page with a user part", "# FrameRequest: /@evil.example/f\r\n", "" },
        { "empty", "", front },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCollabStudyChannel::BuildPeerStudyFile(
                      c.description, "http", "srv.example", 8080, "s1", "ann"),
            c.file)
            << c.what;
    EXPECT_EQ(CCollabStudyChannel::BuildPeerStudyFile(good, "http", "srv.example", 8080, "", "ann"),
        "")
        << "no session open";
}

} // namespace
