#include "viewer/ImagePanel.h"

#include "base/LockHolder.h"
#include "base/ZoomModeCodes.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/StudyHost.h"
#include "platform/PrivateMessages.h"
#include "viewer/CardPanel.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"
#include "viewer/ImageViewState.h"
#include "viewer/LinkGroup.h"
#include "viewer/PageCell.h"
#include "viewer/TileGeometry.h"
#include "viewer/TileView.h"
#include "viewer/ViewerHost.h"

#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <unordered_map>

namespace
{

// The window of a grid page, when the page has one.
QWidget* FindPageWindow(const CGridPage* page)
{
    return page ? dynamic_cast<QWidget*>(page->GetWindowHost()) : nullptr;
}

} // namespace

CImagePanel::CImagePanel(int kind)
    : CQBPanel(0)
    , m_kind(kind)
{
    m_pReceiver = std::make_unique<CMessageReceiver>([this](CPrivateMessage& m) -> LRESULT {
        if (m.message == WM_APP_CINE_NEXT_FRAME)
            OnCineNextFrame();
        else if (m.message == WM_APP_CINE_STOP)
            StopCine();
        return 0;
    });
}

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
    if (ViewerObjects().ActivePanel() == this)
        ViewerObjects().SetActivePanel(nullptr);
    if (ViewerObjects().FallbackPanel() == this)
        ViewerObjects().FallbackPanel() = nullptr;
    if (m_kind == kPanelImageView)
        --ViewerObjects().ImageViewPanels();
    for (CTileView* view : m_tileViews) {
        view->SetPanel(nullptr);
        delete view;
    }
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        m_tileViews.clear();
    }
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
    if (states.empty())
        return nullptr;
    auto* page = dynamic_cast<CGridPage*>(owner);
    int kind = kPanelImageView;
    if (page)
        kind = miniature ? kPanelMiniature : kPanelImageView;
    else if (owner && owner->GetPanelKind() != -1)
        kind = owner->GetPanelKind();
    auto* panel = new CImagePanel(-1);
    panel->CQBPanel::SetOwner(owner);
    panel->m_monitor = monitor;
    if (QWidget* parent = parentWindow ? parentWindow : FindPageWindow(page))
        panel->AttachWindow(parent);
    panel->UpdateMonitor();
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
    return Create(
        owner, parentWindow, states, 1, 1, 0, firstIndex, 5, 0, 1, miniature, -1, nullptr);
}

CImagePanel* CImagePanel::CreateWithImage(
    CPanelContainer* owner, QWidget* parentWindow, CImageViewState* state, int miniature)
{
    return CreateWithImages(owner, parentWindow, { state }, 0, miniature);
}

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

CImagePanel* CImagePanel::CloneInto(CPanelContainer* owner, QWidget* parentWindow)
{
    return CreateWithTiles(owner, parentWindow, m_tiles, m_current, m_miniature);
}

BOOL CImagePanel::Init(int kind, int miniature, int columns, int rows, int flag,
    const std::vector<CImageViewState*>& states)
{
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
        if (state->m_stretchMode >= 2)
            GetMonitorScale();
        tile->ApplyImageViewState(state);
        if (image == StudyViews().GetActiveImage()) {
            CAppLockHolder lock(StudyHost().DcvImageLock());
            m_current = int(m_tiles.size()) - 1;
        }
    }
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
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
    if (m_echoGuard)
        return TRUE;
    return ParseCommand(command, FALSE);
}

void CImagePanel::SetOwner(CPanelContainer* owner)
{
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        CQBPanel::SetOwner(owner);
    }
    if (auto* page = dynamic_cast<CGridPage*>(owner)) {
        SetMonitorFromPage(page);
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
    for (CImagePanel* panel : GetLinkedPanels())
        panel->CQBPanel::ShowFullScreen();
    RebuildToolTips(TRUE);
    return result;
}

