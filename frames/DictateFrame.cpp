/*
 * Runs the dictation card around one bar holder, which stays null until OnCreate has made it, so
 * the other methods test it before use. OnCreate reads the saved alignment before it makes the
 * bar, which is created with it, and restores the dock state after the frame's size is fixed.
 * Commands arrive in OnCommand and go on to the bar or the panel, while OnUpdate works out from
 * the bar's audio state and the panel's report which of them are enabled. The close command and
 * the window's close box both end in CloseCardIntoStandby.
 */
#include "frames/DictateFrame.h"

#include "app/AppCommands.h"
#include "app/AppLayouts.h"
#include "app/AppLife.h"
#include "app/AppMonitors.h"
#include "app/AppProfile.h"
#include "app/AppReports.h"
#include "data/DcvStudy.h"
#include "frames/BarHolder.h"
#include "frames/CmdUI.h"
#include "frames/DialogBar.h"
#include "frames/FrameDockState.h"
#include "report/Report.h"
#include "report/ReportPanel.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QMenuBar>
#include <QPointer>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace
{

constexpr const char* kSection = "DictatePanel";
constexpr const char* kAlignKey = "DictateBarAlign";
constexpr UINT kClose = 33010;
// The audio state in which 1105 and 1106 show a tick.
constexpr int kRecording = 2;

} // namespace

