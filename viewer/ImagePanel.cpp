/*
 * Builds, re-homes and tears down panels that show a list of images as tiles. The factory methods
 * all end in Create, which attaches a window, lets Init make one tile per usable view state, and
 * then applies cine settings, layout and zoom. View states are only borrowed: the methods that
 * allocate them delete them once Create returns. Kind and monitor follow the owner and are worked
 * out again when it changes. Whatever changes m_kind must also keep the shared count of image-view
 * panels in step.
 */
#include "viewer/ImagePanel.h"

#include "base/LockHolder.h"
#include "base/ZoomModeCodes.h"
#include "data/DcvImage.h"
#include "data/StudyHost.h"
#include "platform/PrivateMessages.h"
#include "viewer/CardPanel.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"
#include "viewer/ImageViewState.h"
#include "viewer/LinkGroup.h"
#include "viewer/TileView.h"
#include "viewer/ViewerHost.h"

#include <QWidget>

namespace
{

// The window of a grid page, when the page has one.
QWidget* FindPageWindow(const CGridPage* page)
{
    // The cast goes sideways from the host interface to the widget, so a missing host or one that
    // is not a widget gives null.
    return page ? dynamic_cast<QWidget*>(page->GetWindowHost()) : nullptr;
}

} // namespace

CImagePanel::CImagePanel(int kind)
    : CQBPanel(0)
    , m_kind(kind)
{
    // The handler captures this, which is why the destructor unregisters the receiver before
    // anything else.
    m_pReceiver = std::make_unique<CMessageReceiver>([this](CPrivateMessage& m) -> LRESULT {
        if (m.message == WM_APP_CINE_NEXT_FRAME)
            OnCineNextFrame();
        else if (m.message == WM_APP_CINE_STOP)
            StopCine();
        return 0;
    });
}

// Teardown works from the outside in: messages and the cine thread stop first, then the shared
// lists and bars let go, and after that the views, tiles and window are deleted. Moving a deletion
// up would let those callers meet a half-destroyed panel.
CImagePanel::~CImagePanel()
{
    // Nothing more may reach the panel from its cine thread or the queue.
    m_pReceiver->Unregister();
    // A group whose film this panel drove stops with it.
    if (m_pCineLinkGroup && m_cineRunning.load())
        m_pCineLinkGroup->Stop();
    StopCineThread();
    SetCineLinkGroup(nullptr);
    CLinkGroupList::Instance().ForgetPending(this);
    ViewerObjects().RemoveImagePanel(this);
    // The bars of a miniature show the image view it mirrors: they let go of it here.
    ViewerFrames().DetachPanelFromLinkBars(this);
    ViewerFrames().DetachPanelFromCineBars(this);
    // The fallback entry is cleared before the active panel is replaced; in the other order a
    // panel that is both would be made active again while it is being destroyed.
    if (ViewerObjects().FallbackPanel() == this)
        ViewerObjects().FallbackPanel() = nullptr;
    // A thumbnail leaves no active panel; another panel leaves the fallback one active.
    if (ViewerObjects().ActivePanel() == this)
        ViewerObjects().SetActivePanel(
            m_kind == kPanelThumbnail ? nullptr : ViewerObjects().FallbackPanel());
    if (m_kind == kPanelImageView)
        --ViewerObjects().ImageViewPanels();
    // The back pointer is cut before the delete, so a view being torn down has no panel to call.
    for (CTileView* view : m_tileViews) {
        view->SetPanel(nullptr);
        delete view;
    }
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        m_tileViews.clear();
    }
    // The loop ends because m_tiles shrinks with each delete; a tile that stayed in the list would
    // be deleted twice.
    while (!m_tiles.empty())
        delete m_tiles.back(); // the tile's teardown removes it from m_tiles
    if (m_pWindow) {
        SetWindowHost(nullptr);
        m_pWindow->ForgetPanel();
        delete m_pWindow;
        m_pWindow = nullptr;
    }
}