BOOL CImagePanel::EndFullScreen()
{
    BOOL result = CQBPanel::EndFullScreen();
    const std::vector<CImagePanel*> linked = GetLinkedPanels();
    for (CImagePanel* panel : linked)
        panel->CQBPanel::EndFullScreen();
    RebuildToolTips(TRUE);
    // The layout that full screen showed in was a passing one: the earlier one comes back.
    if (HasFullScreenLayout()) {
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
    return view && view->ShowsFullImage() ? TRUE : FALSE;
}

void CImagePanel::AttachWindow(QWidget* parent)
{
    if (!m_pWindow) {
        m_pWindow = new CImagePanelWnd(this, parent);
        SetWindowHost(m_pWindow);
        const RECT& r = GetRect();
        if (r.right > r.left && r.bottom > r.top)
            m_pWindow->OnPanelMoved(r);
        CreateTileViews(m_pWindow);
    } else if (m_pWindow->parentWidget() != parent) {
        m_pWindow->Reparent(parent);
    }
}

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

int CImagePanel::GetMonitorScale()
{
    if (m_monitor < 0 || m_monitor >= ViewerFrames().MonitorCount())
        return -1;
    CViewerMonitor info = ViewerFrames().Monitor(m_monitor);
    if (!info.exists)
        return -1;
    if ((!info.calibrated && !info.calibDeclined) || info.calibCheckPending) {
        const BOOL first = !info.calibrated;
        if (!ViewerFrames().RunMonitorCalibration(m_monitor, 0) && first)
            ViewerFrames().SetMonitorCalibDeclined(m_monitor, TRUE);
    }
    TakeMonitorCalibration();
    return ViewerFrames().Monitor(m_monitor).calibrated ? 1 : 0;
}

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
    const int old = m_monitor;
    m_monitor = -1;
    if (GetOwner() && GetOwner()->GetPanelKind() == kPanelPrint)
        m_monitor = 0; // print panels follow the default monitor
    if (old != m_monitor) {
        TakeMonitorCalibration();
        RefreshTiles();
    }
}

// ---- Tiles ----

CImageTile* CImagePanel::AddImage(CDcvImage* image)
{
    CImageTile* tile = image ? image->CreateTile(this) : nullptr;
    // A tile appended out of view changes nothing shown: while a series arrives, repainting
    // every view for each image would take the interface thread's turns.
    if (tile)
        AssignTilesToViews(FALSE, FALSE);
    return tile;
}

void CImagePanel::AddTile(CImageTile* tile)
{
    // Load workers read the tiles, the current index and the views' count under the image lock.
    CAppLockHolder lock(StudyHost().DcvImageLock());
    std::lock_guard<std::mutex> indexLock(m_imageIndexMutex);
    if (tile && std::find(m_tiles.begin(), m_tiles.end(), tile) == m_tiles.end()) {
        m_tiles.push_back(tile); // the table takes it in at the next question
        m_appendedTile = tile;
        NoteTilesChanged();
    } else {
        m_appendedTile = nullptr;
    }
}

void CImagePanel::NoteTileImageChanged()
{
    // A tile is added before it learns its image. Only the tile just appended, not yet in
    // the table, can be left to the next question.
    std::lock_guard<std::mutex> lock(m_imageIndexMutex);
    const bool appended = m_appendedTile && !m_tiles.empty() && m_tiles.back() == m_appendedTile
        && m_indexedTiles < m_tiles.size();
    m_appendedTile = nullptr;
    if (!appended)
        m_imageIndexValid = false;
    NoteTilesChanged();
}

void CImagePanel::RemoveTile(CImageTile* tile)
{
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        auto it = std::find(m_tiles.begin(), m_tiles.end(), tile);
        if (it != m_tiles.end()) {
            std::lock_guard<std::mutex> indexLock(m_imageIndexMutex);
            ForgetIndexedTile(size_t(it - m_tiles.begin()));
            m_tiles.erase(it);
        }
    }
    for (CTileView* view : m_tileViews)
        if (view->GetTile() == tile)
            view->SetTile(nullptr, TRUE);
    CAppLockHolder lock(StudyHost().DcvImageLock());
    if (m_current >= static_cast<int>(m_tiles.size()))
        m_current = m_tiles.empty() ? 0 : static_cast<int>(m_tiles.size()) - 1;
}

void CImagePanel::DeleteTiles()
{
    for (CTileView* view : m_tileViews)
        view->SetTile(nullptr, FALSE);
    while (!m_tiles.empty())
        delete m_tiles.back();
    CAppLockHolder lock(StudyHost().DcvImageLock());
    m_current = 0;
}

int CImagePanel::ClampIndex(int index) const
{
    const int last = std::max(static_cast<int>(m_tiles.size()) - 1, 0);
    return std::clamp(index, 0, last);
}

void CImagePanel::SetCurrentIndex(int index)
{
    const int clamped = ClampIndex(index);
    if (clamped == m_current)
        return;
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        m_current = clamped;
    }
    AssignTilesToViews();
}

