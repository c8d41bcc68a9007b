// The collaboration manager: the root of a shared reading, owning the session and its channels.
// Every part of the viewer that would tell the members of a change asks GetCollabManager first;
// the program creates no manager, so those calls find none.
#pragma once

#include "platform/WinTypes.h"

#include <memory>
#include <string>
#include <vector>

class CCollabControlChannel;
class CCollabDialog;
class CCollabPeerList;
class CCollabController;
class CCollabServerChannel;
class CCollabSession;
class CCardPanel;
class CCollabChannel;
class CCollabAppChannel;
class CCollabArchiveChannel;
class CCollabCardPanelChannel;
class CCollabExplorerChannel;
class CCollabMagnifierChannel;
class CCollabPrintChannel;
class CCollabReportChannel;
class CCollabSettingsChannel;
class CCollabStudyChannel;
class CCollabViewerChannel;
class CCursorOutlet;
class CDcvGroup;
class CDcvImage;
class CGridPageSet;
class CImagePanel;
class CQBPanel;
class CTileView;

class CCollabManager
{
public:
    CCollabManager();
    ~CCollabManager();
    CCollabManager(const CCollabManager&) = delete;
    CCollabManager& operator=(const CCollabManager&) = delete;

    CCollabSession* GetSession() const { return m_session.get(); }
    CCollabController* GetController() const { return m_controller.get(); }
    CCursorOutlet* GetCursorOutlet() const { return m_cursorOutlet.get(); }
    CCollabServerChannel* GetServerChannel() const { return m_serverChannel.get(); }
    CCollabControlChannel* GetControlChannel() const { return m_controlChannel.get(); }
    CCollabViewerChannel* GetViewerChannel() const { return m_viewerChannel.get(); }
    CCollabPeerList* GetPeerList() const { return m_peerList.get(); }
    // The collaboration dialog the application shows, when there is one. Not owned.
    CCollabDialog* GetDialog() const { return m_dialog; }
    void SetDialog(CCollabDialog* dialog) { m_dialog = dialog; }
    CCollabStudyChannel* GetStudyChannel() const { return m_studyChannel.get(); }
    CCollabSettingsChannel* GetSettingsChannel() const { return m_settingsChannel.get(); }
    CCollabAppChannel* GetAppChannel() const { return m_appChannel.get(); }
    CCollabReportChannel* GetReportChannel() const { return m_reportChannel.get(); }
    CCollabPrintChannel* GetPrintChannel() const { return m_printChannel.get(); }
    CCollabMagnifierChannel* GetMagnifierChannel() const { return m_magnifierChannel.get(); }
    // The card channel of a kind (the card kinds of CollabKinds.h); null for another kind.
    CCollabCardPanelChannel* GetCardChannel(BYTE kind) const;
    CCollabExplorerChannel* GetExplorerChannel() const;
    CCollabArchiveChannel* GetArchiveChannel() const;
    // The channel of the shared areas that has the kind; null when none has.
    CCollabChannel* FindAreaChannel(BYTE kind) const;