// ---- Creation ----

CImagePanel* CImagePanel::Create(CPanelContainer* owner, QWidget* parentWindow,
    const std::vector<CImageViewState*>& states, int columns, int rows, int flag, int firstIndex,
    int cineSpeed, int cineMode, int cineDirection, int miniature, int monitor,
    const CImagePanelZoomRecord* zoom)
{
    // Null means that there were no states or that Init could not make a single tile.
    if (states.empty())
        return nullptr;
    // A page owner gives a miniature or an image view, depending on the miniature argument.
    // Another owner imposes its own kind unless it reports -1, and without an owner the panel is
    // an image view.
    auto* page = dynamic_cast<CGridPage*>(owner);
    int kind = kPanelImageView;
    if (page)
        kind = miniature ? kPanelMiniature : kPanelImageView;
    else if (owner && owner->GetPanelKind() != -1)
        kind = owner->GetPanelKind();
    // The panel starts with kind -1, which is not counted as an image view, so Init has nothing to
    // subtract before it counts the real kind.
    auto* panel = new CImagePanel(-1);
    // The base version is called on purpose: the override would look for a window and might change
    // the kind before Init has set it.
    panel->CQBPanel::SetOwner(owner);
    panel->m_monitor = monitor;
    // The window has to exist before Init, which resizes it for reports and transcriptions.
    if (QWidget* parent = parentWindow ? parentWindow : FindPageWindow(page))
        panel->AttachWindow(parent);
    panel->UpdateMonitor();
    // Init counts and may register the panel before it fails; deleting the panel takes both back.
    if (!panel->Init(kind, miniature, columns, rows, flag, states)) {
        delete panel;
        return nullptr;
    }
    panel->SetCineSpeed(cineSpeed, TRUE, TRUE);
    panel->SetCineMode(cineMode, cineDirection, TRUE, TRUE);
    panel->SetCinePhase(firstIndex, FALSE, TRUE, FALSE);
    panel->RefreshTiles();
    if (panel->m_pWindow) {
        panel->LayoutTileViews(panel->m_pWindow->width(), panel->m_pWindow->height());
        panel->m_pWindow->setVisible(panel->IsShown() ? true : false);
    }
    panel->RedrawAll(TRUE);
    // Orientation is restored before the zoom. A record in fit mode stops there, and the panel
    // keeps the zoom it was built with.
    if (zoom && zoom->present) {
        panel->SetOrientation(zoom->orientation, TRUE, TRUE, TRUE);
        if (zoom->zoomMode != kZoomFit)
            panel->ApplyZoomRecord(zoom);
    }
    return panel;
}

CImagePanel* CImagePanel::CreateWithImages(CPanelContainer* owner, QWidget* parentWindow,
    const std::vector<CImageViewState*>& states, int firstIndex, int miniature)
{
    // The defaults are one column, one row, layout flag 0, cine speed 5, mode 0, direction 1,
    // monitor -1 and no zoom record.
    return Create(
        owner, parentWindow, states, 1, 1, 0, firstIndex, 5, 0, 1, miniature, -1, nullptr);
}

CImagePanel* CImagePanel::CreateWithImage(
    CPanelContainer* owner, QWidget* parentWindow, CImageViewState* state, int miniature)
{
    return CreateWithImages(owner, parentWindow, { state }, 0, miniature);
}

// Each tile's view is captured into a temporary state, so the new panel gets tiles of its own on
// the same images. Null tiles and tiles without an image are left out; if none remain the result
// is null.
CImagePanel* CImagePanel::CreateWithTiles(CPanelContainer* owner, QWidget* parentWindow,
    const std::vector<CImageTile*>& tiles, int firstIndex, int miniature)
{
    std::vector<CImageViewState*> states;
    for (CImageTile* tile : tiles) {
        if (!tile || !tile->GetImage())
            continue;
        auto* state = new CImageViewState(tile->GetImage());
        state->CaptureFrom(tile);
        states.push_back(state);
    }
    CImagePanel* panel = CreateWithImages(owner, parentWindow, states, firstIndex, miniature);
    for (CImageViewState* state : states)
        delete state;
    return panel;
}

