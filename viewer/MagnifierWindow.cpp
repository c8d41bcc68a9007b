/*
 * Draws a magnifying glass: a frameless window on top that paints, enlarged, the image under its
 * centre. CreateWindow sets size limits, place and zoom from the stored settings; Show and Hide
 * then switch m_state between 0 (hidden) and 1 (shown), and a drag with the left button holds it
 * at 2. Each paint finds the tile view under the centre, or takes the one the shared session
 * names, and has the tile's image draw itself scaled. Wheel and navigation keys pass to the panel
 * under the glass. Changes of zoom, size, place or visibility go to a running shared session, zoom
 * and size also to the profile.
 */
#include "viewer/MagnifierWindow.h"

#include "base/PanelKinds.h"
#include "data/DibSurface.h"
#include "data/DicomImage.h"
#include "data/StudyHost.h"
#include "data/WindowLut.h"
#include "platform/QtColor.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"
#include "viewer/ViewerHost.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

constexpr const char* kSection = "General";
constexpr const char* kEntry = "MagicZoom";
constexpr double kMaxFactor = 20;
constexpr double kMinFactor = 1;
constexpr int kDefaultSide = 200;
constexpr double kDefaultFactor = 2;
// Width in pixels of the strip along each edge where a press sizes the glass instead of moving it.
constexpr int kSizingBorder = 4;
constexpr int kGlassCursorId = 301;

// The navigation keys the glass hands to the panel under it (Page Up to Down arrow); 0 else.
int VirtualKeyOf(int key)
{
    // Zero doubles as "not a navigation key" for the key handlers: Enter, virtual key 13, lies
    // outside 33 to 40 and gives 0.
    const int vk = VirtualKeyFromQtKey(key);
    return vk >= 33 && vk <= 40 ? vk : 0;
}

} // namespace

// Cuts a zoom factor to 1 to 20, both for stored text and for SetZoom: 0.5 becomes 1 and 35
// becomes 20.
double ClampMagnifierFactor(double factor)
{
    if (factor >= kMaxFactor)
        return kMaxFactor;
    if (factor <= kMinFactor)
        return kMinFactor;
    return factor;
}

CMagnifierWindow::CMagnifierWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // Qt does not clear the background before a paint, so OnDraw has to cover the whole glass even
    // when there is no image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Hover shows the sizing cursors of the border.
    setMouseTracking(true);
}

CMagnifierWindow::~CMagnifierWindow() = default;

// Works out the starting zoom and a rectangle centred on the primary screen, without touching the
// window itself. The rectangle includes its right and bottom pixels: 200 x 200 on a 1920 x 1080
// screen gives 860, 440, 1059, 639.
BOOL CMagnifierWindow::Create(double* factor, RECT* rect, int maximumSize)
{
    if (maximumSize <= 0)
        return FALSE;
    // Both limits must be set before LoadSettings, which cuts the stored size to them. A maximum
    // of 1000 gives a minimum of 200.
    m_maxSize = maximumSize;
    m_minSize = maximumSize / 5;
    int width = kDefaultSide;
    int height = kDefaultSide;
    LoadSettings(factor, &width, &height);
    int left = 0;
    int top = 0;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QSize size = screen->geometry().size();
        // A glass larger than the screen starts at 0, 0; centring it would give a negative corner.
        if (size.width() >= width && size.height() >= height) {
            left = (size.width() - width) / 2;
            top = (size.height() - height) / 2;
        }
    }
    *rect = RECT { left, top, left + width - 1, top + height - 1 };
    return TRUE;
}

BOOL CMagnifierWindow::CreateWindow(int maximumSize)
{
    double factor = kDefaultFactor;
    RECT r {};
    if (!Create(&factor, &r, maximumSize))
        return FALSE;
    setMinimumSize(m_minSize, m_minSize);
    setMaximumSize(m_maxSize, m_maxSize);
    // The + 1 turns the inclusive rectangle back into a width and height.
    setGeometry(r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1);
    m_factor = factor;
    m_state = 0;
    return TRUE;
}

