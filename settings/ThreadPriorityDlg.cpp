/*
 * Draws two charts of priority bounds and lets the user drag them with the mouse. Positions come
 * from hidden widgets that the constructor places and OnInitDialog reads back into rectangles for
 * painting and hit testing. ComputeHandles turns values into pixel heights; a drag changes the
 * height of one handle, and the release turns it back into a value. Both charts share one vertical
 * scale, and handles are numbered from 1 across both, with 0 for none.
 */
#include "settings/ThreadPriorityDlg.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace
{

// OnReset copies these into both sides. The header's initialisers for m_left and m_right repeat
// them, so change both places together.
constexpr int kDefaultValues[CThreadPriorityDlg::kValueCount]
    = { 10, 200, 300, 500, 600, 700, 410, 60 };
// The constructor's label placement writes out this 800 and its half, 400, so a new top value must
// be carried there too.
constexpr int kTopValue = 800;

// The colours of the seven levels, idle to time critical.
const QColor kLevelColors[7] = { QColor(0, 0, 0), QColor(0, 0, 255), QColor(0, 255, 255),
    QColor(0, 255, 0), QColor(255, 255, 0), QColor(255, 128, 64), QColor(255, 0, 0) };
const char* const kLegendNames[7]
    = { "Idle", "Lowest", "Below normal", "Normal", "Above normal", "Highest", "Time critical" };

// The dialog's layout: the frames, scale columns and handle columns only give positions.
constexpr int kFrameIds[2] = { 5010, 5030 };
constexpr int kScaleIds[2] = { 5000, 5020 };
constexpr int kColumnIds[2] = { 5011, 5031 };
const QRect kFrameRects[2] = { QRect(10, 10, 300, 450), QRect(320, 10, 300, 450) };
const QRect kScaleRects[2] = { QRect(170, 30, 13, 400), QRect(480, 30, 13, 400) };
constexpr int kColumnLeft[2] = { 190, 500 };
// The step of 18 exceeds the 14 pixel width of a handle circle, so handles at equal heights never
// overlap and a click hits at most one.
constexpr int kColumnStep = 18;
constexpr int kColumnWidth = 14;

struct ActivityLabel {
    int id;
    const char* text;
    int chart;
    int value; // where the label sits with the marks the Advanced page passes
};
// A bracketed pair has one label at its middle: 280 and 386 give 333, 265 and 371 give 318.
const ActivityLabel kActivityLabels[] = { { 5001, "Prefetch images", 0, 80 },
    { 5002, "Load images", 0, 250 }, { 5003, "Load opened images", 0, 333 },
    { 5004, "Load visible images", 0, 530 }, { 5021, "Decompress images", 1, 95 },
    { 5022, "Dec. opened images", 1, 318 }, { 5023, "Dec. visible images", 1, 400 } };

// The parent owns the widget. Hidden, it neither paints nor takes mouse presses from the dialog,
// yet its geometry can still be read.
QWidget* MakePlace(QWidget* parent, int id, const QRect& rect)
{
    auto* place = new QWidget(parent);
    place->setObjectName(QString::number(id));
    place->setGeometry(rect);
    place->hide();
    return place;
}

} // namespace

