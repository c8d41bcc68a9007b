/*
 * Lays out a two-page dialog and turns the stretch of two on-screen rulers into millimetres per
 * pixel. The constructor creates the controls and runs OnInitDialog(), which fits the layout to
 * the monitor, converts a stored calibration into ruler scales, places the rulers and picks the
 * first page. The rulers are not child widgets: paintEvent() draws them, the mouse handlers pass
 * events to them and an application-wide event filter feeds them the arrow keys. m_disclaimerPage
 * decides what is painted and whether OK turns the page or ends the dialog.
 */
#include "settings/MonitorCalibDlg.h"

#include "app/AppDialogs.h"
#include "app/AppMonitors.h"
#include "app/MonitorInfo.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>

#include <cmath>

namespace
{

// The dialog's own layout before it is fitted to a monitor.
constexpr int kClientWidth = 480;
constexpr int kClientHeight = 360;
constexpr int kThickness = 40;
const QRect kHorizontalStrip(0, 0, kClientWidth, kThickness);
// Both strips start in the same corner and overlap there; this one ends at 310, above the buttons
// that start at 320.
const QRect kVerticalStrip(0, 0, kThickness, 310);
const QRect kMessageArea(60, 60, 400, 230);
const QRect kDisclaimerArea(56, 56, 400, 240);
const QRect kDontShowArea(12, 322, 280, 24);
const QRect kOkArea(300, 320, 80, 28);
const QRect kCancelArea(390, 320, 80, 28);

const char* const kNotCalibrated = "This monitor is not calibrated.\n\nYou can calibrate it by "
                                   "adjusting\nthe rulers to the real distances.";
const char* const kAsked = "You can calibrate this monitor by adjusting\nthe rulers to the real "
                           "distances.";
const char* const kChanged = "If this monitor or its settings\nhave been changed\nthen you may need "
                             "to calibrate it again.\n\nYou can calibrate it by adjusting\nthe "
                             "rulers to the real distances.";

const char* const kDisclaimer
    = "Welcome to Monitor Calibration\r\n\r\n"
      "Two rulers in millimetres run along the top and the left of this window. Hold a real "
      "ruler against the screen and drag either on-screen ruler until its marks meet the real "
      "ones; the arrow keys then move the 100 mm mark by one pixel (Left and Right for the "
      "horizontal ruler, Up and Down for the vertical one).\r\n\r\n"
      "The glass in front of the picture puts the marks a little behind the real ruler. Look "
      "straight through the ruler at each mark you compare, not at an angle.\r\n\r\n"
      "Calibrate again after any change of the monitor or of its settings: geometry, "
      "resolution or refresh rate.\r\n\r\n"
      "The result is approximate: parallax, warm-up and a geometry that differs between the "
      "centre and the edges all limit it. It only approximately ensures that medical images are "
      "shown at their actual size.";

} // namespace

CMonitorCalibDlg::CMonitorCalibDlg(CMonitorInfo* info, BOOL askedByUser, QWidget* parent)
    : CQBDialog(parent)
    , m_pInfo(info)
    , m_askedByUser(askedByUser)
{
    setObjectName(QString::number(kDialogId));
    setWindowTitle(" Monitor calibration");
    m_pDisclaimer = new QPlainTextEdit(this);
    m_pDisclaimer->setObjectName(QString::number(kDisclaimerId));
    m_pDisclaimer->setReadOnly(true);
    m_pDisclaimer->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pDontShow = new QCheckBox("Don't show this disclaimer anymore", this);
    m_pDontShow->setObjectName(QString::number(kDontShowId));
    m_pOk = new QPushButton("OK", this);
    m_pOk->setObjectName(QString::number(IDOK));
    m_pOk->setDefault(true);
    m_pCancel = new QPushButton("Cancel", this);
    m_pCancel->setObjectName(QString::number(IDCANCEL));
    connect(m_pOk, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_pCancel, &QPushButton::clicked, this, [this] { Close(); });
    // Installed on the application so that arrow keys are seen before the focused child, such as
    // the text edit, handles them.
    qApp->installEventFilter(this);
    OnInitDialog();
}

CMonitorCalibDlg::~CMonitorCalibDlg()
{
    qApp->removeEventFilter(this);
}

int CMonitorCalibDlg::DoModal()
{
    const int result = AppDialogs().DoModalDialog(this, parentWidget());
    if (result == IDOK) {
        // A ruler at 25 pixels per 10 mm comes out as 10 * (1 / 25) = 0.4 mm per pixel; without
        // IDOK both members keep their former values.
        m_scaleX = GetCalibX();
        m_scaleY = GetCalibY();
    }
    return result;
}