// Reads the text SaveSettings writes. Text that is empty, short, of another version or without a
// positive size counts for nothing, and the defaults stand; they are cut to the limits as well, so
// a maximum of 150 turns the default side of 200 into 150.
void CMagnifierWindow::LoadSettings(double* factor, int* width, int* height) const
{
    double f = kDefaultFactor;
    int w = kDefaultSide;
    int h = kDefaultSide;
    const std::string text = StudyHost().GetProfileString(kSection, kEntry, "");
    int version = -1;
    int readW = 0;
    int readH = 0;
    double readF = 0;
    // The version is read alone first, so the other fields are interpreted only for version 0. "0
    // 3.5 300 250" is taken, "0 3.5 300" is not.
    if (!text.empty() && std::sscanf(text.c_str(), "%d", &version) == 1 && version == 0
        && std::sscanf(text.c_str(), "%d %lf %d %d", &version, &readF, &readW, &readH) == 4
        && readW > 0 && readH > 0) {
        f = readF;
        w = readW;
        h = readH;
    }
    *factor = ClampMagnifierFactor(f);
    *width = std::clamp(w, m_minSize, std::max(m_minSize, m_maxSize));
    *height = std::clamp(h, m_minSize, std::max(m_minSize, m_maxSize));
}

void CMagnifierWindow::SaveSettings(double factor, int width, int height)
{
    char text[96];
    // The leading 0 is the version LoadSettings checks; field order and number must change
    // together with the scan there.
    std::snprintf(text, sizeof text, "0 %f %d %d", factor, width, height);
    StudyHost().WriteProfileString(kSection, kEntry, text);
}

void CMagnifierWindow::SetZoom(double factor)
{
    m_factor = ClampMagnifierFactor(factor);
    const QRect r = frameGeometry();
    SaveSettings(m_factor, r.width(), r.height());
    TellCollaboration();
    Refresh();
}

// Does nothing when the glass is already up, also during a drag.
void CMagnifierWindow::Show()
{
    if (m_state != 0)
        return;
    ShowClientCursor();
    show();
    // Set after show(), so a resize event delivered within show() still finds state 0 and neither
    // saves nor reports; set before TellCollaboration, which derives the visible flag from it.
    m_state = 1;
    TellCollaboration();
}

void CMagnifierWindow::ShowClientCursor()
{
    if (const QCursor* glass = ViewerModes().GetResourceCursor(kGlassCursorId))
        setCursor(*glass);
    else
        unsetCursor();
}

void CMagnifierWindow::Hide()
{
    if (m_state == 0)
        return;
    hide();
    m_state = 0;
    // The drawing surface is given up while hidden; DrawFrom makes a new one at the next paint.
    m_pSurface.reset();
    TellCollaboration();
}

void CMagnifierWindow::TellCollaboration() const
{
    if (ViewerCollab().SessionRuns()) {
        const QRect r = frameGeometry();
        ViewerCollab().NotifyMagnifier(m_state != 0, m_factor,
            RECT { r.left(), r.top(), r.left() + r.width() - 1, r.top() + r.height() - 1 });
    }
}

// Returns the edges near a point as bits: 1 top, 2 bottom, 4 left, 8 right, 0 for the inside. With
// a width of 200, x from 0 to 3 is left and 196 to 199 right; a corner sets two bits, so top left
// is 5.
int CMagnifierWindow::BorderEdges(QPoint local) const
{
    int edges = 0;
    if (local.y() < kSizingBorder)
        edges |= 1;
    else if (local.y() >= height() - kSizingBorder)
        edges |= 2;
    if (local.x() < kSizingBorder)
        edges |= 4;
    else if (local.x() >= width() - kSizingBorder)
        edges |= 8;
    return edges;
}

void CMagnifierWindow::Refresh()
{
    if (m_state != 0)
        update();
}

// Finds the tile view under the centre of the glass and the centre in that view's coordinates. On
// failure the view is null and the point is left as it was.
BOOL CMagnifierWindow::GetSourcePoint(CTileView** view, POINT* point) const
{
    *view = nullptr;
    const QPoint centre = mapToGlobal(QPoint(width() / 2, height() / 2));
    auto* panel
        = dynamic_cast<CImagePanel*>(ViewerFrames().FindWindowAtPoint(POINT { centre.x(), centre.y() }));
    if (!panel)
        return FALSE;
    const int kind = panel->GetKind();
    if (kind != kPanelImageView && kind != kPanelReport && kind != kPanelTranscription
        && kind != kPanelPrint)
        return FALSE;
    for (CTileView* v : panel->GetTileViews()) {
        if (!v || !v->isVisible())
            continue;
        const QPoint local = v->mapFromGlobal(centre);
        if (!v->rect().contains(local))
            continue;
        CImageTile* tile = v->GetTile();
        // The first visible view holding the centre decides; if it has no image, the search ends
        // instead of trying the others.
        if (!tile || !tile->GetSource())
            return FALSE;
        *view = v;
        *point = POINT { local.x(), local.y() };
        return TRUE;
    }
    return FALSE;
}

