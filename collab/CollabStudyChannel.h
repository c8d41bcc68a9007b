// The study channel (kind 8): which studies are open here and how their series look, for the
// other members: a reduced study description a peer opens the same study from, the thumbnails'
// view states per series, the details of every group and image, the pages' grid layout, the
// closing of the studies; and the references that name a series group across viewers.
#pragma once

#include "collab/CollabChannel.h"

#include <string>
#include <vector>

class CByteBuffer;
class CDcvGroup;
class CDicomDoc;

class CCollabStudyChannel : public CCollabChannel
{
public:
    explicit CCollabStudyChannel(CCollabSession* session);
    // The description files it opened studies from go with it.
    ~CCollabStudyChannel() override;

    BYTE GetKind() const override { return CollabKind::kStudy; }
    void OnReceive(const BYTE* payload, std::size_t length, int sender) override;

    // The open study document when none is given.
    void SendStudyDescription(CDicomDoc* document = nullptr);
    void SendThumbnails();
    void SendImageDetails();
    void SendGroupDetails();
    void SendGridLayout();
    void SendAllStudies();
    void SendThumbnailsBatch();
    void SendStudyState();
    void SendClose();
    void SendCloseSecurity();
    void SendGroupState(CDcvGroup* group, const std::string& state);

    bool IsSharingStudies() const;
    bool IsConnected() const;
    void SetFollowing(bool following) { m_following = following; }
    void SetSharing(bool sharing) { m_sharing = sharing; }

    // The study's layout was applied after it loaded: a layout received while the study was
    // on its way is laid out now.
    void OnStudyLayoutApplied();

    // The key as a string token and the 0-based position as an integer token; "none" when the
    // group is in no study's list.
    static std::string MakeGroupRef(const CDcvGroup* group);
    // The open group a reference names; null for "none", a text that does not read, a key no
    // open study has or a position beyond its groups.
    static CDcvGroup* FindGroupByRef(const char*& cursor);

    // What a peer said of a group: its split flag, colour and intensity.
    struct CGroupDetail {
        bool split = false;
        DWORD color = 0;
        DWORD intensity = 0;
    };
    const CGroupDetail* GetGroupDetail(const CDcvGroup* group) const;

    // The blocks, whole or empty (out of memory, or nothing to write); the benchmark and the
    // tests read them.
    static std::string BuildStudyDescription(
        const std::string& descriptor, bool recording, const std::string& serverHost);
    static bool BuildThumbnailsBlock(CByteBuffer& block);
    // The study file this member opens from a peer's description: this member's own session
    // and user, then only the keys a description carries, every address on the server this
    // member is signed on to. Empty when it names any other server or no session is open.
    static std::string BuildPeerStudyFile(const std::string& description,
        const std::string& scheme, const std::string& host, WORD port, const std::string& session,
        const std::string& user);
    static bool BuildImageDetailsBlock(CByteBuffer& block);
    static std::string BuildGroupDetails();
    static std::string BuildGridLayout();
    // The name token, its NUL and the compressed block: the payload of a data message.
    static bool BuildCompressedMessage(
        const std::string& name, const BYTE* block, std::size_t length, CByteBuffer& message);
    // Reads a group-details text: the details of every group of every study in order.
    static bool ParseGroupDetails(const std::string& text, std::vector<CGroupDetail>& details);

    // The layout a peer sent that waits for its study; empty when none waits.
    const std::string& GetPendingLayout() const { return m_pendingLayout; }
    // How many messages of each checked kind were read whole: for the tests.
    int GetAcceptedCount() const { return m_accepted; }
    int GetRefusedCount() const { return m_refused; }

private:
    bool Decompressed(const BYTE* data, std::size_t length, std::vector<BYTE>& output);
    void ApplyLayout(const std::string& layout);
    // The study file of a peer's description; empty when it may not be opened here.
    static std::string PeerStudyFile(const std::string& description);
    bool OpenStudyFile(const std::string& text);
    std::string GetServerHost() const;

    bool m_following = false;
    bool m_sharing = false;
    // One detail per group of every study, in their orders.
    std::vector<CGroupDetail> m_groupDetails;
    std::string m_pendingLayout;
    bool m_awaitingStudy = false;
    std::vector<std::string> m_descriptionFiles;
    int m_accepted = 0;
    int m_refused = 0;
};
