// The texts the shared-area channels write and read: what each sends for the cases that
// matter, and what each makes of a peer's broken or hostile messages.
#include "app/AppCards.h"
#include "base/StateText.h"
#include "collab/ByteBuffer.h"
#include "collab/CollabAppChannel.h"
#include "collab/CollabCardPanelChannel.h"
#include "collab/CollabControlChannel.h"
#include "collab/CollabController.h"
#include "collab/CollabMagnifierChannel.h"
#include "collab/CollabManager.h"
#include "collab/CollabPrintChannel.h"
#include "collab/CollabReportChannel.h"
#include "collab/CollabSession.h"
#include "collab/CollabSettingsChannel.h"
#include "collab/CollabStudyChannel.h"
#include "collab/CollabTextEncoder.h"
#include "collab/CollabViewerChannel.h"
#include "collab/PanelPosition.h"
#include "collab/PayloadCompressor.h"
#include "report/Report.h"
#include "viewer/MagnifierWindow.h"
#include "viewer/PanelRoi.h"
#include "viewer/TileView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Wraps a text in the wire's string token: its length, a space, then the bytes, so Token("abc") is
// "3 abc" and Token("") is "0 ". Tokens nest, and the cut messages below write a length by hand
// that is larger than what follows it.
std::string Token(const std::string& text)
{
    std::string token;
    AppendStringToken(token, text);
    return token;
}

// Text messages end in a NUL that counts as part of the payload, so this adds one even to texts
// that are broken on purpose. A case about a missing NUL has to build its bytes by hand.
std::vector<BYTE> TextPayload(const std::string& text)
{
    std::vector<BYTE> payload(text.begin(), text.end());
    payload.push_back(0);
    return payload;
}

// Builds a message with the channel's own builder, so that a refusal in a case comes from the
// block's content and not from its packing. The bytes are copied out because the buffer ends with
// this call. EXPECT is used since ASSERT cannot return from a function that gives back a value.
std::vector<BYTE> DataPayload(const std::string& name, const std::vector<BYTE>& block)
{
    CByteBuffer message;
    EXPECT_TRUE(
        CCollabStudyChannel::BuildCompressedMessage(name, block.data(), block.size(), message));
    return std::vector<BYTE>(message.GetData(), message.GetData() + message.GetSize());
}

void AppendWord(std::vector<BYTE>& bytes, DWORD value)
{
    BYTE word[4];
    WriteWireDword(word, value);
    bytes.insert(bytes.end(), word, word + 4);
}

// Writes the size as a four-byte word and then the bytes. A part's size is always the true one
// here; the broken payloads go wrong in the group count or inside the views instead.
void AppendCounted(std::vector<BYTE>& bytes, const std::vector<BYTE>& part)
{
    AppendWord(bytes, static_cast<DWORD>(part.size()));
    bytes.insert(bytes.end(), part.begin(), part.end());
}

// ---- Study channel ----

TEST(CollabStudyDescription, KeepsTheListedKeysAndMarksThePackedLinesOfTheServer)
{
    // Host stands first here but third in the expected text, so the keys come out in the channel's
    // order and not the descriptor's. SessionID and Local are here to be left out, Local with the
    // exception of a recording.
    const std::string descriptor = "#Host: http://srv:8080\n#SessionID: secret\n"
                                   "#FrameRequest: /f?\n#Local: TRUE\n#Modality: CT\n"
                                   "#Packed: http://srv:8080/a\n#PackedNo: 12\n"
                                   "#Packed: https://other/b\n";
    struct Case {
        const char* what;
        bool recording;
        const char* host;
        std::string expected;
    };
    const std::string keys = "# Modality: CT\r\n# FrameRequest: /f?\r\n# Host: http://srv:8080\r\n";
    const std::string packed = "# Packed: http://srv:8080/a\r\n# PackedNo: 12\r\n"
                               "# Packed: https://other/b\r\n";
    const std::vector<Case> cases {
        { "the collaboration server's host", false, "srv",
            keys + "# isCollabServer: true\r\n" + packed },
        { "no server host", false, "", keys + packed },
        { "another host", false, "srv2", keys + packed },
        { "recording", true, "srv", keys + "# Local: TRUE\r\n" + packed },
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            CCollabStudyChannel::BuildStudyDescription(descriptor, c.recording, c.host), c.expected)
            << c.what;
    // The session id never leaves this member.
    EXPECT_EQ(CCollabStudyChannel::BuildStudyDescription(descriptor, false, "srv").find("secret"),
        std::string::npos);
    // A descriptor with none of the listed keys gives an empty text, not an error.
    EXPECT_EQ(CCollabStudyChannel::BuildStudyDescription("#Other: x\n", false, "srv"), "");
}

