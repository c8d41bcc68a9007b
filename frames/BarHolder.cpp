/*
 * Keeps one dialog bar in a dock window of the frame and replaces the bar when the side it sits on
 * calls for another form. Create measures the forms by making and deleting trial bars, makes the
 * real one, docks it and only then listens to the dock window. A side change queues Reorient,
 * which deletes the bar and has the derived CreateBar make another through InstallBar, so pointers
 * to a bar or its controls do not outlast a side change. The callbacks and timers hang on m_guard,
 * which the destructor deletes first.
 */
#include "frames/BarHolder.h"

#include "frames/DialogBar.h"
#include "platform/TextCodec.h"

#include <QDockWidget>
#include <QLayout>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace
{

// Translates each side bit on its own and ignores other bits: 0x5000 gives left and right. No side
// bit gives the empty set, which Create refuses.
Qt::DockWidgetAreas AreasOf(DWORD sides)
{
    Qt::DockWidgetAreas areas;
    if (sides & CBRS_ALIGN_LEFT)
        areas |= Qt::LeftDockWidgetArea;
    if (sides & CBRS_ALIGN_TOP)
        areas |= Qt::TopDockWidgetArea;
    if (sides & CBRS_ALIGN_RIGHT)
        areas |= Qt::RightDockWidgetArea;
    if (sides & CBRS_ALIGN_BOTTOM)
        areas |= Qt::BottomDockWidgetArea;
    return areas;
}

constexpr DWORD kTopOrBottom = CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM;
constexpr DWORD kLeftOrRight = CBRS_ALIGN_LEFT | CBRS_ALIGN_RIGHT;
constexpr int kGripperSize = 8;
constexpr int kIdleUpdateMs = 250;

// The gripper the bar is dragged by; a double click on it floats or docks the bar.
class BarGripper : public QWidget
{
public:
    BarGripper(CBarHolder* holder, QWidget* parent)
        : QWidget(parent)
        , m_pHolder(holder)
    {
    }
    // Square, so the strip is equally thick whether it runs along the left or the top of the bar.
    QSize sizeHint() const override { return QSize(kGripperSize, kGripperSize); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Button));
        painter.setPen(palette().color(QPalette::Dark));
        // The longer side decides the direction of the grip lines. They stand 3 pixels apart with
        // 2 left free at the ends: a width of 20 draws them at 2, 5, 8, 11, 14 and 17.
        const bool across = width() > height();
        for (int i = 2; i < (across ? width() : height()) - 2; i += 3) {
            if (across)
                painter.drawLine(i, 2, i, height() - 3);
            else
                painter.drawLine(2, i, width() - 3, i);
        }
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            m_pHolder->ToggleFloating();
            event->accept();
            return;
        }
        QWidget::mouseDoubleClickEvent(event);
    }
    // Presses and moves go on to the dock window, which drags the bar.
    void mousePressEvent(QMouseEvent* event) override { event->ignore(); }
    void mouseMoveEvent(QMouseEvent* event) override { event->ignore(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->ignore(); }

private:
    // Not owned. The gripper is a child of the dock window, which the holder's destructor deletes.
    CBarHolder* m_pHolder;
};

} // namespace

CBarHolder::~CBarHolder()
{
    // Ends the signal connections, the idle timer and a queued Reorient together, so none of their
    // lambdas runs on this holder while the dock window is taken down.
    delete m_guard.data();
    if (m_pDock) {
        // The bars have no meta-object of their own: find them by their C++ type.
        for (QWidget* child : m_pDock->findChildren<QWidget*>())
            if (auto* bar = dynamic_cast<CT3DialogBar*>(child))
                bar->Detach();
        if (m_pFrame)
            m_pFrame->removeDockWidget(m_pDock);
        delete m_pDock;
    }
}