CImagePanel* CImagePanel::CreateWithImageRef(
    CPanelContainer* owner, QWidget* parentWindow, CImageTile* tile, int miniature)
{
    return CreateWithTiles(owner, parentWindow, { tile }, 0, miniature);
}

CImagePanel* CImagePanel::CreateWithViewStates(CPanelContainer* owner, QWidget* parentWindow,
    const std::vector<CDcvImage*>& images, int firstIndex, int miniature)
{
    std::vector<CImageViewState*> states;
    for (CDcvImage* image : images)
        if (image)
            states.push_back(new CImageViewState(image));
    CImagePanel* panel = CreateWithImages(owner, parentWindow, states, firstIndex, miniature);
    for (CImageViewState* state : states)
        delete state;
    return panel;
}

// Carries over the tile layout, cine settings, miniature flag and monitor as well as the images
// and their view states.
CImagePanel* CImagePanel::Clone(CPanelContainer* owner, QWidget* parentWindow)
{
    std::vector<CImageViewState*> states;
    for (CImageTile* tile : m_tiles) {
        if (!tile->GetImage())
            continue;
        auto* state = new CImageViewState(tile->GetImage());
        state->CaptureFrom(tile);
        states.push_back(state);
    }
    CImagePanel* panel = Create(owner, parentWindow, states, m_columns, m_rows, m_tileLayoutFlag,
        m_current, GetCineSpeed(), m_cineMode, m_cineDirection, m_miniature, m_monitor, nullptr);
    for (CImageViewState* state : states)
        delete state;
    return panel;
}

// Unlike Clone, this keeps the images, their view states and the current index, but the layout and
// cine settings start from the defaults in CreateWithImages.
CImagePanel* CImagePanel::CloneInto(CPanelContainer* owner, QWidget* parentWindow)
{
    return CreateWithTiles(owner, parentWindow, m_tiles, m_current, m_miniature);
}

BOOL CImagePanel::Init(int kind, int miniature, int columns, int rows, int flag,
    const std::vector<CImageViewState*>& states)
{
    // The old kind is uncounted before the new one is counted, so a call that leaves the kind as
    // it was does not change the total.
    if (m_kind == kPanelImageView)
        --ViewerObjects().ImageViewPanels();
    m_kind = kind;
    m_miniature = miniature;
    if (m_kind == kPanelImageView)
        ++ViewerObjects().ImageViewPanels();
    SetTileMode(columns, rows, flag, FALSE, TRUE);
    if (states.empty())
        return FALSE;
    ViewerObjects().AddImagePanel(this);
    // This call pairs with HoldSchedulers(1) after the loop. A return added between the two would
    // skip the second call, which is why unusable states are passed over with continue.
    ViewerObjects().HoldSchedulers(0);
    for (CImageViewState* state : states) {
        CDcvImage* image = state ? state->GetImage() : nullptr;
        if (!image)
            continue;
        if ((m_kind == kPanelReport || m_kind == kPanelTranscription) && m_pWindow
            && state->m_outputWidth > 0 && state->m_outputHeight > 0)
            m_pWindow->resize(state->m_outputWidth, state->m_outputHeight);
        CImageTile* tile = image->CreateTile(this);
        if (!tile)
            continue;
        tile->UpdateTrueSize(FALSE);
        // The result is ignored: the call matters because it may run the monitor calibration and
        // refreshes m_calibration before the tile takes over the state.
        if (state->m_stretchMode >= 2)
            GetMonitorScale();
        tile->TakeViewState(state);
        // The new tile is the last in m_tiles, so the active image becomes current: as the third
        // tile it gets index 2.
        if (image == StudyViews().GetActiveImage()) {
            CAppLockHolder lock(StudyHost().DcvImageLock());
            m_current = int(m_tiles.size()) - 1;
        }
    }
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        // m_current may still hold a value from before the tiles existed, so it is brought into
        // range under the same lock that guards its other change here.
        m_current = ClampIndex(m_current);
    }
    ViewerObjects().HoldSchedulers(1);
    return m_tiles.empty() ? FALSE : TRUE;
}