BOOL CImagePanel::Scroll(int delta)
{
    if (m_tiles.size() < 2)
        return FALSE;
    const int before = m_current;
    SetCurrentIndex(m_current + delta);
    return m_current != before ? TRUE : FALSE;
}

CImageTile* CImagePanel::GetCurrentTile() const
{
    return m_current >= 0 && m_current < static_cast<int>(m_tiles.size()) ? m_tiles[m_current]
                                                                          : nullptr;
}

CTileView* CImagePanel::GetCurrentTileView() const
{
    CImageTile* tile = GetCurrentTile();
    if (!tile)
        return nullptr;
    for (CTileView* view : m_tileViews)
        if (view->GetTile() == tile)
            return view;
    return nullptr;
}

CDcvImage* CImagePanel::GetCurrentImage() const
{
    CImageTile* tile = GetCurrentTile();
    return tile ? tile->GetImage() : nullptr;
}

CDcvGroup* CImagePanel::GetCurrentSeries() const
{
    CDcvImage* image = GetCurrentImage();
    return image ? image->GetGroup() : nullptr;
}

CDcvStudy* CImagePanel::GetCurrentStudy() const
{
    CDcvImage* image = GetCurrentImage();
    return image ? image->GetStudy() : nullptr;
}

BOOL CImagePanel::ShowsImage(const CDcvImage* image) const
{
    return IndexOfImage(image) >= 0 ? TRUE : FALSE;
}

int CImagePanel::GetTileIndex(const CImageTile* tile) const
{
    const int index = IndexOfTile(tile);
    return index >= 0 ? index : int(m_tiles.size());
}

int CImagePanel::IndexOfTile(const CImageTile* tile) const
{
    for (size_t i = 0; i < m_tiles.size(); ++i)
        if (m_tiles[i] == tile)
            return int(i);
    return -1;
}

void CImagePanel::ForgetImageIndex()
{
    std::lock_guard<std::mutex> lock(m_imageIndexMutex);
    m_imageIndexValid = false;
    NoteTilesChanged();
}

void CImagePanel::ForgetIndexedTile(size_t place)
{
    // A document closing takes its tiles one by one from an end while questions go on.
    NoteTilesChanged();
    if (m_appendedTile == m_tiles[place])
        m_appendedTile = nullptr;
    if (!m_imageIndexValid || place >= m_indexedTiles)
        return;
    const CDcvImage* image = m_tiles[place]->GetImage();
    const auto known = image ? m_imageIndex.find(image) : m_imageIndex.end();
    const bool first
        = known != m_imageIndex.end() && known->second - m_imageIndexBase == int(place);
    const bool last = place + 1 == m_tiles.size();
    if (place != 0 && !last) {
        m_imageIndexValid = false;
        return;
    }
    if (first) {
        // Another tile of the image can only lie behind the first.
        if (m_imageIndexShared && !last) {
            m_imageIndexValid = false;
            return;
        }
        m_imageIndex.erase(known);
    }
    if (place == 0)
        ++m_imageIndexBase;
    --m_indexedTiles;
}

int CImagePanel::IndexOfImage(const CDcvImage* image) const
{
    if (!image)
        return -1;
    std::lock_guard<std::mutex> lock(m_imageIndexMutex);
    if (!m_imageIndexValid) {
        m_imageIndex.clear();
        m_imageIndex.reserve(m_tiles.size());
        m_imageIndexBase = 0;
        m_indexedTiles = 0;
        m_imageIndexShared = false;
        m_imageIndexValid = true;
    }
    for (; m_indexedTiles < m_tiles.size(); ++m_indexedTiles) {
        const CDcvImage* each = m_tiles[m_indexedTiles]->GetImage();
        if (each && !m_imageIndex.emplace(each, int(m_indexedTiles) + m_imageIndexBase).second)
            m_imageIndexShared = true;
    }
    const auto known = m_imageIndex.find(image);
    return known != m_imageIndex.end() ? known->second - m_imageIndexBase : -1;
}

void CImagePanel::GetShownRange(int* first, int* last) const
{
    *first = CountPrecedingLinkedTiles() + m_current;
    *last = *first + std::max(int(m_tileViews.size()), 1) - 1;
}

