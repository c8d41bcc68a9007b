// Message boxes and modal dialogs: while one runs, every main frame is owned by the box's owner
// and nothing else stays on top of it; afterwards each window gets its owner and its
// keep-on-top state back.
#include "app/QBApp.h"
#include "app/CoreHosts.h"
#include "app/MonitorInfo.h"
#include "frames/CardFrame.h"
#include "frames/QBMainFrm.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"

#include <QDialog>
#include <QPointer>
#include <QWindow>

#include <algorithm>

namespace {

bool IsTopmost(const QWidget* w)
{
    return w && (w->windowFlags() & Qt::WindowStaysOnTopHint);
}

// Changing a window's flags hides it, so a shown window is shown again.
void SetTopmost(QWidget* w, bool on)
{
    if (!w || IsTopmost(w) == on)
        return;
    // A card frame keeps its registry entry and its shown state through the change.
    if (auto* card = dynamic_cast<CCardFrame*>(w)) {
        card->SetKeepOnTop(on ? TRUE : FALSE, FALSE);
        return;
    }
    const bool shown = w->isVisible();
    w->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (shown)
        w->show();
}

// Whether the window may be lent to the owner: not the owner itself, nor a window the owner
// already belongs to (a tool window owned by a frame), which would close a loop of owners.
bool MayLendTo(QWindow* window, QWindow* owner)
{
    if (!owner || !window)
        return false;
    for (QWindow* up = owner; up; up = up->transientParent())
        if (up == window)
            return false;
    return true;
}

} // namespace

// A card frame a box or dialog took over: its owner and keep-on-top state before.
struct CModalCardState {
    QPointer<CCardFrame> frame;
    char letter = 0;
    QPointer<QWindow> owner;
    bool onTop = false;
};

// What a box or dialog changed of the other windows, to be put back afterwards.
struct CAppDialogs::CModalWindowState {
    QWidget* owner = nullptr;
    bool ownerTopmost = false;
    std::vector<std::pair<QWidget*, QWindow*>> owners; // frame, its owner before
    std::vector<QWidget*> topmostPanels;
    std::vector<CModalCardState> cards;
    char focus = 0; // the first letter of the activation order when the box came
};

namespace
{

// Boxes and dialogs asked of the dialog service directly come to the application's routines.
class CAppModalRouter final : public CModalRouter
{
public:
    int RouteBox(const CMessageBoxRequest& request) override
    {
        return g_app.ShowMessageBox(request);
    }
    int RouteDialog(QDialog* dialog) override { return g_app.DoModalDialog(dialog, nullptr); }
};

} // namespace

void InstallModalRouter()
{
    static CAppModalRouter router;
    CDialogService::SetRouter(&router);
}

QWidget* CQBApp::GetModalOwner()
{
    // A shown card owns the box before any main frame: the user looks at it.
    for (char letter : std::string("IEACRTDM"))
        if (CCardFrame* frame = GetCardFrameOfLetter(letter); frame && frame->IsShownFlag())
            return frame;
    return m_pActiveFrame;
}

void CQBApp::PrepareModalWindows(CModalWindowState& state, BOOL dialog)
{
    if (m_cardActivationOrder.empty())
        m_cardActivationOrder = "0";
    state.focus = m_cardActivationOrder.front();
    // First, as a change of flags may give the owner a new native window.
    if (state.ownerTopmost)
        SetTopmost(state.owner, false);
    QWindow* ownerWindow = state.owner ? state.owner->windowHandle() : nullptr;
    for (std::size_t i = 0; i < m_monitorInfos.size() && i < kMaxMonitors; ++i) {
        CQBMainFrm* frame = m_monitorInfos[i]->m_pFrame;
        if (!frame || frame == state.owner)
            continue;
        QWindow* window = frame->windowHandle();
        if (!window)
            continue;
        state.owners.emplace_back(frame, window->transientParent());
        if (MayLendTo(window, ownerWindow))
            window->setTransientParent(ownerWindow);
    }
    // The cards (the layout manager last) follow the owner, and none stays above the box.
    for (char letter : std::string("IEACRPM")) {
        CCardFrame* frame = GetCardFrameOfLetter(letter);
        if (!frame || frame == state.owner)
            continue;
        CModalCardState card;
        card.frame = frame;
        card.letter = letter;
        card.onTop = frame->isVisible() && frame->IsKeepOnTop();
        if (card.onTop)
            frame->SetKeepOnTop(FALSE, FALSE);
        if (QWindow* window = frame->windowHandle()) {
            card.owner = window->transientParent();
            if (MayLendTo(window, ownerWindow))
                window->setTransientParent(ownerWindow);
        }
        state.cards.push_back(card);
    }
    if (dialog) {
        for (QWidget* panel : m_topmostPanels) {
            if (IsTopmost(panel)) {
                SetTopmost(panel, false);
                state.topmostPanels.push_back(panel);
            }
        }
    }
}

