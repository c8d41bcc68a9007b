/*
 * Shares the state of the local magnifier window with the peers as short texts, each a name
 * followed by its values, and applies the texts that arrive. Going out, OnMagnifierChanged
 * compares the window with what was last told and calls the Send methods, while SendAll tells the
 * whole state in one batch. Coming in, OnReceive keeps a "pos" point for GetRemotePosition to hand
 * out later and passes other names to ApplyGlassMessage, which changes the window at once. A kept
 * point is usable only until the session connects anew or the control changes. Without a magnifier
 * window the sending methods other than SendNoDraw do nothing.
 */
#include "collab/CollabMagnifierChannel.h"

#include "app/AppCards.h"
#include "base/StateText.h"
#include "collab/CollabCardPanelChannel.h"
#include "collab/CollabControlChannel.h"
#include "collab/CollabController.h"
#include "collab/CollabManager.h"
#include "collab/CollabSession.h"
#include "viewer/MagnifierWindow.h"
#include "viewer/TileView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

CMagnifierWindow* Magnifier()
{
    return AppCards().m_pMagnifier.get();
}

} // namespace

CCollabMagnifierChannel::CCollabMagnifierChannel(CCollabSession* session)
    : CCollabChannel(session)
{
}

// Two forms exist. Over a tile that shows an image the text is "pos", 't', the place name and the
// image point; otherwise it is "pos", 'w' and the window's rectangle. OnReceive reads the tokens
// in this same order, so both must change together.
std::string CCollabMagnifierChannel::FormatPointer()
{
    CMagnifierWindow* glass = Magnifier();
    if (!glass)
        return {};
    std::string text = MakeStringToken("pos");
    CTileView* view = nullptr;
    POINT point {};
    if (glass->GetSourcePoint(&view, &point) && view && view->GetTile()) {
        // The image point: a peer's view of the image may be laid out and zoomed otherwise.
        const POINT image = view->ViewToImage(point, FALSE);
        text.push_back('t');
        AppendStringToken(text, view->GetPlaceName());
        AppendIntToken(text, image.x);
        AppendIntToken(text, image.y);
    } else {
        // The rectangle carries inclusive edges: left 100 with width 200 gives right 299.
        const QRect r = glass->frameGeometry();
        text.push_back('w');
        AppendStringToken(text,
            FormatCardPlacement(
                RECT { r.left(), r.top(), r.left() + r.width() - 1, r.top() + r.height() - 1 }));
    }
    return text;
}

void CCollabMagnifierChannel::SendPointer()
{
    if (Magnifier() && CanSend())
        SendText(FormatPointer());
}

void CCollabMagnifierChannel::SendShow()
{
    CMagnifierWindow* glass = Magnifier();
    if (!glass)
        return;
    std::string text = MakeStringToken("show");
    AppendBoolToken(text, glass->IsShown());
    SendText(text);
}

void CCollabMagnifierChannel::SendSize()
{
    CMagnifierWindow* glass = Magnifier();
    if (!glass)
        return;
    std::string text = MakeStringToken("size");
    AppendIntToken(text, glass->frameGeometry().width());
    AppendIntToken(text, glass->frameGeometry().height());
    SendText(text);
}

void CCollabMagnifierChannel::SendZoom()
{
    CMagnifierWindow* glass = Magnifier();
    if (!glass)
        return;
    std::string text = MakeStringToken("zoom");
    AppendDoubleToken(text, glass->GetFactor());
    SendText(text);
}

void CCollabMagnifierChannel::SendNoDraw()
{
    SendText(MakeStringToken("nodraw"));
}

// The position goes before "show", so a peer that opens its glass on "show" has already stored the
// point to magnify.
void CCollabMagnifierChannel::SendAll()
{
    CMagnifierWindow* glass = Magnifier();
    if (!glass)
        return;
    CCollabSession* session = GetSession();
    session->BeginBatch();
    SendNoDraw();
    SendZoom();
    SendSize();
    if (glass->IsShown())
        SendPointer();
    SendShow();
    session->EndBatch(nullptr, false);
}

void CCollabMagnifierChannel::OnViewChanged()
{
    if (Magnifier() && Magnifier()->IsShown())
        SendPointer();
}

// Zoom and size go out only when they differ from the last values told here; both start at zero,
// so a first real value is sent. A shown glass sends its point on every call, because a mere move
// changes neither value. Hiding is told once, on the step from shown to hidden.
void CCollabMagnifierChannel::OnMagnifierChanged(BOOL shown, double factor, const RECT& rect)
{
    // Edges are inclusive, hence the added 1: left 10 and right 209 make a width of 200.
    const SIZE size { rect.right - rect.left + 1, rect.bottom - rect.top + 1 };
    if (factor != m_factor) {
        m_factor = factor;
        SendZoom();
    }
    if (size.cx != m_size.cx || size.cy != m_size.cy) {
        m_size = size;
        SendSize();
    }
    if (shown)
        SendPointer();
    else if (m_shown)
        SendShow();
    // Stored last, since the test above needs the previous state.
    m_shown = shown != FALSE;
}

