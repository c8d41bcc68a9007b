#include "collab/CollabViewerChannel.h"

#include "collab/CollabSession.h"

CCollabViewerChannel::CCollabViewerChannel(CCollabSession* session)
    : CCollabChannel(session)
{
}

void CCollabViewerChannel::OnReceive(const BYTE*, std::size_t, int) { }

void CCollabViewerChannel::SendActiveImage() { }
void CCollabViewerChannel::SendActiveThumbnail() { }
void CCollabViewerChannel::SendActiveImageOrThumbnail() { }
void CCollabViewerChannel::SendCineStart(CImagePanel*) { }
void CCollabViewerChannel::SendCineStop(CImagePanel*) { }
void CCollabViewerChannel::SendCineFullState() { }
void CCollabViewerChannel::SendFullScreenOn(CImagePanel*) { }
void CCollabViewerChannel::SendFullScreenOff(CImagePanel*) { }
void CCollabViewerChannel::SendFullScreenFullState() { }
void CCollabViewerChannel::SendMagicXSet(CTileView*, int, int, int) { }
void CCollabViewerChannel::SendMagicXClear(CTileView*) { }
void CCollabViewerChannel::SendThumbPanelColumns() { }
void CCollabViewerChannel::SendThumbPanelScroll() { }
void CCollabViewerChannel::SendImagePanelChanged(CImagePanel*, const std::string&) { }
void CCollabViewerChannel::SendEnableOverlay(CImagePanel*, BOOL) { }
void CCollabViewerChannel::SendImageCalibration(
    CImagePanel*, CDcvImage*, int, BOOL, double, double, double, BOOL, int)
{
}
void CCollabViewerChannel::SendLinkState() { }
void CCollabViewerChannel::SendWLRoi(CTileView*) { }
void CCollabViewerChannel::SendAllWLRois() { }
void CCollabViewerChannel::SendInsertedDicom() { }
void CCollabViewerChannel::SendPluginToolState(CImagePanel*, DWORD, const BYTE*) { }
void CCollabViewerChannel::SendPluginData(CImagePanel*, const BYTE*, std::size_t) { }
void CCollabViewerChannel::SendDeleteImage(const std::string&, const std::string&) { }

void CCollabViewerChannel::SendInitDataStart()
{
    SendText(MakeStringToken("initdatastart"));
}

void CCollabViewerChannel::SendInitDataEnd()
{
    SendText(MakeStringToken("initdataend"));
}

void CCollabViewerChannel::SendAppInitEnd()
{
    SendText(MakeStringToken("appinitend"));
}

void CCollabViewerChannel::SendInitialState()
{
    SendInitDataStart();
    SendInitDataEnd();
}

void CCollabViewerChannel::ResetImagePanelLinks() { }
