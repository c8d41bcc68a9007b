/*
 * Builds, owns and takes down the session and the channels that work on it, and publishes one
 * manager to the rest of the program through a global pointer. Each channel receives the session's
 * raw pointer when it is made, so the order of making and destroying matters. Questions about the
 * floor are forwarded to the control channel, and no copy of that state is kept here.
 */
#include "collab/CollabManager.h"

#include "collab/CollabAppChannel.h"
#include "collab/CollabControlChannel.h"
#include "collab/CollabController.h"
#include "collab/CollabMagnifierChannel.h"
#include "collab/CollabManagerHooks.h"
#include "collab/CollabPeerList.h"
#include "collab/CollabPrintChannel.h"
#include "collab/CollabReportChannel.h"
#include "collab/CollabServerChannel.h"
#include "collab/CollabSession.h"
#include "collab/CollabSettingsChannel.h"
#include "collab/CollabStudyChannel.h"
#include "collab/CollabViewerChannel.h"
#include "collab/CursorOutlet.h"

namespace
{

CCollabManager* g_manager = nullptr;

} // namespace

// Members are made in the order the class declares them, whatever order is written here, so the
// session must stay declared first. The session and the peer list receive this manager while it is
// still being built: the session's constructor must not use the channel getters, as those members
// don't exist yet.
CCollabManager::CCollabManager()
    : m_session(std::make_unique<CCollabSession>(this))
    , m_controller(std::make_unique<CCollabController>(m_session.get()))
    , m_cursorOutlet(std::make_unique<CCursorOutlet>(m_session.get()))
    , m_serverChannel(std::make_unique<CCollabServerChannel>(m_session.get()))
    , m_controlChannel(std::make_unique<CCollabControlChannel>(m_session.get()))
    , m_viewerChannel(std::make_unique<CCollabViewerChannel>(m_session.get()))
    , m_studyChannel(std::make_unique<CCollabStudyChannel>(m_session.get()))
    , m_settingsChannel(std::make_unique<CCollabSettingsChannel>(m_session.get()))
    , m_appChannel(std::make_unique<CCollabAppChannel>(m_session.get()))
    , m_cardChannels(MakeCardChannels(m_session.get()))
    , m_reportChannel(std::make_unique<CCollabReportChannel>(m_session.get()))
    , m_printChannel(std::make_unique<CCollabPrintChannel>(m_session.get()))
    , m_magnifierChannel(std::make_unique<CCollabMagnifierChannel>(m_session.get()))
    , m_peerList(std::make_unique<CCollabPeerList>(this))
{
}

// The explicit resets replace the default order, which is the reverse of declaration and would
// destroy the session last. While the session is being destroyed, GetSession already returns null.
CCollabManager::~CCollabManager()
{
    // The session goes first: its sockets and events may still reach the channels.
    m_session.reset();
    // Records queue their pointers' last places with the outlet as they go.
    m_peerList.reset();
    m_controller.reset();
    m_cursorOutlet.reset();
    m_serverChannel.reset();
    m_controlChannel.reset();
    m_viewerChannel.reset();
    m_studyChannel.reset();
    m_settingsChannel.reset();
    m_appChannel.reset();
    m_cardChannels.clear();
    m_reportChannel.reset();
    m_printChannel.reset();
    m_magnifierChannel.reset();
}

BOOL CCollabManager::HoldsControl() const
{
    return m_controlChannel->HasControl() ? TRUE : FALSE;
}

// Any nonzero value counts as holding, so 2 has the same effect as TRUE.
void CCollabManager::SetHoldsControl(BOOL holds)
{
    m_controlChannel->SetControl(holds != FALSE);
}

void CCollabManager::RequestControl()
{
    m_controlChannel->RequestControl();
}

int CCollabManager::GetControlRequestCount() const
{
    return m_controlChannel->GetRequestCount();
}

CCollabManager* GetCollabManager()
{
    return g_manager;
}

// The pointer is stored first, so whatever the input gate's installation runs already sees the new
// manager. The destructor doesn't clear it: pass null before the manager is destroyed.
void SetCollabManager(CCollabManager* manager)
{
    g_manager = manager;
    InstallCardInputGate(manager != nullptr);
}
