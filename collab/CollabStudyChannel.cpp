/*
 * Tells the other members which studies are open and how they look, and takes in the same from a
 * peer. The sending side builds either a token text or a named, compressed block; messages that
 * belong together go inside a batch. The receiving side splits the payload at its first NUL,
 * checks it by message name and counts it accepted or refused. An accepted description is
 * rewritten for this member's own session and opened from a temporary file, and a grid layout
 * arriving meanwhile is held until the study's layout is applied. Group details match groups by
 * position alone, so both sides must walk them in the same order.
 */
#include "collab/CollabStudyChannel.h"

#include "app/AppCards.h"
#include "app/AppDocument.h"
#include "app/AppLife.h"
#include "app/AppLocks.h"
#include "app/AppSessions.h"
#include "app/AppViewer.h"
#include "base/LockHolder.h"
#include "base/StateText.h"
#include "base/TextCompare.h"
#include "base/TextScan.h"
#include "collab/ByteBuffer.h"
#include "collab/CollabController.h"
#include "collab/CollabManager.h"
#include "collab/CollabSession.h"
#include "collab/CollabTextEncoder.h"
#include "collab/CollabViewerChannel.h"
#include "collab/PayloadCompressor.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/StudyPanel.h"
#include "platform/Folders.h"
#include "platform/InternetSession.h"
#include "platform/TempFiles.h"
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"

#include <cstdio>
#include <cstring>

namespace
{

// A decompressed block from a peer is never larger than a unit may be.
constexpr std::size_t kMaxBlock = kMaxUnitLength;

// Goes through WriteWireDword so that the bytes are in the order ReadWireDword expects on the
// other side.
void AppendDword(CByteBuffer& buffer, DWORD value)
{
    BYTE bytes[4];
    WriteWireDword(bytes, value);
    buffer.Append(bytes, sizeof bytes);
}

// The writing counterpart of ReadCounted: a 4-byte count, then the bytes without a NUL, so "abc"
// takes 7 bytes.
void AppendCountedText(CByteBuffer& buffer, const std::string& text)
{
    AppendDword(buffer, static_cast<DWORD>(text.size()));
    buffer.Append(text.data(), text.size());
}

// The text part of a payload: up to its first NUL (or its end).
std::string TextPart(const BYTE* payload, std::size_t length)
{
    // The search is bounded by length because a payload need not contain a NUL; without one the
    // whole payload is text.
    const void* nul = std::memchr(payload, 0, length);
    const std::size_t size
        = nul ? static_cast<std::size_t>(static_cast<const BYTE*>(nul) - payload) : length;
    return std::string(reinterpret_cast<const char*>(payload), size);
}

// Returns a list of pointers that the caller does not own. Without a study document the list is
// empty, so the loops of the builders simply do nothing.
std::vector<CDcvStudy*> OpenStudies()
{
    return AppDocument().m_pStudyDoc ? AppDocument().m_pStudyDoc->GetStudies()
                                     : std::vector<CDcvStudy*>();
}

// Reads a 32-bit count and that many bytes from a peer's block.
bool ReadCounted(const BYTE*& cursor, const BYTE* end, std::string* text)
{
    if (end - cursor < 4)
        return false;
    const DWORD size = ReadWireDword(cursor);
    cursor += 4;
    // Compared with the bytes left instead of adding the size to the cursor, so a huge count
    // cannot carry the pointer past the end first.
    if (size > static_cast<std::size_t>(end - cursor))
        return false;
    // A null text means the field is only stepped over, with its bounds still checked.
    if (text)
        text->assign(reinterpret_cast<const char*>(cursor), size);
    cursor += size;
    return true;
}

// The thumbnails block of a peer, walked through whole: every count in its bounds and every
// series' view states decoded.
bool CheckThumbnailsBlock(const std::vector<BYTE>& block)
{
    const BYTE* cursor = block.data();
    const BYTE* end = cursor + block.size();
    // Each round is one study, as BuildThumbnailsBlock writes it: counted image id, group count,
    // then the groups. An empty block passes, as it describes no studies.
    while (cursor < end) {
        if (!ReadCounted(cursor, end, nullptr) || end - cursor < 4)
            return false;
        const DWORD groups = ReadWireDword(cursor);
        cursor += 4;
        // The group count needs no limit of its own: each group takes at least 8 bytes for its two
        // counts, so a count too large for the block fails as soon as the bytes run out.
        for (DWORD i = 0; i < groups; ++i) {
            std::string views;
            std::vector<std::string> states;
            if (!ReadCounted(cursor, end, nullptr) || !ReadCounted(cursor, end, &views)
                || !CCollabTextDecoder::DecodeViewStates(
                    reinterpret_cast<const BYTE*>(views.data()), views.size(), states))
                return false;
        }
    }
    return true;
}

} // namespace