// ---- Panel base ----

void CImagePanel::SetMiniature(int miniature)
{
    if (miniature == m_miniature)
        return;
    m_miniature = miniature;
    RedrawAll();
}

BOOL CImagePanel::ExecuteCommand(const std::string& command)
{
    // While the guard is set the command counts as handled without being run, so a command the
    // panel caused itself does not come back to it.
    if (m_echoGuard)
        return TRUE;
    return ParseCommand(command, FALSE);
}

void CImagePanel::SetOwner(CPanelContainer* owner)
{
    {
        // The lock covers just the owner change; the layout, window and kind updates that follow
        // run without it.
        CAppLockHolder lock(StudyHost().DcvImageLock());
        CQBPanel::SetOwner(owner);
    }
    // A print tile taken elsewhere gives up its print placement before its kind changes, which
    // would keep the print geometry as its own.
    if (m_kind == kPanelPrint && owner && owner->GetPanelKind() != kPanelPrint)
        ResetTileLayouts();
    if (auto* page = dynamic_cast<CGridPage*>(owner)) {
        SetMonitorFromPage(page);
        // A window that already has a parent stays where it is; one without a parent, or a panel
        // without a window, is attached to the page's window.
        if (!m_pWindow || !m_pWindow->parentWidget())
            if (QWidget* parent = FindPageWindow(page))
                AttachWindow(parent);
        // A panel that came from a card (a thumbnail) becomes an image view or a miniature.
        if (m_kind != kPanelMiniature && m_kind != kPanelImageView && m_pWindow
            && m_pWindow->parentWidget())
            UpdateKind();
    }
}

void CImagePanel::Refresh()
{
    CQBPanel::Refresh();
    InvalidateTileViews();
}

BOOL CImagePanel::ShowFullScreen()
{
    BOOL result = CQBPanel::ShowFullScreen();
    // Linked panels get the base-class call, because the override would go on to their own linked
    // panels and back to this one.
    for (CImagePanel* panel : GetLinkedPanels())
        panel->CQBPanel::ShowFullScreen();
    RebuildToolTips(TRUE);
    return result;
}

BOOL CImagePanel::EndFullScreen()
{
    BOOL result = CQBPanel::EndFullScreen();
    // The list is taken once, so the panels that leave full screen are the same ones that get the
    // earlier layout back.
    const std::vector<CImagePanel*> linked = GetLinkedPanels();
    for (CImagePanel* panel : linked)
        panel->CQBPanel::EndFullScreen();
    RebuildToolTips(TRUE);
    // The layout that full screen showed in was a passing one: the earlier one comes back.
    if (HasFullScreenLayout()) {
        // The saved layout is copied first because SaveFullScreenLayout(0, 0, 0) overwrites these
        // fields before SetTileMode needs the values.
        const int columns = m_fullScreenColumns, rows = m_fullScreenRows;
        const int flag = m_fullScreenFlag;
        SaveFullScreenLayout(0, 0, 0);
        SetTileMode(columns, rows, flag, TRUE, TRUE);
        for (CImagePanel* panel : linked)
            panel->SetTileMode(columns, rows, flag, TRUE, TRUE);
    }
    return result;
}

void CImagePanel::SaveFullScreenLayout(int columns, int rows, int flag)
{
    m_fullScreenColumns = columns;
    m_fullScreenRows = rows;
    m_fullScreenFlag = flag;
}