// Sends good and broken payloads through one channel and checks that each moves exactly one of the
// two counters by one, so no message is dropped without being counted.
TEST(CollabStudyChannel, PeerMessagesAreCheckedBeforeTheyCount)
{
    CCollabManager manager;
    CCollabStudyChannel* study = manager.GetStudyChannel();

    // A series of two tiles as the encoder writes it.
    CCollabTextEncoder encoder;
    // Both tiles go through the same encoder, and its output, holding the two together, becomes
    // the views block of one group.
    encoder.Encode("5 state");
    encoder.Encode("6 state2");
    const std::vector<BYTE> views(encoder.GetOutput().GetData(),
        encoder.GetOutput().GetData() + encoder.GetOutput().GetSize());
    const std::vector<BYTE> id { 'i', 'd' };
    // The layout is the counted study id, the number of groups as a word, then for each group its
    // counted id and its counted views. The two broken variants below keep this layout and change
    // one thing each.
    std::vector<BYTE> good;
    AppendCounted(good, id);
    AppendWord(good, 1);
    AppendCounted(good, id);
    AppendCounted(good, views);
    // A study whose count names more groups than follow.
    std::vector<BYTE> shortOfGroups;
    AppendCounted(shortOfGroups, id);
    // Announces two groups while only one follows, so a reader that trusted the count would run
    // past the end of the block.
    AppendWord(shortOfGroups, 2);
    AppendCounted(shortOfGroups, id);
    AppendCounted(shortOfGroups, views);
    // A tile that names a dictionary entry never made.
    std::vector<BYTE> brokenViews;
    AppendCounted(brokenViews, id);
    AppendWord(brokenViews, 1);
    AppendCounted(brokenViews, id);
    AppendCounted(brokenViews, { 0, 2, '3', ' ', 1 });

    struct Case {
        const char* what;
        std::vector<BYTE> payload;
        bool accepted;
    };
    const std::vector<BYTE> layoutWithoutNul { 'a', 'b' };
    // The image details pin the size limit from both sides: 32 bytes pass and 33 do not. Group
    // details must come as split, color, intens; the same three values in another order are
    // refused. In the cut group state "9 y" promises nine bytes where only the y and the closing
    // NUL are left.
    const std::vector<Case> cases {
        { "thumbnails", DataPayload("thumbnails", good), true },
        { "thumbnails short of their groups", DataPayload("thumbnails", shortOfGroups), false },
        { "thumbnails with broken views", DataPayload("thumbnails", brokenViews), false },
        { "thumbnails not compressed", TextPayload(Token("thumbnails") + "garbage"), false },
        { "image details of 32 bytes", DataPayload("dcvimagedetails", std::vector<BYTE>(32, 7)),
            true },
        { "image details of 33 bytes", DataPayload("dcvimagedetails", std::vector<BYTE>(33, 7)),
            false },
        { "layout without its NUL", DataPayload("gridlayout", layoutWithoutNul), false },
        { "group details",
            TextPayload(Token("groupdetails")
                + Token(
                    Token(Token("split") + "y" + Token("color") + "5 " + Token("intens") + "7 "))),
            true },
        { "group details out of order",
            TextPayload(Token("groupdetails")
                + Token(
                    Token(Token("color") + "5 " + Token("split") + "y" + Token("intens") + "7 "))),
            false },
        { "group state", TextPayload(Token("groupstate") + Token("x") + Token("y")), true },
        { "group state cut", TextPayload(Token("groupstate") + Token("x") + "9 y"), false },
        { "open cut short", TextPayload(Token("open") + "99 # Host"), false },
        { "no name", TextPayload("999999 x"), false },
        { "close", TextPayload(Token("close")), true },
    };
    for (const Case& c : cases) {
        // The counters run on over all the cases because the channel is shared, so each case
        // compares with the values just before its own message.
        const int accepted = study->GetAcceptedCount();
        const int refused = study->GetRefusedCount();
        study->OnReceive(c.payload.data(), c.payload.size(), 2);
        EXPECT_EQ(study->GetAcceptedCount() - accepted, c.accepted ? 1 : 0) << c.what;
        EXPECT_EQ(study->GetRefusedCount() - refused, c.accepted ? 0 : 1) << c.what;
    }
    // A broken layout waits for nothing and lays out nothing.
    EXPECT_TRUE(study->GetPendingLayout().empty());
}