CCollabStudyChannel::CCollabStudyChannel(CCollabSession* session)
    : CCollabChannel(session)
{
}

// A replay reports false even when the flag is set, since the messages then come from a recording
// and not from live members.
bool CCollabStudyChannel::IsSharingStudies() const
{
    return m_sharing && !GetSession()->IsReplaying();
}

bool CCollabStudyChannel::IsConnected() const
{
    return m_following && !GetSession()->IsReplaying();
}

std::string CCollabStudyChannel::GetServerHost() const
{
    // The signed-on server is the collaboration server unless the members talk directly.
    const CCollabController* controller = GetSession()->GetManager()->GetController();
    // An empty host makes BuildStudyDescription leave out the isCollabServer lines.
    return controller->IsDirectConnection() ? std::string() : AppSessions().GetServerHost();
}

// ---- Study description ----

std::string CCollabStudyChannel::BuildStudyDescription(
    const std::string& descriptor, bool recording, const std::string& serverHost)
{
    // The description is put together from chosen header values instead of copying the descriptor,
    // so other header lines stay behind. Values that are empty get no line.
    std::string text;
    const char* source = descriptor.c_str();
    for (const char* key :
        { "Modality", "FrameRequest", "Host", "MultiPart", "ThisURL", "Compression" }) {
        const std::string value = FindStudyHeaderValue(source, key);
        if (!value.empty())
            text += std::string("# ") + key + ": " + value + "\r\n";
    }
    // The Local value goes only into a recording, not to live members.
    if (recording) {
        const std::string local = FindStudyHeaderValue(source, "Local");
        if (!local.empty())
            text += "# Local: " + local + "\r\n";
    }
    // A descriptor can hold several Packed lines. Each search starts where the one before ended,
    // and the loop stops once there is no position left to go on from.
    const char* next = source;
    while (next) {
        const char* after = nullptr;
        const std::string packed = FindStudyHeaderValue(next, "Packed", &after);
        if (packed.empty() && !after)
            break;
        if (!recording && !serverHost.empty()) {
            const std::size_t slashes = packed.find("//");
            if (slashes != std::string::npos) {
                const std::size_t start = slashes + 2;
                const std::size_t stop = packed.find_first_of(":/", start);
                if (packed.substr(
                        start, stop == std::string::npos ? std::string::npos : stop - start)
                    == serverHost)
                    text += "# isCollabServer: true\r\n";
            }
        }
        text += "# Packed: " + packed + "\r\n";
        if (after) {
            const std::string number = FindStudyHeaderValue(after, "PackedNo");
            if (!number.empty())
                text += "# PackedNo: " + number + "\r\n";
        }
        next = after;
    }
    return text;
}

void CCollabStudyChannel::SendStudyDescription(CDicomDoc* document)
{
    if (!document)
        document = AppDocument().m_pStudyDoc;
    // A member that follows a peer's study does not describe it back to the others.
    if (m_following || !CanSend() || !document)
        return;
    const bool recording = GetSession()->IsRecording();
    std::string message = MakeStringToken("open");
    AppendStringToken(message,
        BuildStudyDescription(
            document->GetDescriptorText(), recording, recording ? std::string() : GetServerHost()));
    SendText(message);
}

// ---- Data blocks ----

