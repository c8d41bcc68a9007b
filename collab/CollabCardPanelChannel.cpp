/*
 * The senders read the card's present state from its panel, write it as a named text message and
 * hand it to the base channel. OnReceive goes the other way only as far as splitting off the name,
 * checking the arguments and counting the result. Moves and sizes share the last window rectangle,
 * from which the next sizing finds its anchor. SendAllInZOrder works across the manager's channels
 * instead of one, using the window registry to decide which card sends its state first.
 */
#include "collab/CollabCardPanelChannel.h"

#include "app/AppCards.h"
#include "app/AppMonitors.h"
#include "app/AppPlugins.h"
#include "app/MonitorInfo.h"
#include "base/StateText.h"
#include "collab/CollabManager.h"
#include "collab/CollabReportChannel.h"
#include "collab/CollabSession.h"
#include "frames/CardFrame.h"
#include "frames/InfoPanel.h"
#include "frames/MonitorCard.h"
#include "platform/WindowRegistry.h"
#include "print/PrintPanel.h"
#include "report/ReportPanel.h"
#include "viewer/CardPanel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

std::string FormatRect(const RECT& r)
{
    char text[64];
    std::snprintf(text, sizeof text, "%d %d %d %d", r.left, r.top, r.right, r.bottom);
    return text;
}

// Right and bottom are computed from the size because QRect's own right() and bottom() lie one
// lower: a window at left 10 and 100 wide gives 110 here, where right() gives 109.
RECT WindowRect(const QWidget* window)
{
    const QRect r = window->frameGeometry();
    return RECT { r.left(), r.top(), r.left() + r.width(), r.top() + r.height() };
}

} // namespace

// A null record still adds four zeros, so a rectangle's place in the list keeps matching the
// monitor's index. The two parts are string tokens inside the text, which SendPos wraps once more;
// CheckCardMessage therefore parses two levels.
std::string FormatCardPlacement(const RECT& window)
{
    std::string monitors;
    for (const auto& info : AppMonitors().m_monitorInfos) {
        const RECT r = info ? info->m_rcMonitor : RECT {};
        AppendIntToken(monitors, r.left);
        AppendIntToken(monitors, r.top);
        AppendIntToken(monitors, r.right);
        AppendIntToken(monitors, r.bottom);
    }
    std::string text;
    AppendStringToken(text, monitors);
    AppendStringToken(text, FormatRect(window));
    return text;
}

// The first matching corner wins, so an unchanged rectangle gives '1'. From 0 0 100 100 to -20 0
// 100 100 the top and right edges stay, which gives '2'; if all four edges move the result is 'u'.
char SizingAnchor(const RECT* before, const RECT& after)
{
    if (!before)
        return 'u';
    const RECT& b = *before;
    if (b.left == after.left && b.top == after.top)
        return '1';
    if (b.top == after.top && b.right == after.right)
        return '2';
    if (b.bottom == after.bottom && b.left == after.left)
        return '3';
    if (b.right == after.right && b.bottom == after.bottom)
        return '4';
    return 'u';
}

CCollabCardPanelChannel::CCollabCardPanelChannel(
    CCollabSession* session, BYTE kind, std::function<CCardPanel*()> panel)
    : CCollabChannel(session)
    , m_kind(kind)
    , m_panel(std::move(panel))
{
}

// The function is asked on each call and its result is not kept, so a panel created or removed
// later is noticed.
CCardPanel* CCollabCardPanelChannel::GetPanel() const
{
    return m_panel ? m_panel() : nullptr;
}

CCardFrame* CCollabCardPanelChannel::GetCard() const
{
    CCardPanel* panel = GetPanel();
    return panel ? panel->GetFrame() : nullptr;
}

void CCollabCardPanelChannel::SendShow(const int* shown)
{
    CCardFrame* card = GetCard();
    if (!card && !shown)
        return;
    std::string text = MakeStringToken("cardpanelshow");
    // The card is read only without a given flag, and the return above makes sure that it exists
    // in that case.
    AppendBoolToken(text, shown ? (*shown ? TRUE : FALSE) : (card->isVisible() ? TRUE : FALSE));
    SendText(text);
}

void CCollabCardPanelChannel::SendScroll()
{
    CCardPanel* panel = GetPanel();
    if (!panel)
        return;
    const QSize total = panel->GetTotalSize();
    const QPoint scroll = panel->GetScrollPosition();
    const QSize client = panel->viewport()->size();
    // The last four numbers are the edges of the visible part: a scroll position of 0, 200 in a
    // 300 x 400 viewport gives 0 200 300 600.
    char state[96];
    std::snprintf(state, sizeof state, "%d %d %d %d %d %d", total.width(), total.height(),
        scroll.x(), scroll.y(), scroll.x() + client.width(), scroll.y() + client.height());
    // The numbers follow the name bare, not as a string token, and CheckCardMessage scans them
    // directly from the cursor.
    SendText(MakeStringToken("cardpanelscroll") + state);
}

