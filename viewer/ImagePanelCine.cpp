// Cine playback of an image panel: a worker ticks at the chosen speed and posts one frame
// message at a time; the user-interface thread shows the next image.
#include "viewer/ImagePanel.h"

#include "base/PanelKinds.h"
#include "platform/Mutex.h"
#include "platform/PrivateMessages.h"
#include "platform/ThreadPriority.h"
#include "viewer/ImageTile.h"
#include "viewer/LinkGroup.h"
#include "viewer/PageCell.h"
#include "viewer/TileView.h"
#include "viewer/ViewerHost.h"

#include <chrono>
#include <cstdio>

namespace
{

// The index is the speed and the value the wait between frames in milliseconds: speed 0 gives one
// frame a second, speed 10 waits 20 ms, which is 50 frames a second. kFastestSpeed is taken from
// the table's length, so a step can be added without touching the clamp.
constexpr int kCineDelays[] = { 1000, 500, 333, 200, 125, 80, 60, 50, 40, 33, 20 };
constexpr int kFastestSpeed = int(std::size(kCineDelays)) - 1;
constexpr int kLowestThreadPriority = -2;
constexpr auto kStopWait = std::chrono::milliseconds(10);

} // namespace

int ClampCineSpeed(int speed)
{
    return speed < 0 ? 0 : speed > kFastestSpeed ? kFastestSpeed : speed;
}

// Takes any number, since the clamp keeps the index inside the table: -3 gives 1000 ms and 14
// gives 20 ms.
int CineDelayForSpeed(int speed)
{
    return kCineDelays[ClampCineSpeed(speed)];
}

void CImagePanel::StartCine()
{
    if (IsCineRunning())
        return;
    ViewerCollab().NotifyCineStarted(this);
    // The flag goes up before the group starts, so a call that comes back to this panel's
    // StartCine returns at its first check.
    m_cineRunning = true;
    if (m_pCineLinkGroup)
        m_pCineLinkGroup->StartCine();
    ViewerFrames().StopCineBarsForPanel(this);
    // Assigning to a std::thread that is still joinable ends the program, so an earlier thread is
    // joined before the new one is stored.
    if (m_cineThread.joinable())
        m_cineThread.join();
    m_cineThread = std::thread([this] { CineThread(); });
    InvalidateTileViews();
}

// The worker changes no frame itself. It counts ticks and posts a message, and OnCineNextFrame
// does the rest, until m_cineRunning is cleared.
void CImagePanel::CineThread()
{
    ThreadPriority::Apply(ThreadPriority::CurrentThreadId(), kLowestThreadPriority);
    const MsgTarget target = m_pReceiver->Target();
    // Ticks keep a fixed cadence from the start, so the time spent posting and waking up late
    // does not add to every frame; a thread that fell more than a frame behind starts afresh.
    auto until = std::chrono::steady_clock::now();
    while (m_cineRunning.load()) {
        // The speed is read again for each frame, so a change made during play takes effect once
        // the current wait is over.
        const auto delay = std::chrono::milliseconds(CineDelayForSpeed(m_cineSpeed.load()));
        {
            CSingleLock hold(ViewerObjects().ImagePanelMutex());
            ViewerObjects().WaitForLock(&hold);
            // One message at a time: ticks that come before the panel showed the last frame
            // only raise the count.
            if (m_pendingFrames.fetch_add(1) == 0)
                CPrivateMessages::Post(target, WM_APP_CINE_NEXT_FRAME);
        }
        m_cineTicks.fetch_add(1, std::memory_order_relaxed);
        // Sleep in slices so that a stop does not wait a whole slow frame.
        until += delay;
        // With a 50 ms delay and a tick due at 1050, waking at 1090 keeps 1050 and ticks again at
        // once to catch up; waking at 1120 moves the next tick to 1170.
        if (const auto now = std::chrono::steady_clock::now(); now > until + delay)
            until = now + delay;
        while (m_cineRunning.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                kStopWait, until - std::chrono::steady_clock::now()));
    }
}

