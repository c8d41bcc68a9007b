/*
 * Keeps one record for each other member, looked up by member id with a linear search. The list
 * owns the records through unique pointers, so a CCollabPeer pointer stays valid while the list
 * grows and ends with Clear().
 */
#include "collab/CollabPeerList.h"

#include "collab/CollabControlChannel.h"
#include "collab/CollabController.h"
#include "collab/CollabManager.h"
#include "collab/CursorOutlet.h"

CCollabPeer::CCollabPeer(int id, CCollabManager* manager)
    : memberId(id)
    , pointer(
          std::make_unique<CRemotePointer>(this, manager ? manager->GetCursorOutlet() : nullptr))
{
}

// Defined here because destroying the unique pointer needs the full CRemotePointer type, which the
// header only declares.
CCollabPeer::~CCollabPeer() = default;

CCollabPeerList::CCollabPeerList(CCollabManager* manager)
    : m_manager(manager)
{
}

CCollabPeerList::~CCollabPeerList()
{
    Clear();
}

// The record is in the list before the control channel and the controller are told, so either can
// already find it by its id.
CCollabPeer* CCollabPeerList::AddPeer(int memberId)
{
    if (CCollabPeer* existing = Find(memberId))
        return existing;
    m_peers.push_back(std::make_unique<CCollabPeer>(memberId, m_manager));
    CCollabPeer* peer = m_peers.back().get();
    if (m_manager) {
        m_manager->GetControlChannel()->OnPeerAdded(peer);
        m_manager->GetController()->OnNewPeer(peer);
    }
    return peer;
}

// An id that matches no peer takes the mark from everyone. Only pointers whose state really
// changes are flagged.
void CCollabPeerList::SetControlHolder(int memberId)
{
    for (const auto& peer : m_peers) {
        const bool holds = peer->memberId == memberId;
        if (peer->holdsControl != holds) {
            peer->holdsControl = holds;
            peer->pointer->SetChanged(true);
        }
    }
}

void CCollabPeerList::MarkAllListed()
{
    for (const auto& peer : m_peers)
        peer->listed = true;
}

void CCollabPeerList::Clear()
{
    // A leaving member's icon is erased at the next pointer step.
    for (const auto& peer : m_peers)
        peer->pointer->QueueErase();
    m_peers.clear();
}

CCollabPeer* CCollabPeerList::Find(int memberId) const
{
    for (const auto& peer : m_peers)
        if (peer->memberId == memberId)
            return peer.get();
    return nullptr;
}

std::vector<CCollabPeer*> CCollabPeerList::Joined() const
{
    std::vector<CCollabPeer*> joined;
    for (const auto& peer : m_peers)
        if (peer->joined)
            joined.push_back(peer.get());
    return joined;
}

int CCollabPeerList::JoinedCount() const
{
    return static_cast<int>(Joined().size());
}