namespace
{

// How many places the tile at index lies outside the shown tiles first..last (0: shown).
int DistanceTo(int index, int first, int last)
{
    return index < first ? first - index : (index > last ? index - last : 0);
}

} // namespace

int CImagePanel::GetImageDistance(const CDcvImage* image) const
{
    const int index = IndexOfImage(image);
    if (index < 0)
        return -1;
    int first = 0;
    int last = 0;
    GetShownRange(&first, &last);
    return DistanceTo(index, first, last);
}

void CImagePanel::RemoveImages(const std::vector<CDcvImage*>& images)
{
    CDcvImage* current = GetCurrentImage();
    std::vector<CImageTile*> ordered;
    for (CDcvImage* image : images)
        for (CImageTile* tile : m_tiles)
            if (tile->GetImage() == image
                && std::find(ordered.begin(), ordered.end(), tile) == ordered.end())
                ordered.push_back(tile);
    for (CImageTile* tile : m_tiles)
        if (std::find(ordered.begin(), ordered.end(), tile) == ordered.end())
            ordered.push_back(tile);
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        m_tiles = ordered;
        ForgetImageIndex();
        for (size_t i = 0; i < m_tiles.size(); ++i)
            if (m_tiles[i]->GetImage() == current)
                m_current = static_cast<int>(i);
    }
    AssignTilesToViews();
}

bool CImagePanel::ReorderDistinctTiles(const std::vector<CDcvImage*>& images)
{
    // A series that arrives image by image is reordered once per image: in one pass, so that
    // a series of thousands stays linear. When no image is listed twice and none has two
    // tiles, moving each listed tile to the end in turn leaves the others in front in their
    // order and the listed ones behind in list order.
    std::unordered_map<const CDcvImage*, size_t> order;
    order.reserve(images.size());
    for (size_t i = 0; i < images.size(); ++i)
        if (!order.emplace(images[i], i).second)
            return false;
    std::vector<CImageTile*> kept;
    std::vector<CImageTile*> listed(images.size(), nullptr);
    kept.reserve(m_tiles.size());
    for (CImageTile* tile : m_tiles) {
        auto it = order.find(tile->GetImage());
        if (it == order.end())
            kept.push_back(tile);
        else if (listed[it->second])
            return false;
        else
            listed[it->second] = tile;
    }
    for (CImageTile* tile : listed)
        if (tile)
            kept.push_back(tile);
    m_tiles.swap(kept);
    return true;
}

void CImagePanel::ReorderTiles(const std::vector<CDcvImage*>& images, BOOL repaintKept)
{
    // A series being filed is reordered once per arriving image, mostly already in order:
    // tiles that follow the list one for one stay where they are.
    if (images.size() == m_tiles.size()
        && std::equal(images.begin(), images.end(), m_tiles.begin(),
            [](const CDcvImage* image, const CImageTile* tile) {
                return tile->GetImage() == image;
            })) {
        AssignTilesToViews(FALSE, repaintKept);
        return;
    }
    CDcvImage* current = GetCurrentImage();
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        if (!ReorderDistinctTiles(images)) {
            for (CDcvImage* image : images) {
                auto it = std::find_if(m_tiles.begin(), m_tiles.end(),
                    [image](const CImageTile* tile) { return tile->GetImage() == image; });
                if (it == m_tiles.end())
                    continue;
                CImageTile* tile = *it;
                m_tiles.erase(it);
                m_tiles.push_back(tile);
            }
        }
        ForgetImageIndex();
    }
    const int index = current ? IndexOfImage(current) : m_current;
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        m_current = ClampIndex(index < 0 ? m_current : index);
    }
    AssignTilesToViews(FALSE, repaintKept);
}

