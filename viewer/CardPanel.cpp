/*
 * Provides the scrolling card that fills a frame window and the container widget that hosts it.
 * The card keeps its content size, derives the scroll bars from it, and passes clicks, wheel turns
 * and keys to the viewer before Qt's own handling. The container forwards panel drops and releases
 * to its card, and has it follow whenever the container moves or resizes. Without a card, the
 * container refuses drops and releases.
 */
#include "viewer/CardPanel.h"

#include "platform/QtColor.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ViewerHost.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

CCardPanel::CCardPanel(int cardKind, char letter)
    : m_kind(cardKind)
    , m_letter(letter)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Empty ranges keep the as-needed bars hidden until SetScrollSizes gives the content a size.
    horizontalScrollBar()->setRange(0, 0);
    verticalScrollBar()->setRange(0, 0);
    // Scrolling a card with its bars brings its frame forward.
    connect(
        horizontalScrollBar(), &QScrollBar::actionTriggered, this, [this] { OnScrollAction(); });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { OnScrollAction(); });
}

CCardPanel::~CCardPanel()
{
    // A blank letter marks a card with no place in the panel order, so there is nothing to remove.
    const char letter = m_letter;
    m_kind = 0;
    if (letter != ' ')
        ViewerObjects().RemoveFromPanelOrder(letter);
}

void CCardPanel::AttachFrame(CCardFrame* frame)
{
    m_pFrame = frame;
    m_pFrameWindow = ViewerFrames().AttachCardFrame(frame, this);
}

// Finds the frame from the widget tree, where AttachFrame is handed it. The card must already sit
// in its window, or window() returns the card itself. In a window that is no card frame, m_pFrame
// keeps its value.
QWidget* CCardPanel::InitKind(int kind)
{
    m_kind = kind;
    m_pFrameWindow = window();
    if (CCardFrame* frame = ViewerFrames().AsCardFrame(m_pFrameWindow))
        m_pFrame = frame;
    return m_pFrameWindow;
}

void CCardPanel::SetCaption(const std::string& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    if (m_pFrame)
        ViewerFrames().SetCardFrameTitle(m_pFrame, caption);
}

void CCardPanel::RefreshCard(UINT)
{
    // Counts each request, though Qt may merge several updates into one repaint.
    ++m_refreshes;
    viewport()->update();
}

void CCardPanel::FitToParent()
{
    if (QWidget* parent = parentWidget())
        setGeometry(parent->rect());
}

void CCardPanel::FollowOwner()
{
    if (!m_pOwner)
        return;
    // The rectangle is in the owner's own coordinates and starts at 0,0, so it covers the owner
    // only when the card is its direct child.
    setGeometry(m_pOwner->rect());
    show();
}

BOOL CCardPanel::RemovePanel(CQBPanel*)
{
    return FALSE;
}

BOOL CCardPanel::CanAcceptPanel(int, int, CQBPanel* panel)
{
    // The cast also turns down a null panel, which lets DropPanel use the pointer without a check
    // of its own.
    return dynamic_cast<CImagePanel*>(panel) ? TRUE : FALSE;
}

BOOL CCardPanel::DropPanel(int x, int y, CQBPanel* panel, CQBPanel** displaced)
{
    if (!CanAcceptPanel(x, y, panel))
        return FALSE;
    // The panel now belongs to the container, not to the card. Nothing is pushed out, so the
    // caller gets null for the displaced panel.
    panel->SetOwner(m_pOwner);
    if (displaced)
        *displaced = nullptr;
    return TRUE;
}

BOOL CCardPanel::NeedsSourceRelease(CPanelContainer*)
{
    return FALSE;
}

void CCardPanel::SetScrollSizes(int width, int height, int pageX, int lineX)
{
    m_total = QSize(std::max(width, 0), std::max(height, 0));
    // Steps are stored as given, zero included, so that resizeEvent can work out the defaults
    // again for the new view.
    m_pageX = pageX;
    m_lineX = lineX;
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    const QSize view = viewport()->size();
    // Content 1000 wide in a view of 600 scrolls from 0 to 400; content that fits gives 0 to 0,
    // and the bar disappears.
    h->setRange(0, std::max(0, m_total.width() - view.width()));
    v->setRange(0, std::max(0, m_total.height() - view.height()));
    h->setPageStep(pageX > 0 ? pageX : std::max(1, view.width()));
    h->setSingleStep(lineX > 0 ? lineX : std::max(1, view.width() / 100));
    v->setPageStep(std::max(1, view.height()));
    v->setSingleStep(std::max(1, view.height() / 100));
}

void CCardPanel::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Sizes given while the card was hidden and small would keep bars a larger view needs not.
    SetScrollSizes(m_total.width(), m_total.height(), m_pageX, m_lineX);
}

