#include "viewer/TileView.h"

#include "base/StateText.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DibSurface.h"
#include "platform/PrivateMessages.h"
#include "platform/QtColor.h"
#include "viewer/CardPanel.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/MagnifierWindow.h"
#include "viewer/PanelRoi.h"
#include "viewer/QBPanelView.h"
#include "viewer/ViewerHost.h"

#include <QMainWindow>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cstdio>
#include <map>

namespace
{

constexpr size_t kMostRegionRects = 7;
constexpr UINT WM_APP_TILE_RENDERED = 0xA040;

// The active tile view of each frame (top-level window).
std::map<const QWidget*, CTileView*>& ActiveViews()
{
    static std::map<const QWidget*, CTileView*> views;
    return views;
}

} // namespace

CTileView::CTileView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent); // the tile covers every pixel it is asked for
    // Hover decides the hot object; keys reach the annotation filter before the handlers.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    installEventFilter(this);
    m_pReceiver = std::make_unique<CMessageReceiver>([this](CPrivateMessage& m) -> LRESULT {
        if (m.message == WM_APP_TILE_RENDERED)
            update();
        return 0;
    });
}

CTileView::~CTileView()
{
    HoldEveryMotion(false);
    // The frame forgets its active view when it is this one.
    std::erase_if(ActiveViews(), [this](const auto& entry) { return entry.second == this; });
    m_pReceiver->Unregister(); // a render finishing now finds no view
    if (CPanelRoi* region = CPanelRoi::Of(this))
        region->Destroy(TRUE);
    m_laidOut = FALSE;
    SetTile(nullptr, FALSE);
    if (m_pPanel)
        m_pPanel->RemoveTileView(this);
}

int CTileView::SetTile(CImageTile* tile, BOOL repaint)
{
    if (tile == m_pTile)
        return 0;
    // A tile that moved on to another view of the panel (a scroll hands the tiles from slot to
    // slot) belongs to that view now: only this view forgets it.
    if (m_pTile) {
        if (m_pTile->GetOwnerView() == this)
            m_pTile->DetachView(FALSE);
        else
            AttachTile(nullptr, FALSE);
    }
    if (tile)
        tile->AttachView(this, FALSE);
    else
        AttachTile(nullptr, FALSE);
    // The region stays where it is in the view and measures the new image.
    if (CPanelRoi* region = tile ? CPanelRoi::Of(this) : nullptr)
        region->UpdateImageRect(FALSE);
    if (repaint)
        update();
    return 1;
}

void CTileView::BecomeActiveView()
{
    CTileView*& active = ActiveViews()[window()];
    if (active == this)
        return;
    CTileView* previous = active;
    active = this;
    if (previous)
        previous->OnActivateView(FALSE);
    OnActivateView(TRUE);
}

void CTileView::ForgetActiveView(const QWidget* frame)
{
    const auto it = ActiveViews().find(frame);
    if (it == ActiveViews().end())
        return;
    CTileView* previous = it->second;
    ActiveViews().erase(it);
    if (previous)
        previous->OnActivateView(FALSE);
}

void CTileView::OnActivateView(BOOL activate)
{
    m_active = activate;
    if (m_pTile)
        m_pTile->SetViewActive(activate);
    if (!activate)
        if (CPanelRoi* region = CPanelRoi::Of(this))
            region->Destroy(FALSE);
}

void CTileView::AttachTile(CImageTile* tile, BOOL repaint)
{
    if (tile != m_pTile) {
        // A tile that left for another view is that view's to mark.
        if (m_pTile && (!m_pTile->GetOwnerView() || m_pTile->GetOwnerView() == this))
            m_pTile->SetViewActive(FALSE);
        m_pTile = tile;
        if (m_pTile)
            m_pTile->SetViewActive(m_active);
    }
    if (!m_pTile)
        std::fill(std::begin(m_iconRects), std::end(m_iconRects), RECT {});
    if (m_pTile) {
        // Render jobs finish on worker threads; the repaint is queued to this thread through
        // the view's receiver, which drops the message once the view is gone.
        const MsgTarget target = m_pReceiver->Target();
        m_pTile->SetRenderDoneHook(
            [target] { CPrivateMessages::Post(target, WM_APP_TILE_RENDERED); });
        m_pTile->m_viewDetachHook = [this] { m_pTile = nullptr; };
        m_pTile->m_invalidateHook = [this](const RECT& r) {
            update(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
        };
        if (width() > 0 && height() > 0)
            m_pTile->SetViewSize(width(), height());
        m_pTile->UpdateDisplaySize(TRUE);
    }
    RebuildToolTip();
    if (repaint)
        update();
}

std::string CTileView::GetToolTipText() const
{
    CDcvImage* image = GetImage();
    CDcvGroup* group = image ? image->GetGroup() : nullptr;
    if (!image)
        return std::string();
    std::string text = group ? group->GetSeriesDescription() : std::string();
    if (text.empty()) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "Series %d",
            group ? group->GetSeriesNumber() : image->GetSeriesNumber());
        text = buffer;
    }
    return text;
}