BOOL CMonitorCalibDlg::OnInitDialog()
{
    m_client = QSize(kClientWidth, kClientHeight);
    m_horizontalStrip = kHorizontalStrip;
    m_verticalStrip = kVerticalStrip;
    m_messageArea = kMessageArea;
    m_pDisclaimer->setGeometry(kDisclaimerArea);
    m_pDontShow->setGeometry(kDontShowArea);
    m_pOk->setGeometry(kOkArea);
    m_pCancel->setGeometry(kCancelArea);
    if (m_pInfo)
        FitToMonitor();
    setFixedSize(m_client);

    const int thickness = std::min(m_horizontalStrip.height(), m_verticalStrip.width());
    const QRect horizontal(
        m_horizontalStrip.topLeft(), QSize(m_horizontalStrip.width(), thickness));
    const QRect vertical(m_verticalStrip.topLeft(), QSize(thickness, m_verticalStrip.height()));
    double scaleX = kStartScale;
    double scaleY = kStartScale;
    if (m_pInfo && m_pInfo->m_calibrated && m_pInfo->m_scaleX > 0.0001
        && m_pInfo->m_scaleY > 0.0001) {
        // The stored value is mm per pixel and the ruler wants pixels per 10 mm, so 0.25 becomes
        // 40. One value too close to zero to divide by leaves both axes at kStartScale.
        scaleX = 10.0 / m_pInfo->m_scaleX;
        scaleY = 10.0 / m_pInfo->m_scaleY;
    }
    m_horizontal.Place(this, true, horizontal.x() + 1, horizontal.y() + 1, horizontal, scaleX);
    m_vertical.Place(this, false, vertical.x() + 1, vertical.y() + 1, vertical, scaleY);

    ChooseMessage();

    QRect disclaimer = m_pDisclaimer->geometry();
    disclaimer.setRight(m_horizontalStrip.right());
    m_pDisclaimer->setGeometry(disclaimer);
    m_pDisclaimer->setPlainText(kDisclaimer);
    m_pDontShow->setChecked(false);
    // Any value other than FALSE opens the disclaimer page first; FALSE goes straight to the
    // rulers.
    ShowPage(AppMonitors().IsMonitorCalibDisclaimerAccepted() != FALSE);
    return TRUE;
}

void CMonitorCalibDlg::FitToMonitor()
{
    const RECT& rc = m_pInfo->m_rcMonitor;
    // Half the monitor each way: 1920 x 1080 gives 960 x 540, so dw is 480 and dh is 180, by which
    // the strips grow and the buttons move.
    const QSize client((rc.right - rc.left) / 2, (rc.bottom - rc.top) / 2);
    const int dw = client.width() - m_client.width();
    const int dh = client.height() - m_client.height();
    const int thickness = std::min(m_horizontalStrip.height(), m_verticalStrip.width());

    QRect horizontal = m_horizontalStrip;
    horizontal.setWidth(horizontal.width() + dw);
    QRect vertical = m_verticalStrip;
    vertical.setHeight(vertical.height() + dh);
    // The message takes most of what the rulers leave free, above the buttons.
    const int freeWidth = client.width() - thickness;
    // Measured to the end of the vertical strip, not of the window. In the same example 490 - 40 =
    // 450 are free, of which the message gets 360, starting at 40 + 45 = 85.
    const int freeHeight = vertical.y() + vertical.height() - thickness;
    int width = static_cast<int>(freeWidth * 0.8);
    int height = static_cast<int>(freeHeight * 0.8);
    if (width <= 5)
        width = freeWidth;
    if (height <= 5)
        height = freeHeight;
    const QRect message(
        thickness + (freeWidth - width) / 2, thickness + (freeHeight - height) / 2, width, height);
    QRect disclaimer = m_pDisclaimer->geometry();
    disclaimer.setHeight(disclaimer.height() + dh);

    // Up to here only locals were changed, so a monitor too small for the rulers keeps the
    // built-in layout as a whole. An empty rectangle ends here too, as its horizontal strip
    // shrinks to 480 - 480 = 0.
    if (thickness >= horizontal.width() || thickness >= vertical.height() || message.width() <= 5
        || message.height() <= 5 || disclaimer.height() <= 5)
        return;
    m_client = client;
    m_horizontalStrip = horizontal;
    m_verticalStrip = vertical;
    m_messageArea = message;
    m_pDisclaimer->setGeometry(disclaimer);
    m_pOk->move(m_pOk->pos() + QPoint(dw, dh));
    m_pCancel->move(m_pCancel->pos() + QPoint(dw, dh));
    m_pDontShow->move(m_pDontShow->pos() + QPoint(0, dh));
}

void CMonitorCalibDlg::ChooseMessage()
{
    // The order settles overlaps: an uncalibrated monitor gets its notice even when the user
    // asked, and a pending check is mentioned only when the user did not ask. Otherwise the text
    // is empty and paintEvent() stops after the rulers.
    if (m_pInfo && !m_pInfo->m_calibrated)
        m_message = kNotCalibrated;
    else if (m_askedByUser)
        m_message = kAsked;
    else if (m_pInfo && m_pInfo->m_calibCheckPending)
        m_message = kChanged;
    else
        m_message.clear();
}