bool CImagePanel::PlaceAppendedTile(const std::vector<CDcvImage*>& images)
{
    // Images filed by several workers arrive nearly in order: the tile goes back a few places,
    // found from the end of both lists, where a full reorder per image would take a pass over
    // the whole series, and a series of thousands would cost its square. Images of the list
    // without a tile yet (filed, their pixels still coming) are passed over.
    constexpr size_t kFarthest = 256;
    if (m_tiles.size() < 2)
        return false;
    CDcvImage* current = GetCurrentImage();
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        std::lock_guard<std::mutex> indexLock(m_imageIndexMutex);
        const size_t before = m_tiles.size() - 1; // tiles in front of the appended one
        if (!m_imageIndexValid || m_imageIndexShared || m_indexedTiles < before)
            return false;
        CImageTile* appended = m_tiles.back();
        const CDcvImage* image = appended->GetImage();
        auto hasTile = [this, before](const CDcvImage* each) {
            const auto known = m_imageIndex.find(each);
            return known != m_imageIndex.end() && size_t(known->second - m_imageIndexBase) < before;
        };
        // From the end of the list down to the image: each image with a tile is the next tile
        // from the end.
        size_t place = images.size();
        size_t to = before; // where the appended tile goes
        for (size_t seen = 0;; ++seen) {
            if (place == 0 || seen > kFarthest)
                return false;
            const CDcvImage* each = images[--place];
            if (each == image)
                break;
            if (!hasTile(each))
                continue;
            if (to == 0 || m_tiles[to - 1]->GetImage() != each)
                return false;
            --to;
        }
        if (to == before)
            return false; // nothing to pass: it already follows the list
        // Before the place: the first image with a tile is the tile in front of it.
        for (size_t seen = 0, at = place;; ++seen) {
            if (at == 0) {
                if (to != 0)
                    return false;
                break;
            }
            if (seen > kFarthest)
                return false;
            const CDcvImage* each = images[--at];
            if (!hasTile(each))
                continue;
            if (to == 0 || m_tiles[to - 1]->GetImage() != each)
                return false;
            break;
        }
        std::rotate(m_tiles.begin() + std::ptrdiff_t(to), m_tiles.end() - 1, m_tiles.end());
        if (m_appendedTile == appended)
            m_appendedTile = nullptr;
        // The table keeps the tiles in front of the moved ones; the rest are looked up again.
        for (size_t i = to; i < m_tiles.size(); ++i)
            if (const CDcvImage* each = m_tiles[i]->GetImage())
                m_imageIndex.erase(each);
        m_indexedTiles = std::min(m_indexedTiles, to);
        NoteTilesChanged();
    }
    const int index = current ? IndexOfImage(current) : m_current;
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        m_current = ClampIndex(index < 0 ? m_current : index);
    }
    AssignTilesToViews(FALSE, FALSE);
    return true;
}

int CImagePanel::SetImages(const std::vector<CDcvImage*>& images)
{
    if (m_pCineLinkGroup)
        return 0;
    CDcvImage* current = GetCurrentImage();
    std::vector<CImageTile*> kept;
    int created = 0;
    for (CDcvImage* image : images) {
        if (!image)
            continue;
        CImageTile* tile = nullptr;
        for (CImageTile* t : m_tiles)
            if (t->GetImage() == image && std::find(kept.begin(), kept.end(), t) == kept.end()) {
                tile = t;
                break;
            }
        if (!tile) {
            tile = image->CreateTile(this); // appended to m_tiles
            if (!tile)
                continue;
            ++created;
        }
        kept.push_back(tile);
    }
    std::vector<CImageTile*> surplus;
    for (CImageTile* t : m_tiles)
        if (std::find(kept.begin(), kept.end(), t) == kept.end())
            surplus.push_back(t);
    for (CTileView* view : m_tileViews)
        view->SetTile(nullptr, FALSE);
    for (CImageTile* t : surplus)
        delete t; // leaves m_tiles
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        m_tiles = kept;
        ForgetImageIndex();
        m_current = 0;
        for (size_t i = 0; i < m_tiles.size(); ++i)
            if (m_tiles[i]->GetImage() == current)
                m_current = int(i);
    }
    AssignTilesToViews();
    return created - int(surplus.size());
}

int CImagePanel::AddImagesFrom(CImagePanel* other)
{
    if (!other || other == this)
        return 0;
    std::vector<CDcvImage*> images;
    for (CImageTile* tile : m_tiles)
        images.push_back(tile->GetImage());
    std::vector<CImageTile*> sources;
    for (CImageTile* tile : other->m_tiles)
        if (tile->GetImage() && !ShowsImage(tile->GetImage())) {
            images.push_back(tile->GetImage());
            sources.push_back(tile);
        }
    const int added = SetImages(images);
    for (CImageTile* source : sources)
        if (CImageTile* tile = source->GetImage()->FindTile(this))
            tile->CopyFromTile(source);
    return added;
}

BOOL CImagePanel::AllTilesHavePlane() const
{
    for (CImageTile* tile : m_tiles) {
        double normal[3];
        if (!tile->GetImage() || !tile->GetImage()->GetPlaneNormal(normal))
            return FALSE;
    }
    return TRUE;
}