    // Changes of the viewer for the channels (collab/CollabManagerHooks.cpp).
    // A page-set record meant for the collaboration link as well.
    void SendPageSetRecord(CGridPageSet* set, const std::string& record);
    // A thumbnail's command, for the viewer channel with the thumbnail's series.
    void SendThumbnailCommand(CDcvGroup* group, const std::string& command);
    // A panel's command for the collaboration link alone.
    void SendPanelCommand(CImagePanel* panel, const std::string& command);
    void NotifyCineStarted(CImagePanel* panel);
    void NotifyCineStopped(CImagePanel* panel);
    void NotifyCineLinksChanged(CImagePanel* panel);
    // Tile input: a new calibration of an image and its scope (0 image, 1 series, 2 study,
    // 3 stack); a button released over an image tile (1 left, 2 right).
    void OfferCalibration(CDcvImage* image, int scope, BOOL overrideExisting);
    void NotifyTileButtonUp(CImagePanel*, int /*button*/) { }
    // The magic glass was shown, hidden, moved, sized or given another factor.
    void NotifyMagnifier(BOOL shown, double factor, const RECT& rect);
    // A peer's point for the magic glass to show; false when the glass follows the mouse.
    bool GetMagnifierRemotePosition(CTileView** view, POINT* point) const;
    // The application: the active panel changed; a monitor's frame opened or closed; whether
    // a monitor may have a frame now; a viewer-made image is deleted.
    void NotifyActivePanel();
    void NotifyMonitorFrame(int monitor, BOOL opened);
    BOOL MayOpenMonitorFrame(int monitor) const;
    void NotifyImageDeleted(const std::string& text, const std::string& imageId);
    // Studies: a descriptor was read; the layout was applied after loading; the studies close.
    void NotifyStudyDescriptor(class CDicomDoc* document);
    void NotifyStudyLayoutApplied();
    void NotifyStudiesClosing();
    // Settings: a display setting (an item id of the settings channel) changed; the Customize
    // sheet opens and was applied.
    void NotifySettingChanged(int item);
    void NotifyCustomizeOpening();
    void NotifyCustomizeApplied();
    // Print card: its page changed; the print configuration is asked for and has arrived.
    void NotifyPrintPage();
    void NotifyPrintConfigRequested();
    void NotifyPrintConfigArrived();
    // Report card: shown or hidden, floating or docked in a main frame.
    void NotifyReportShown();
    // A panel entered or left full screen.
    void NotifyFullScreen(CQBPanel* panel, BOOL on);
    // A card was shown or hidden.
    void NotifyCardShown(CCardPanel* panel, BOOL shown);
    // True while a shared reading follows another member who holds the floor.
    BOOL FollowsWithoutControl() const { return FALSE; }

    // The floor of the shared reading: whether this viewer holds it (the control channel says
    // so), and the request for it that goes to the member who holds it.
    BOOL HoldsControl() const;
    void SetHoldsControl(BOOL holds);
    void RequestControl();
    int GetControlRequestCount() const;

    // Image panel moves and window/level regions.
    // A change sent to the link between these two reaches the peers as one viewer change.
    void BeginViewerChange();
    void EndViewerChange();
    // The window/level region of a tile view was made, changed or closed.
    void SendWLRoi(CTileView* view);

    // Peers' mouse pointers: where they were drawn in a tile view (its coordinates), and
    // whether a panel holds pointer rectangles of its own.
    std::vector<RECT> GetPeerPointerRects(const CTileView*) const { return {}; }
    BOOL HoldsPointerRects(const CImagePanel*) const { return FALSE; }

private:
    // The session first: the channels register with it as they are made, in routing order.
    std::unique_ptr<CCollabSession> m_session;
    std::unique_ptr<CCollabController> m_controller;
    std::unique_ptr<CCursorOutlet> m_cursorOutlet;
    std::unique_ptr<CCollabServerChannel> m_serverChannel;
    std::unique_ptr<CCollabControlChannel> m_controlChannel;
    std::unique_ptr<CCollabViewerChannel> m_viewerChannel;
    std::unique_ptr<CCollabStudyChannel> m_studyChannel;
    std::unique_ptr<CCollabSettingsChannel> m_settingsChannel;
    std::unique_ptr<CCollabAppChannel> m_appChannel;
    std::vector<std::unique_ptr<CCollabCardPanelChannel>> m_cardChannels;
    std::unique_ptr<CCollabReportChannel> m_reportChannel;
    std::unique_ptr<CCollabPrintChannel> m_printChannel;
    std::unique_ptr<CCollabMagnifierChannel> m_magnifierChannel;
    std::unique_ptr<CCollabPeerList> m_peerList;
    CCollabDialog* m_dialog = nullptr;
};

// The application's collaboration manager; null while no shared reading runs (always in the
// program, which creates none).
CCollabManager* GetCollabManager();
// The manager of a shared reading that starts; null when it ends. Not owned.
void SetCollabManager(CCollabManager* manager);