bool CCollabStudyChannel::BuildThumbnailsBlock(CByteBuffer& block)
{
    block.Reset();
    CStudyPanel* thumbs = AppCards().m_pStudyPanels[1];
    // Held for the whole walk, so that the lists of studies and groups stay as they are while
    // pointers into them are in use.
    CAppLockHolder lock(AppLocks().m_pImageListMutex);
    for (CDcvStudy* study : OpenStudies()) {
        AppendCountedText(block, study->GetFirstImageId());
        // The count is that of the groups written, filled in once they are: a group without
        // a thumbnail ends the study's part, and a reader must not take the next study's
        // bytes for the missing groups.
        const std::size_t countAt = block.GetSize();
        AppendDword(block, 0);
        DWORD written = 0;
        for (CDcvGroup* group : study->GetGroups()) {
            CStudyItem* item = thumbs ? thumbs->FindSeriesItem(group) : nullptr;
            CImagePanel* panel = item ? item->GetPanel() : nullptr;
            if (!panel)
                break;
            AppendCountedText(block, group->GetFirstImageId());
            // A new encoder for each group makes each series' stream readable by itself;
            // CheckThumbnailsBlock likewise decodes every stream with a new decoder.
            CCollabTextEncoder encoder;
            for (CImageTile* tile : panel->GetTiles()) {
                const std::string state = tile->FormatViewState();
                // The decimal length and a blank go ahead of the state because the stream has no
                // other end mark: a 12-character state is encoded as "12 " plus the state, and
                // DecodeNext stops after 15 characters.
                encoder.Encode(std::to_string(state.size()) + " " + state);
            }
            // The block is emptied so that the caller is not left with a study that breaks off
            // halfway.
            if (encoder.HasFailed()) {
                block.Reset();
                return false;
            }
            const CByteBuffer& views = encoder.GetOutput();
            AppendDword(block, static_cast<DWORD>(views.GetSize()));
            block.Append(views.GetData(), views.GetSize());
            ++written;
        }
        // Must come before the count is filled in: after a failed append the storage may not reach
        // as far as countAt.
        if (block.HasFailed())
            return false;
        // The place was kept as an offset, and the storage is asked for again here, because the
        // appends since then may have moved the buffer. With thumbnails for two of three groups
        // and the third missing, the count becomes 2.
        WriteWireDword(block.GetStorage() + countAt, written);
    }
    return !block.HasFailed();
}

bool CCollabStudyChannel::BuildImageDetailsBlock(CByteBuffer& block)
{
    block.Reset();
    CAppLockHolder lock(AppLocks().m_pImageListMutex);
    // The images are collected first so that their number is known before the memory is reserved.
    // Null entries are left out and get no record.
    std::vector<CDcvImage*> images;
    for (CDcvStudy* study : OpenStudies())
        for (CDcvGroup* group : study->GetGroups())
            for (CDcvImage* image : group->GetImages())
                if (image)
                    images.push_back(image);
    // WriteGeometry writes straight through a pointer, so the full room of 32 bytes an image has
    // to be there beforehand. No images counts as a failure, and then no message is sent.
    if (images.empty() || !block.Reserve(images.size() * 32))
        return false;
    BYTE* position = block.GetStorage();
    for (CDcvImage* image : images)
        image->WriteGeometry(&position);
    // The buffer does not see the direct writes; its size is set from how far the pointer has
    // moved.
    block.SetSize(static_cast<std::size_t>(position - block.GetStorage()));
    // Confirms the fixed record size the receiver relies on: 3 images must give exactly 96 bytes.
    return block.GetSize() == images.size() * 32;
}

// Each group's six tokens are wrapped as one string token of the outer text, which lets
// ParseGroupDetails read group by group. No study or group is named, so the order of the walk is
// what GetGroupDetail depends on.
std::string CCollabStudyChannel::BuildGroupDetails()
{
    std::string text;
    CAppLockHolder lock(AppLocks().m_pImageListMutex);
    for (CDcvStudy* study : OpenStudies()) {
        for (CDcvGroup* group : study->GetGroups()) {
            // A group that came out of a split or cut is the one that can be joined again.
            std::string detail;
            AppendStringToken(detail, "split");
            AppendBoolToken(detail, group->IsJoinable());
            AppendStringToken(detail, "color");
            AppendULongToken(detail, group->GetColor());
            AppendStringToken(detail, "intens");
            AppendULongToken(detail, group->GetTextColor());
            AppendStringToken(text, detail);
        }
    }
    return text;
}