// ---- Panel positions ----

TEST(CollabPanelPosition, FractionsOfAViewWithoutATile)
{
    CTileView view;
    view.resize(400, 300);
    CPanelPosition position;
    position.Set(&view, 100, 150, false);
    const std::string text = position.Format();
    // Only the tail is compared, since the text naming the place comes first. It is 18 characters:
    // the n, two numbers of eight and a space. The fractions are 100 / 400 = 0.25 and 150 / 300 =
    // 0.5.
    EXPECT_EQ(text.substr(text.size() - 18), "n0.250000 0.500000");
    EXPECT_FALSE(position.m_explicit);

    // The Magic X cross always gives the point itself, whatever the view shows.
    const std::string cross = CCollabViewerChannel::FormatMagicXSet(&view, 100, 150, 1);
    // The letter d marks a point in plain client coordinates, where n marks fractions of the view.
    EXPECT_NE(cross.find("d100 150 "), std::string::npos);
    EXPECT_EQ(cross.back(), '1');
    // An icon number of 7 goes out as 2, so the sender does not pass on a digit that the check on
    // the receiving side would refuse.
    EXPECT_EQ(CCollabViewerChannel::FormatMagicXSet(&view, 1, 2, 7).back(), '2');

    CTileView empty;
    // A view without width or height leaves nothing to divide by. Both fractions must still be
    // finite numbers, and they come out as 1.0.
    empty.resize(0, 0);
    position.Set(&empty, 5, 5, false);
    EXPECT_DOUBLE_EQ(position.m_fx, 1.0);
    EXPECT_DOUBLE_EQ(position.m_fy, 1.0);
}

TEST(CollabPanelPosition, ReadingAPeersPoint)
{
    struct Case {
        const char* text;
        SIZE client;
        bool read;
        POINT point;
        bool explicitPoint;
    };
    // Fractions are scaled by the receiver's own client size: 0.25 of 400 is 100 and 0.5 of 300 is
    // 150. They therefore need a client area, while a d point is taken as it stands, even with a
    // size of zero and a negative coordinate. The nan and 1e300 cases matter because converting
    // such a value to an integer is undefined in C++.
    const std::vector<Case> cases {
        { "n0.250000 0.500000", { 400, 300 }, true, { 100, 150 }, false },
        { "n0.25 0.5", { 0, 300 }, false, {}, false },
        { "d12 -7 ", { 0, 0 }, true, { 12, -7 }, true },
        { "d12 ", { 400, 300 }, false, {}, false },
        { "n0.5", { 400, 300 }, false, {}, false },
        { "nnan 0.5", { 400, 300 }, false, {}, false },
        { "n1e300 0.5", { 400, 300 }, false, {}, false },
        { "", { 400, 300 }, false, {}, false },
    };
    for (const Case& c : cases) {
        const char* cursor = c.text;
        POINT point {};
        bool explicitPoint = false;
        EXPECT_EQ(CPanelPosition::ReadPoint(cursor, c.client, point, explicitPoint), c.read)
            << c.text;
        // The outputs are compared only after a successful read; what a failed read leaves in them
        // is not part of the contract tested here.
        if (c.read) {
            EXPECT_EQ(point.x, c.point.x) << c.text;
            EXPECT_EQ(point.y, c.point.y) << c.text;
            EXPECT_EQ(explicitPoint, c.explicitPoint) << c.text;
        }
    }
    CPanelPosition position;
    // The point "d1 1 " is well formed, so the refusal comes from the place, which leads to no
    // view in the tests. The view pointer has to stay null.
    EXPECT_FALSE(position.Parse(Token("maincoll") + "0 0 d1 1 "));
    EXPECT_EQ(position.m_view, nullptr);
}