void CTileView::SendModeToChild(BOOL activate)
{
    const int kind = GetPanelKind();
    // An annotation tool owns the mouse in views that can carry annotations.
    if ((kind == kPanelImageView || kind == kPanelReport || kind == kPanelTranscription
            || kind == kPanelPrint)
        && ViewerModes().ToolMode() != 0)
        activate = FALSE;
    m_toolTipActive = activate && m_pTile && ViewerSettings().ToolTips() ? TRUE : FALSE;
    setToolTip(m_toolTipActive ? QString::fromLatin1(GetToolTipText().c_str()) : QString());
}

void CTileView::RebuildToolTip()
{
    SendModeToChild(m_pTile ? TRUE : FALSE);
}

void CTileView::OnPaletteMessage(void*)
{
    m_paletteRealized = TRUE;
    update();
}

BOOL CTileView::ShowsFullImage() const
{
    if (!m_pTile)
        return FALSE;
    const int kind = GetPanelKind();
    if (kind == kPanelImageView || kind == kPanelPrint)
        return TRUE;
    return kind == kPanelReport && GetImage() && GetImage()->GetReportReferences() > 0 ? TRUE
                                                                                       : FALSE;
}

void CTileView::ComputePrintPages(int displayWidth, int displayHeight, int printableWidth,
    int printableHeight, int* columns, int* rows)
{
    auto pagesFor = [](int length, int page) {
        return page > 0 && length > 0 ? (length + page - 1) / page : 1;
    };
    *columns = pagesFor(displayWidth, printableWidth);
    *rows = pagesFor(displayHeight, printableHeight);
}

POINT CTileView::PrintPageOrigin(int page, int columns, int printableWidth, int printableHeight)
{
    if (page < 1 || columns < 1)
        return POINT {};
    return POINT { LONG(-((page - 1) % columns) * printableWidth),
        LONG(-((page - 1) / columns) * printableHeight) };
}

CDcvImage* CTileView::GetImage() const
{
    return m_pTile ? m_pTile->GetImage() : nullptr;
}

int CTileView::GetPanelKind() const
{
    return m_pPanel ? m_pPanel->GetKind() : -1;
}

int CTileView::GetZoomMode() const
{
    return m_pTile ? m_pTile->m_zoomMode : 0;
}

double CTileView::GetZoomX() const
{
    return m_pTile ? m_pTile->m_storedZoomX : 1.0;
}

double CTileView::GetZoomY() const
{
    return m_pTile ? m_pTile->m_storedZoomY : 1.0;
}

POINT CTileView::ViewToImage(POINT view, BOOL clamp) const
{
    return m_pTile ? m_pTile->ViewToImage(view, clamp) : POINT {};
}

POINT CTileView::ViewCenterToImage() const
{
    return ViewToImage(POINT { width() / 2, height() / 2 }, TRUE);
}

POINT CTileView::ImageToView(POINT image) const
{
    return m_pTile ? m_pTile->ImageToView(image) : POINT {};
}

RECT CTileView::GetImageRect() const
{
    if (!m_pTile)
        return RECT {};
    return RECT { m_pTile->m_offsetX, m_pTile->m_offsetY,
        m_pTile->m_offsetX + m_pTile->m_displayWidth,
        m_pTile->m_offsetY + m_pTile->m_displayHeight };
}

RECT CTileView::GetImageScreenRect() const
{
    const RECT r = GetImageRect();
    if (!m_pTile)
        return r;
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    return RECT { r.left + origin.x(), r.top + origin.y(), r.right + origin.x(),
        r.bottom + origin.y() };
}

void CTileView::CreateToolTip()
{
    m_toolTipActive = FALSE;
    setToolTip(QString());
    RebuildToolTip();
}

QWidget* CTileView::GetEnclosingPanel() const
{
    QWidget* own = m_pPanel ? CQBPanelView::Of(m_pPanel) : nullptr;
    for (QWidget* w = own ? own->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (qobject_cast<QMainWindow*>(w))
            return nullptr;
        if (dynamic_cast<CQBPanelView*>(w) || dynamic_cast<CCardPanel*>(w))
            return w;
    }
    return nullptr;
}

BOOL CTileView::IsOnScreen() const
{
    // The card that shows panels of the kind; the grid's and the thumbnails' own views count
    // as shown.
    const int kind = GetPanelKind();
    if (kind != kPanelThumbnail && kind != kPanelImageView
        && !ViewerFrames().IsCardOfKindVisible(kind))
        return FALSE;
    // Some of the view lies inside its panel's client area.
    const QWidget* panel = parentWidget();
    return panel && geometry().intersects(panel->rect()) ? TRUE : FALSE;
}