std::string CImagePanel::GetLightSettingName() const
{
    CImageTile* tile = GetCurrentTile();
    return tile ? tile->GetLightSettingName() : std::string();
}

// ---- Linked cells ----

int CImagePanel::CountPrecedingLinkedTiles() const
{
    CPageCell* cell = GetCell();
    // Asked for every image at every step through a stack: most cells are not linked.
    if (!cell || !cell->GetLinkPrev() || !dynamic_cast<CGridPage*>(GetOwner()))
        return 0;
    int count = 0;
    std::set<const CPageCell*> seen { cell };
    for (CPageCell* prev = cell->GetLinkPrev(); prev && seen.insert(prev).second;
         prev = prev->GetLinkPrev())
        if (auto* panel = dynamic_cast<CImagePanel*>(prev->GetContent()))
            count += panel->m_columns * panel->m_rows;
    return count;
}

std::vector<CImagePanel*> CImagePanel::GetLinkedPanels() const
{
    std::vector<CImagePanel*> panels;
    CPageCell* cell = GetCell();
    if (!cell || !dynamic_cast<CGridPage*>(GetOwner()))
        return panels;
    std::set<const CPageCell*> seen { cell };
    auto collect = [&](CPageCell* other) {
        if (auto* panel = dynamic_cast<CImagePanel*>(other->GetContent()); panel && panel != this)
            panels.push_back(panel);
    };
    for (CPageCell* c = cell->GetLinkPrev(); c && seen.insert(c).second; c = c->GetLinkPrev())
        collect(c);
    for (CPageCell* c = cell->GetLinkNext(); c && seen.insert(c).second; c = c->GetLinkNext())
        collect(c);
    return panels;
}

CImagePanel* CImagePanel::GetPanelOfKind(int kind)
{
    if (m_kind == kind)
        return this;
    if (m_kind == kPanelMiniature || m_kind == kPanelImageView) {
        auto* mirror = dynamic_cast<CImagePanel*>(GetMirrorPanel());
        if (mirror && mirror->m_kind == kind)
            return mirror;
    }
    return nullptr;
}

BOOL CImagePanel::IsSameView(CImagePanel* other)
{
    if (!other)
        return FALSE;
    if (other == this)
        return TRUE;
    if ((m_kind == kPanelThumbnail || m_kind == kPanelInsertedImages)
        && (other->m_kind == kPanelThumbnail || other->m_kind == kPanelInsertedImages))
        return GetCurrentSeries() && GetCurrentSeries() == other->GetCurrentSeries();
    if ((m_kind == kPanelImageView && other->m_kind == kPanelMiniature)
        || (m_kind == kPanelMiniature && other->m_kind == kPanelImageView))
        return GetMirrorPanel() == other ? TRUE : FALSE;
    return FALSE;
}

BOOL CImagePanel::CanStepImages() const
{
    if (m_columns * m_rows > 1)
        return TRUE;
    return GetCell() && GetCell()->IsLinked() ? TRUE : FALSE;
}

// ---- Tile layout ----

void CImagePanel::SetTileLayout(int columns, int rows, int flag)
{
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        m_columns = std::max(columns, 1);
        m_rows = std::max(rows, 1);
    }
    m_tileLayoutFlag = flag ? 1 : 0;
    QWidget* parent = m_pWindow;
    if (!parent && !m_tileViews.empty())
        parent = m_tileViews.front()->parentWidget();
    if (parent)
        CreateTileViews(parent);
    else if (m_layoutWidth > 0)
        LayoutTileViews(m_layoutWidth, m_layoutHeight);
}

SIZE CImagePanel::GetTileViewSize(int width, int height) const
{
    const int gap = m_columns == 1 && m_rows == 1 ? 0 : 2;
    return SIZE { std::max((width + gap) / m_columns - gap, 0),
        std::max((height + gap) / m_rows - gap, 0) };
}

RECT CImagePanel::GetSlotRect(int slot, int width, int height) const
{
    if (slot < 0 || slot >= m_columns * m_rows)
        return RECT {};
    const SIZE size = GetTileViewSize(width, height);
    const int column = slot % m_columns;
    const int row = slot / m_columns;
    const int x = m_columns > 1 ? (width - size.cx) * column / (m_columns - 1) : width - size.cx;
    const int y = m_rows > 1 ? (height - size.cy) * row / (m_rows - 1) : height - size.cy;
    return RECT { x, y, x + size.cx, y + size.cy };
}