TEST(CollabViewerChannel, RegionOnAnEmptyViewIsSentAsZeroFractions)
{
    CTileView view;
    view.resize(0, 0);
    ASSERT_TRUE(CPanelRoi::Create(&view, 10, 10, 50, 60));
    const std::string text = CCollabViewerChannel::FormatWLRoi(&view);
    // The tail is 38 characters: y for a region being there, c for its kind, and four numbers of
    // nine characters with their spaces. On an empty view a region gives zeros, unlike the 1.0
    // that a panel position gives.
    EXPECT_EQ(text.substr(text.size() - 38), "yc0.000000 0.000000 0.000000 0.000000 ");
    // With the region destroyed the view has none, and the same call then writes a single n after
    // the place.
    CPanelRoi::Of(&view)->Destroy(TRUE);
    EXPECT_EQ(CCollabViewerChannel::FormatWLRoi(&view).back(), 'n');
}

TEST(CollabViewerChannel, PeerMessagesAreChecked)
{
    // The plug-in's state is binary and follows the text's NUL. The copy is taken before the next
    // words are added, so both messages share the text and the value 9 and differ only afterwards:
    // one goes on with 8 and a further word, the other names 4000 with nothing behind it.
    std::vector<BYTE> tool = TextPayload(Token("pluginwindowtoolset") + Token("place"));
    AppendWord(tool, 9); // the plug-in's value
    std::vector<BYTE> toolTooLong = tool;
    AppendWord(tool, 8);
    AppendWord(tool, 0);
    AppendWord(toolTooLong, 4000);
    struct Case {
        const char* what;
        std::vector<BYTE> payload;
        bool read;
    };
    // The check looks at the form alone: places such as "p" and "v", which stand for no real view,
    // still pass. A region may be absent (n), but when it is there its kind letter must be a known
    // one. The scroll message passes with six numbers and fails with three.
    const std::vector<Case> cases {
        { "active image", TextPayload(Token("activeimage") + Token(Token("none"))), true },
        { "active image cut", TextPayload(Token("activeimage") + "40 x"), false },
        { "cine state", TextPayload(Token("cinefullstate") + "y" + Token("a") + "n" + Token("b")),
            true },
        { "cine state with another flag", TextPayload(Token("cinefullstate") + "q" + Token("a")),
            false },
        { "cross", TextPayload(Token("magicxset") + Token(Token("p") + "0 0 d1 2 ") + "1"), true },
        { "cross with another icon",
            TextPayload(Token("magicxset") + Token(Token("p") + "0 0 d1 2 ") + "9"), false },
        { "cross without a point",
            TextPayload(Token("magicxset") + Token(Token("p") + "0 0 ") + "1"), false },
        { "region", TextPayload(Token("wlroi") + Token("v") + "yd1 2 3 4 "), true },
        { "region of another kind", TextPayload(Token("wlroi") + Token("v") + "yq1 2 3 4 "),
            false },
        { "no region", TextPayload(Token("wlroi") + Token("v") + "n"), true },
        { "scroll", TextPayload(Token("thumbpanelscroll") + "1 2 3 4 5 6"), true },
        { "scroll cut", TextPayload(Token("thumbpanelscroll") + "1 2 3"), false },
        { "tool state", tool, true },
        { "tool state longer than its message", toolTooLong, false },
        { "unknown", TextPayload(Token("whatever")), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCollabViewerChannel::CheckMessage(c.payload.data(), c.payload.size()), c.read)
            << c.what;
}

// ---- Settings ----

struct CSettingsFixture {
    // Declared before the channel because the channel's initializer asks it for the session; it is
    // also destroyed after the channel.
    CCollabManager manager;
    CCollabSettingsChannel channel { manager.GetSession(), false };
    int values[3] = { 0, 0, 0 };
    // Counts the setter calls, which tells a restore that wrote the same value apart from no
    // restore at all.
    int applied = 0;

    CSettingsFixture()
    {
        // Items 1 to 3 map to values[0] to values[2]. The id is captured by value since the loop
        // variable is gone when the lambdas run, and they hold this fixture's address, so a
        // fixture must not be copied or moved.
        for (int id = 1; id <= 3; ++id)
            channel.AddItem(std::make_unique<CCollabValueItem>(
                id, &channel, [this, id] { return values[id - 1]; },
                [this, id](int v) {
                    values[id - 1] = v;
                    ++applied;
                }));
    }

    // What the channel sent since recording started: the payload texts.
    std::vector<std::string> Sent()
    {
        std::vector<std::string> texts;
        CByteBuffer& record = manager.GetSession()->GetRecordBuffer();
        const BYTE* p = record.GetData();
        std::size_t left = record.GetSize();
        // Walks the recording message by message. The length is read one byte into the header and
        // covers the payload only, so each step is the header plus that length. A payload is read
        // as a C string, which relies on the NUL that ends text messages.
        while (left >= kMessageHeader) {
            const DWORD length = ReadWireDword(p + 1);
            texts.emplace_back(reinterpret_cast<const char*>(p + kMessageHeader));
            p += kMessageHeader + length;
            left -= kMessageHeader + length;
        }
        return texts;
    }
};

TEST(CollabSettingsChannel, AppliesKnownItemsAndSkipsUnknownOnes)
{
    CSettingsFixture f;
    // A state is a run of item id and value token. Because the value is a token, that of the
    // unknown item 77 can be skipped by its length, and item 3 behind it is still applied.
    f.channel.ApplyState("2 " + Token("5 ") + "77 " + Token("9 ") + "3 " + Token("4 "));
    EXPECT_EQ(f.values[0], 0);
    EXPECT_EQ(f.values[1], 5);
    EXPECT_EQ(f.values[2], 4);
    // A value that does not read, and a text that ends early, change nothing more.
    f.channel.ApplyState("1 " + Token("x") + "2 ");
    EXPECT_EQ(f.values[0], 0);
    // Item 2 keeps the 5 from the first state: the second one named it but ended before a value.
    EXPECT_EQ(f.channel.RenderAll(), "1 " + Token("0 ") + "2 " + Token("5 ") + "3 " + Token("4 "));
}

TEST(CollabSettingsChannel, SendsOnlyWhatChangedSinceTheBaseline)
{
    CSettingsFixture f;
    // The test has no connection; recording is what makes the sent messages visible to Sent().
    f.manager.GetSession()->StartRecording();
    f.channel.RefreshAll();
    f.channel.SendChanged();
    EXPECT_TRUE(f.Sent().empty());

    // The baseline has to be taken again, because SendChanged used up the earlier one. Without
    // this call all three items would count as changed, not just item 2.
    f.channel.RefreshAll();
    f.values[1] = 3;
    f.channel.SendChanged();
    EXPECT_EQ(f.Sent(), (std::vector<std::string> { "2 " + Token("3 ") }));

    // The baseline went with the first look: the item counts as changed again.
    std::string text;
    f.channel.FindItem(1)->AppendIfChanged(text);
    f.channel.FindItem(1)->AppendIfChanged(text);
    EXPECT_EQ(text, "1 " + Token("0 ") + "1 " + Token("0 "));
    f.manager.GetSession()->StopRecording();
}

TEST(CollabSettingsChannel, LeavingRestoresTheSnapshotOnlyWhenOneWasTaken)
{
    CSettingsFixture f;
    // A value other than the initial zero, so that a wrong restore would show. No connection was
    // made and no snapshot taken, so closing must not call a setter.
    f.values[0] = 1;
    f.channel.OnClosed();
    EXPECT_EQ(f.applied, 0);

    // Takes the snapshot 1, 0, 0. The session then changes the values to 0, 0, 9, and closing
    // writes the snapshot back and drops it, so that it cannot be restored a second time.
    f.channel.OnConnected();
    f.values[0] = 0;
    f.values[2] = 9;
    f.channel.OnClosed();
    EXPECT_EQ(f.values[0], 1);
    EXPECT_EQ(f.values[2], 0);
    EXPECT_FALSE(f.channel.HasSnapshot());
}

// ---- Cards, report, print, application, magic glass ----

TEST(CollabCardPanelChannel, AnchorOfASizing)
{
    const RECT before { 100, 100, 300, 300 };
    struct Case {
        const char* what;
        RECT after;
        char anchor;
    };
    // The digit names the corner that stayed in place: 1 top-left, 2 top-right, 3 bottom-left, 4
    // bottom-right. Dragging the bottom-right corner keeps left and top at 100, which gives 1.
    // When no corner stays the answer is u.
    const std::vector<Case> cases {
        { "bottom-right corner", { 100, 100, 350, 380 }, '1' },
        { "top-left corner", { 50, 40, 300, 300 }, '4' },
        { "bottom-left corner", { 60, 100, 300, 340 }, '2' },
        { "top-right corner", { 100, 60, 340, 300 }, '3' },
        { "moved and sized", { 10, 10, 20, 20 }, 'u' },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SizingAnchor(&before, c.after), c.anchor) << c.what;
    // Without an earlier rectangle there is nothing to compare with, so no corner can be named.
    EXPECT_EQ(SizingAnchor(nullptr, before), 'u');
}

TEST(CollabCardPanelChannel, StackingOrderCoversEveryCard)
{
    // Walks up from each card: the report lies lowest, the print card on top.
    const std::vector<std::string> walks { "rimeap", "imeap", "meap", "eap", "ap", "p" };
    // Each walk is the tail of the one before it, so merging them must give the longest walk with
    // no card twice.
    EXPECT_EQ(CCollabCardPanelChannel::StackingOrder(walks), "rimeap");
    // A card no walk passes (not in the registry) follows at the end.
    EXPECT_EQ(CCollabCardPanelChannel::StackingOrder({ "ri", "i", "m" }), "rim");
}

TEST(CollabReportChannel, ChangeMarksAreWrittenAsTheirCodes)
{
    // The marks are bits written in a fixed order: 5 is 1 + 4 and gives txt and note, and 63 has
    // all six bits set. No marks still gives an empty token, so the reader finds a token in that
    // place either way.
    EXPECT_EQ(CCollabReportChannel::FormatChangeMarks(5), Token(Token("txt") + Token("note")));
    EXPECT_EQ(CCollabReportChannel::FormatChangeMarks(0), Token(""));
    EXPECT_EQ(CCollabReportChannel::FormatChangeMarks(63),
        Token(Token("txt") + Token("imp") + Token("note") + Token("img") + Token("snd")
            + Token("sts")));
    EXPECT_EQ(CCollabReportChannel::MakeReportRef(nullptr), Token(""));
}

// A report's lock in the recorded state: the state text as the server gave it (with the
// owner's name after "failed "), the lock owner, then the lock value.
TEST(CollabReportChannel, TheLockedStateCarriesTheStateTheOwnerAndTheValueAsTheyAre)
{
    struct Case {
        const char* owner;
        const char* state;
        // The last case is above 2147483647, the largest signed 32-bit value, so it would come out
        // negative if it were written as a signed number.
        DWORD value;
    } const cases[] = {
        { "Anna", "locked", 7 },
        { "", "failed Bob Builder", 0 },
        { "Carl", "timeout", 4000000000u },
    };
    CCollabManager manager;
    CReport* report = new CReport(nullptr);
    for (const Case& c : cases) {
        // Started anew for each case, since the text below is read from the front of the recording
        // and must be this case's message.
        manager.GetSession()->StartRecording();
        report->SetLockState(c.owner, c.state, c.value);
        manager.GetReportChannel()->SendLockedState(report);
        CByteBuffer& record = manager.GetSession()->GetRecordBuffer();
        ASSERT_GE(record.GetSize(), kMessageHeader) << c.state;
        const std::string sent(reinterpret_cast<const char*>(record.GetData() + kMessageHeader));
        // On the wire the state comes before the owner, the reverse of the argument order of
        // SetLockState. The state's own text, "failed Bob Builder" with its spaces, is carried
        // whole by its token.
        EXPECT_EQ(sent,
            Token("reportpanellockedstate") + Token("") + Token(c.state) + Token(c.owner)
                + std::to_string(c.value) + " ")
            << c.state;
        manager.GetSession()->StopRecording();
    }
    report->Release();
}

TEST(CollabPrintChannel, AnEmptyPageStillSendsItsCompressedNul)
{
    CByteBuffer message;
    ASSERT_TRUE(CCollabPrintChannel::BuildImagesMessage("", message));
    const std::string name = Token("printpanelimage");
    // Guards the subtraction below: both sizes are unsigned, so a message shorter than its name
    // would wrap round to a huge length.
    ASSERT_GT(message.GetSize(), name.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(message.GetData()), name.size()), name);
    std::vector<BYTE> list;
    ASSERT_TRUE(DecompressPayload(
        message.GetData() + name.size(), message.GetSize() - name.size(), list, 1000));
    // The name travels as plain text and only the list behind it is compressed. An empty list
    // unpacks to one zero byte, its closing NUL, rather than to nothing.
    EXPECT_EQ(list, std::vector<BYTE> { 0 });
}