// Linked panels are called with FALSE, so the rebuild goes one step and two panels linked to each
// other do not recurse.
void CImagePanel::RebuildToolTips(BOOL linked)
{
    for (CTileView* view : m_tileViews)
        view->RebuildToolTip();
    if (linked)
        for (CImagePanel* panel : GetLinkedPanels())
            panel->RebuildToolTips(FALSE);
}

// ---- Kind, window, monitor ----

int CImagePanel::UpdateKind()
{
    // Later sources win over this default: a main frame or, failing that, a card replaces it, and
    // an owner with a kind other than -1 overrides both. A panel in a main frame whose owner
    // reports the print kind therefore becomes a print panel.
    int candidate = 1;
    if (GetMainFrame())
        candidate = 3;
    else if (CCardPanel* card = GetCardPanel())
        candidate = card->GetKind();
    if (CPanelContainer* owner = GetOwner())
        if (owner->GetPanelKind() != -1)
            candidate = owner->GetPanelKind();
    if (candidate == m_kind)
        return m_kind;
    const int old = m_kind;
    if (old == kPanelImageView)
        --ViewerObjects().ImageViewPanels();
    m_kind = candidate;
    // The test needs the saved kind, as m_kind already holds the new one. A panel leaving these
    // kinds drops its old zoom and position for a fitted, centred image, unless it is still a
    // miniature.
    if ((old == kPanelThumbnail || old == kPanelMiniature || old == kPanelInsertedImages)
        && !m_miniature) {
        MoveImgZoomFactor(kZoomFit, 1.0, 1.0, TRUE, TRUE, TRUE);
        CenterImage(TRUE, TRUE, TRUE);
    }
    if (m_kind == kPanelImageView || m_kind == kPanelReport || m_kind == kPanelTranscription)
        KeepTileGeometry();
    if (m_kind == kPanelImageView)
        ++ViewerObjects().ImageViewPanels();
    RedrawAll(TRUE);
    RecomputeTileSizes();
    if (CTileView* view = GetCurrentTileView())
        view->update();
    return m_kind;
}

CQBMainFrm* CImagePanel::GetMainFrame() const
{
    return m_pWindow ? ViewerFrames().AsMainFrame(m_pWindow->window()) : nullptr;
}