BOOL CBarHolder::Create(QMainWindow* frame, int orientation, const std::string& title,
    DWORD dockSides, BOOL preferBottom, const std::string& objectName)
{
    if (!frame || m_pDock || AreasOf(dockSides) == Qt::DockWidgetAreas())
        return FALSE;
    m_pFrame = frame;
    m_title = title;
    m_dockSides = dockSides;
    m_preferBottom = preferBottom;
    if (orientation != kBarHorizontal && orientation != kBarVertical && orientation != kBarFloating)
        orientation = kBarHorizontal;
    // A bar that only docks at the top or bottom is never vertical.
    if (orientation == kBarVertical && !(dockSides & kLeftOrRight))
        orientation = kBarHorizontal;
    // Runs after the unknown values became horizontal: with CBRS_ALIGN_LEFT alone, an orientation
    // of 7 turns horizontal above and vertical here. At least one side is allowed by now, so this
    // test and the one before cannot undo each other.
    if (orientation == kBarHorizontal && !(dockSides & kTopOrBottom))
        orientation = kBarVertical;
    m_pDock = new QDockWidget(AnsiToQString(title), frame);
    m_pDock->setObjectName(QString::fromLatin1(objectName.c_str()));
    m_pDock->setAllowedAreas(AreasOf(dockSides));
    m_pDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    m_pDock->setTitleBarWidget(new BarGripper(this, m_pDock));
    // A frame smaller than its bars clips them rather than growing: neither the dock nor the
    // frame's own layout asks for the bars' size.
    m_pDock->setMinimumSize(1, 1);
    if (QLayout* layout = frame->layout())
        layout->setSizeConstraint(QLayout::SetNoConstraint);
    m_guard = new QObject;
    // Has to come before the real bar is made, because measuring deletes each bar it makes.
    Measure();
    if (!CreateBar(orientation))
        return FALSE;
    // Needs the bar first, since DefaultArea chooses by the m_orientation that InstallBar sets. A
    // floating bar is docked too, which makes the dock window known to the frame before it is
    // detached.
    DockDefault();
    if (orientation == kBarFloating)
        m_pDock->setFloating(true);
    // The side changes when the user drags the bar; the new form is made once the drop is done.
    QObject::connect(m_pDock, &QDockWidget::dockLocationChanged, m_guard.data(),
        [this](Qt::DockWidgetArea) { ScheduleReorient(); });
    // One drop can raise both signals; ScheduleReorient folds them into one rebuild. Connecting
    // this late keeps the docking and floating above from queuing one.
    QObject::connect(m_pDock, &QDockWidget::topLevelChanged, m_guard.data(),
        [this](bool) { ScheduleReorient(); });
    // The update handlers enable and tick the controls of a shown bar as the program idles.
    auto* idle = new QTimer(m_guard.data());
    QObject::connect(idle, &QTimer::timeout, m_guard.data(), [this] {
        if (IsShown())
            UpdateBar();
    });
    idle->start(kIdleUpdateMs);
    return TRUE;
}

void CBarHolder::Measure()
{
    // Orientations 1 to 3 fill entries 0 to 2. A form the sides rule out, or one that cannot be
    // made, stays 0 x 0; the floating form is tried whatever the sides.
    for (int o = kBarHorizontal; o <= kBarFloating; ++o) {
        SIZE& size = m_sizes[o - 1];
        size = SIZE { 0, 0 };
        if ((o == kBarHorizontal && !(m_dockSides & kTopOrBottom))
            || (o == kBarVertical && !(m_dockSides & kLeftOrRight)))
            continue;
        if (!CreateBar(o) || !m_pBar)
            continue;
        const QSize hint = m_pBar->sizeHint();
        size = SIZE { hint.width(), hint.height() };
        DeleteBar();
    }
}

SIZE CBarHolder::GetTemplateSize(int orientation) const
{
    if (orientation < kBarHorizontal || orientation > kBarFloating)
        return SIZE { 0, 0 };
    return m_sizes[orientation - 1];
}

// Takes ownership even on failure: a refused bar is deleted, so the caller must not use the
// pointer after FALSE. The bar passed must be a new one, as the bar held is deleted before it is
// stored.
BOOL CBarHolder::InstallBar(CT3DialogBar* bar)
{
    if (!bar || !m_pDock) {
        delete bar;
        return FALSE;
    }
    DeleteBar();
    m_pBar = bar;
    m_orientation = bar->GetOrientation();
    m_pDock->setWidget(bar);
    // A horizontal bar has its gripper at the left, a vertical one at the top.
    m_pDock->setFeatures(bar->IsVertical()
            ? m_pDock->features() & ~QDockWidget::DockWidgetVerticalTitleBar
            : m_pDock->features() | QDockWidget::DockWidgetVerticalTitleBar);
    // The new bar's controls know nothing of the current tool tip setting, so it is applied again
    // here.
    SetToolTips(m_toolTips);
    return TRUE;
}