void CCollabCardPanelChannel::SendSize(const RECT* before)
{
    CCardFrame* card = GetCard();
    if (!card)
        return;
    const RECT window = WindowRect(card);
    // Kept before the monitor lookup, so the next sizing starts from this rectangle even when no
    // monitor record is found and nothing is sent.
    m_lastRect = window;
    m_hasLastRect = true;
    const int monitor = AppMonitors().FindMonitorAtPoint(
        POINT { (window.left + window.right) / 2, (window.top + window.bottom) / 2 });
    CMonitorInfo* info = AppMonitors().GetMonitorInfo(monitor);
    if (!info)
        return;
    char sizes[64];
    std::snprintf(sizes, sizeof sizes, "%d %d %d %d",
        static_cast<int>(info->m_rcMonitor.right - info->m_rcMonitor.left),
        static_cast<int>(info->m_rcMonitor.bottom - info->m_rcMonitor.top),
        static_cast<int>(window.right - window.left), static_cast<int>(window.bottom - window.top));
    std::string text = MakeStringToken("cardpanelsize");
    AppendStringToken(text, sizes);
    // The anchor stands outside the string token of sizes, as a single character after it.
    text.push_back(SizingAnchor(before, window));
    SendText(text);
}

void CCollabCardPanelChannel::SendPos()
{
    CCardFrame* card = GetCard();
    if (!card)
        return;
    const RECT window = WindowRect(card);
    m_lastRect = window;
    m_hasLastRect = true;
    std::string text = MakeStringToken("cardpanelpos");
    AppendStringToken(text, FormatCardPlacement(window));
    SendText(text);
}

void CCollabCardPanelChannel::SendSizeFromLast()
{
    // The copy is needed because SendSize overwrites m_lastRect before it works out the anchor. A
    // pointer to the member itself would compare the new rectangle with itself and give '1' for
    // every sizing.
    const RECT before = m_lastRect;
    SendSize(m_hasLastRect ? &before : nullptr);
}

void CCollabCardPanelChannel::SendState()
{
    if (!GetCard())
        return;
    // The size goes without an earlier rectangle, so its anchor is 'u' and the corner comparison
    // plays no part.
    SendShow();
    SendPos();
    SendSize();
    SendScroll();
}

void CCollabCardPanelChannel::SetTopmost(bool topmost)
{
    CCardFrame* card = GetCard();
    if (!card || (card->IsKeepOnTop() != FALSE) == topmost)
        return;
    // Only the first forced change saves the card's own setting; a second one would otherwise save
    // the forced value. If the card was not on top, forcing it on and then off still leaves false
    // to restore.
    if (!m_forcedTopmost)
        m_ownTopmost = card->IsKeepOnTop() != FALSE;
    m_forcedTopmost = true;
    card->SetKeepOnTop(topmost ? TRUE : FALSE, FALSE);
}

void CCollabCardPanelChannel::RestoreTopmost()
{
    CCardFrame* card = GetCard();
    if (card && m_forcedTopmost)
        card->SetKeepOnTop(m_ownTopmost ? TRUE : FALSE, FALSE);
    // Cleared even when the card is gone, so the next SetTopmost that changes a card saves its
    // setting afresh.
    m_forcedTopmost = false;
}

// The longest walk is the base, the first one on a tie, and cards it does not name are added at
// the end by their own letter. The walks "rim", "im", "m" and "a" give "rima".
std::string CCollabCardPanelChannel::StackingOrder(const std::vector<std::string>& walks)
{
    std::string order;
    for (const std::string& walk : walks)
        if (walk.size() > order.size())
            order = walk;
    for (const std::string& walk : walks)
        if (!walk.empty() && order.find(walk[0]) == std::string::npos)
            order.push_back(walk[0]);
    return order;
}

