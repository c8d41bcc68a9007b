/*
 * Shows the users' mouse pointers to one another. Local mouse moves become short text samples in a
 * ring; about once a second PointerSend packs them into one "send" message, with an "h" sample
 * when the cursor has left the shared pages. On the receiving side OnReceive hands the samples to
 * the sender's CRemotePointer, which plays them back in up to ten steps, one per tick of the step
 * timer. PointerStep then has RepaintPointers invalidate just the areas that differ between the
 * pointers last painted, kept per window in m_drawn, and the current ones. The painting itself
 * happens in DrawPointerIcons, which brings m_drawn up to date.
 */
#include "collab/CursorOutlet.h"

#include "app/AppCards.h"
#include "app/AppViewer.h"
#include "base/StateText.h"
#include "collab/CollabController.h"
#include "collab/CollabManager.h"
#include "collab/CollabPeerList.h"
#include "collab/CollabSession.h"
#include "collab/PanelPosition.h"
#include "platform/QtColor.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"
#include "viewer/PageCell.h"
#include "viewer/QBPanel.h"
#include "viewer/QBPanelView.h"
#include "viewer/TileView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>

namespace
{

// A colour's position here is its number in ColourName, ColourIndex and ChooseColour, so
// reordering the names changes the meaning of the numbers. There must be kColourCount of them.
const char* const kColourNames[CCursorOutlet::kColourCount]
    = { "green", "red", "yellow", "blue", "orange", "violet", "greenblue", "pink" };

// Numbers of a peer's sample, read the same whatever the locale.
template <typename Number>
bool ReadNumber(const char*& cursor, Number& value)
{
    // std::from_chars does not skip blanks by itself. On failure the value keeps what it had, and
    // the caller drops the sample.
    while (*cursor == ' ')
        ++cursor;
    const std::from_chars_result read = std::from_chars(cursor, cursor + std::strlen(cursor), value);
    if (read.ec != std::errc())
        return false;
    cursor = read.ptr;
    return true;
}

// A fraction a peer may send without the point leaving the integers.
bool InReach(double fraction)
{
    // Converting a double to an int that cannot hold it is undefined, so huge fractions are
    // refused before they are multiplied by a panel's size. NaN fails both comparisons and
    // infinity one of them, and from_chars can yield either.
    return fraction > -1e4 && fraction < 1e4;
}

QRect ToQRect(const RECT& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

RECT ToRect(const QRect& r)
{
    // QRect::right() is left + width - 1, while a RECT's right edge lies just past the last pixel,
    // so the edges are computed from the size. Left 10 and width 16 give a right edge of 26, where
    // QRect::right() says 25.
    return RECT { r.left(), r.top(), r.left() + r.width(), r.top() + r.height() };
}

// The tile views and panel windows of the displayed pages.
std::vector<QWidget*> PointerWindows()
{
    // Both a panel's own window and the tile views of an image panel are listed, as each is a
    // widget that can show a pointer. A host that is not a widget is passed over.
    std::vector<QWidget*> windows;
    CGridPageSet* set = AppViewer().m_pDisplayPageSet;
    for (int i = 0; set && i < set->GetPageCount(); ++i) {
        CGridPage* page = set->GetPage(i);
        if (!page)
            continue;
        for (CPageCell* cell : page->GetCells()) {
            CQBPanel* panel = cell ? cell->GetContent() : nullptr;
            if (!panel)
                continue;
            if (auto* window = dynamic_cast<QWidget*>(panel->GetWindowHost()))
                windows.push_back(window);
            if (auto* images = dynamic_cast<CImagePanel*>(panel))
                for (CTileView* view : images->GetTileViews())
                    if (view)
                        windows.push_back(view);
        }
    }
    return windows;
}

// The screen cursor, where the system tells it (offscreen and minimal platforms do not).
std::optional<POINT> ScreenCursor()
{
    const QString platform = QGuiApplication::platformName();
    if (platform.isEmpty() || platform == "offscreen" || platform == "minimal")
        return std::nullopt;
    const QPoint at = QCursor::pos();
    return POINT { at.x(), at.y() };
}

} // namespace

// ---- ring ----

void CSampleRing::Push(const std::string& sample)
{
    // m_write is the index of the newest sample, so it moves before the store. In a full ring the
    // count stays and the new sample takes the place of the oldest.
    m_write = (m_write + 1) % kCapacity;
    m_samples[static_cast<std::size_t>(m_write)] = sample;
    if (m_count < kCapacity)
        ++m_count;
}

std::string CSampleRing::Pop()
{
    if (m_count == 0)
        return {};
    // Returns the oldest sample first. The index can go below zero, where % yields a negative
    // remainder, so the capacity is added: with m_write 1 and 4 samples it is -2, the last slot
    // but one. An empty ring gives an empty string, which Apply ignores.
    const int oldest = ((m_write - m_count + 1) % kCapacity + kCapacity) % kCapacity;
    --m_count;
    return m_samples[static_cast<std::size_t>(oldest)];
}

std::vector<std::string> CSampleRing::Peek() const
{
    std::vector<std::string> samples;
    // Same order as repeated calls of Pop, oldest first, but the ring is left as it is.
    for (int i = m_count - 1; i >= 0; --i)
        samples.push_back(
            m_samples[static_cast<std::size_t>(((m_write - i) % kCapacity + kCapacity) % kCapacity)]);
    return samples;
}

// ---- remote pointer ----

CRemotePointer::CRemotePointer(CCollabPeer* peer, CCursorOutlet* outlet)
    : m_peer(peer)
    , m_outlet(outlet)
{
}

void CRemotePointer::Receive(const std::vector<std::string>& samples, bool stepTimerRunning)
{
    // A new batch replaces whatever was not yet played, so a pointer does not fall further and
    // further behind its sender. A batch larger than the ring keeps its newest samples.
    m_ring.Clear();
    for (const std::string& sample : samples)
        m_ring.Push(sample);
    const int waiting = m_ring.Count();
    // Without the step timer nobody would play the rest, so the step is set to the last one and
    // the call below goes straight to the newest sample.
    if (!stepTimerRunning) {
        m_played = 0;
        m_step = 9;
    } else if (waiting < 10) {
        // Fewer than ten samples are shown one per step without skipping, starting late enough to
        // end at step 9. Four samples start with both counters at 6 and appear at steps 6, 7, 8
        // and 9, the first of them right away. An empty batch starts at 10, where Step does
        // nothing.
        m_played = m_step = 10 - waiting;
    } else {
        m_played = m_step = 0;
    }
    Step();
}

void CRemotePointer::Step()
{
    // After step 9 the pointer rests until Receive sets the step back.
    if (m_step > 9 || m_ring.Count() == 0)
        return;
    // Index of the batch's last sample: those already taken plus those waiting, less one. It stays
    // the same through a batch, because each sample taken leaves the ring and enters m_played.
    const int total = m_ring.Count() + m_played - 1;
    // Spreads a long batch over ten steps. With 25 samples the total is 24, and steps 0 to 3 show
    // samples 0, 2, 5 and 7; step 9 takes sample 24, so the pointer ends where the sender's did.
    int target = m_step == 9 ? total : static_cast<int>(std::floor(total * 0.1 * m_step + 0.5));
    // The target cannot lie before the samples already taken nor past the last one, so at least
    // one sample is left to show after the skipping loop.
    target = std::min(std::max(target, m_played), total);
    while (m_played < target && m_ring.Count() > 0) {
        m_ring.Pop();
        ++m_played;
    }
    if (m_ring.Count() == 0)
        return;
    // The counters move on before the sample is applied, so an unreadable sample still uses up its
    // step and playback continues.
    ++m_played;
    ++m_step;
    Apply(m_ring.Pop());
}

void CRemotePointer::Apply(const std::string& sample)
{
    // The first letter tells the kind: 'h' hides the pointer, 'v' places it in a panel, 'i' in a
    // tile view. Anything else comes from a peer and is ignored, leaving the pointer where it was.
    if (sample.empty() || (sample[0] != 'h' && sample[0] != 'v' && sample[0] != 'i'))
        return;
    m_lastShown = sample;
    if (sample[0] == 'h') {
        // The erase must be queued while m_visible is still true, since QueueErase does nothing
        // for a pointer that IsDrawn rejects.
        if (m_visible)
            QueueErase();
        m_visible = false;
        m_changed = true;
        return;
    }
    CGridPageSet* set = AppViewer().m_pDisplayPageSet;
    if (!set)
        return;
    if (sample[0] == 'v') {
        // Page index, cell id, then the point as fractions of the panel's client area.
        const char* cursor = sample.c_str() + 1;
        int page = 0;
        int cell = 0;
        double fx = 0;
        double fy = 0;
        if (!ReadNumber(cursor, page) || !ReadNumber(cursor, cell) || !ReadNumber(cursor, fx)
            || !ReadNumber(cursor, fy) || !InReach(fx) || !InReach(fy))
            return;
        CPageCell* at = set->FindCell(page, cell);
        CQBPanel* panel = at ? at->GetContent() : nullptr;
        CPanelWindowHost* host = panel ? panel->GetWindowHost() : nullptr;
        // A missing cell, panel or host leaves an empty rectangle, so the size test below rejects
        // all of these at once.
        const RECT r = host ? host->GetScreenRect() : RECT {};
        if (r.right <= r.left || r.bottom <= r.top)
            return;
        // Reverses the division made in OnPanelMouseMove: a fraction of 0.25 in a panel from 100
        // to 500 gives 200. This side's panel may have another size than the sender's.
        Show(page, at->GetPage(),
            POINT { r.left + static_cast<int>((r.right - r.left) * fx),
                r.top + static_cast<int>((r.bottom - r.top) * fy) });
        return;
    }
    CPanelPosition position;
    if (!position.Parse(sample.substr(1)))
        return;
    CTileView* view = position.m_view;
    CImagePanel* panel = view->GetPanel();
    CGridPage* page = panel ? panel->GetPage() : nullptr;
    // A view whose panel is not on one of the displayed pages gives no place for the pointer, so
    // the sample is dropped.
    if (!page || page->GetPageSet() != set)
        return;
    // An explicit point is in image coordinates and goes through this view's own mapping, so that
    // it meets the same spot of the image; otherwise the point is already in view coordinates.
    const POINT local = position.m_explicit
        ? view->ImageToView(POINT { position.m_x, position.m_y })
        : POINT { position.m_x, position.m_y };
    const QPoint screen = view->mapToGlobal(QPoint(local.x, local.y));
    Show(page->GetIndex(), page, POINT { screen.x(), screen.y() });
}

void CRemotePointer::Show(int pageIndex, CGridPage* page, POINT screen)
{
    // No erase is queued for the old place: DrawPointers finds it by comparing m_drawn with the
    // current records.
    CGridPageWindowHost* host = page ? page->GetWindowHost() : nullptr;
    m_visible = true;
    m_page = pageIndex;
    m_position = host ? host->ScreenToPage(screen) : screen;
    // The rectangle is in screen coordinates with the tip at its upper left corner, and each
    // window maps it to its own coordinates when painting.
    m_rect = { screen.x, screen.y, screen.x + CCursorOutlet::kIconSize,
        screen.y + CCursorOutlet::kIconSize };
    m_changed = true;
}

// A pointer needs a colour, an allowed and visible state and a page that still exists in the
// displayed set. The page is looked up afresh each time because the pages can change after the
// last sample.
bool CRemotePointer::IsDrawn() const
{
    return m_colour >= 0 && !m_suppressed && m_visible && m_page >= 0
        && AppViewer().m_pDisplayPageSet && AppViewer().m_pDisplayPageSet->GetPage(m_page);
}

CPointerRecord CRemotePointer::MakeRecord() const
{
    // The colour is raised to at least 0 so that a record holds no negative index. The callers in
    // this file make records only of pointers that pass IsDrawn.
    return { m_page, m_rect, std::max(m_colour, 0), m_peer && m_peer->holdsControl };
}

void CRemotePointer::QueueErase()
{
    if (m_outlet && IsDrawn())
        m_outlet->QueueRepaint(MakeRecord());
}

// ---- outlet ----

CCursorOutlet::CCursorOutlet(CCollabSession* session)
    : CCollabChannel(session)
{
}

CCursorOutlet::~CCursorOutlet() = default;

const char* CCursorOutlet::ColourName(int index)
{
    return index >= 0 && index < kColourCount ? kColourNames[index] : "";
}

// Gives -1 for an unknown name, and a pointer with a negative colour is not drawn.
int CCursorOutlet::ColourIndex(const std::string& name)
{
    for (int i = 0; i < kColourCount; ++i)
        if (name == kColourNames[i])
            return i;
    return -1;
}

void CCursorOutlet::Start()
{
    // Samples and repaints left from an earlier run are dropped, and the suppression set by Stop
    // is lifted, or the peers' pointers would stay hidden.
    m_ring.Clear();
    m_shown = false;
    m_pendingRepaint.clear();
    if (CCollabPeerList* peers = GetSession()->GetManager()->GetPeerList())
        for (const auto& peer : peers->All()) {
            peer->pointer->SetChanged(false);
            peer->pointer->SetSuppressed(false);
        }
    // Both timers are made together and once, which is why Stop can test the first for both. Their
    // callbacks only post to the session and do no work in the timer itself.
    if (!m_sendTimer) {
        m_sendTimer = std::make_unique<QTimer>();
        QObject::connect(
            m_sendTimer.get(), &QTimer::timeout, [this] { GetSession()->PostPointerSend(); });
        m_stepTimer = std::make_unique<QTimer>();
        QObject::connect(
            m_stepTimer.get(), &QTimer::timeout, [this] { GetSession()->PostPointerStep(); });
    }
    // Ten steps of 100 ms fill the second between two sends, so a batch is played out about when
    // the next one arrives. Changing one interval calls for changing the other and the ten steps
    // in CRemotePointer.
    m_sendTimer->start(1000);
    m_stepTimer->start(100);
}

void CCursorOutlet::Stop()
{
    if (m_sendTimer) {
        m_sendTimer->stop();
        m_stepTimer->stop();
    }
    if (CCollabPeerList* peers = GetSession()->GetManager()->GetPeerList())
        for (const auto& peer : peers->All()) {
            // Queued before the suppression, because a suppressed pointer no longer passes IsDrawn
            // and nothing would be queued for it.
            peer->pointer->QueueErase();
            peer->pointer->SetSuppressed(true);
        }
    // By now no pointer counts as current, so this invalidates the places where they were painted.
    // The queue is read here and may be emptied only afterwards.
    RepaintPointers();
    m_pendingRepaint.clear();
}

bool CCursorOutlet::IsRunning() const
{
    return m_sendTimer && m_sendTimer->isActive();
}

bool CCursorOutlet::IsStepTimerRunning() const
{
    return m_stepTimer && m_stepTimer->isActive();
}

void CCursorOutlet::OnTileSample(POINT screen, const std::string& panelPosition)
{
    if (GetSession()->GetManager()->GetController()->GetPhase() != 4)
        return;
    // An unmoved mouse adds no sample while the pointer is shown to the peers. When it is not
    // shown, the same point is still added, so that the pointer can come back at the place it
    // left.
    if (m_shown && screen.x == m_last.x && screen.y == m_last.y)
        return;
    m_last = screen;
    m_ring.Push("i" + panelPosition);
}

void CCursorOutlet::OnPanelMouseMove(int page, int cell, int x, int y, int width, int height)
{
    // Keeps the divisions below from a zero size. The sample holds fractions, so x 50 in a width
    // of 200 is sent as a quarter, and starts for instance with "v2 7" for page 2 and cell 7.
    if (width <= 0 || height <= 0)
        return;
    char sample[128];
    std::snprintf(sample, sizeof sample, "%c%d %d %s %s", 'v', page, cell,
        FormatFixed(double(x) / width).c_str(), FormatFixed(double(y) / height).c_str());
    m_ring.Push(sample);
}

void CCursorOutlet::OnLocalMouseMove(CTileView* view, int x, int y)
{
    if (!view)
        return;
    // The screen point serves just to notice an unmoved mouse; what the peers get is the position
    // relative to the view.
    const QPoint screen = view->mapToGlobal(QPoint(x, y));
    CPanelPosition position;
    position.Set(view, x, y, false);
    OnTileSample(POINT { screen.x(), screen.y() }, position.Format());
}

void CCursorOutlet::OnPanelMouseMove(CQBPanel* panel, int x, int y)
{
    CPageCell* cell = panel ? panel->GetCell() : nullptr;
    CGridPage* page = cell ? cell->GetPage() : nullptr;
    CPanelWindowHost* host = panel->GetWindowHost();
    if (!page || !host)
        return;
    // The size comes from the host's screen rectangle, the same measure that Apply multiplies the
    // fractions with on the receiving side.
    const RECT r = host->GetScreenRect();
    OnPanelMouseMove(page->GetIndex(), cell->GetId(), x, y, r.right - r.left, r.bottom - r.top);
}

int CCursorOutlet::PageIndexOf(const QWidget* window)
{
    CGridPage* page = nullptr;
    if (const auto* view = dynamic_cast<const CTileView*>(window))
        page = view->GetPanel() ? view->GetPanel()->GetPage() : nullptr;
    else if (const auto* panelView = dynamic_cast<const CQBPanelView*>(window))
        page = panelView->GetPanel() ? panelView->GetPanel()->GetPage() : nullptr;
    // Gives -1 for a window that is neither kind of view and for a page outside the displayed set;
    // the drawing methods then leave the window without pointers.
    if (!page || !AppViewer().m_pDisplayPageSet
        || page->GetPageSet() != AppViewer().m_pDisplayPageSet)
        return -1;
    return page->GetIndex();
}

std::vector<CPointerRecord> CCursorOutlet::CurrentRecords(int page) const
{
    std::vector<CPointerRecord> records;
    // The records are built anew from the peers' pointers at each call, in the order of the peer
    // list, so nothing here has to be kept in step.
    if (CCollabPeerList* peers = GetSession()->GetManager()->GetPeerList())
        for (const auto& peer : peers->All())
            if (peer->pointer->IsDrawn() && peer->pointer->GetPage() == page)
                records.push_back(peer->pointer->MakeRecord());
    return records;
}

void CCursorOutlet::PaintPointerIcon(QPainter& painter, const QRect& rect, int colour, bool control)
{
    // An arrow with its tip at the rectangle's corner; the control holder's has a bold rim and
    // a mark at its tail.
    const double w = rect.width() / 16.0;
    // The shape is laid out on a grid of 16 by 16 units and scaled to the rectangle: at a width of
    // 32 a unit is 2 pixels, and the mark starts 22 pixels from the left.
    const double h = rect.height() / 16.0;
    QPainterPath arrow;
    arrow.moveTo(rect.left(), rect.top());
    arrow.lineTo(rect.left(), rect.top() + 13 * h);
    arrow.lineTo(rect.left() + 3.5 * w, rect.top() + 10 * h);
    arrow.lineTo(rect.left() + 6 * w, rect.top() + 15 * h);
    arrow.lineTo(rect.left() + 8.5 * w, rect.top() + 14 * h);
    arrow.lineTo(rect.left() + 6 * w, rect.top() + 9 * h);
    arrow.lineTo(rect.left() + 10.5 * w, rect.top() + 9 * h);
    arrow.closeSubpath();
    // Saved and restored so that the pen, brush and antialiasing do not affect what the caller
    // paints next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(ToQColor(AppViewer().GetPeerTextColor(colour)), control ? 2.0 : 1.0));
    painter.setBrush(ToQColor(AppViewer().GetPeerColor(colour)));
    painter.drawPath(arrow);
    if (control)
        painter.drawRect(QRectF(rect.left() + 11 * w, rect.top() + 11 * h, 4 * w, 4 * h));
    painter.restore();
}

void CCursorOutlet::DrawPointerIcons(QPainter& painter, QWidget* window)
{
    std::vector<CPointerRecord>& drawn = m_drawn[window];
    // Emptied before the page test, so that a window no longer on a displayed page does not keep
    // records of pointers it has stopped painting.
    drawn.clear();
    const int page = PageIndexOf(window);
    if (page < 0)
        return;
    for (const CPointerRecord& record : CurrentRecords(page)) {
        const QRect screen = ToQRect(record.rect);
        const QRect local(window->mapFromGlobal(screen.topLeft()), screen.size());
        // Only pointers that touch the window are painted and recorded, as m_drawn must list what
        // is really on it for DrawPointers to find the areas to clear.
        if (!local.intersects(window->rect()))
            continue;
        PaintPointerIcon(painter, local, record.colour, record.control);
        drawn.push_back(record);
    }
}

// Despite the name it paints nothing: it returns the areas of the window, in window coordinates,
// that need repainting. A pointer that is the same as when last painted adds no area.
std::vector<RECT> CCursorOutlet::DrawPointers(const QWidget* window)
{
    std::vector<RECT> areas;
    const int page = PageIndexOf(window);
    if (page < 0)
        return areas;
    const std::vector<CPointerRecord> current = CurrentRecords(page);
    const std::vector<CPointerRecord>& drawn = m_drawn[window];
    auto local = [window](const CPointerRecord& record) {
        const QRect screen = ToQRect(record.rect);
        return QRect(window->mapFromGlobal(screen.topLeft()), screen.size());
    };
    // An area that overlaps one already listed is joined to it, as with a pointer that moved a
    // little: squares from 0 to 16 and from 10 to 26 become one from 0 to 26. The joined area is
    // not tested against the rest again, which at worst covers some pixels twice.
    auto add = [&areas](const QRect& rect) {
        for (RECT& area : areas)
            if (ToQRect(area).intersects(rect)) {
                area = ToRect(ToQRect(area).united(rect));
                return;
            }
        areas.push_back(ToRect(rect));
    };
    const auto contains = [](const std::vector<CPointerRecord>& list, const CPointerRecord& r) {
        return std::find(list.begin(), list.end(), r) != list.end();
    };
    // First the pointers that are new or changed, where they touch this window.
    for (const CPointerRecord& record : current)
        if (local(record).intersects(window->rect()) && !contains(drawn, record))
            add(local(record));
    // Then the places of pointers that were painted but are gone or have moved, which need
    // clearing.
    for (const CPointerRecord& record : drawn)
        if (!contains(current, record))
            add(local(record));
    // Last the erases queued by QueueErase. They are kept by page, not by window, so each window
    // of that page takes them up.
    for (const CPointerRecord& record : m_pendingRepaint)
        if (record.page == page)
            add(local(record));
    return areas;
}

bool CCursorOutlet::IsCursorOverSharedPlace() const
{
    const std::optional<POINT> cursor = ScreenCursor();
    return cursor && AppCards().FindPageSetPanelAtPoint(*cursor) != nullptr;
}

void CCursorOutlet::PointerSend()
{
    if (GetSession()->GetManager()->GetController()->GetPhase() != 4)
        return;
    // Without a cursor position there is nothing to tell: no pointer is sent.
    if (!ScreenCursor()) {
        // The samples are dropped rather than kept, or they would go out as old movement once a
        // position is available again.
        m_ring.Clear();
        return;
    }
    bool hidden = false;
    // The hide sample goes last, so that peers play the remaining movement first. It is added only
    // if peers see the pointer or samples wait: after it is sent m_shown is false, and a cursor
    // resting elsewhere does not send it again each second.
    if ((m_shown || m_ring.Count() > 0) && !IsCursorOverSharedPlace()) {
        m_ring.Push("h");
        hidden = true;
    }
    if (m_ring.Count() > 0) {
        std::string text = MakeStringToken("send");
        // Pop takes the oldest first, so the tokens are in the order of the movement, which the
        // receiver keeps when it fills its own ring.
        while (m_ring.Count() > 0)
            AppendStringToken(text, m_ring.Pop());
        SendTextIfConnected(text);
        m_shown = !hidden;
    }
    m_ring.Clear();
}

void CCursorOutlet::PointerStep()
{
    bool changed = false;
    if (CCollabPeerList* peers = GetSession()->GetManager()->GetPeerList())
        for (const auto& peer : peers->All()) {
            peer->pointer->Step();
            if (peer->pointer->IsChanged()) {
                // The flag is taken back as soon as it is seen, and all peers are stepped before a
                // single repaint covers them together.
                peer->pointer->SetChanged(false);
                changed = true;
            }
        }
    if (changed || !m_pendingRepaint.empty())
        RepaintPointers();
    // Cleared after the repaint, because DrawPointers reads the queue.
    m_pendingRepaint.clear();
}

void CCursorOutlet::RepaintPointers()
{
    ++m_repaints;
    for (QWidget* window : PointerWindows())
        for (const RECT& area : DrawPointers(window))
            window->update(ToQRect(area));
}

void CCursorOutlet::OnReceive(const BYTE* payload, std::size_t length, int sender)
{
    // Counts every call, including payloads that are dropped below.
    ++m_received;
    if (!payload || length == 0)
        return;
    // The payload may lack a NUL, and the string copy supplies one for the token parser.
    const std::string text(reinterpret_cast<const char*>(payload), length);
    const char* cursor = text.c_str();
    std::string name;
    if (!ParseStringToken(cursor, name) || name != "send")
        return;
    CCollabPeerList* peers = GetSession()->GetManager()->GetPeerList();
    // The pointer belongs to the peer, so samples from a sender not in the peer list have nowhere
    // to go.
    CCollabPeer* peer = peers ? peers->Find(sender) : nullptr;
    if (!peer)
        return;
    std::vector<std::string> samples;
    std::string sample;
    // Reading stops at the first token that does not parse; the samples before it are still
    // played.
    while (ParseStringToken(cursor, sample))
        samples.push_back(sample);
    peer->pointer->Receive(samples, IsStepTimerRunning());
}

int CCursorOutlet::ChooseColour() const
{
    // Picks the colour used least among this user and the peers. With own colour 0 and peers on 1
    // and 3, colour 2 is the first unused one. Unset or unknown colour numbers are left out of the
    // count, which also keeps the index within the array.
    int uses[kColourCount] = {};
    if (m_ownColour >= 0 && m_ownColour < kColourCount)
        ++uses[m_ownColour];
    if (CCollabPeerList* peers = GetSession()->GetManager()->GetPeerList())
        for (const auto& peer : peers->All()) {
            const int colour = peer->pointer->GetColour();
            if (colour >= 0 && colour < kColourCount)
                ++uses[colour];
        }
    int best = 0;
    // The strict comparison gives ties to the lowest number, so with all colours used equally
    // often the answer is 0.
    for (int i = 1; i < kColourCount; ++i)
        if (uses[i] < uses[best])
            best = i;
    return best;
}