void CBarHolder::DeleteBar()
{
    if (!m_pBar)
        return;
    // The members are cleared before the deletion, so code that runs while the bar is destroyed
    // finds no bar instead of a dying one.
    CT3DialogBar* bar = m_pBar;
    m_pBar = nullptr;
    m_orientation = 0;
    if (m_pDock && m_pDock->widget() == bar)
        m_pDock->setWidget(nullptr);
    delete bar;
}

void CBarHolder::ScheduleReorient()
{
    if (m_reorientQueued)
        return;
    m_reorientQueued = TRUE;
    // The zero delay lets Qt's docking code, which is still raising the signal, return before the
    // bar is deleted. The flag is cleared before Reorient so that a further side change can queue
    // again.
    QTimer::singleShot(0, m_guard.data(), [this] {
        m_reorientQueued = FALSE;
        Reorient(FALSE);
    });
}

BOOL CBarHolder::Reorient(BOOL force)
{
    if (!m_reorientEnabled || !m_pBar || !m_pDock)
        return FALSE;
    // Read before DeleteBar, which sets m_orientation to 0, the value GetOrientation falls back on
    // when the dock window has no area.
    const int orientation = GetOrientation();
    if (!force && orientation == m_orientation)
        return FALSE;
    DeleteBar();
    if (!CreateBar(orientation))
        return FALSE;
    // The new bar starts without the application's values; the holder's OnRefresh fills them in.
    Refresh(1);
    return TRUE;
}

Qt::DockWidgetArea CBarHolder::DefaultArea() const
{
    if (m_orientation == kBarVertical)
        return (m_dockSides & CBRS_ALIGN_LEFT) ? Qt::LeftDockWidgetArea : Qt::RightDockWidgetArea;
    if (m_preferBottom || !(m_dockSides & CBRS_ALIGN_TOP))
        return Qt::BottomDockWidgetArea;
    return Qt::TopDockWidgetArea;
}

void CBarHolder::DockDefault()
{
    if (!m_pDock)
        return;
    m_pDock->setFloating(false);
    m_pFrame->addDockWidget(DefaultArea(), m_pDock);
}

void CBarHolder::DockNextTo(CBarHolder* other, BOOL below)
{
    if (!m_pDock || !other || !other->m_pDock || other == this)
        return;
    Qt::DockWidgetArea area = m_pFrame->dockWidgetArea(other->m_pDock);
    // A neighbour that floats, or sits where this bar may not dock, offers no place beside it: a
    // bar for top and bottom only, put next to one on the left, goes to its default side.
    if (other->IsFloating() || area == Qt::NoDockWidgetArea || !(m_pDock->allowedAreas() & area)) {
        DockDefault();
        return;
    }
    m_pDock->setFloating(false);
    m_pFrame->addDockWidget(area, m_pDock);
    m_pFrame->splitDockWidget(other->m_pDock, m_pDock, below ? Qt::Vertical : Qt::Horizontal);
}

