// The magnifier channel (kind 21): whether the magic glass is shown, its size, its zoom and the
// point it magnifies; the local glass follows a peer's point while the peer holds the control.
#pragma once

#include "collab/CollabChannel.h"

#include <string>

class CTileView;

class CCollabMagnifierChannel : public CCollabChannel
{
public:
    explicit CCollabMagnifierChannel(CCollabSession* session);

    BYTE GetKind() const override { return CollabKind::kMagnifier; }
    void OnReceive(const BYTE* payload, std::size_t length, int sender) override;

    void SendPointer();
    void SendShow();
    void SendSize();
    void SendZoom();
    void SendNoDraw();
    void SendAll();
    void OnViewChanged();
    // The glass told of a change: shown or hidden, factor, window rectangle.
    void OnMagnifierChanged(BOOL shown, double factor, const RECT& rect);

    // A peer's point to magnify: false while this member holds the control, no session runs
    // or no position came; the view is null when the place named none that shows an image.
    bool GetRemotePosition(CTileView** view, POINT* point) const;

    void OnConnected();
    void OnClosed();
    void OnControlChanged();

    // The "pos" text of this member's glass; empty without one.
    static std::string FormatPointer();

private:
    // "show", "size" and "zoom" of the member holding the control, taken by this glass.
    void ApplyGlassMessage(const std::string& name, const char* cursor);

    bool m_received = false;
    std::string m_place;
    bool m_hasPlace = false;
    POINT m_point {};
    double m_savedZoom = 0;
    bool m_refresh = false;
    // What the peers were last told.
    bool m_shown = false;
    double m_factor = 0;
    SIZE m_size {};
};