QPoint CCardPanel::GetScrollPosition() const
{
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// Qt limits each value to its bar's range, so sizes must be set first. Setting a value does not
// emit actionTriggered, so scrolling from code does not bring the frame forward.
void CCardPanel::ScrollToPosition(QPoint position)
{
    horizontalScrollBar()->setValue(position.x());
    verticalScrollBar()->setValue(position.y());
}

void CCardPanel::InvalidateDocRect(const RECT& rect)
{
    // Converts from content to view coordinates: with the view scrolled to 400, a left edge of 500
    // is repainted at 100.
    const QPoint at = GetScrollPosition();
    viewport()->update(QRect(
        rect.left - at.x(), rect.top - at.y(), rect.right - rect.left, rect.bottom - rect.top));
}

void CCardPanel::FillRect(QPainter& painter, const QRect& rect, COLORREF colour)
{
    painter.fillRect(rect, ToQColor(colour));
}

void CCardPanel::scrollContentsBy(int dx, int dy)
{
    // The child windows (thumbnails, headers, miniatures) move with the content.
    viewport()->scroll(dx, dy);
    ViewerCollab().NotifyCardScrolled(this);
}

void CCardPanel::OnScrollAction()
{
    if (m_pFrame)
        ViewerFrames().BringCardFrameToForeground(m_pFrame);
    else if (m_pFrameWindow)
        m_pFrameWindow->activateWindow();
}

void CCardPanel::wheelEvent(QWheelEvent* event)
{
    // The viewer's current mode gets the wheel first; the card scrolls only when that declines.
    if (ViewerModes().HandleMouseWheel(event->angleDelta().y())) {
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void CCardPanel::keyPressEvent(QKeyEvent* event)
{
    // Keys go to the viewer's active panel, which need not be on this card. A key without a
    // virtual key code gives 0 and, like one the panel declines, falls through to Qt's scrolling.
    auto* panel = dynamic_cast<CImagePanel*>(ViewerObjects().ActivePanel());
    const int key = VirtualKeyFromQtKey(event->key());
    if (panel && key && panel->OnNavigationKey(key)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void CCardPanel::keyReleaseEvent(QKeyEvent* event)
{
    auto* panel = dynamic_cast<CImagePanel*>(ViewerObjects().ActivePanel());
    const int key = VirtualKeyFromQtKey(event->key());
    // Deletion acts on release, whereas navigation acts on press and so repeats while a key is
    // held.
    if (panel && key && panel->HandleDeleteKey(key)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyReleaseEvent(event);
}

bool CCardPanel::viewportEvent(QEvent* event)
{
    // The card is shown first and the press then continues on its normal way, so the same click
    // still does its work.
    if (event->type() == QEvent::MouseButtonPress)
        ViewerFrames().ShowCard(this, TRUE);
    return QAbstractScrollArea::viewportEvent(event);
}

// ---- Card container ----

CCardContainer::CCardContainer(QWidget* parent)
    : QWidget(parent)
{
}

BOOL CCardContainer::ReleasePanel(CQBPanel* panel)
{
    // Only an image panel this container owns can be released, and the card has the last word.
    if (!panel || panel->GetOwner() != this || !dynamic_cast<CImagePanel*>(panel) || !m_pCardPanel)
        return FALSE;
    return m_pCardPanel->RemovePanel(panel);
}

BOOL CCardContainer::CanDropPanel(int x, int y, CQBPanel* panel)
{
    return m_pCardPanel ? m_pCardPanel->CanAcceptPanel(x, y, panel) : FALSE;
}

BOOL CCardContainer::DropPanel(int x, int y, CQBPanel* panel, CQBPanel** displaced)
{
    if (!CanDropPanel(x, y, panel))
        return FALSE;
    return m_pCardPanel->DropPanel(x, y, panel, displaced);
}

BOOL CCardContainer::NeedsSourceRelease(CPanelContainer* source)
{
    // A move within the same container needs no release.
    if (source == this || !m_pCardPanel)
        return FALSE;
    return m_pCardPanel->NeedsSourceRelease(source);
}

int CCardContainer::GetPanelKind() const
{
    // -1 stands for a container without a card.
    return m_pCardPanel ? m_pCardPanel->GetKind() : -1;
}

void CCardContainer::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (m_pCardPanel)
        m_pCardPanel->FollowOwner();
}

void CCardContainer::resizeEvent(QResizeEvent* event)
{
    // A minimised frame or an empty size leaves the panel where it is.
    QWidget* top = window();
    // Returning before FollowOwner leaves the card's size, and with it the scroll ranges,
    // untouched.
    if (width() == 0 || height() == 0 || (top && top->isMinimized()))
        return;
    QWidget::resizeEvent(event);
    if (m_pCardPanel)
        m_pCardPanel->FollowOwner();
}

// The letter is not blank, so the base destructor takes this card out of the panel order.
CExplorerPanel::CExplorerPanel()
    : CCardPanel(kCardExplorer, 'E')
{
}
CArchivePanel::CArchivePanel()
    : CCardPanel(kCardArchive, 'A')
{
}