void CBarHolder::FloatAt(const RECT& rect)
{
    if (!m_pDock)
        return;
    m_pDock->setFloating(true);
    // The right and bottom edges are exclusive: left 100 and right 300 give a width of 200.
    m_pDock->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

void CBarHolder::ToggleFloating()
{
    if (!m_pDock || !m_pFrame)
        return;
    if (!m_pDock->isFloating()) {
        // Has to be read while the bar is still docked, for the way back.
        m_lastDockArea = static_cast<int>(m_pFrame->dockWidgetArea(m_pDock));
        QPoint at(m_floatPoint.x, m_floatPoint.y);
        if (m_floatPoint.x == INT_MIN) {
            // Never floated: centred in the frame's client area at the floating form's size.
            const SIZE size = GetTemplateSize(kBarFloating);
            const QWidget* client
                = m_pFrame->centralWidget() ? m_pFrame->centralWidget() : m_pFrame;
            // A client 1000 wide and a form 400 wide give an offset of 300; a form wider than the
            // client gives a negative one and overhangs evenly on both sides.
            const QPoint corner((client->width() - size.cx) / 2, (client->height() - size.cy) / 2);
            at = client->mapToGlobal(corner);
        }
        // Floated before it is moved, because the position is in screen coordinates and a docked
        // window's is relative to the frame.
        m_pDock->setFloating(true);
        m_pDock->move(at);
        return;
    }
    if (!(m_dockSides & CBRS_ALIGN_ANY))
        return;
    // Taken before docking, while the position still means the screen.
    m_floatPoint = POINT { m_pDock->x(), m_pDock->y() };
    // The initial 0 matches no allowed area, so a bar that has floated since its creation goes to
    // the default side.
    auto area = static_cast<Qt::DockWidgetArea>(m_lastDockArea);
    if (!(m_pDock->allowedAreas() & area))
        area = DefaultArea();
    m_pDock->setFloating(false);
    m_pFrame->addDockWidget(area, m_pDock);
}

RECT CBarHolder::GetBarRect() const
{
    if (!m_pDock)
        return RECT {};
    QRect g = m_pDock->geometry();
    // QRect::right() is the last pixel inside, so the exclusive edge is built from the width: left
    // 10 and width 100 give 110, not 109.
    return RECT { g.left(), g.top(), g.left() + g.width(), g.top() + g.height() };
}

void CBarHolder::Show(BOOL show)
{
    if (!m_pDock)
        return;
    if (show) {
        SetTitle(m_title);
        // Makes the form for the present side while the window is still out of sight; it does
        // nothing if SetReorientation turned rebuilding off.
        Reorient(FALSE);
    }
    // The frame's layout pass must not make the bar again in the middle of showing it.
    const BOOL enabled = m_reorientEnabled;
    m_reorientEnabled = FALSE;
    m_pDock->setVisible(show);
    // Puts back the earlier value, not TRUE, so that a caller's SetReorientation(FALSE) stays in
    // force.
    m_reorientEnabled = enabled;
}

BOOL CBarHolder::IsShown() const
{
    // Tests the dock window's own hidden state, not whether it can be seen: a bar in a minimized
    // frame still counts as shown.
    return m_pDock && !m_pDock->isHidden();
}

BOOL CBarHolder::IsFloating() const
{
    return m_pDock && m_pDock->isFloating();
}

int CBarHolder::GetOrientation() const
{
    if (!m_pDock)
        return m_orientation;
    if (m_pDock->isFloating())
        return kBarFloating;
    switch (m_pFrame->dockWidgetArea(m_pDock)) {
    case Qt::LeftDockWidgetArea:
    case Qt::RightDockWidgetArea:
        return kBarVertical;
    case Qt::TopDockWidgetArea:
    case Qt::BottomDockWidgetArea:
        return kBarHorizontal;
    default:
        // Without a dock area the form as made is the answer, so Reorient sees no change.
        return m_orientation;
    }
}

void CBarHolder::SetTitle(const std::string& title)
{
    m_title = title;
    if (m_pDock)
        m_pDock->setWindowTitle(AnsiToQString(title));
    if (m_pBar)
        m_pBar->setWindowTitle(AnsiToQString(title));
}

void CBarHolder::SetToolTips(BOOL on)
{
    m_toolTips = on;
    if (!m_pBar)
        return;
    // The text stays in the qbTip property, so turning the tips off loses nothing. Controls that
    // were destroyed meanwhile read as null and are skipped.
    for (const QPointer<QWidget>& item : m_pBar->GetItems())
        if (item)
            item->setToolTip(on ? item->property("qbTip").toString() : QString());
}

// The change goes to the present bar only and is not kept here, so a rebuilt bar starts with the
// ids CreateBar gives it.
UINT CBarHolder::SetItemId(UINT id, UINT newId)
{
    return m_pBar ? m_pBar->SetItemId(id, newId) : 0;
}

void CBarHolder::SetItemText(UINT id, const std::string& text)
{
    if (m_pBar)
        m_pBar->SetItemText(id, text);
}

void CBarHolder::SetItemColors(UINT id, const CT3Image* image)
{
    if (m_pBar)
        m_pBar->SetItemColors(id, image);
}

// The idle timer calls this about four times a second while the bar is shown, so an override has
// to stay cheap.
void CBarHolder::UpdateBar()
{
    if (!m_pBar)
        return;
    m_pBar->UpdateCommandStates();
    m_pBar->UpdateControls();
}