TEST(CollabPrintChannel, SettingsWaitForThePrintConfiguration)
{
    CCollabManager manager;
    CCollabPrintChannel* print = manager.GetPrintChannel();
    struct Case {
        const char* what;
        std::vector<BYTE> payload;
        bool accepted;
    };
    // The last payload is a complete token, "3 abc", and is refused only for its missing NUL. It
    // is written out as bytes because TextPayload would add one.
    const std::vector<Case> cases {
        { "page settings",
            TextPayload(Token("printpanelnondprsettings") + Token("wincolrow") + Token("2 3 ")),
            true },
        { "image list cut", TextPayload(Token("printpanelimage") + "\x05"), false },
        { "unknown", TextPayload(Token("printpanelother")), false },
        { "no NUL", { '3', ' ', 'a', 'b', 'c' }, false },
    };
    for (const Case& c : cases) {
        const int refused = print->GetRefusedCount();
        print->OnReceive(c.payload.data(), c.payload.size(), 2);
        EXPECT_EQ(print->GetRefusedCount() - refused, c.accepted ? 0 : 1) << c.what;
    }
    // No print configuration in the tests: the settings wait.
    EXPECT_TRUE(print->HasPendingSettings());
    // What waits is the message without its name. The three refused messages that came after it
    // have not disturbed it.
    EXPECT_EQ(print->GetPendingSettings(), Token("wincolrow") + Token("2 3 "));
    print->ClearPendingSettings();
    EXPECT_FALSE(print->HasPendingSettings());
}