CImageTile* CImagePanel::GetTileForSlot(int slot) const
{
    if (slot < 0 || slot >= m_columns * m_rows)
        return nullptr;
    const size_t index = size_t(CountPrecedingLinkedTiles()) + size_t(m_current) + size_t(slot);
    return index < m_tiles.size() ? m_tiles[index] : nullptr;
}

void CImagePanel::LayoutTileViews(int width, int height)
{
    m_layoutWidth = std::max(width, 0);
    m_layoutHeight = std::max(height, 0);
    m_tileSize = GetTileViewSize(m_layoutWidth, m_layoutHeight);
    for (CTileView* view : m_tileViews) {
        view->UpdatePosition();
        view->m_laidOut = TRUE;
    }
    for (CImageTile* tile : m_tiles)
        if (m_tileSize.cx > 0 && m_tileSize.cy > 0)
            tile->SetViewSize(m_tileSize.cx, m_tileSize.cy);
    AssignTilesToViews();
}

void CImagePanel::CreateTileViews(QWidget* parent)
{
    for (CTileView* view : m_tileViews) {
        view->SetPanel(nullptr);
        delete view;
    }
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        m_tileViews.clear();
    }
    for (int i = 0; i < m_columns * m_rows; ++i)
        AddTileView(parent);
    if (parent)
        LayoutTileViews(parent->width(), parent->height());
}

CTileView* CImagePanel::AddTileView(QWidget* parent)
{
    auto* view = new CTileView(parent);
    view->SetPanel(this);
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        m_tileViews.push_back(view);
    }
    if (parent && parent->isVisible())
        view->show();
    return view;
}

POINT CImagePanel::GetTilePosition(const CTileView* view) const
{
    for (size_t i = 0; i < m_tileViews.size(); ++i)
        if (m_tileViews[i] == view)
            return POINT { LONG(int(i) % m_columns), LONG(int(i) / m_columns) };
    return POINT { -1, -1 };
}

RECT CImagePanel::GetViewSlotRect(const CTileView* view) const
{
    const auto it = std::find(m_tileViews.begin(), m_tileViews.end(), view);
    if (it == m_tileViews.end())
        return RECT {};
    return GetSlotRect(int(it - m_tileViews.begin()), m_layoutWidth, m_layoutHeight);
}

BOOL CImagePanel::GetTileRect(const CImageTile* tile, RECT* rect) const
{
    for (const CTileView* view : m_tileViews) {
        if (!tile || view->GetTile() != tile)
            continue;
        const QRect g = view->geometry();
        if (rect)
            *rect = RECT { g.left(), g.top(), g.left() + g.width(), g.top() + g.height() };
        return TRUE;
    }
    return FALSE;
}

CTileView* CImagePanel::GetTileAt(int column, int row) const
{
    if (column < 0 || row < 0 || column >= m_columns || row >= m_rows)
        return nullptr;
    const size_t index = size_t(row) * m_columns + column;
    return index < m_tileViews.size() ? m_tileViews[index] : nullptr;
}

void CImagePanel::RemoveTileView(CTileView* view)
{
    CAppLockHolder lock(StudyHost().DcvImageLock());
    m_tileViews.erase(std::remove(m_tileViews.begin(), m_tileViews.end(), view), m_tileViews.end());
}

void CImagePanel::AssignTilesToViews(BOOL paintNow, BOOL repaintKept)
{
    for (size_t i = 0; i < m_tileViews.size(); ++i) {
        CImageTile* tile = GetTileForSlot(int(i));
        if (m_tileViews[i]->SetTile(tile, TRUE) == 0 && tile && repaintKept)
            m_tileViews[i]->update();
    }
    if (paintNow)
        for (CTileView* view : m_tileViews)
            if (view->isVisible())
                view->repaint();
}

void CImagePanel::InvalidateTileViews()
{
    for (CTileView* view : m_tileViews)
        view->update();
}

void CImagePanel::RedrawAll()
{
    RedrawAll(FALSE);
}

void CImagePanel::RedrawAll(BOOL requestImages)
{
    if (m_pWindow)
        m_pWindow->update();
    AssignTilesToViews();
    InvalidateTileViews();
    if (requestImages)
        RequestImages(TRUE);
}