BOOL CMagnifierWindow::GetSourceView(CTileView** view, POINT* point) const
{
    // In a shared reading the glass shows what the member holding the control magnifies.
    if (ViewerCollab().GetMagnifierRemotePosition(view, point))
        return *view ? TRUE : FALSE;
    // Reached only when the session gives no position of its own. If it answers with a null view,
    // the glass stays blank and does not fall back to the local image.
    return GetSourcePoint(view, point);
}

// Moves the glass by a screen distance and repaints, since what it shows depends on where it is.
// With frameOnly it just repaints.
void CMagnifierWindow::MoveBy(int dx, int dy, BOOL frameOnly, BOOL)
{
    // Never activates: moving the glass must not take the focus from the image.
    if (!frameOnly) {
        move(pos() + QPoint(dx, dy));
        TellCollaboration();
    }
    update();
}

void CMagnifierWindow::OnDraw(QPainter* dc)
{
    CTileView* view = nullptr;
    POINT source {};
    if (!GetSourceView(&view, &source) || !DrawFrom(dc, view, source))
        dc->fillRect(rect(), ToQColor(CDibSurface::GetPanelBackground()));
}

// Places the whole enlarged image relative to the glass so that the source point lands in the
// middle; the image's Draw gets the glass area as its rectangle. Returns FALSE without an image,
// and OnDraw then fills the background.
BOOL CMagnifierWindow::DrawFrom(QPainter* dc, CTileView* view, POINT source)
{
    const int w = width();
    const int h = height();
    CImageTile* tile = view ? view->GetTile() : nullptr;
    if (!tile || !tile->GetSource())
        return FALSE;
    CDicomImage* pixels = tile->GetSource();
    const double f = m_factor;
    const QPoint centre = view->mapToGlobal(QPoint(source.x, source.y));
    const QPoint origin = view->mapToGlobal(QPoint(0, 0));
    // Left edge, in screen pixels, of the area the glass covers at this zoom. With w 200, f 2 and
    // centre 500 it is 450; an image starting at screen x 320 gets x0 = (320 - 450) * 2 = -260,
    // and the centre lands at -260 + 180 * 2 = 100, the middle.
    const int sl = centre.x() - int(w / f) / 2;
    const int st = centre.y() - int(h / f) / 2;
    const int x0 = int((origin.x() + tile->m_offsetX - sl) * f);
    const int y0 = int((origin.y() + tile->m_offsetY - st) * f);
    const int dw = int(tile->m_displayWidth * f);
    const int dh = int(tile->m_displayHeight * f);
    if (!m_pSurface)
        m_pSurface = std::make_unique<CDibSurface>();
    const BYTE* table = tile->m_pWindowLut ? tile->m_pWindowLut->GetTable8() : nullptr;
    // The flag is 1 just while the glass is dragged, so the end of a drag needs another paint with
    // 0.
    const BOOL drawn = pixels->Draw(
        x0, y0, dw, dh, RECT { 0, 0, w, h }, tile, m_pSurface.get(), m_state == 2 ? 1 : 0, table);
    if (drawn)
        m_pSurface->Blit(dc);
    return drawn;
}

void CMagnifierWindow::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    OnDraw(&dc);
}

void CMagnifierWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Sizes set while hidden, as by CreateWindow, are neither stored nor reported.
    if (m_state == 0)
        return;
    const QRect r = frameGeometry();
    SaveSettings(m_factor, r.width(), r.height());
    TellCollaboration();
}

void CMagnifierWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The glass goes away when another window becomes active, but only if this user holds control
    // of the session.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && m_state != 0
        && ViewerCollab().CheckCollaborationControl())
        Hide();
}

void CMagnifierWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        // No context menu over the glass.
        ViewerModes().RightButtonPending() = FALSE;
        return;
    }
    if (event->button() != Qt::LeftButton || !ViewerCollab().CheckCollaborationControl())
        return;
    const QPoint p = event->globalPosition().toPoint();
    if (const int edges = BorderEdges(event->position().toPoint())) {
        // The window system sizes it where it can; elsewhere the glass follows the mouse.
        Qt::Edges qtEdges;
        if (edges & 1)
            qtEdges |= Qt::TopEdge;
        if (edges & 2)
            qtEdges |= Qt::BottomEdge;
        if (edges & 4)
            qtEdges |= Qt::LeftEdge;
        if (edges & 8)
            qtEdges |= Qt::RightEdge;
        // False where the platform cannot size the window itself; the start values below then let
        // mouseMoveEvent do it.
        if (windowHandle() && windowHandle()->startSystemResize(qtEdges))
            return;
        m_sizeEdges = edges;
        m_sizeFrom = p;
        m_sizeStart = geometry();
        return;
    }
    m_moveX = p.x();
    m_moveY = p.y();
    m_state = 2;
    setCursor(Qt::BlankCursor);
}

void CMagnifierWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (m_sizeEdges) {
        // Measured from the press, not from the last move, so cutting the size at a limit leaves
        // no drift when the mouse comes back.
        const QPoint d = event->globalPosition().toPoint() - m_sizeFrom;
        QRect r = m_sizeStart;
        auto side = [this](int size) { return std::clamp(size, m_minSize, m_maxSize); };
        // The opposite edge stays where it was.
        if (m_sizeEdges & 4)
            r.setLeft(r.right() + 1 - side(m_sizeStart.width() - d.x()));
        if (m_sizeEdges & 8)
            r.setWidth(side(m_sizeStart.width() + d.x()));
        if (m_sizeEdges & 1)
            r.setTop(r.bottom() + 1 - side(m_sizeStart.height() - d.y()));
        if (m_sizeEdges & 2)
            r.setHeight(side(m_sizeStart.height() + d.y()));
        setGeometry(r);
        return;
    }
    if (m_state == 1 && !(event->buttons() & Qt::LeftButton)) {
        const int edges = BorderEdges(event->position().toPoint());
        const bool vertical = edges & 3, horizontal = edges & 12;
        // 5 is top left and 10 bottom right, which share one diagonal; the other two corners, 9
        // and 6, take the opposite one.
        if (vertical && horizontal)
            setCursor(edges == 5 || edges == 10 ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        else if (vertical)
            setCursor(Qt::SizeVerCursor);
        else if (horizontal)
            setCursor(Qt::SizeHorCursor);
        else
            ShowClientCursor();
        return;
    }
    if (m_state != 2)
        return;
    const QPoint p = event->globalPosition().toPoint();
    MoveBy(p.x() - m_moveX, p.y() - m_moveY, FALSE, TRUE);
    // The next move is measured from here, as MoveBy takes steps and not a total.
    m_moveX = p.x();
    m_moveY = p.y();
}

void CMagnifierWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_sizeEdges) {
        m_sizeEdges = 0;
        update();
        return;
    }
    if (event->button() != Qt::LeftButton || m_state != 2)
        return;
    MoveBy(0, 0, TRUE, TRUE);
    m_state = 1;
    ShowClientCursor();
    // Requested after the state is back to 1, so the resting image is drawn without the drag flag.
    update();
}

void CMagnifierWindow::wheelEvent(QWheelEvent* event)
{
    CTileView* view = nullptr;
    POINT point {};
    // Input uses the local point under the glass, not the session's position that painting may
    // use.
    if (!ViewerCollab().CheckCollaborationControl() || !GetSourcePoint(&view, &point) || !view->GetPanel())
        return;
    // The panel is made active before it gets the wheel step; the key handler keeps the same
    // order.
    ViewerObjects().SetActivePanel(view->GetPanel(), 1);
    view->GetPanel()->OnWheel(event->angleDelta().y());
    event->accept();
}

void CMagnifierWindow::keyPressEvent(QKeyEvent* event)
{
    const int key = VirtualKeyOf(event->key());
    CTileView* view = nullptr;
    POINT point {};
    if (!key || !ViewerCollab().CheckCollaborationControl() || !GetSourcePoint(&view, &point)
        || !view->GetPanel())
        return;
    ViewerObjects().SetActivePanel(view->GetPanel(), 1);
    view->GetPanel()->OnNavigationKey(key);
}

// The navigation itself happens on the press; the release just makes the panel under the glass
// active again.
void CMagnifierWindow::keyReleaseEvent(QKeyEvent* event)
{
    CTileView* view = nullptr;
    POINT point {};
    if (VirtualKeyOf(event->key()) && GetSourcePoint(&view, &point) && view->GetPanel())
        ViewerObjects().SetActivePanel(view->GetPanel(), 1);
}