// The named widgets must exist before the closing OnInitDialog call, which looks them up by object
// name.
CThreadPriorityDlg::CThreadPriorityDlg(QWidget* parent)
    : CQBDialog(parent)
{
    setObjectName(QString::number(kDialogId));
    setWindowTitle(" Adjust thread priorities");
    setFixedSize(780, 470);
    for (int chart = 0; chart < 2; ++chart) {
        MakePlace(this, kFrameIds[chart], kFrameRects[chart]);
        MakePlace(this, kScaleIds[chart], kScaleRects[chart]);
        for (int i = 0; i < kBoundCount; ++i)
            MakePlace(this, kColumnIds[chart] + i,
                QRect(kColumnLeft[chart] + i * kColumnStep, kScaleRects[chart].top(), kColumnWidth,
                    kScaleRects[chart].height()));
    }
    for (const ActivityLabel& a : kActivityLabels) {
        auto* label = new QLabel(a.text, this);
        label->setObjectName(QString::number(a.id));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const QRect& scale = kScaleRects[a.chart];
        // The same rounding as YOfValue, done on the constants because m_scales is not filled yet.
        // For 80: 430 - (80 * 400 + 400) / 800 = 390.
        const int y = scale.bottom() + 1 - (a.value * scale.height() + 400) / 800;
        const int right = scale.left() - 2 * ((scale.width() + 1) / 2) - 4;
        label->setGeometry(
            QRect(QPoint(kFrameRects[a.chart].left() + 4, y - 9), QPoint(right, y + 9)));
    }
    auto* legend = new QLabel(this);
    legend->setObjectName("5040");
    legend->setGeometry(630, 10, 140, 230);
    legend->setFrameShape(QFrame::Box);
    auto* legendTitle = new QLabel("Legend", this);
    legendTitle->move(638, 14);
    for (int i = 0; i < 7; ++i) {
        auto* label = new QLabel(kLegendNames[i], this);
        label->setObjectName(QString::number(5041 + i));
        label->setGeometry(665, 40 + i * 27, 100, 20);
    }
    auto* reset = new QPushButton("Reset", this);
    reset->setObjectName(QString::number(kResetId));
    reset->setGeometry(640, 350, 120, 28);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName(QString::number(IDOK));
    ok->setDefault(true);
    ok->setGeometry(640, 390, 120, 28);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName(QString::number(IDCANCEL));
    cancel->setGeometry(640, 425, 120, 28);
    connect(reset, &QPushButton::clicked, this, [this] { OnReset(); });
    connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    OnInitDialog();
}

// Copies the arrays. The first six values of each side must ascend within 0 to 800, because
// MoveHandle clamps between neighbours and paintEvent stacks the bands in that order.
void CThreadPriorityDlg::SetValues(
    const int marks[kMarkCount], const int left[kValueCount], const int right[kValueCount])
{
    std::copy(marks, marks + kMarkCount, m_marks);
    std::copy(left, left + kValueCount, m_left);
    std::copy(right, right + kValueCount, m_right);
    OnInitDialog();
}

// Derives the pixel positions from the placed widgets; running it again just overwrites them. The
// scales must be read before the radius and before YOfValue is called.
BOOL CThreadPriorityDlg::OnInitDialog()
{
    auto rectOf = [this](int id) {
        QWidget* place = findChild<QWidget*>(QString::number(id));
        return place ? place->geometry() : QRect();
    };
    for (int chart = 0; chart < 2; ++chart) {
        m_frames[chart] = rectOf(kFrameIds[chart]);
        m_scales[chart] = rectOf(kScaleIds[chart]);
        for (int i = 0; i < kBoundCount; ++i)
            m_handleX[chart * kBoundCount + i] = rectOf(kColumnIds[chart] + i).center().x();
    }
    m_radius = (m_scales[0].width() + 1) / 2;
    for (int i = 0; i < kMarkCount; ++i)
        m_markY[i] = YOfValue(m_marks[i]);
    for (int i = 0; i < 7; ++i) {
        const QRect label = rectOf(5041 + i);
        m_legend[i] = QPoint(label.left() - 3 * m_radius, label.center().y() - m_radius);
    }
    ComputeHandles();
    update();
    return TRUE;
}

// Both charts use the left scale's extent: 0 at its bottom, 800 at its top.
int CThreadPriorityDlg::YOfValue(int value) const
{
    const int top = m_scales[0].top();
    const int bottom = m_scales[0].bottom() + 1;
    const int height = bottom - top;
    // Adding half the divisor rounds to the nearest pixel: 200 gives 430 - (80000 + 400) / 800 =
    // 330.
    return bottom - (value * height + kTopValue / 2) / kTopValue;
}

// The inverse of YOfValue, as near as pixels allow. One pixel is worth 2, so 200 at y 330 returns
// as 200, while 333 at y 263 returns as 334. A scale without height yields 0 instead of a division
// by zero.
int CThreadPriorityDlg::ValueOfY(int y) const
{
    const int top = m_scales[0].top();
    const int bottom = m_scales[0].bottom() + 1;
    const int height = bottom - top;
    return height > 0 ? (height / 2 + (bottom - y) * kTopValue) / height : 0;
}