TEST(CollabAppChannel, PeerStatesAreChecked)
{
    CCollabManager manager;
    CCollabAppChannel* app = manager.GetAppChannel();
    // An open or close needs a number, and -1 is refused as one. A state is made of y and n flags,
    // so a single other letter spoils the whole message.
    const std::vector<std::pair<std::string, bool>> cases {
        { Token("open") + "1 ", true },
        { Token("close") + "-1 ", false },
        { Token("state") + Token("yn"), true },
        { Token("state") + Token("yx"), false },
        { Token("open"), false },
    };
    for (const auto& [text, read] : cases) {
        const int refused = app->GetRefusedCount();
        const std::vector<BYTE> payload = TextPayload(text);
        app->OnReceive(payload.data(), payload.size(), 2);
        EXPECT_EQ(app->GetRefusedCount() - refused, read ? 0 : 1) << text;
    }
}

TEST(CollabMagnifierChannel, FollowsAPeersPointOnlyWithoutTheControl)
{
    CCollabManager manager;
    CCollabMagnifierChannel* glass = manager.GetMagnifierChannel();
    // Sets by hand the phase that a member has once it is in a session, since this test makes no
    // connection.
    manager.GetController()->SetPhase(4);
    const std::vector<BYTE> pos = TextPayload(Token("pos") + "t" + Token(Token("none")) + "7 8 ");
    glass->OnReceive(pos.data(), pos.size(), 2);
    // A non-null start value that is never dereferenced: the null expected below then proves that
    // the call wrote the output itself.
    CTileView* view = reinterpret_cast<CTileView*>(1);
    POINT point {};
    ASSERT_TRUE(glass->GetRemotePosition(&view, &point));
    EXPECT_EQ(view, nullptr); // the place names no view here
    EXPECT_EQ(point.x, 7);
    EXPECT_EQ(point.y, 8);
    manager.GetControlChannel()->SetControl(true);
    EXPECT_FALSE(glass->GetRemotePosition(&view, &point));
    // Control is given up again first, so that the refusal after OnControlChanged can only come
    // from the point having been forgotten.
    manager.GetControlChannel()->SetControl(false);
    // The control changing hands forgets the point; broken ones are not taken.
    glass->OnControlChanged();
    EXPECT_FALSE(glass->GetRemotePosition(&view, &point));
    // Broken in three ways: one coordinate missing, an unknown letter after the name, and a place
    // token that promises 99 bytes. As no point is held at this moment, a position showing up
    // could only come from the broken message.
    for (const std::string& broken :
        { Token("pos") + "t" + Token("x") + "7 ", Token("pos") + "q", Token("pos") + "t99 x" }) {
        const std::vector<BYTE> payload = TextPayload(broken);
        glass->OnReceive(payload.data(), payload.size(), 2);
        EXPECT_FALSE(glass->GetRemotePosition(&view, &point)) << broken;
    }
}

