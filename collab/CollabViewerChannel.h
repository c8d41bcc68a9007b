// The viewer's channel (kind 9): which panel and image are active, cine and full screen, the
// Magic X cross, the thumbnail panel's columns and scrolling, mirrored panel commands, overlays,
// calibrations, spatial links, window/level regions, plug-in window state and data, deleted and
// inserted images, and the whole shared state sent to a joining member.
#pragma once

#include "collab/CollabChannel.h"

#include <string>

class CCollabManager;
class CDcvGroup;
class CDcvImage;
class CImagePanel;
class CQBPanel;
class CTileView;

class CCollabViewerChannel : public CCollabChannel
{
public:
    explicit CCollabViewerChannel(CCollabSession* session);

    BYTE GetKind() const override { return CollabKind::kViewer; }
    void OnReceive(const BYTE* payload, std::size_t length, int sender) override;

    void SendActiveImage();
    void SendActiveThumbnail();
    void SendActiveImageOrThumbnail();
    void SendCineStart(CImagePanel* panel);
    void SendCineStop(CImagePanel* panel);
    void SendCineFullState();
    void SendFullScreenOn(CQBPanel* panel);
    void SendFullScreenOff(CQBPanel* panel);
    void SendFullScreenFullState();
    // The cross set at (x, y) of the view; icon 0 none, 1 the standard cross, 2 another.
    void SendMagicXSet(CTileView* view, int x, int y, int icon);
    void SendMagicXClear(CTileView* view);
    void SendThumbPanelColumns();
    void SendThumbPanelScroll();
    void SendImagePanelChanged(CImagePanel* panel, const std::string& command);
    void SendEnableOverlay(CImagePanel* panel, BOOL overlay);
    // The calibration values as the caller orders them: an integer, a flag, three doubles, a
    // flag, an integer.
    void SendImageCalibration(CImagePanel* panel, CDcvImage* image, int first, BOOL second,
        double third, double fourth, double fifth, BOOL sixth, int seventh);
    void SendLinkState();
    void SendWLRoi(CTileView* view);
    void SendAllWLRois();
    void SendInsertedDicom();
    // A plug-in window's tool state (a block whose first word is its length) and its data.
    void SendPluginToolState(CQBPanel* panel, DWORD value, const BYTE* block);
    void SendPluginData(CQBPanel* panel, const BYTE* data, std::size_t length);
    void SendDeleteImage(const std::string& text, const std::string& imageId);

    void SendInitDataStart();
    void SendInitDataEnd();
    void SendAppInitEnd();
    // The whole shared state for a joining member, inside the controller's batch.
    void SendInitialState();
    // Every image panel's spatial-link group back to 1 when the connection closes.
    void ResetImagePanelLinks();

    static std::string FormatMagicXSet(CTileView* view, int x, int y, int icon);
    static std::string FormatWLRoi(CTileView* view);
    // Whether a peer's message reads whole; the viewer applies none of them yet.
    static bool CheckMessage(const BYTE* payload, std::size_t length);
    static bool IsCollaborationStudy();
    int GetAcceptedCount() const { return m_accepted; }
    int GetRefusedCount() const { return m_refused; }
    // The name of the last message that read whole.
    const std::string& GetLastAccepted() const { return m_lastAccepted; }

private:
    CCollabManager* Manager() const;
    static CDcvGroup* GetActiveThumbnailGroup();

    int m_accepted = 0;
    int m_refused = 0;
    std::string m_lastAccepted;
};