// Empty when there is no display page set.
std::string CCollabStudyChannel::BuildGridLayout()
{
    std::string state;
    if (AppViewer().m_pDisplayPageSet)
        AppViewer().m_pDisplayPageSet->WriteState(state, 1);
    return state;
}

bool CCollabStudyChannel::BuildCompressedMessage(
    const std::string& name, const BYTE* block, std::size_t length, CByteBuffer& message)
{
    message.Reset();
    CByteBuffer compressed;
    CompressPayload(block, length, compressed);
    if (compressed.HasFailed())
        return false;
    const std::string token = MakeStringToken(name);
    // The extra byte is the token's NUL. OnReceive finds the end of the name by it and takes what
    // follows as the compressed block, which may itself contain zero bytes.
    message.Append(token.c_str(), token.size() + 1);
    message.Append(compressed.GetData(), compressed.GetSize());
    return !message.HasFailed();
}

// A block that cannot be built or compressed means that no message goes out, instead of a partial
// one.
void CCollabStudyChannel::SendThumbnails()
{
    if (!CanSend())
        return;
    CByteBuffer block;
    CByteBuffer message;
    if (BuildThumbnailsBlock(block)
        && BuildCompressedMessage("thumbnails", block.GetData(), block.GetSize(), message))
        SendData(message.GetData(), message.GetSize());
}

void CCollabStudyChannel::SendImageDetails()
{
    if (!CanSend())
        return;
    CByteBuffer block;
    CByteBuffer message;
    if (BuildImageDetailsBlock(block)
        && BuildCompressedMessage("dcvimagedetails", block.GetData(), block.GetSize(), message))
        SendData(message.GetData(), message.GetSize());
}

// Sent as plain token text, not as a compressed data message like the thumbnails and image
// details.
void CCollabStudyChannel::SendGroupDetails()
{
    if (!CanSend())
        return;
    std::string message = MakeStringToken("groupdetails");
    AppendStringToken(message, BuildGroupDetails());
    SendText(message);
}

void CCollabStudyChannel::SendGridLayout()
{
    if (!CanSend() || !AppViewer().m_pDisplayPageSet)
        return;
    const std::string state = BuildGridLayout();
    CByteBuffer message;
    // The state travels with its closing NUL, hence size plus one: the receiver refuses a layout
    // whose last byte is not zero and reads it as a C string.
    if (BuildCompressedMessage(
            "gridlayout", reinterpret_cast<const BYTE*>(state.c_str()), state.size() + 1, message))
        SendData(message.GetData(), message.GetSize());
}

// Unlike SendThumbnailsBatch, this also carries the panel columns and the grid layout. The batch
// has to be closed on the way out, so the check for sending comes before it is opened.
void CCollabStudyChannel::SendAllStudies()
{
    if (!CanSend())
        return;
    CCollabSession* session = GetSession();
    session->BeginBatch();
    session->GetManager()->GetViewerChannel()->SendThumbPanelColumns();
    SendThumbnails();
    SendImageDetails();
    SendGroupDetails();
    SendGridLayout();
    session->EndBatch(nullptr, false);
}

void CCollabStudyChannel::SendThumbnailsBatch()
{
    if (!CanSend())
        return;
    GetSession()->BeginBatch();
    SendThumbnails();
    SendImageDetails();
    SendGroupDetails();
    GetSession()->EndBatch(nullptr, false);
}

void CCollabStudyChannel::SendStudyState()
{
    if (!CanSend())
        return;
    CCollabSession* session = GetSession();
    session->BeginBatch();
    // Opens and closes a batch of its own within this one, so begin and end calls nest here.
    SendThumbnailsBatch();
    CCollabViewerChannel* viewer = session->GetManager()->GetViewerChannel();
    viewer->SendThumbPanelColumns();
    viewer->SendActiveImageOrThumbnail();
    session->EndBatch(nullptr, false);
}