CCardPanel* CImagePanel::GetCardPanel() const
{
    // The card test comes before the window test, so a card that is itself a top-level window is
    // still found; the search does not go beyond that window.
    for (QWidget* w = m_pWindow ? m_pWindow->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* card = dynamic_cast<CCardPanel*>(w))
            return card;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

BOOL CImagePanel::NeedsModifierToDrag() const
{
    if (m_kind == kPanelThumbnail)
        return FALSE;
    if (m_kind == kPanelMiniature)
        return TRUE;
    CTileView* view = GetCurrentTileView();
    // For the remaining kinds the answer changes with the zoom: TRUE while the current view shows
    // the full image, FALSE otherwise or when there is no view.
    return view && view->ShowsFullImage() ? TRUE : FALSE;
}

// The first call creates the window and its tile views; later calls keep that window and move it
// only if the parent differs.
void CImagePanel::AttachWindow(QWidget* parent)
{
    if (!m_pWindow) {
        m_pWindow = new CImagePanelWnd(this, parent);
        SetWindowHost(m_pWindow);
        const RECT& r = GetRect();
        // The panel may have been placed before it had a window, so a rectangle that is not empty
        // is passed on now.
        if (r.right > r.left && r.bottom > r.top)
            m_pWindow->OnPanelMoved(r);
        CreateTileViews(m_pWindow);
    } else if (m_pWindow->parentWidget() != parent) {
        m_pWindow->Reparent(parent);
    }
}

// The old values are reset first, so a monitor that is out of range or not calibrated does not
// leave the previous monitor's scale in force.
void CImagePanel::TakeMonitorCalibration()
{
    // Millimetres per screen pixel of the monitor that shows the panel, when calibrated.
    m_calibration = TileMonitorCalibration {};
    if (m_monitor < 0 || m_monitor >= ViewerFrames().MonitorCount())
        return;
    const CViewerMonitor info = ViewerFrames().Monitor(m_monitor);
    if (info.exists && info.calibrated && info.scaleX > 0 && info.scaleY > 0)
        m_calibration = TileMonitorCalibration { TRUE, info.scaleX, info.scaleY };
}

// Returns -1 without a usable monitor, 1 when it is calibrated and 0 when it is not. The call can
// start a calibration, so it is more than a plain getter.
int CImagePanel::GetMonitorScale()
{
    if (m_monitor < 0 || m_monitor >= ViewerFrames().MonitorCount())
        return -1;
    CViewerMonitor info = ViewerFrames().Monitor(m_monitor);
    if (!info.exists)
        return -1;
    // Calibration runs for a monitor that has none and was not declined, or when a check is
    // pending. Failure marks only an uncalibrated monitor as declined, which keeps later calls
    // from starting it again; a failed check of a calibrated one leaves that mark alone.
    if ((!info.calibrated && !info.calibDeclined) || info.calibCheckPending) {
        const BOOL first = !info.calibrated;
        if (!ViewerFrames().RunMonitorCalibration(m_monitor, 0) && first)
            ViewerFrames().SetMonitorCalibDeclined(m_monitor, TRUE);
    }
    TakeMonitorCalibration();
    // The monitor is queried again because info is a copy taken before the calibration ran.
    return ViewerFrames().Monitor(m_monitor).calibrated ? 1 : 0;
}

// A page's index doubles as its monitor number, and null gives -1. The calibration is taken before
// the tiles update their true size, so that they do not work with the old monitor's scale.
void CImagePanel::SetMonitorFromPage(CGridPage* page)
{
    const int monitor = page ? page->GetIndex() : -1;
    if (monitor == m_monitor)
        return;
    m_monitor = monitor;
    TakeMonitorCalibration();
    // True-shape zoom needs the new monitor's scale, which may have to be measured first.
    if (m_monitor >= 0 && !m_tiles.empty() && IsTrueShapeZoomMode(m_tiles.front()->m_zoomMode))
        GetMonitorScale();
    for (CImageTile* tile : m_tiles)
        tile->UpdateTrueSize(TRUE);
    RefreshTiles();
}

void CImagePanel::UpdateMonitor()
{
    if (auto* page = dynamic_cast<CGridPage*>(GetOwner())) {
        SetMonitorFromPage(page);
        return;
    }
    // The old number is compared with the final one, not with the interim -1: a print panel
    // already on monitor 0 passes through -1, ends at 0 and causes no refresh.
    const int old = m_monitor;
    m_monitor = -1;
    if (GetOwner() && GetOwner()->GetPanelKind() == kPanelPrint)
        m_monitor = 0; // print panels follow the default monitor
    if (old != m_monitor) {
        TakeMonitorCalibration();
        RefreshTiles();
    }
}

// ---- Overlay flags ----

void CImagePanel::SetCommandMark(int value, BOOL linked)
{
    // Any nonzero value becomes 1, so going from 1 to 5 is no change and repaints nothing.
    const int v = value ? 1 : 0;
    if (v != m_overlayShown) {
        m_overlayShown = v;
        InvalidateTileViews();
    }
    // This stands outside the change test because a linked panel may differ even when this one
    // already has the value. Passing FALSE keeps the change to one step.
    if (linked)
        for (CImagePanel* panel : GetLinkedPanels())
            panel->SetCommandMark(value, FALSE);
}

void CImagePanel::SetOverlayEnabled(int value, BOOL linked)
{
    // Works like SetCommandMark on a separate flag: the value is reduced to 0 or 1, and the views
    // are redrawn only on a real change.
    const int v = value ? 1 : 0;
    if (v != m_overlayEnabled) {
        m_overlayEnabled = v;
        InvalidateTileViews();
    }
    if (linked)
        for (CImagePanel* panel : GetLinkedPanels())
            panel->SetOverlayEnabled(value, FALSE);
}