void CTileView::UpdatePosition()
{
    if (!m_pPanel)
        return;
    const RECT r = m_pPanel->GetViewSlotRect(this);
    if (r.left == m_slotRect.left && r.top == m_slotRect.top && r.right == m_slotRect.right
        && r.bottom == m_slotRect.bottom
        && geometry() == QRect(r.left, r.top, r.right - r.left, r.bottom - r.top))
        return;
    m_slotRect = r;
    setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

std::string CTileView::GetPlaceName() const
{
    std::string text;
    if (!m_pPanel)
        return text;
    AppendStringToken(text, m_pPanel->GetPlaceName());
    const POINT at = m_pPanel->GetTilePosition(this);
    AppendIntToken(text, int(at.x));
    AppendIntToken(text, int(at.y));
    return text;
}

CTileView* FindTileViewByPlace(const std::string& place)
{
    const char* cursor = place.c_str();
    std::string name;
    int column = 0;
    int row = 0;
    if (!ParseStringToken(cursor, name) || !ParseIntToken(cursor, column)
        || !ParseIntToken(cursor, row))
        return nullptr;
    CImagePanel* panel = FindImagePanelByPlace(name);
    return panel ? panel->GetTileAt(column, row) : nullptr;
}

POINT CTileView::GetDisplayOrigin() const
{
    return m_pTile ? POINT { m_pTile->m_offsetX, m_pTile->m_offsetY } : POINT {};
}

SIZE CTileView::GetDisplaySize() const
{
    return m_pTile ? SIZE { m_pTile->m_displayWidth, m_pTile->m_displayHeight } : SIZE {};
}

void CTileView::RedrawNow()
{
    repaint();
}

std::vector<RECT> CTileView::ChooseRepaintRects(const std::vector<RECT>& region)
{
    if (region.empty())
        return {};
    RECT box = region.front();
    double area = 0;
    for (const RECT& r : region) {
        box.left = std::min(box.left, r.left);
        box.top = std::min(box.top, r.top);
        box.right = std::max(box.right, r.right);
        box.bottom = std::max(box.bottom, r.bottom);
        area += double(r.right - r.left) * double(r.bottom - r.top);
    }
    const double boxArea = double(box.right - box.left) * double(box.bottom - box.top);
    if (region.size() >= 2 && region.size() <= kMostRegionRects && 2 * area <= boxArea)
        return region;
    if (box.right <= box.left || box.bottom <= box.top)
        return {};
    return { box };
}

BOOL CTileView::PaintRect(QPainter* dc, const RECT& rect)
{
    ++m_paintedRects;
    if (m_pTile && m_pTile->Paint(dc, rect))
        return TRUE;
    dc->fillRect(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top),
        ToQColor(CDibSurface::GetPanelBackground()));
    return m_pTile ? FALSE : TRUE;
}

BOOL CTileView::PaintUpdateRegion(QPainter* dc, const std::vector<RECT>& region)
{
    BOOL drawn = FALSE;
    for (const RECT& r : ChooseRepaintRects(region))
        drawn = PaintRect(dc, r) || drawn;
    return drawn;
}

void CTileView::paintEvent(QPaintEvent* event)
{
    if (!m_laidOut)
        return;
    std::vector<RECT> region;
    for (const QRect& r : event->region())
        region.push_back(RECT { r.left(), r.top(), r.right() + 1, r.bottom() + 1 });
    {
        QPainter dc(this);
        PaintUpdateRegion(&dc, region);
        ViewerCollab().DrawPointerIcons(dc, this);
    }
    ResetZoomRect();
    DrawZoomRect();
    // The glass shows what the tiles show, so it follows every repaint.
    if (ViewerObjects().Magnifier() && ViewerObjects().Magnifier()->IsShown())
        ViewerObjects().Magnifier()->Refresh();
}

void CTileView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    RebuildToolTip();
    if (m_laidOut && m_pTile) {
        m_pTile->SetViewSize(width(), height());
        int changed = 1;
        m_pTile->SetZoom(m_pTile->m_zoomMode, m_pTile->m_storedZoomX, m_pTile->m_storedZoomY,
            &changed, FALSE, TRUE);
        m_pTile->Refresh(FALSE);
    }
    update();
}

int CTileView::InvalidateStatusIcons(BOOL figure, BOOL link)
{
    const int kind = GetPanelKind();
    if (!m_pPanel
        || !(kind == kPanelImageView || kind == kPanelReport || kind == kPanelTranscription
            || kind == kPanelPrint)
        || !m_pPanel->IsOverlayShown() || m_pPanel->GetSpatialLinkId() < 0)
        return 0;
    constexpr int kSmallIcon = 16;
    const bool current = m_pPanel->GetCurrentTileView() == this;
    CDcvImage* image = GetImage();
    int count = 0;
    if (current && !m_pPanel->IsFullScreen())
        ++count;
    if (m_pTile && m_pTile->m_markerShown)
        ++count;
    if (kind != kPanelReport && kind != kPanelTranscription
        && ((image && image->GetReportReferences() > 0) || figure))
        ++count;
    if (current && (m_pPanel->IsInCineLinkGroup() || link))
        ++count;
    if (count > 0)
        update(QRect(0, 0, count * kSmallIcon, kSmallIcon));
    return count;
}