// The magnifier's part of the shared state: what a joining member needs to show the glass as
// this member has it.
TEST(CollabMagnifierChannel, TheInitialStateOfAHiddenGlassHasNoPoint)
{
    // The application's cards are shared by all tests in the process, so the magnifier that was
    // there is taken out without being deleted and put back at the end.
    CMagnifierWindow* before = AppCards().m_pMagnifier.release();
    CCollabManager manager;
    CCollabMagnifierChannel* glass = manager.GetMagnifierChannel();
    manager.GetSession()->StartRecording();
    glass->SendAll(); // without a magnifier: nothing
    EXPECT_EQ(manager.GetSession()->GetRecordBuffer().GetSize(), 0u);

    CMagnifierWindow magnifier;
    // The smart pointer now holds the address of a local object, which it must not delete. The
    // release at the end has to come before anything else is put in and before this function ends.
    AppCards().m_pMagnifier.reset(&magnifier);
    glass->SendAll();
    std::vector<std::string> names;
    std::vector<std::string> shows;
    CByteBuffer& record = manager.GetSession()->GetRecordBuffer();
    const BYTE* p = record.GetData();
    std::size_t left = record.GetSize();
    while (left >= kMessageHeader) {
        const DWORD length = ReadWireDword(p + 1);
        // Makes sure the whole message lies inside the recording before its text is read, and
        // keeps the subtraction below from wrapping.
        ASSERT_LE(kMessageHeader + length, left);
        const char* cursor = reinterpret_cast<const char*>(p + kMessageHeader);
        std::string name;
        ASSERT_TRUE(ParseStringToken(cursor, name));
        names.push_back(name);
        // Parsing the name has moved the cursor past it, so what is left is the message's own
        // value, n for a hidden glass.
        if (name == "show")
            shows.emplace_back(cursor);
        p += kMessageHeader + length;
        left -= kMessageHeader + length;
    }
    // Both the set of messages and their order are checked. No pos message is among them, as a
    // hidden glass has no point to give.
    EXPECT_EQ(names, (std::vector<std::string> { "nodraw", "zoom", "size", "show" }));
    EXPECT_EQ(shows, (std::vector<std::string> { "n" }));
    AppCards().m_pMagnifier.release();
    AppCards().m_pMagnifier.reset(before);
}

} // namespace
