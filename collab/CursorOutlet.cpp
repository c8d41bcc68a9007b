#include "collab/CursorOutlet.h"

#include "app/QBApp.h"
#include "base/StateText.h"
#include "collab/CollabController.h"
#include "collab/CollabManager.h"
#include "collab/CollabPeerList.h"
#include "collab/CollabSession.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTimer>

#include <cmath>
#include <optional>

namespace
{

const char* const kColourNames[CCursorOutlet::kColourCount]
    = { "green", "red", "yellow", "blue", "orange", "violet", "greenblue", "pink" };

constexpr int kPointerIconSize = 16;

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
    m_write = (m_write + 1) % kCapacity;
    m_samples[static_cast<std::size_t>(m_write)] = sample;
    if (m_count < kCapacity)
        ++m_count;
}

std::string CSampleRing::Pop()
{
    if (m_count == 0)
        return {};
    const int oldest = ((m_write - m_count + 1) % kCapacity + kCapacity) % kCapacity;
    --m_count;
    return m_samples[static_cast<std::size_t>(oldest)];
}

// ---- remote pointer ----

CRemotePointer::CRemotePointer(CCollabPeer* peer, CCursorOutlet* outlet)
    : m_peer(peer)
    , m_outlet(outlet)
{
}

void CRemotePointer::Receive(const std::vector<std::string>& samples, bool stepTimerRunning)
{
    m_ring.Clear();
    for (const std::string& sample : samples)
        m_ring.Push(sample);
    const int waiting = m_ring.Count();
    if (!stepTimerRunning) {
        m_played = 0;
        m_step = 9;
    } else if (waiting < 10) {
        m_played = m_step = 10 - waiting;
    } else {
        m_played = m_step = 0;
    }
    Step();
}

void CRemotePointer::Step()
{
    if (m_step > 9 || m_ring.Count() == 0)
        return;
    const int total = m_ring.Count() + m_played - 1;
    int target = m_step == 9 ? total : static_cast<int>(std::floor(total * 0.1 * m_step + 0.5));
    target = std::min(std::max(target, m_played), total);
    while (m_played < target && m_ring.Count() > 0) {
        m_ring.Pop();
        ++m_played;
    }
    if (m_ring.Count() == 0)
        return;
    ++m_played;
    ++m_step;
    Apply(m_ring.Pop());
}

void CRemotePointer::Apply(const std::string& sample)
{
    if (sample.empty())
        return;
    if (sample[0] == 'h') {
        if (m_visible)
            QueueErase();
        m_visible = false;
        m_changed = true;
        m_lastShown = sample;
        return;
    }
    if (sample[0] != 'v' && sample[0] != 'i')
        return;
    // Least interface until the grid pages and tile views resolve shared places for peers:
    // the sample is kept as the one shown, at the page it names when it names one.
    int page = -1;
    if (sample[0] == 'v' && std::sscanf(sample.c_str() + 1, "%d", &page) != 1)
        return;
    m_visible = true;
    m_page = page;
    m_rect = { m_position.x, m_position.y, m_position.x + kPointerIconSize,
        m_position.y + kPointerIconSize };
    m_changed = true;
    m_lastShown = sample;
}

bool CRemotePointer::IsDrawn() const
{
    return m_colour >= 0 && !m_suppressed && m_visible && m_page >= 0;
}

CPointerRecord CRemotePointer::MakeRecord() const
{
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

int CCursorOutlet::ColourIndex(const std::string& name)
{
    for (int i = 0; i < kColourCount; ++i)
        if (name == kColourNames[i])
            return i;
    return -1;
}

void CCursorOutlet::Start()
{
    m_ring.Clear();
    m_shown = false;
    m_pendingRepaint.clear();
    if (CCollabPeerList* peers = GetSession()->GetManager()->GetPeerList())
        for (const auto& peer : peers->All()) {
            peer->pointer->SetChanged(false);
            peer->pointer->SetSuppressed(false);
        }
    if (!m_sendTimer) {
        m_sendTimer = std::make_unique<QTimer>();
        QObject::connect(
            m_sendTimer.get(), &QTimer::timeout, [this] { GetSession()->PostPointerSend(); });
        m_stepTimer = std::make_unique<QTimer>();
        QObject::connect(
            m_stepTimer.get(), &QTimer::timeout, [this] { GetSession()->PostPointerStep(); });
    }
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
            peer->pointer->QueueErase();
            peer->pointer->SetSuppressed(true);
        }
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
    if (m_shown && screen.x == m_last.x && screen.y == m_last.y)
        return;
    m_last = screen;
    m_ring.Push("i" + panelPosition);
}

void CCursorOutlet::OnPanelMouseMove(int page, int cell, int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    char sample[128];
    std::snprintf(sample, sizeof sample, "%c%d %d %s %s", 'v', page, cell,
        FormatFixed(double(x) / width).c_str(), FormatFixed(double(y) / height).c_str());
    m_ring.Push(sample);
}

bool CCursorOutlet::IsCursorOverSharedPlace() const
{
    const std::optional<POINT> cursor = ScreenCursor();
    return cursor && g_app.FindPageSetPanelAtPoint(*cursor) != nullptr;
}

void CCursorOutlet::PointerSend()
{
    if (GetSession()->GetManager()->GetController()->GetPhase() != 4)
        return;
    // Without a cursor position there is nothing to tell: no pointer is sent.
    if (!ScreenCursor()) {
        m_ring.Clear();
        return;
    }
    bool hidden = false;
    if ((m_shown || m_ring.Count() > 0) && !IsCursorOverSharedPlace()) {
        m_ring.Push("h");
        hidden = true;
    }
    if (m_ring.Count() > 0) {
        std::string text = MakeStringToken("send");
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
                peer->pointer->SetChanged(false);
                changed = true;
            }
        }
    if (changed || !m_pendingRepaint.empty())
        RepaintPointers();
    m_pendingRepaint.clear();
}

void CCursorOutlet::RepaintPointers()
{
    ++m_repaints;
    // Least interface until the pages and panels draw peers' pointers: they repaint on their own
    // next paint.
}

void CCursorOutlet::OnReceive(const BYTE* payload, std::size_t length, int sender)
{
    ++m_received;
    if (!payload || length == 0)
        return;
    const std::string text(reinterpret_cast<const char*>(payload), length);
    const char* cursor = text.c_str();
    std::string name;
    if (!ParseStringToken(cursor, name) || name != "send")
        return;
    CCollabPeerList* peers = GetSession()->GetManager()->GetPeerList();
    CCollabPeer* peer = peers ? peers->Find(sender) : nullptr;
    if (!peer)
        return;
    std::vector<std::string> samples;
    std::string sample;
    while (ParseStringToken(cursor, sample))
        samples.push_back(sample);
    peer->pointer->Receive(samples, IsStepTimerRunning());
}

int CCursorOutlet::ChooseColour() const
{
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
    for (int i = 1; i < kColourCount; ++i)
        if (uses[i] < uses[best])
            best = i;
    return best;
}
