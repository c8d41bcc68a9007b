// The other members of a collaboration: one record per member, with its answers to the
// floor-control polls and its mouse pointer.
#pragma once

#include <memory>
#include <vector>

class CCollabManager;
class CRemotePointer;

struct CCollabPeer {
    CCollabPeer(int id, CCollabManager* manager);
    ~CCollabPeer();
    CCollabPeer(const CCollabPeer&) = delete;
    CCollabPeer& operator=(const CCollabPeer&) = delete;

    int memberId = 0;
    bool listed = false;
    // Takes part in the colour poll once joined.
    bool counted = false;
    // Takes part in the running session.
    bool joined = false;
    bool holdsControl = false;
    // Poll answers: 0 waiting; see the polls for the other values.
    int colourAnswer = 0;
    int controlAnswer = 0;
    int monitorAnswer = 0;
    int monitorCount = 0;
    int initialStateAnswer = 0;
    int initialStateRank = 0;
    // Set by the version check: -1 not yet, 1 compatible, 2 another version.
    int versionMark = -1;
    int joinAnswer = 0;
    int approvalAnswer = 0;
    std::unique_ptr<CRemotePointer> pointer;
};

class CCollabPeerList
{
public:
    explicit CCollabPeerList(CCollabManager* manager);
    ~CCollabPeerList();
    CCollabPeerList(const CCollabPeerList&) = delete;
    CCollabPeerList& operator=(const CCollabPeerList&) = delete;

    // Appends a record unless the member has one; the polls and the controller hear of it.
    CCollabPeer* AddPeer(int memberId);
    void SetControlHolder(int memberId);
    void MarkAllListed();
    void Clear();

    CCollabPeer* Find(int memberId) const;
    const std::vector<std::unique_ptr<CCollabPeer>>& All() const { return m_peers; }
    std::vector<CCollabPeer*> Joined() const;
    int Count() const { return static_cast<int>(m_peers.size()); }
    int JoinedCount() const;

private:
    CCollabManager* m_manager;
    std::vector<std::unique_ptr<CCollabPeer>> m_peers;
};
