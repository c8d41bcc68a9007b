// The collaboration manager: what the viewer tells the members of a shared reading.
// Least interface until collaboration is built: no manager is ever created, so
// GetCollabManager answers null and every notice below stays with its sender.
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <vector>

class CDcvGroup;
class CDcvImage;
class CGridPageSet;
class CImagePanel;
class CTileView;

class CCollabManager
{
public:
    // A page-set record meant for the collaboration link as well.
    void SendPageSetRecord(CGridPageSet*, const std::string&) { }
    // A thumbnail's command, for the viewer channel with the thumbnail's series.
    void SendThumbnailCommand(CDcvGroup*, const std::string&) { }
    // A panel's command for the collaboration link alone.
    void SendPanelCommand(CImagePanel*, const std::string&) { }
    void NotifyCineStarted(CImagePanel*) { }
    void NotifyCineLinksChanged(CImagePanel*) { }
    // Tile input: a new calibration of an image and its scope (0 image, 1 series, 2 study,
    // 3 stack); a button released over an image tile (1 left, 2 right).
    void OfferCalibration(CDcvImage*, int /*scope*/, BOOL /*overrideExisting*/) { }
    void NotifyTileButtonUp(CImagePanel*, int /*button*/) { }
    // The magic glass was shown, hidden, moved, sized or given another factor.
    void NotifyMagnifier(BOOL /*shown*/, double /*factor*/, const RECT& /*rect*/) { }
    // True while a shared reading follows another member who holds the floor.
    BOOL FollowsWithoutControl() const { return FALSE; }

    // The floor of the shared reading: whether this viewer holds it (the control channel says
    // so), and the request for it that goes to the member who holds it.
    BOOL HoldsControl() const { return m_holdsControl; }
    void SetHoldsControl(BOOL holds) { m_holdsControl = holds; }
    void RequestControl() { ++m_controlRequests; }
    int GetControlRequestCount() const { return m_controlRequests; }

    // Image panel moves and window/level regions.
    // A change sent to the link between these two reaches the peers as one viewer change.
    void BeginViewerChange() { }
    void EndViewerChange() { }
    // The window/level region of a tile view was made, changed or closed.
    void SendWLRoi(CTileView*) { }

    // Peers' mouse pointers: where they were drawn in a tile view (its coordinates), and
    // whether a panel holds pointer rectangles of its own.
    std::vector<RECT> GetPeerPointerRects(const CTileView*) const { return {}; }
    BOOL HoldsPointerRects(const CImagePanel*) const { return FALSE; }

private:
    BOOL m_holdsControl = TRUE;
    int m_controlRequests = 0;
};

// The application's collaboration manager; null while no shared reading runs (always, until
// collaboration is built).
CCollabManager* GetCollabManager();
// The manager of a shared reading that starts; null when it ends. Not owned.
void SetCollabManager(CCollabManager* manager);