void CCollabStudyChannel::SendClose()
{
    if (!CanSend())
        return;
    CCollabSession* session = GetSession();
    session->BeginBatch();
    SendText(MakeStringToken("close"));
    session->GetManager()->GetViewerChannel()->SendThumbPanelColumns();
    session->EndBatch(nullptr, false);
}

void CCollabStudyChannel::SendCloseSecurity()
{
    // Does not ask CanSend first, unlike the other messages; the condition is left to
    // SendTextIfConnected.
    SendTextIfConnected(MakeStringToken("closesecurity"));
}

void CCollabStudyChannel::SendGroupState(CDcvGroup* group, const std::string& state)
{
    if (!CanSend())
        return;
    // The reference goes before the state, the order in which OnReceive reads them.
    std::string message = MakeStringToken("groupstate");
    AppendStringToken(message, MakeGroupRef(group));
    AppendStringToken(message, state);
    SendText(message);
}

// ---- Group references ----

std::string CCollabStudyChannel::MakeGroupRef(const CDcvGroup* group)
{
    std::string text;
    // A null group, a group without a study and a group its study does not list all end up at -1
    // and become "none".
    CDcvStudy* study = group ? group->GetStudy() : nullptr;
    const int position = study ? study->IndexOfGroup(group) : -1;
    if (position < 0) {
        AppendStringToken(text, "none");
        return text;
    }
    // The third group of a study is written as the study's key followed by 2. The position holds
    // only as long as both viewers have the study's groups in the same order.
    AppendStringToken(text, study->GetStudyKey());
    AppendIntToken(text, position);
    return text;
}

CDcvGroup* CCollabStudyChannel::FindGroupByRef(const char*& cursor)
{
    std::string key;
    int position = 0;
    // The cursor moves past the tokens read, so a caller can go on with what follows. "none" stops
    // before the position is read, because MakeGroupRef writes none after it.
    if (!cursor || !ParseStringToken(cursor, key) || key == "none"
        || !ParseIntToken(cursor, position) || !AppDocument().m_pStudyDoc)
        return nullptr;
    CAppLockHolder lock(AppLocks().m_pImageListMutex);
    for (CDcvStudy* study : AppDocument().m_pStudyDoc->GetStudies()) {
        if (study->GetStudyKey() != key)
            continue;
        // The first study with the key decides; a position outside its groups gives null and no
        // further study is tried.
        return position >= 0 && position < study->GetGroupCount() ? study->GetGroup(position)
                                                                  : nullptr;
    }
    return nullptr;
}

const CCollabStudyChannel::CGroupDetail* CCollabStudyChannel::GetGroupDetail(
    const CDcvGroup* group) const
{
    // The details list the groups of all studies one after another: the open studies' group
    // counts, in their order, divide them again. They may come before the studies they
    // describe have loaded.
    CDcvStudy* study = group ? group->GetStudy() : nullptr;
    const int groupIndex = study ? study->IndexOfGroup(group) : -1;
    if (groupIndex < 0)
        return nullptr;
    // With studies of 3 and 2 groups, the second group of the second study is detail 3 + 1 = 4.
    std::size_t offset = 0;
    for (CDcvStudy* each : OpenStudies()) {
        if (each == study) {
            offset += static_cast<std::size_t>(groupIndex);
            // The list may be shorter than the open groups, so the index is checked. The pointer
            // goes into m_groupDetails and is no longer valid once another details message
            // replaces it.
            return offset < m_groupDetails.size() ? &m_groupDetails[offset] : nullptr;
        }
        offset += static_cast<std::size_t>(each->GetGroupCount());
    }
    return nullptr;
}

// The names must come in the order BuildGroupDetails writes them. An empty text is valid and gives
// no details. On failure the output keeps the groups read so far, so a caller has to discard it.
bool CCollabStudyChannel::ParseGroupDetails(
    const std::string& text, std::vector<CGroupDetail>& details)
{
    details.clear();
    const char* cursor = text.c_str();
    while (*cursor) {
        std::string detailText;
        if (!ParseStringToken(cursor, detailText))
            return false;
        const char* inner = detailText.c_str();
        std::string name;
        BOOL split = FALSE;
        ULONG color = 0;
        ULONG intensity = 0;
        if (!ParseStringToken(inner, name) || name != "split" || !ParseBoolToken(inner, split)
            || !ParseStringToken(inner, name) || name != "color" || !ParseUIntToken(inner, color)
            || !ParseStringToken(inner, name) || name != "intens"
            || !ParseUIntToken(inner, intensity))
            return false;
        details.push_back(CGroupDetail { split != FALSE, color, intensity });
    }
    return true;
}