void CQBApp::RestoreModalWindows(CModalWindowState& state)
{
    for (QWidget* panel : state.topmostPanels)
        SetTopmost(panel, true);
    for (auto& [frame, previous] : state.owners) {
        // A frame closed meanwhile is no longer listed.
        bool alive = false;
        for (const auto& info : m_monitorInfos)
            alive = alive || info->m_pFrame == frame;
        if (alive && frame->windowHandle())
            frame->windowHandle()->setTransientParent(previous);
    }
    // A card goes back on top, and takes the focus only when it had it before.
    // A frame shown again may take the focus itself, so the focused card is brought forward
    // once all are back.
    CCardFrame* focused = nullptr;
    for (CModalCardState& card : state.cards) {
        if (!card.frame)
            continue;
        if (card.onTop)
            card.frame->SetKeepOnTop(TRUE, FALSE);
        if (QWindow* window = card.frame->windowHandle())
            window->setTransientParent(card.owner);
        if (card.onTop && card.letter == state.focus)
            focused = card.frame;
    }
    if (focused)
        focused->BringToForeground();
    if (state.ownerTopmost)
        SetTopmost(state.owner, true);
}

int CQBApp::MessageBoxOwned(QWidget* owner, LPCSTR text, LPCSTR caption, UINT flags)
{
    CMessageBoxRequest request;
    request.text = text ? text : "";
    request.caption = caption ? caption : "";
    request.flags = flags;
    request.owner = owner;
    return ShowMessageBox(request);
}

int CQBApp::ShowMessageBox(CMessageBoxRequest request)
{
    request.flags |= MB_TOPMOST;
    // Owners are only looked up on the GUI thread: a worker's box is sent there and comes back
    // through the service's router.
    if (!CPrivateMessages::IsGuiThread())
        return CDialogService::MessageBox(request);
    if (!request.owner)
        request.owner = GetModalOwner();
    // A control names its window.
    QWidget* owner = request.owner ? request.owner->window() : nullptr;
    if (!owner || m_modalDepth > 0) {
        m_messageBoxPending = TRUE;
        int result = CDialogService::ShowBox(request);
        m_messageBoxPending = FALSE;
        return result;
    }
    ++m_modalDepth;
    if (owner->isMinimized()) {
        // Back to what it was before it was minimised.
        if (owner->windowState() & Qt::WindowMaximized)
            owner->showMaximized();
        else
            owner->showNormal();
    }
    CModalWindowState state;
    state.owner = owner;
    state.ownerTopmost = IsTopmost(owner);
    PrepareModalWindows(state, FALSE);
    m_messageBoxPending = TRUE;
    int result = CDialogService::ShowBox(request);
    m_messageBoxPending = FALSE;
    RestoreModalWindows(state);
    --m_modalDepth;
    return result;
}

int CQBApp::MessageBox(LPCSTR text, LPCSTR caption, UINT flags)
{
    return MessageBoxOwned(nullptr, text, caption, flags);
}

void CQBApp::NoImageSelected(QWidget* owner)
{
    MessageBoxOwned(owner, "No image selected", nullptr, MB_ICONERROR);
}

void CQBApp::NoAnnotationSelected(QWidget* owner)
{
    MessageBoxOwned(owner, "No annotation selected", nullptr, MB_ICONERROR);
}

int CQBApp::DoModalDialog(QDialog* dialog, QWidget* owner)
{
    if (!dialog)
        return -1;
    auto run = [this, dialog] {
        m_openDialogs.push_back(dialog);
        int result = CDialogService::RunDialog(dialog);
        auto it = std::find(m_openDialogs.begin(), m_openDialogs.end(), dialog);
        if (it != m_openDialogs.end())
            m_openDialogs.erase(it);
        return result;
    };
    if (m_modalDepth > 0)
        return run();
    ++m_modalDepth;
    if (!owner)
        owner = GetModalOwner();
    if (owner)
        owner = owner->window();
    CModalWindowState state;
    state.owner = owner;
    state.ownerTopmost = IsTopmost(owner);
    PrepareModalWindows(state, TRUE);
    // A dialog made without a parent window is owned by the owner, so that the window manager
    // keeps it above the owner and the cards.
    if (owner && !dialog->parentWidget()) {
        dialog->winId();
        owner->winId();
        if (QWindow* window = dialog->windowHandle(); window && !window->transientParent())
            window->setTransientParent(owner->windowHandle());
    }
    int result = run();
    RestoreModalWindows(state);
    --m_modalDepth;
    return result;
}

void CQBApp::CloseOpenDialogs()
{
    // The most recently opened first.
    while (!m_openDialogs.empty()) {
        QDialog* dialog = m_openDialogs.back();
        m_openDialogs.pop_back();
        dialog->done(IDCANCEL);
    }
}

void CQBApp::CloseDialogsOfFrame(QWidget* frame)
{
    if (!frame)
        return;
    for (std::size_t i = m_openDialogs.size(); i-- > 0;) {
        QDialog* dialog = m_openDialogs[i];
        QWidget* parent = dialog->parentWidget();
        if (parent && parent->window() == frame) {
            m_openDialogs.erase(m_openDialogs.begin() + static_cast<std::ptrdiff_t>(i));
            dialog->done(IDCANCEL);
        }
    }
}

void CQBApp::FatalError(LPCSTR text)
{
    if (text)
        MessageBox(text, "Fatal error", MB_ICONERROR);
    CPrivateMessages::PostQuit(-1);
}