BOOL RefuseMinimiseOrMaximise(QWidget* frame, QEvent* event)
{
    if (event->type() != QEvent::WindowStateChange
        || !(frame->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        return FALSE;
    // Changed back once the change is done: the window system may still be applying it.
    QPointer<QWidget> guard(frame);
    // The zero delay runs this on a later pass of the event loop, and the guarded pointer covers a
    // frame destroyed before then.
    QTimer::singleShot(0, frame, [guard] {
        if (!guard)
            return;
        // Read before the state changes, because showNormal would also bring up a frame that is
        // hidden.
        const bool visible = guard->isVisible();
        guard->setWindowState(guard->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
        if (visible)
            guard->showNormal();
    });
    event->accept();
    return TRUE;
}

void CloseCardIntoStandby(CCardFrame* frame)
{
    if (!frame || !AppLayouts().CheckCollaborationControl())
        return;
    if (AppLife().SetStandbyMode(TRUE))
        frame->Close();
}

CDictateFrame::CDictateFrame() = default;

CDictateFrame::~CDictateFrame()
{
    // reset clears the pointer before it deletes the holder, so a call back into the frame during
    // the teardown finds no bar.
    m_pDictationBar.reset();
}

BOOL CDictateFrame::OnCreate()
{
    SetSection(kSection);
    // TRUE only when the section was saved under this version string. LoadBarSettings and
    // LoadBarState pass over the saved values otherwise, so the flag has to be set before either
    // runs.
    SetStateVersionFlag(
        AppProfile().GetProfileString(kSection, "FrameVer", "") == kDictateFrameVersion ? TRUE
                                                                                        : FALSE);
    LoadBarSettings();
    // Held locally until Create succeeds, so that a failure leaves m_pDictationBar null.
    auto bar = std::make_unique<CDictationBarHolder>();
    if (!bar->Create(this, m_barAlign, "Dictate"))
        return FALSE;
    m_pDictationBar = std::move(bar);
    // The card has its frame's own menu only: keep on top and close.
    const RECT r = AppMonitors().GetDefaultCardRect();
    RestorePlacement(r.left, r.top, r.right, r.bottom, TRUE);
    // The frame is as large as the bar in its top-docked form, with the menu above it; the
    // card's panel below takes what is left, which is next to nothing.
    const SIZE bar1 = m_pDictationBar->GetTemplateSize(kBarHorizontal);
    QDockWidget* dock = m_pDictationBar->GetDock();
    // The height the dock window needs beyond the bar itself, never below 0; without a dock or a
    // bar nothing is added.
    const int dockExtra = dock && m_pDictationBar->GetBar()
        ? std::max(dock->sizeHint().height() - m_pDictationBar->GetBar()->sizeHint().height(), 0)
        : 0;
    const int separator = style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
    m_fixedWidth = std::max<int>(bar1.cx, menuBar()->sizeHint().width());
    // For example, a bar 40 high with 12 for the dock, a separator of 6 and a menu of 22 gives 40
    // + 12 + 6 + 22 + 1 = 81.
    m_fixedHeight = bar1.cy + dockExtra + separator + menuBar()->sizeHint().height() + 1;
    GetClientView()->setMinimumSize(0, 0);
    setFixedSize(m_fixedWidth, m_fixedHeight);
    LoadBarState();
    return TRUE;
}

void CDictateFrame::LoadBarSettings()
{
    m_barAlign = 1;
    if (!GetStateVersionFlag())
        return;
    // 0 is what an absent key reads as, so it cannot count as a stored alignment and the default
    // of 1 stays.
    const int saved = AppProfile().GetProfileInt(kSection, kAlignKey, 0);
    if (saved != 0)
        m_barAlign = saved;
}

void CDictateFrame::SaveBarState()
{
    if (m_pDictationBar) {
        m_barAlign = m_pDictationBar->GetOrientation();
        AppProfile().WriteProfileInt(kSection, kAlignKey, m_barAlign);
    }
    CFrameDockState state;
    state.GetState(*this);
    state.SaveState(kSection);
    // Marks the section as usable for the next OnCreate; without the matching version the
    // alignment and dock state written above would be ignored.
    AppProfile().WriteProfileString(kSection, "FrameVer", kDictateFrameVersion);
}

void CDictateFrame::LoadBarState()
{
    if (!m_pDictationBar)
        return;
    CFrameDockState state;
    if (GetStateVersionFlag() && state.LoadState(kSection)) {
        state.SetState(*this);
        // isHidden is the dock's own flag. isVisible would also be false while the frame around it
        // is not shown yet.
        m_barShown = m_pDictationBar->GetDock() && !m_pDictationBar->GetDock()->isHidden();
    } else {
        m_pDictationBar->Show(TRUE);
        m_pDictationBar->DockDefault();
        m_barShown = TRUE;
    }
    // Has to follow the setting of m_barShown: OnHideCard hides a floating bar, which would
    // otherwise be remembered as a bar that is switched off.
    if (!isVisible())
        OnHideCard();
}

void CDictateFrame::EnableBarReorientation(BOOL enable)
{
    if (m_pDictationBar)
        m_pDictationBar->SetReorientation(enable);
}

// A floating bar is a window of its own and would stay on the screen without its card, while a
// docked one disappears with the frame. m_barShown is left alone, so that OnShowCard can bring the
// bar back.
void CDictateFrame::OnHideCard()
{
    if (m_pDictationBar && m_pDictationBar->IsFloating())
        m_pDictationBar->Show(FALSE);
}

void CDictateFrame::OnShowCard()
{
    if (m_pDictationBar) {
        m_pDictationBar->Show(m_barShown);
        m_pDictationBar->Refresh(1);
    }
    if (auto* panel = dynamic_cast<CDictatePanel*>(GetPanel()))
        panel->UpdateFromActiveStudy();
    UpdateBars();
}

void CDictateFrame::RefreshBars(int value)
{
    if (m_pDictationBar)
        m_pDictationBar->Refresh(value);
}

void CDictateFrame::UpdateBars()
{
    if (m_pDictationBar && m_pDictationBar->IsShown())
        m_pDictationBar->UpdateBar();
}

void CDictateFrame::SetToolTips(BOOL on)
{
    if (m_pDictationBar)
        m_pDictationBar->SetToolTips(on);
}

void CDictateFrame::OnClose()
{
    CloseCardIntoStandby(this);
}

void CDictateFrame::closeEvent(QCloseEvent* event)
{
    // Qt must not close the window by itself; whether the card goes is decided in OnClose, which
    // can leave it open.
    event->ignore();
    OnClose();
}

void CDictateFrame::changeEvent(QEvent* event)
{
    if (RefuseMinimiseOrMaximise(this, event))
        return;
    CCardFrame::changeEvent(event);
}

BOOL CDictateFrame::OnCommand(UINT id)
{
    CDictationBarHolder* bar = m_pDictationBar.get();
    auto* panel = dynamic_cast<CDictatePanel*>(GetPanel());
    switch (id) {
    case kClose:
        OnClose();
        return TRUE;
    case 1101:
    case 1102:
    case 1107:
    case 3390:
        return TRUE;
    case 1103:
    case 1104:
    case 1105:
    case 1106:
        // The collaboration check is handed over as a function and not run here, so it is up to
        // the bar whether and when to ask.
        if (bar)
            bar->RunAudioCommand(id, [] { return AppLayouts().CheckCollaborationControl(); });
        return TRUE;
    case 2001:
        if (panel)
            panel->Send();
        return TRUE;
    // Both ids reload the report; they differ in the caption, which OnUpdate changes for 2003.
    case 2002:
    case 2003:
        if (panel)
            panel->Reload();
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL CDictateFrame::OnUpdate(UINT id, CCmdUI& ui)
{
    CDictationBarHolder* bar = m_pDictationBar.get();
    auto* panel = dynamic_cast<CDictatePanel*>(GetPanel());
    // Without a bar the state becomes -1. The conditions for 1104, 1105, 2002 and 2003 reject that
    // value, so those controls are then disabled.
    const int state = bar ? bar->GetAudioState() : -1;
    const int mode = bar ? bar->GetReportFlag() : 0;
    CReport* report = panel ? panel->GetReport() : nullptr;
    switch (id) {
    case kClose:
        ui.Enable(TRUE);
        return TRUE;
    case 1101:
    case 1102:
    case 1103:
        ui.Enable(CAudioBarHolder::CanPlay(bar ? bar->GetStudy() : nullptr, state, mode));
        return TRUE;
    case 1104:
        ui.Enable(state != -1 && state != 0 && mode != 1);
        return TRUE;
    case 1105:
        ui.Enable(mode != 1 && state != -1
            && AppReports().IsReportEditable(bar ? bar->GetStudy() : nullptr)
            && CAudioBarHolder::HasSoundDevice(TRUE));
        ui.SetCheck(state == kRecording ? 1 : 0);
        return TRUE;
    case 1106:
        // Unlike 1105 this has no condition on the state, so a state of -1 alone does not disable
        // it.
        ui.Enable(mode != 1 && AppCommands().IsAnyReportEditable(bar ? bar->GetStudy() : nullptr)
            && CAudioBarHolder::HasSoundDevice(TRUE));
        ui.SetCheck(state == kRecording ? 1 : 0);
        return TRUE;
    case 1107:
        ui.Enable(FALSE);
        return TRUE;
    case 2001:
        // The order of the terms matters: report must be known to be non-null before its owner,
        // lock and changes are read. A locked report with nothing unsent keeps the command
        // disabled.
        ui.Enable(AppReports().CheckServerReady(FALSE) && report
            && AppReports().HasStudyServer(report->GetOwner())
            && report->GetLockState() == "locked" && report->GetUnsentChanged() != 0);
        return TRUE;
    case 2002:
    case 2003:
        ui.Enable(AppReports().CheckServerReady(FALSE) && report && state != -1 && mode != 1
            && !(panel && panel->IsReadOnly()));
        if (id == 2003) {
            // Stays FALSE without a report. A lock state of "locked" gives "Reload report"; a
            // state outside the three named here gives "Request lock", unless the status code is
            // 100.
            BOOL request = FALSE;
            if (report) {
                const std::string lock = report->GetLockState();
                request = lock != "norights" && lock != "uneditable" && lock != "locked"
                    && report->GetStatusCode() != 100;
            }
            ui.SetText(request ? "Request lock" : "Reload report");
        }
        return TRUE;
    case 3390:
        ui.Enable(report && report->GetLockState() == "locked" && AppLife().m_busyCount == 0);
        return TRUE;
    default:
        return FALSE;
    }
}