// ---- Receiving ----

bool CCollabStudyChannel::Decompressed(
    const BYTE* data, std::size_t length, std::vector<BYTE>& output)
{
    // The limit keeps a small compressed payload from expanding without bound.
    return DecompressPayload(data, length, output, kMaxBlock);
}

namespace
{

// Scheme and host are compared without regard to case, the port exactly. An address that cannot be
// taken apart counts as being elsewhere.
bool OnServer(const std::string& address, const std::string& scheme, const std::string& host,
    WORD port)
{
    std::string s, h, path;
    WORD p = 0;
    return CrackInternetUrl(address, s, h, p, path) && EqualsNoCase(s, scheme)
        && EqualsNoCase(h, host) && p == port;
}

std::string TrimBlanks(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    // Text of blanks alone has to leave here, since substr with npos as its start would throw.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::string CCollabStudyChannel::BuildPeerStudyFile(const std::string& description,
    const std::string& scheme, const std::string& host, WORD port, const std::string& session,
    const std::string& user)
{
    // Without a session or a host there is nothing to check addresses against, so no file is
    // built.
    if (session.empty() || host.empty())
        return {};
    std::string kept;
    std::size_t start = 0;
    while (start < description.size()) {
        // Either character ends a line, so a CR LF pair produces an empty line in between, which
        // is skipped below.
        std::size_t end = description.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = description.size();
        const std::string line = description.substr(start, end - start);
        start = end + 1;
        const std::size_t colon = line.find(':');
        if (line.empty() || line[0] != '#' || colon == std::string::npos)
            continue;
        const std::string key = TrimBlanks(line.substr(1, colon - 1));
        const std::string value = TrimBlanks(line.substr(colon + 1));
        if (key == "Host" || key == "ThisURL" || key == "Packed") {
            // One address on another server refuses the whole description, not just its line.
            if (!OnServer(value, scheme, host, port))
                return {};
        } else if (key == "FrameRequest") {
            // A path on the study's server, never an address of its own.
            if (value.empty() || value[0] != '/' || value.compare(0, 2, "//") == 0
                || value.find_first_of("@\\") != std::string::npos)
                return {};
        } else if (key != "Modality" && key != "MultiPart" && key != "Compression"
            && key != "Local" && key != "isCollabServer" && key != "PackedNo") {
            // Unknown keys are dropped without refusing the rest. This also removes a SessionID or
            // UserName line sent by the peer, leaving only the ones added at the end.
            continue;
        }
        kept += "# " + key + ": " + value + "\r\n";
    }
    return "# SessionID: " + session + "\r\n# UserName: " + user + "\r\n" + kept;
}

std::string CCollabStudyChannel::PeerStudyFile(const std::string& description)
{
    // A peer names the study, not the server: one that points elsewhere would carry this
    // member's session there. The sender's session never travels either: the study opens in
    // this member's own session with the server.
    return BuildPeerStudyFile(description, AppSessions().GetServerScheme(),
        AppSessions().GetServerHost(), AppSessions().GetServerPort(), AppSessions().GetSessionId(),
        AppSessions().GetCurrentUser());
}

bool CCollabStudyChannel::OpenStudyFile(const std::string& text)
{
    // The text goes into a private file of ours that the study is opened from, as a study
    // file the user opens; this member may have no study open yet.
    const std::string folder = Folders::TempFolder();
    if (folder.empty())
        return false;
    std::string path;
    if (TempFiles::WriteUnique(folder, "qbc", ".qbs", text, &path) != TempFiles::WriteResult::kWritten)
        return false;
    // Noted before the study is opened, so that the destructor removes the file even when opening
    // fails.
    m_descriptionFiles.push_back(path);
    return AppLife().OpenDocumentFile(path.c_str()) != FALSE;
}

CCollabStudyChannel::~CCollabStudyChannel()
{
    for (const std::string& path : m_descriptionFiles)
        std::remove(path.c_str());
}

void CCollabStudyChannel::ApplyLayout(const std::string& layout)
{
    if (AppViewer().m_pDisplayPageSet)
        AppViewer().m_pDisplayPageSet->LoadLayout(layout);
}

void CCollabStudyChannel::OnStudyLayoutApplied()
{
    // Cleared first, so that layouts arriving from now on are applied at once instead of being
    // held.
    m_awaitingStudy = false;
    if (m_pendingLayout.empty())
        return;
    // Taken out of the member before it is applied, so a further call finds nothing waiting. The
    // clear is needed because a moved-from string has no defined content.
    const std::string layout = std::move(m_pendingLayout);
    m_pendingLayout.clear();
    ApplyLayout(layout);
}

void CCollabStudyChannel::OnReceive(const BYTE* payload, std::size_t length, int)
{
    // An empty payload is ignored and counted neither as accepted nor as refused.
    if (!payload || length == 0)
        return;
    const std::string text = TextPart(payload, length);
    const char* cursor = text.c_str();
    std::string name;
    if (!ParseStringToken(cursor, name)) {
        ++m_refused;
        return;
    }
    // Data messages: the compressed block follows the name's NUL.
    const std::size_t dataStart = text.size() + 1;
    // Without a NUL the text is the whole payload and dataStart lies one past the end: for 10
    // bytes it is 11, so the pointer is held at 10 and the data length is 0.
    const BYTE* data = payload + std::min(dataStart, length);
    const std::size_t dataLength = length > dataStart ? length - dataStart : 0;
    bool accepted = false;
    if (name == "open") {
        std::string description;
        std::string file;
        if (ParseStringToken(cursor, description) && !(file = PeerStudyFile(description)).empty()) {
            accepted = true;
            // The flags are set before the file is opened, so that code running during the opening
            // already sees this member as following and a study as expected.
            m_following = true;
            m_sharing = true;
            m_awaitingStudy = true;
            OpenStudyFile(file);
        }
    } else if (name == "gridlayout") {
        std::vector<BYTE> block;
        // Nothing may follow the name token ahead of its NUL. The closing zero byte is required
        // because the block is read as a C string next.
        if (*cursor == '\0' && Decompressed(data, dataLength, block) && !block.empty()
            && block.back() == 0) {
            accepted = true;
            std::string layout(reinterpret_cast<const char*>(block.data()));
            // Only the latest layout is kept while the study is on its way; a newer one replaces
            // it.
            if (m_awaitingStudy)
                m_pendingLayout = std::move(layout);
            else
                ApplyLayout(layout);
        }
    } else if (name == "thumbnails") {
        std::vector<BYTE> block;
        accepted = *cursor == '\0' && Decompressed(data, dataLength, block)
            && CheckThumbnailsBlock(block);
    } else if (name == "dcvimagedetails") {
        std::vector<BYTE> block;
        // Each image has a 32-byte record, so 96 bytes describe three images and 100 bytes are
        // refused.
        accepted = *cursor == '\0' && Decompressed(data, dataLength, block) && !block.empty()
            && block.size() % 32 == 0;
    } else if (name == "groupdetails") {
        std::string details;
        std::vector<CGroupDetail> parsed;
        if (ParseStringToken(cursor, details) && ParseGroupDetails(details, parsed)) {
            accepted = true;
            // Replaced only after the whole text has been read, so a refused message leaves the
            // earlier details in place.
            m_groupDetails = std::move(parsed);
            // The thumbnail card frames the series in the peer's colours.
            if (CStudyPanel* thumbs = AppCards().m_pStudyPanels[1])
                thumbs->viewport()->update();
        }
    } else if (name == "groupstate") {
        std::string reference;
        std::string state;
        accepted = ParseStringToken(cursor, reference) && ParseStringToken(cursor, state);
    } else if (name == "close" || name == "closesecurity") {
        accepted = true;
    }
    if (accepted)
        ++m_accepted;
    else
        ++m_refused;
}