// Returns FALSE without side effects when nothing plays, so callers such as SetTileMode need no
// check of their own.
BOOL CImagePanel::StopCine()
{
    if (!IsCineRunning())
        return FALSE;
    if (m_pCineLinkGroup)
        m_pCineLinkGroup->Stop();
    else
        StopCineThread();
    ViewerFrames().StopCineBarsForPanel(this);
    if (ViewerObjects().ActivePanel() == this)
        ViewerObjects().SetActiveImage(GetCurrentImage(), 0);
    // The frame the cine stopped on is looked at now: its render goes first.
    for (CTileView* view : m_tileViews)
        if (CImageTile* tile = view->GetTile())
            tile->SetRenderUrgent(TRUE);
    InvalidateTileViews();
    if (ViewerCollab().SessionRuns()) {
        ViewerCollab().NotifyCineStopped(this);
        std::vector<CImagePanel*> panels { this };
        if (m_pCineLinkGroup)
            panels = m_pCineLinkGroup->GetMembers();
        // The text has the form ParseCommand reads: index, activate, paintNow. A member that
        // stopped on image 7 sends "CinePhase 7 0 0".
        for (CImagePanel* panel : panels)
            ViewerCollab().SendPanelCommand(
                panel, "CinePhase " + std::to_string(panel->m_current) + " 0 0");
    }
    return TRUE;
}

// The join has to come before the mutex is taken, because the worker takes the same mutex for each
// tick and a join under it could wait forever. After the join no tick can raise the count, so the
// zero stays. A frame message still queued then finds the flag down and moves nothing.
BOOL CImagePanel::StopCineThread()
{
    const bool wasRunning = m_cineRunning.exchange(false);
    if (m_cineThread.joinable())
        m_cineThread.join();
    {
        CSingleLock hold(ViewerObjects().ImagePanelMutex());
        ViewerObjects().WaitForLock(&hold);
        m_pendingFrames = 0;
    }
    return wasRunning ? TRUE : FALSE;
}

BOOL CImagePanel::IsCineRunning() const
{
    if (m_cineRunning.load())
        return TRUE;
    if (m_pCineLinkGroup && m_pCineLinkGroup->IsRunning())
        return TRUE;
    // A miniature also counts as running while the image view it mirrors plays. The reverse is not
    // asked: an image view does not look at its miniature.
    if (m_kind == kPanelMiniature) {
        auto* mirror = dynamic_cast<CImagePanel*>(GetMirrorPanel());
        if (mirror && mirror->m_kind == kPanelImageView && mirror->m_cineRunning.load())
            return TRUE;
    }
    return FALSE;
}

// Wider than IsCineRunning: a scroll drag here or in a linked panel counts as well.
BOOL CImagePanel::IsCineBusy() const
{
    if (IsCineRunning() || m_scrollDrag)
        return TRUE;
    if (m_pCineLinkGroup)
        for (CImagePanel* member : m_pCineLinkGroup->GetMembers())
            if (member->m_cineRunning.load() || member->m_scrollDrag)
                return TRUE;
    return FALSE;
}

// With five images, mode 0 goes from 4 back to 0. Mode 1 swings: 3, 4, 3, and at the low end 1, 0,
// 1, turning m_cineDirection at each end. Other modes just add one and leave the end of the list
// to ClampIndex in SetCinePhase.
int CImagePanel::NextCineIndex()
{
    const int n = int(m_tiles.size());
    const int i = m_current;
    if (m_cineMode == 0)
        return i + 1 <= n - 1 ? i + 1 : 0;
    if (m_cineMode == 1) {
        const int j = i + m_cineDirection;
        if (j > n - 1) {
            m_cineDirection = -1;
            // The end image is not shown twice, hence n - 2; a single image gives -1 here, which
            // becomes 0.
            return n - 2 < 0 ? 0 : n - 2;
        }
        if (j >= 0)
            return j;
        m_cineDirection = 1;
        return n - 1 > 1 ? 1 : n - 1;
    }
    return i + 1;
}

void CImagePanel::OnCineNextFrame()
{
    int index = m_current;
    {
        CSingleLock hold(ViewerObjects().ImagePanelMutex());
        ViewerObjects().WaitForLock(&hold);
        if (m_cineRunning.load() && m_pendingFrames.load() > 0)
            index = NextCineIndex();
        // The worker posts only when the count rises from 0, so without this reset no further
        // frame message would come. It is done before the frame is drawn, which lets a tick during
        // a slow draw queue the next one.
        m_pendingFrames = 0; // however many ticks came, one frame is advanced
    }
    SetCinePhase(index, FALSE, TRUE, FALSE);
}

void CImagePanel::SetCinePhase(int index, BOOL activate, BOOL send, BOOL paintNow)
{
    index = ClampIndex(index);
    if (index == m_current)
        return;
    if (m_pCineLinkGroup)
        m_pCineLinkGroup->SetPhase(this, index, activate, TRUE, paintNow);
    else
        ShowFrame(index, activate, send, paintNow);
}

void CImagePanel::SetCineSpeed(int speed, BOOL send, BOOL linked)
{
    if (m_pCineLinkGroup)
        m_pCineLinkGroup->SetSpeed(speed, send, linked);
    else
        ApplyCineSpeed(speed, send, linked);
}