// Takes a handle number from 1, not an index into the pixel arrays.
int* CThreadPriorityDlg::ValuesOf(int handle)
{
    return handle <= kBoundCount ? m_left : m_right;
}

// Only the six bounds have handles; the last two values of each side are carried along unseen.
void CThreadPriorityDlg::ComputeHandles()
{
    for (int i = 0; i < kBoundCount; ++i) {
        m_handleY[i] = YOfValue(m_left[i]);
        m_handleY[kBoundCount + i] = YOfValue(m_right[i]);
    }
}

// Restores all eight values of both sides, including the two without handles. Marks and legend
// stay as they are, so repainting the frames is enough.
void CThreadPriorityDlg::OnReset()
{
    std::copy(kDefaultValues, kDefaultValues + kValueCount, m_left);
    std::copy(kDefaultValues, kDefaultValues + kValueCount, m_right);
    ComputeHandles();
    update(m_frames[0]);
    update(m_frames[1]);
}

QPoint CThreadPriorityDlg::GetHandleCenter(int handle) const
{
    if (handle < 1 || handle > 2 * kBoundCount)
        return QPoint();
    return QPoint(m_handleX[handle - 1], m_handleY[handle - 1]);
}

QRect CThreadPriorityDlg::GetBandArea(bool right) const
{
    const QRect& scale = m_scales[right ? 1 : 0];
    const int top = m_scales[0].top();
    const int bottom = m_scales[0].bottom() + 1;
    return QRect(QPoint(scale.left() + 1, top + 1), QPoint(scale.right() - 1, bottom - 1));
}

void CThreadPriorityDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int r = m_radius;
    const int top = m_scales[0].top();
    const int bottom = m_scales[0].bottom() + 1;
    for (int chart = 0; chart < 2; ++chart) {
        QStyleOptionFrame frame;
        frame.initFrom(this);
        frame.rect = m_frames[chart];
        frame.state |= QStyle::State_Sunken;
        frame.lineWidth = 2;
        style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);
        // The outline reaches one pixel below the column's bottom.
        painter.setPen(Qt::black);
        painter.setBrush(Qt::NoBrush);
        const QRect& scale = m_scales[chart];
        painter.drawRect(QRect(QPoint(scale.left(), top), QPoint(scale.right(), bottom)));
    }
    auto drawCircle = [&](const QPoint& corner, const QColor& colour) {
        painter.setPen(colour);
        painter.setBrush(colour);
        painter.drawEllipse(QRect(corner, QSize(2 * r, 2 * r)));
    };
    int previous[2] = { top + 1, top + 1 };
    // Works from the highest bound down, each colouring the stretch above it. With the defaults,
    // bound 6 at 700 is y 80 and fills rows 31 to 79 red; bound 5 at 600 is y 130 and fills 80 to
    // 129.
    for (int bound = kBoundCount; bound >= 1; --bound) {
        const QColor& colour = kLevelColors[bound];
        for (int chart = 0; chart < 2; ++chart) {
            const int handle = chart * kBoundCount + bound - 1;
            const int y = m_handleY[handle];
            const QRect band = GetBandArea(chart == 1);
            painter.setPen(colour);
            painter.drawLine(m_scales[chart].right() + 1, y, m_handleX[handle], y);
            painter.setBrush(colour);
            painter.drawEllipse(QPoint(m_handleX[handle], y), r, r);
            if (y > previous[chart])
                painter.fillRect(
                    QRect(QPoint(band.left(), previous[chart]), QPoint(band.right(), y - 1)),
                    colour);
            // Equal bounds leave no band between them, and the maximum keeps a row from being
            // coloured twice.
            previous[chart] = std::max(previous[chart], y);
        }
        drawCircle(m_legend[bound], colour);
    }
    drawCircle(m_legend[0], kLevelColors[0]);
    for (int chart = 0; chart < 2; ++chart) {
        // What remains below the lowest bound is idle; a bound of 0 sits at y 430 and leaves
        // nothing to fill.
        const QRect band = GetBandArea(chart == 1);
        painter.fillRect(
            QRect(QPoint(band.left(), previous[chart]), QPoint(band.right(), band.bottom())),
            kLevelColors[0]);
    }

    // The activity marks: arrows for single marks, brackets for the pairs.
    painter.setPen(Qt::black);
    painter.setBrush(Qt::black);
    auto arrow = [&](int chart, int y) {
        const QRect& scale = m_scales[chart];
        painter.drawLine(scale.left(), y, scale.right(), y);
        QPainterPath tip;
        tip.moveTo(scale.left(), y);
        tip.lineTo(scale.left() - 2 * r, y - r);
        tip.lineTo(scale.left() - 2 * r, y + r);
        tip.closeSubpath();
        painter.drawPath(tip);
    };
    auto bracket = [&](int chart, int y1, int y2) {
        const QRect& scale = m_scales[chart];
        const int x = scale.left() - 2 * r;
        painter.drawLine(x, y1, scale.right(), y1);
        painter.drawLine(x, y2, scale.right(), y2);
        painter.drawLine(x, y1, x, y2);
    };
    arrow(0, m_markY[0]);
    arrow(0, m_markY[1]);
    bracket(0, m_markY[2], m_markY[3]);
    arrow(0, m_markY[4]);
    arrow(1, m_markY[5]);
    bracket(1, m_markY[6], m_markY[7]);
    arrow(1, m_markY[8]);
}

void CThreadPriorityDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        CQBDialog::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    int hit = 0;
    for (int chart = 0; chart < 2; ++chart)
        for (int i = 0; i < kBoundCount; ++i) {
            const int handle = chart * kBoundCount + i;
            const int dx = at.x() - m_handleX[handle];
            const int dy = at.y() - m_handleY[handle];
            if (dx * dx + dy * dy <= m_radius * m_radius) {
                hit = handle + 1;
                break;
            }
        }
    if (!hit) {
        CQBDialog::mousePressEvent(event);
        return;
    }
    m_dragHandle = hit;
    // Both starting heights are kept so the handle follows the mouse at the offset where it was
    // gripped, without its centre jumping to the pointer.
    m_dragHandleY = m_handleY[hit - 1];
    m_dragMouseY = at.y();
}

// Moves just the pixel position; the value waits for the release. With the defaults, gripping 300
// (y 280) at 283 and moving to 100 asks for 97, but the next bound, 500, stops it at 180.
void CThreadPriorityDlg::MoveHandle(int mouseY)
{
    const int index = m_dragHandle - 1;
    const int bound = index % kBoundCount;
    const int chart = index / kBoundCount;
    // The outermost bounds stop at the scale's ends, since index + 1 or index - 1 would step into
    // the other chart or off the array. Neighbours may meet but not cross.
    const int upper = bound == kBoundCount - 1 ? m_scales[0].top() : m_handleY[index + 1];
    const int lower = bound == 0 ? m_scales[0].bottom() + 1 : m_handleY[index - 1];
    const int y = std::clamp(mouseY + (m_dragHandleY - m_dragMouseY), upper, lower);
    const int old = m_handleY[index];
    if (y == old)
        return;
    m_handleY[index] = y;
    // The handle's old and new places and the bands between them, out to the scale column.
    update(QRect(QPoint(m_scales[chart].left(), std::min(old, y) - m_radius - 1),
        QPoint(m_handleX[index] + m_radius + 1, std::max(old, y) + m_radius + 1)));
}

void CThreadPriorityDlg::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragHandle) {
        CQBDialog::mouseMoveEvent(event);
        return;
    }
    MoveHandle(event->position().toPoint().y());
}

// Applies the final mouse position first, since the last move event may lie elsewhere, then stores
// the value of this one bound. The others keep their exact values, without pixel rounding.
void CThreadPriorityDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragHandle) {
        CQBDialog::mouseReleaseEvent(event);
        return;
    }
    MoveHandle(event->position().toPoint().y());
    const int index = m_dragHandle - 1;
    ValuesOf(m_dragHandle)[index % kBoundCount] = ValueOfY(m_handleY[index]);
    m_dragHandle = 0;
}