void CMonitorCalibDlg::ShowPage(bool disclaimer)
{
    m_disclaimerPage = disclaimer;
    m_pDisclaimer->setVisible(disclaimer);
    m_pDontShow->setVisible(disclaimer);
    m_pOk->setText(disclaimer ? "Next" : "OK");
    update();
}

void CMonitorCalibDlg::showEvent(QShowEvent* event)
{
    CQBDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example after minimizing, and centring
    // again would undo a move by the user.
    if (!m_pInfo || event->spontaneous())
        return;
    const RECT& rc = m_pInfo->m_rcMonitor;
    const QRect monitor(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    // The frame includes title bar and borders, and move() takes the frame's corner, so the whole
    // window is centred.
    QRect frame = frameGeometry();
    frame.moveCenter(monitor.center());
    move(frame.topLeft());
}

void CMonitorCalibDlg::paintEvent(QPaintEvent* event)
{
    CQBDialog::paintEvent(event);
    if (m_disclaimerPage)
        return;
    QPainter painter(this);
    // The horizontal ruler is painted second, so its background covers what the vertical one drew
    // in the shared corner.
    m_vertical.Paint(painter);
    m_horizontal.Paint(painter);
    if (m_message.isEmpty())
        return;
    painter.setFont(QApplication::font("QMessageBox"));
    painter.setPen(palette().color(QPalette::WindowText));
    const int flags = Qt::AlignHCenter | Qt::TextWordWrap;
    QRect box = painter.fontMetrics().boundingRect(m_messageArea, flags, m_message);
    box.moveCenter(m_messageArea.center());
    // Text larger than its area would start above or left of it after centring; the shift keeps
    // the beginning in place and lets the end run over.
    if (box.top() < m_messageArea.top())
        box.moveTop(m_messageArea.top());
    if (box.left() < m_messageArea.left())
        box.moveLeft(m_messageArea.left());
    painter.drawText(box, flags, m_message);
}

void CMonitorCalibDlg::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // The vertical ruler is asked only when the horizontal one refuses, so one press never starts
    // two drags. In the shared corner the horizontal one wins, but at (1, 30) its distance is 0
    // and the vertical one takes the press.
    if (event->button() == Qt::LeftButton && !m_horizontal.OnButtonDown(at.x(), at.y()))
        m_vertical.OnButtonDown(at.x(), at.y());
    CQBDialog::mousePressEvent(event);
}

void CMonitorCalibDlg::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    m_horizontal.OnMouseMove(at.x(), at.y());
    m_vertical.OnMouseMove(at.x(), at.y());
    CQBDialog::mouseMoveEvent(event);
}

void CMonitorCalibDlg::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    m_horizontal.OnButtonUp(at.x(), at.y());
    m_vertical.OnButtonUp(at.x(), at.y());
    CQBDialog::mouseReleaseEvent(event);
}

bool CMonitorCalibDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        // Qt sends a key press to the window's QWindow before the focused widget; the cast rejects
        // that one, so a press nudges once. Returning true keeps the key from the child.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && (widget == this || isAncestorOf(widget))
            && PreTranslateKey(static_cast<QKeyEvent*>(event)->key()))
            return true;
    }
    return CQBDialog::eventFilter(watched, event);
}

bool CMonitorCalibDlg::PreTranslateKey(int key)
{
    // Ten ticks: the 100 mm mark moves by one pixel.
    switch (key) {
    case Qt::Key_Left:
        m_horizontal.Nudge(10, -1);
        return true;
    case Qt::Key_Right:
        m_horizontal.Nudge(10, 1);
        return true;
    case Qt::Key_Up:
        m_vertical.Nudge(10, -1);
        return true;
    case Qt::Key_Down:
        m_vertical.Nudge(10, 1);
        return true;
    default:
        return false;
    }
}

void CMonitorCalibDlg::OnOK()
{
    // Only on the ruler page does OK reach the base class; on the disclaimer page it stores the
    // choice and turns to the rulers.
    if (!m_disclaimerPage) {
        CQBDialog::OnOK();
        return;
    }
    if (m_pDontShow->isChecked())
        AppMonitors().SetMonitorCalibDisclaimer(FALSE);
    ShowPage(false);
}

void CMonitorCalibDlg::OnCancel()
{
    // A ticked box is stored on cancel too; on the ruler page OnOK() has already done so when
    // turning the page.
    if (m_disclaimerPage && m_pDontShow->isChecked())
        AppMonitors().SetMonitorCalibDisclaimer(FALSE);
    CQBDialog::OnCancel();
}