void CCollabCardPanelChannel::SendAllInZOrder(CCollabManager* manager)
{
    struct CCard {
        char letter;
        CCardPanel* panel;
    };
    const CCard candidates[]
        = { { 'r', AppCards().m_pReportPanel }, { 'i', AppCards().m_pInfoPanel },
              { 'm', AppCards().m_pMonitorPanel }, { 'e', AppCards().m_pExplorerPanel },
              { 'a', AppCards().m_pArchivePanel }, { 'p', AppPlugins().m_pPrintPanel } };
    std::vector<std::pair<char, QWidget*>> frames;
    for (const CCard& card : candidates)
        if (card.panel && card.panel->GetFrame())
            frames.emplace_back(card.letter, card.panel->GetFrame());
    // The registry lists the windows top first: walking up from a card is walking back.
    const std::vector<QWidget*> zorder = CWindowRegistry::Instance().GetZOrder();
    std::vector<std::string> walks;
    for (const auto& [letter, frame] : frames) {
        std::string walk(1, letter);
        auto at = std::find(zorder.begin(), zorder.end(), frame);
        if (at != zorder.end()) {
            // A reverse iterator made from a position refers to the element before it, so the card
            // itself is not added twice. With the windows listed as m, i, r, the walk from r is
            // "rim".
            for (auto above = std::make_reverse_iterator(at); above != zorder.rend(); ++above)
                for (const auto& [other, otherFrame] : frames)
                    if (otherFrame == *above)
                        walk.push_back(other);
        }
        walks.push_back(walk);
    }
    const std::string order = StackingOrder(walks);
    CCollabSession* session = manager->GetSession();
    session->BeginBatch();
    for (char letter : order) {
        switch (letter) {
        case 'r':
            manager->GetReportChannel()->SendState();
            break;
        case 'i':
            manager->GetCardChannel(CollabKind::kInfoPanel)->SendState();
            break;
        case 'm':
            manager->GetCardChannel(CollabKind::kSeriesPanels)->SendState();
            manager->GetCardChannel(CollabKind::kMonitorPanel)->SendState();
            break;
        case 'e':
            manager->GetCardChannel(CollabKind::kExplorerPanel)->SendState();
            break;
        case 'a':
            manager->GetCardChannel(CollabKind::kArchivePanel)->SendState();
            break;
        default:
            // The print card has no channel of its own: its page travels on the print channel.
            break;
        }
    }
    session->EndBatch(nullptr, false);
}

// The cursor must stand just after the name. Only the form is checked and the values read are
// dropped; text after the last expected argument is not looked at.
bool CCollabCardPanelChannel::CheckCardMessage(const std::string& name, const char* cursor)
{
    std::string value;
    if (name == "cardpanelshow") {
        BOOL shown = FALSE;
        return ParseBoolToken(cursor, shown) != FALSE;
    }
    if (name == "cardpanelscroll") {
        int v[6];
        return std::sscanf(cursor, "%d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5])
            == 6;
    }
    if (name == "cardpanelsize") {
        int v[4];
        char anchor = 0;
        // The anchor is tested for zero first because strchr also finds the terminating NUL and
        // would let a zero character pass.
        return ParseStringToken(cursor, value)
            && std::sscanf(value.c_str(), "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]) == 4
            && ReadCharToken(cursor, anchor) && anchor && std::strchr("1234u", anchor);
    }
    if (name == "cardpanelpos") {
        std::string monitors;
        std::string window;
        int v[4];
        if (!ParseStringToken(cursor, value))
            return false;
        const char* inner = value.c_str();
        return ParseStringToken(inner, monitors) && ParseStringToken(inner, window)
            && std::sscanf(window.c_str(), "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]) == 4;
    }
    if (name == "explorerpanelcontent" || name == "archivepanelcontent")
        return ParseStringToken(cursor, value) != FALSE;
    return false;
}

bool CCollabCardPanelChannel::ReadMessage(
    const BYTE* payload, std::size_t length, std::string& name, std::string& text)
{
    if (!payload || !std::memchr(payload, 0, length))
        return false;
    text = reinterpret_cast<const char*>(payload);
    const char* cursor = text.c_str();
    if (!ParseStringToken(cursor, name))
        return false;
    // The cursor points into this same string, so the offset is taken before the erase and the
    // cursor must not be used after it.
    text.erase(0, static_cast<std::size_t>(cursor - text.c_str()));
    return true;
}

void CCollabCardPanelChannel::Count(bool accepted)
{
    if (accepted) {
        ++m_accepted;
        // The name must already be in m_lastName, where OnReceive reads it before counting. A
        // refused message can change m_lastName but leaves m_lastAccepted alone.
        m_lastAccepted = m_lastName;
    } else {
        ++m_refused;
    }
}

void CCollabCardPanelChannel::OnReceive(const BYTE* payload, std::size_t length, int)
{
    std::string rest;
    const bool read = ReadMessage(payload, length, m_lastName, rest);
    // A message without a NUL or a name is refused before its arguments are looked at.
    Count(read && CheckCardMessage(m_lastName, rest.c_str()));
}

void CCollabExplorerChannel::SendContent(const std::string* address)
{
    if (!GetPanel())
        return;
    std::string text = MakeStringToken(ContentName());
    // A given address is also remembered and sent again by a later call without one. When the
    // panel is missing the return above comes first, so the address is not remembered either.
    AppendStringToken(text, address ? *address : m_address);
    if (address)
        m_address = *address;
    SendText(text);
}