// On false neither output is written. Either pointer may be null when the caller doesn't want that
// value.
bool CCollabMagnifierChannel::GetRemotePosition(CTileView** view, POINT* point) const
{
    CCollabManager* manager = GetSession()->GetManager();
    if (manager->GetController()->GetPhase() < 2 || manager->GetControlChannel()->HasControl()
        || !m_received)
        return false;
    // The place is looked up on each call, not when the message arrives, so a change of layout in
    // between is taken into account.
    CTileView* found = m_hasPlace ? FindTileViewByPlace(m_place) : nullptr;
    if (found && !found->GetTile())
        found = nullptr;
    if (view)
        *view = found;
    // The peer names a point of the image: here it lies where this view shows that point.
    if (point)
        *point = found ? found->ImageToView(m_point) : m_point;
    return true;
}

// The local zoom is saved because a peer's "zoom" may replace it during the session. Zero means
// there was no glass, and OnClosed then restores nothing.
void CCollabMagnifierChannel::OnConnected()
{
    m_received = false;
    m_savedZoom = Magnifier() ? Magnifier()->GetFactor() : 0;
    m_refresh = true;
}

void CCollabMagnifierChannel::OnClosed()
{
    CMagnifierWindow* glass = Magnifier();
    if (!glass)
        return;
    if (glass->IsShown()) {
        glass->update();
        glass->raise();
    }
    if (m_savedZoom > 0)
        glass->SetZoom(m_savedZoom);
}

// The stored point came under the previous holder of the control, so it is dropped before the
// repaint is asked for; GetRemotePosition returns false until a new "pos" arrives.
void CCollabMagnifierChannel::OnControlChanged()
{
    m_received = false;
    CMagnifierWindow* glass = Magnifier();
    if (glass && glass->IsShown()) {
        glass->update();
        glass->raise();
        SendPointer();
    }
    m_refresh = true;
}

void CCollabMagnifierChannel::ApplyGlassMessage(const std::string& name, const char* cursor)
{
    // The glass follows the member that holds the control; this member's own glass is its own.
    CCollabManager* manager = GetSession()->GetManager();
    CMagnifierWindow* glass = Magnifier();
    if (!glass || manager->GetControlChannel()->HasControl())
        return;
    if (name == "show") {
        BOOL shown = FALSE;
        if (!ParseBoolToken(cursor, shown))
            return;
        // Acts only on a real change, so a repeated "show" doesn't open or hide the glass again. A
        // name matched by no branch is ignored.
        if (shown && !glass->IsShown())
            glass->Show();
        else if (!shown && glass->IsShown())
            glass->Hide();
    } else if (name == "size") {
        int width = 0;
        int height = 0;
        // Both numbers must parse before the resize, so a cut-off message leaves the size as it
        // was.
        if (!ParseIntToken(cursor, width) || !ParseIntToken(cursor, height))
            return;
        const int low = glass->GetMinSize();
        const int high = glass->GetMaxSize();
        glass->resize(std::clamp(width, low, high), std::clamp(height, low, high));
    } else if (name == "zoom") {
        const double factor = ParseCDouble(cursor);
        // Written as a negated test so that NaN, for which every comparison is false, is refused
        // along with zero and negative values; infinity needs the second test.
        if (!(factor > 0) || !std::isfinite(factor))
            return;
        glass->SetZoom(ClampMagnifierFactor(factor));
    }
}

void CCollabMagnifierChannel::OnReceive(const BYTE* payload, std::size_t length, int)
{
    // The text is read as a C string below, so a zero byte must lie within the given length;
    // without one the read would run past the payload. An empty payload fails here too.
    if (!payload || !std::memchr(payload, 0, length))
        return;
    const std::string text(reinterpret_cast<const char*>(payload));
    const char* cursor = text.c_str();
    std::string name;
    if (!ParseStringToken(cursor, name))
        return;
    if (name != "pos") {
        ApplyGlassMessage(name, cursor);
        return;
    }
    char kind = 0;
    if (!ReadCharToken(cursor, kind))
        return;
    std::string place;
    int x = 0;
    int y = 0;
    if (kind == 't') {
        // Fields are assigned only after every token has parsed, so a malformed "pos" keeps the
        // previous point and place.
        if (!ParseStringToken(cursor, place) || !ParseIntToken(cursor, x)
            || !ParseIntToken(cursor, y))
            return;
        m_place = place;
        m_hasPlace = true;
    } else if (kind == 'w') {
        if (!ParseStringToken(cursor, place))
            return;
        m_place.clear();
        m_hasPlace = false;
    } else {
        return;
    }
    m_point = POINT { x, y };
    m_received = true;
}