CImagePanel::CRequestedRange CImagePanel::ShownRangeNow() const
{
    CRequestedRange range;
    range.valid = m_kind == kPanelImageView;
    GetShownRange(&range.first, &range.last);
    {
        std::lock_guard<std::mutex> lock(m_imageIndexMutex);
        range.tilesGeneration = m_tilesGeneration;
    }
    range.tileCount = m_tiles.size();
    return range;
}

void CImagePanel::RequestImages(BOOL hold)
{
    if (hold)
        ViewerObjects().HoldSchedulers(0);
    const CRequestedRange seen = ShownRangeNow();
    for (CImageTile* tile : m_tiles)
        if (CDcvImage* image = tile->GetImage())
            image->UpdatePriority(FALSE);
    m_requestedRange = seen;
    if (hold)
        ViewerObjects().HoldSchedulers(1);
}

namespace
{

// What an image's download priority takes from its distance to the shown tiles: whether it
// is shown, else the step that falls with the distance.
int DistanceWeight(int distance)
{
    return distance > 0 ? CDcvImage::DistanceStep(distance) : -1;
}

} // namespace

void CImagePanel::RequestMovedImages(int previousFirst, int previousLast)
{
    const CRequestedRange now = ShownRangeNow();
    const CRequestedRange& before = m_requestedRange;
    // Only a step from where the last pass left the images is counted from there.
    if (!now.valid || !before.valid || before.tilesGeneration != now.tilesGeneration
        || before.tileCount != now.tileCount || before.first != previousFirst
        || before.last != previousLast) {
        RequestImages(FALSE);
        return;
    }
    // Each step through a long stack would otherwise ask every image again, though nearly
    // all of them end where they were. The tiles shown before and now are asked always (the
    // active view decides theirs); the others only when a request of theirs waits and the
    // weight of their distance changed, as nothing else of theirs follows the step.
    std::vector<CDcvImage*> moved;
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        for (size_t i = 0; i < m_tiles.size(); ++i) {
            CDcvImage* image = m_tiles[i]->GetImage();
            if (!image)
                continue;
            const int was = DistanceTo(int(i), before.first, before.last);
            const int is = DistanceTo(int(i), now.first, now.last);
            if (was == 0 || is == 0
                || ((image->GetFullRequest() || image->GetThumbnailRequest())
                    && DistanceWeight(was) != DistanceWeight(is)))
                moved.push_back(image);
        }
    }
    for (CDcvImage* image : moved)
        image->UpdatePriority(FALSE);
    m_requestedRange = now;
}

void CImagePanel::RefreshTiles()
{
    for (CImageTile* tile : m_tiles)
        tile->Refresh(FALSE);
}

void CImagePanel::RecomputeTileSizes()
{
    for (CImageTile* tile : m_tiles)
        tile->UpdateDisplaySize(TRUE);
}

void CImagePanel::RefreshTileSizes()
{
    for (CTileView* view : m_tileViews) {
        if (CImageTile* tile = view->GetTile())
            tile->UpdateDisplaySize(TRUE);
        view->update();
    }
}

void CImagePanel::KeepTileGeometry()
{
    for (CImageTile* tile : m_tiles)
        tile->KeepGeometry();
}

void CImagePanel::ResetTileLayouts()
{
    for (CImageTile* tile : m_tiles)
        if (IsExplicitZoomMode(tile->m_zoomMode))
            tile->RestoreGeometry();
}

void CImagePanel::RedrawTileAnnotations()
{
    for (CImageTile* tile : m_tiles)
        tile->m_annotations.RemoveLinkedSpineLabels();
}

CImagePanel* FindImagePanelByPlace(const std::string& place)
{
    return dynamic_cast<CImagePanel*>(FindPanelByPlaceName(place));
}

// ---- Overlay flags ----

void CImagePanel::SetCommandMark(int value, BOOL linked)
{
    const int v = value ? 1 : 0;
    if (v != m_overlayShown) {
        m_overlayShown = v;
        InvalidateTileViews();
    }
    if (linked)
        for (CImagePanel* panel : GetLinkedPanels())
            panel->SetCommandMark(value, FALSE);
}

void CImagePanel::SetOverlayEnabled(int value, BOOL linked)
{
    const int v = value ? 1 : 0;
    if (v != m_overlayEnabled) {
        m_overlayEnabled = v;
        InvalidateTileViews();
    }
    if (linked)
        for (CImagePanel* panel : GetLinkedPanels())
            panel->SetOverlayEnabled(value, FALSE);
}
