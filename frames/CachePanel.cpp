/*
 * Shows a scrollable grid list of studies in a card and passes mouse input on to it. A list may be
 * parked in one process-wide slot before the panel exists; the constructor moves it out and sets
 * it up. Attaching a frame then sets the caption and sizes the window to the list. Painting and
 * mouse handling both apply the same scroll offset, so the row drawn under the pointer is the row
 * that gets the click.
 */
#include "frames/CachePanel.h"

#include "app/AppLayouts.h"
#include "app/AppMonitors.h"
#include "app/AppSettings.h"
#include "app/MonitorInfo.h"
#include "base/ResourceStrings.h"
#include "frames/CardFrame.h"
#include "frames/GridListCtrl.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace
{

constexpr UINT kCaptionString = 41005;
constexpr int kIdleTimerMs = 60000;

// The function-local static is built on first use, so start-up code can park a list without
// depending on the initialisation order of globals.
std::unique_ptr<CGridListCtrl>& PreparedSlot()
{
    static std::unique_ptr<CGridListCtrl> slot;
    return slot;
}

} // namespace

void CCachePanel::SetPreparedList(std::unique_ptr<CGridListCtrl> list)
{
    PreparedSlot() = std::move(list);
}

CGridListCtrl* CCachePanel::GetPreparedList()
{
    return PreparedSlot().get();
}

void CCachePanel::ClearPreparedList()
{
    PreparedSlot().reset();
}

CCachePanel::CCachePanel()
    : CCardPanel(kCardCache, 'C')
{
    // The move leaves the slot null: GetPreparedList then returns null, and a second panel gets a
    // fresh list.
    m_pList = std::move(PreparedSlot());
    if (!m_pList)
        m_pList = std::make_unique<CGridListCtrl>();
    m_pList->SetOwner(this);
    m_pList->SetupDefaultColumns();
    m_pList->RefreshRows();
    m_pList->SetPageSize(0);
    // Without tracking, Qt reports moves only while a button is held, and the cursor would not
    // change on hover.
    viewport()->setMouseTracking(true);
    // startTimer returns 0 on failure, which is why the destructor tests the id before killing it.
    m_timer = startTimer(kIdleTimerMs);
}

CCachePanel::~CCachePanel()
{
    if (m_timer)
        killTimer(m_timer);
}

void CCachePanel::AttachFrame(CCardFrame* frame)
{
    CCardPanel::AttachFrame(frame);
    InitKind(kCardCache);
    if (frame)
        frame->FitPanel();
    const char* caption = LoadResourceString(kCaptionString);
    SetCaption(caption ? caption : "");
    // Comes last because it measures the frame around the viewport, which FitPanel may have just
    // resized.
    SizeFrame();
}

// Centres the window on monitor 0 at the list's full size, capped at 80 percent of the monitor
// each way. On 1920 x 1080 the caps are 1536 and 864, so a need of 1000 x 2000 gives 1000 x 864 at
// left 460, top 108.
void CCachePanel::SizeFrame()
{
    QWidget* frame = GetFrameWindow();
    const QSize total = GetTotalSize();
    CMonitorInfo* monitor = AppMonitors().GetMonitorInfo(0);
    if (!frame || !monitor || total.width() <= 0 || total.height() <= 0)
        return;
    // The frame's borders, caption and menu around the panel's client area.
    const QSize outer = frame->frameGeometry().size();
    const QSize client = viewport()->size();
    const int neededWidth = total.width() + std::max(0, outer.width() - client.width());
    const int neededHeight = total.height() + std::max(0, outer.height() - client.height());
    const RECT& area = monitor->m_rcMonitor;
    const int areaWidth = area.right - area.left;
    const int areaHeight = area.bottom - area.top;
    const int width = std::min(neededWidth, static_cast<int>(std::lround(0.8 * areaWidth)));
    const int height = std::min(neededHeight, static_cast<int>(std::lround(0.8 * areaHeight)));
    const int left = std::max(static_cast<int>(area.left), area.left + (areaWidth - width) / 2);
    const int top = std::max(static_cast<int>(area.top), area.top + (areaHeight - height) / 2);
    // The window rectangle includes the frame's decoration; Qt places the client.
    const QSize decoration = outer - frame->size();
    // resize takes the size without decoration while move takes the outer corner, so only the size
    // is reduced.
    frame->resize(
        std::max(1, width - decoration.width()), std::max(1, height - decoration.height()));
    frame->move(left, top);
}

BOOL CCachePanel::HasPreviousStudy() const
{
    return m_pList && m_pList->GetPreviousStudy() ? TRUE : FALSE;
}

BOOL CCachePanel::HasNextStudy() const
{
    return m_pList && m_pList->GetNextStudy() ? TRUE : FALSE;
}

// Does nothing when there is no list, no earlier row, or a row without a study reference.
void CCachePanel::OpenPreviousStudy()
{
    CGridRow* row = m_pList ? m_pList->GetPreviousStudy() : nullptr;
    if (row && row->GetStudyRef())
        row->GetStudyRef()->Open(*m_pList);
}

void CCachePanel::OpenNextStudy()
{
    CGridRow* row = m_pList ? m_pList->GetNextStudy() : nullptr;
    if (row && row->GetStudyRef())
        row->GetStudyRef()->Open(*m_pList);
}

void CCachePanel::paintEvent(QPaintEvent*)
{
    // Drawn off screen over white, in grey when monitor 0 shows grey, then blitted.
    const QSize size = viewport()->size();
    if (size.isEmpty())
        return;
    QImage surface(size, QImage::Format_RGB32);
    surface.fill(Qt::white);
    {
        // The inner block ends the painter before the surface is replaced by its grey copy.
        QPainter painter(&surface);
        const QPoint at = GetScrollPosition();
        // With a scroll position of 300, a row at list y 320 lands at viewport y 20.
        painter.translate(-at.x(), -at.y());
        if (m_pList)
            m_pList->Draw(painter);
    }
    if (AppSettings().IsGreyscaleMonitor(0))
        surface = surface.convertToFormat(QImage::Format_Grayscale8);
    QPainter out(viewport());
    out.drawImage(0, 0, surface);
}

bool CCachePanel::viewportEvent(QEvent* event)
{
    if (!m_pList)
        return CCardPanel::viewportEvent(event);
    const QPoint at = GetScrollPosition();
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The reverse of the shift in paintEvent: viewport y 20 at scroll 300 is list y 320.
        const QPoint point = mouse->position().toPoint() + at;
        // The collaboration check stands before the list call, so a refused click never reaches
        // the list and goes to the base class instead.
        if (mouse->button() == Qt::LeftButton && AppLayouts().CheckCollaborationControl()
            && m_pList->OnLButtonDown(point.x(), point.y())) {
            event->accept();
            return true;
        }
    } else if (event->type() == QEvent::MouseMove) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint point = mouse->position().toPoint() + at;
        QCursor cursor;
        if (m_pList->OnSetCursor(point.x(), point.y(), cursor))
            viewport()->setCursor(cursor);
        else
            viewport()->unsetCursor();
    }
    return CCardPanel::viewportEvent(event);
}