// Changes this panel alone and does not ask the link group, unlike SetCineSpeed.
void CImagePanel::ApplyCineSpeed(int speed, BOOL send, BOOL linked)
{
    // Commands and layout texts are outside input: a speed past the table is stored clamped.
    speed = ClampCineSpeed(speed);
    // The bars are told only of a real change, but the command goes out either way and carries the
    // stored value: 25 is sent as "SetCineSpeed 10".
    if (m_cineSpeed.exchange(speed) != speed)
        ViewerFrames().UpdateCineSpeedOnBars(this);
    if (send) {
        char text[64];
        std::snprintf(text, sizeof text, "SetCineSpeed %d", m_cineSpeed.load());
        SendCommand(text, linked, 3);
    }
}

void CImagePanel::SetCineMode(int mode, int direction, BOOL send, BOOL linked)
{
    if (m_pCineLinkGroup)
        m_pCineLinkGroup->SetCineMode(mode, direction, send, linked);
    else
        ApplyCineMode(mode, direction, send, linked);
}

void CImagePanel::ApplyCineMode(int mode, int direction, BOOL send, BOOL linked)
{
    // Only the sign counts: -5 becomes -1, while 0 and 8 become 1.
    m_cineDirection = direction < 0 ? -1 : 1;
    if (m_cineMode != mode) {
        m_cineMode = mode;
        ViewerFrames().UpdateCineCyclicOnBars(this);
    }
    if (send) {
        char text[64];
        std::snprintf(text, sizeof text, "SetCineMode %d %d", m_cineMode, m_cineDirection);
        SendCommand(text, linked, 3);
    }
}

// Leaves the old group before joining the new one, so a panel is not in two at once. The pointer
// is not written here but in AttachCineLinkGroup. Null just leaves the group.
void CImagePanel::SetCineLinkGroup(CLinkGroup* group)
{
    if (group == m_pCineLinkGroup)
        return;
    if (m_pCineLinkGroup)
        m_pCineLinkGroup->RemovePanel(this);
    if (group)
        group->AddPanel(this);
}

void CImagePanel::SetCineLinkGroupById(int number)
{
    SetCineLinkGroup(CLinkGroupList::Instance().GetGroup(number));
}

void CImagePanel::AttachCineLinkGroup(CLinkGroup* group)
{
    m_pCineLinkGroup = group;
    if (m_kind == kPanelImageView)
        if (CTileView* view = GetCurrentTileView())
            view->InvalidateStatusIcons(FALSE, TRUE);
    ViewerFrames().UpdateLinkSelectionBars(this);
}

CLinkGroup* CImagePanel::StartCineLinkGroup()
{
    SetCineLinkGroup(nullptr);
    return CLinkGroupList::Instance().NewGroup(this);
}

// Both sides are first resolved to their image view, so a drop on another panel of the same set
// still links the right ones. If neither has a group, a new one is started; if one has, the other
// joins it; two different groups are merged into the first panel's.
void CImagePanel::LinkCineWith(int screenX, int screenY)
{
    auto* target = dynamic_cast<CImagePanel*>(ViewerFrames().FindWindowAtPoint(POINT { screenX, screenY }));
    CImagePanel* mine = GetPanelOfKind(kPanelImageView);
    CImagePanel* other = target ? target->GetPanelOfKind(kPanelImageView) : nullptr;
    if (!mine || !other || mine == other)
        return;
    CLinkGroup* a = mine->m_pCineLinkGroup;
    CLinkGroup* b = other->m_pCineLinkGroup;
    if (!a && !b)
        other->SetCineLinkGroup(mine->StartCineLinkGroup());
    else if (!b)
        other->SetCineLinkGroup(a);
    else if (!a)
        mine->SetCineLinkGroup(b);
    else if (a != b)
        a->Absorb(b);
    ViewerCollab().NotifyCineLinksChanged(this);
}

// Does nothing if this panel already has a group or the other has none, so an existing link is not
// overwritten.
void CImagePanel::TakeCineLinkGroup(CImagePanel* other)
{
    if (m_pCineLinkGroup || !other || !other->m_pCineLinkGroup)
        return;
    other->m_pCineLinkGroup->ReplacePanel(other, this);
}

void CImagePanel::HandOverCineLinkGroup(BOOL toMirror)
{
    if (m_kind != kPanelMiniature && m_kind != kPanelImageView)
        return;
    auto* mirror = dynamic_cast<CImagePanel*>(GetMirrorPanel());
    if (!mirror)
        return;
    if (toMirror)
        mirror->TakeCineLinkGroup(this);
    else
        TakeCineLinkGroup(mirror);
}
