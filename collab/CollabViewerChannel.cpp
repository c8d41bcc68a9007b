/*
 * Turns viewer events into messages for the session's peers, and checks the form of the messages
 * that peers send. A message is a text that starts with its name as a string token, followed by
 * its values in a fixed order; the two plug-in messages add a NUL and raw bytes. Most senders ask
 * CanSend first, build the text with the Append helpers and hand it to SendText or SendData.
 * SendInitialState strings many of them together for a joining member, where the order matters.
 * Incoming payloads go through CheckMessage, which has to read the values in the order the senders
 * write them, so a changed message needs both sides changed together. A received message changes
 * nothing but the two counters and the last accepted name.
 */
#include "collab/CollabViewerChannel.h"

#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppDocument.h"
#include "app/AppLayouts.h"
#include "app/AppLocks.h"
#include "app/AppViewer.h"
#include "base/LockHolder.h"
#include "base/StateText.h"
#include "collab/CollabAppChannel.h"
#include "collab/CollabCardPanelChannel.h"
#include "collab/CollabMagnifierChannel.h"
#include "collab/CollabManager.h"
#include "collab/CollabPrintChannel.h"
#include "collab/CollabReportChannel.h"
#include "collab/CollabSession.h"
#include "collab/CollabSettingsChannel.h"
#include "collab/CollabStudyChannel.h"
#include "collab/PanelPosition.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/InsertedImageInfo.h"
#include "frames/StudyPanel.h"
#include "platform/Folders.h"
#include "server/SavedStudies.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/LinkGroup.h"
#include "viewer/PageCell.h"
#include "viewer/PanelRoi.h"
#include "viewer/QBPanel.h"
#include "viewer/TileView.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace
{

// The panels in the cells of the displayed pages, pages and cells in order.
std::vector<CQBPanel*> DisplayedPanels()
{
    std::vector<CQBPanel*> panels;
    CGridPageSet* set = AppViewer().m_pDisplayPageSet;
    // Without a displayed page set the list is empty, so the loops of the callers run zero times
    // and a full-state message carries no panel entries.
    if (!set)
        return panels;
    for (int i = 0; i < set->GetPageCount(); ++i) {
        CGridPage* page = set->GetPage(i);
        if (!page)
            continue;
        for (CPageCell* cell : page->GetCells())
            if (CQBPanel* panel = cell ? cell->GetContent() : nullptr)
                panels.push_back(panel);
    }
    return panels;
}

// Keeps the page and cell order of DisplayedPanels and drops the panels that are not image panels,
// so the result can be shorter than the number of filled cells.
std::vector<CImagePanel*> DisplayedImagePanels()
{
    std::vector<CImagePanel*> panels;
    for (CQBPanel* panel : DisplayedPanels())
        if (auto* image = dynamic_cast<CImagePanel*>(panel))
            panels.push_back(image);
    return panels;
}

// May be null, so callers test the result before using it.
CStudyPanel* ThumbnailPanel()
{
    return AppCards().m_pStudyPanels[1];
}

// The name is written as an ordinary string token because CheckMessage reads it back with
// ParseStringToken before it looks at anything else.
std::string NameToken(const char* name)
{
    std::string text;
    AppendStringToken(text, name);
    return text;
}

// Common start of the messages about one panel: the name, then the panel's place name, by which
// the other side can find its own panel.
std::string PanelMessage(const char* name, const CQBPanel* panel)
{
    std::string text = NameToken(name);
    AppendStringToken(text, GetPanelPlaceName(panel));
    return text;
}

// The scroll state of a card panel: total size, then the client rectangle moved by the scroll
// position.
std::string FormatScrollState(CCardPanel* panel)
{
    // A 400 by 3000 panel scrolled down by 600 with a 400 by 800 viewport gives "400 3000 0 600
    // 400 1400". Six ints of at most 11 characters, five blanks and the NUL need 72 bytes, so the
    // buffer cannot cut the text.
    const QSize total = panel->GetTotalSize();
    const QPoint scroll = panel->GetScrollPosition();
    const QSize client = panel->viewport() ? panel->viewport()->size() : QSize();
    char text[96];
    std::snprintf(text, sizeof text, "%d %d %d %d %d %d", total.width(), total.height(), scroll.x(),
        scroll.y(), scroll.x() + client.width(), scroll.y() + client.height());
    return text;
}

} // namespace

CCollabViewerChannel::CCollabViewerChannel(CCollabSession* session)
    : CCollabChannel(session)
{
}

CCollabManager* CCollabViewerChannel::Manager() const
{
    return GetSession()->GetManager();
}

// ---- Active image ----

void CCollabViewerChannel::SendActiveImage()
{
    if (!CanSend())
        return;
    // An active panel without a place name cannot be referred to by place. If the thumbnail panel
    // exists, the active thumbnail is sent in its stead, and when that finds no group nothing goes
    // out at all.
    const std::string place = GetPanelPlaceName(AppActive().m_pActivePanel);
    if (place == MakeUndefinedPlaceName() && ThumbnailPanel()) {
        SendActiveThumbnail();
        return;
    }
    std::string text = NameToken("activeimage");
    AppendStringToken(text, place);
    SendText(text);
}

CDcvGroup* CCollabViewerChannel::GetActiveThumbnailGroup()
{
    CStudyPanel* thumbs = ThumbnailPanel();
    if (!thumbs)
        return nullptr;
    // The thumbnail the user picked: the active panel when it is one of the strip's, else the
    // one under the mouse.
    if (CStudyItem* item = thumbs->FindItemOfPanel(AppActive().m_pActivePanel))
        return item->GetGroup();
    // The tile under the mouse may be missing or hold no image, and each of these cases ends in
    // null, on which SendActiveThumbnail sends nothing.
    CImageTile* tile = thumbs->GetHotTile();
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    return image ? image->GetGroup() : nullptr;
}

// A thumbnail is named by the reference of its image group, made by the study channel, and not by
// a place name as the panels of the pages are.
void CCollabViewerChannel::SendActiveThumbnail()
{
    if (!CanSend())
        return;
    CDcvGroup* group = GetActiveThumbnailGroup();
    if (!group)
        return;
    std::string text = NameToken("activethumbnail");
    AppendStringToken(text, CCollabStudyChannel::MakeGroupRef(group));
    SendText(text);
}

// Looks for the active panel in the thumbnail strip first, whereas SendActiveImage turns to the
// strip only when the place name is undefined. Both targets ask CanSend themselves, so it is not
// asked here.
void CCollabViewerChannel::SendActiveImageOrThumbnail()
{
    CStudyPanel* thumbs = ThumbnailPanel();
    if (thumbs && AppActive().m_pActivePanel && thumbs->FindItemOfPanel(AppActive().m_pActivePanel))
        SendActiveThumbnail();
    else
        SendActiveImage();
}

// ---- Cine and full screen ----

void CCollabViewerChannel::SendCineStart(CImagePanel* panel)
{
    if (CanSend())
        SendText(PanelMessage("cinestart", panel));
}

void CCollabViewerChannel::SendCineStop(CImagePanel* panel)
{
    if (CanSend())
        SendText(PanelMessage("cinestop", panel));
}

void CCollabViewerChannel::SendCineFullState()
{
    if (!CanSend())
        return;
    // The flag comes before the place name, and the pairs follow one another without a count.
    // CheckMessage reads pairs until the text ends, so nothing may be appended after the last
    // pair.
    std::string text = NameToken("cinefullstate");
    for (CImagePanel* panel : DisplayedImagePanels()) {
        AppendBoolToken(text, panel->IsCineRunning());
        AppendStringToken(text, GetPanelPlaceName(panel));
    }
    SendText(text);
}

void CCollabViewerChannel::SendFullScreenOn(CQBPanel* panel)
{
    if (CanSend())
        SendText(PanelMessage("fullscreenon", panel));
}

void CCollabViewerChannel::SendFullScreenOff(CQBPanel* panel)
{
    if (CanSend())
        SendText(PanelMessage("fullscreenoff", panel));
}

void CCollabViewerChannel::SendFullScreenFullState()
{
    if (!CanSend())
        return;
    // The same flag and place pairs as the cine state, but over all displayed panels, since full
    // screen is not limited to image panels.
    std::string text = NameToken("fullscreenfullstate");
    for (CQBPanel* panel : DisplayedPanels()) {
        AppendBoolToken(text, panel->IsFullScreen());
        AppendStringToken(text, GetPanelPlaceName(panel));
    }
    SendText(text);
}

// ---- Magic X ----

std::string CCollabViewerChannel::FormatMagicXSet(CTileView* view, int x, int y, int icon)
{
    CPanelPosition position;
    position.Set(view, x, y, true);
    std::string text = NameToken("magicxset");
    AppendStringToken(text, position.Format());
    // The icon is a single digit with no separator, clamped because CheckMessage refuses anything
    // outside '0' to '2': 5 is sent as '2' and -1 as '0'.
    text.push_back(static_cast<char>('0' + std::clamp(icon, 0, 2)));
    return text;
}

void CCollabViewerChannel::SendMagicXSet(CTileView* view, int x, int y, int icon)
{
    // FormatMagicXSet uses the view without testing it, so a null view has to be stopped here.
    if (CanSend() && view)
        SendText(FormatMagicXSet(view, x, y, icon));
}

void CCollabViewerChannel::SendMagicXClear(CTileView* view)
{
    if (!CanSend() || !view)
        return;
    std::string text = NameToken("magicxclear");
    AppendStringToken(text, view->GetPlaceName());
    SendText(text);
}

// ---- Thumbnail panel ----

void CCollabViewerChannel::SendThumbPanelColumns()
{
    if (!CanSend() || !ThumbnailPanel())
        return;
    // The column count and the scroll state that goes with it travel in one batch. EndBatch must
    // be reached once BeginBatch has run, so any early return belongs above this line.
    CCollabSession* session = GetSession();
    session->BeginBatch();
    std::string text = NameToken("thumbpanelcolcnt");
    // A strip that is not fixed is sent as 0 columns. Of a fixed strip's setting the low 16 bits
    // are sent, so a stored 0x00010003 goes out as 3.
    AppendIntToken(
        text, AppLayouts().m_thumbStripFixed ? (AppLayouts().m_thumbStripColumns & 0xFFFF) : 0);
    SendText(text);
    SendThumbPanelScroll();
    session->EndBatch(nullptr, false);
}

void CCollabViewerChannel::SendThumbPanelScroll()
{
    CStudyPanel* thumbs = ThumbnailPanel();
    if (!CanSend() || !thumbs)
        return;
    // The six numbers are appended as plain text separated by blanks, not as tokens, and
    // CheckMessage reads them back with sscanf.
    SendText(NameToken("thumbpanelscroll") + FormatScrollState(thumbs));
}

// ---- Panels ----

void CCollabViewerChannel::SendImagePanelChanged(CImagePanel* panel, const std::string& command)
{
    if (!CanSend() || !panel)
        return;
    // The place is fetched before the text is built, instead of through PanelMessage, so that a
    // panel with the undefined place name sends nothing: its command could not be tied to a panel.
    const std::string place = GetPanelPlaceName(panel);
    if (place == MakeUndefinedPlaceName())
        return;
    std::string text = NameToken("imagepanelchanged");
    AppendStringToken(text, place);
    AppendStringToken(text, command);
    SendText(text);
}

void CCollabViewerChannel::SendEnableOverlay(CImagePanel* panel, BOOL overlay)
{
    if (!CanSend())
        return;
    std::string text = PanelMessage("enableoverlay", panel);
    AppendBoolToken(text, overlay);
    SendText(text);
}

void CCollabViewerChannel::SendImageCalibration(CImagePanel* panel, CDcvImage* image, int first,
    BOOL second, double third, double fourth, double fifth, BOOL sixth, int seventh)
{
    if (!CanSend() || !image)
        return;
    // The panel's place comes first, then the image's base ID, then the seven values in parameter
    // order. The values carry no labels, so their order is the format.
    std::string text = PanelMessage("imagecalibration", panel);
    AppendStringToken(text, image->GetBaseID());
    AppendIntToken(text, first);
    AppendBoolToken(text, second);
    AppendDoubleToken(text, third);
    AppendDoubleToken(text, fourth);
    AppendDoubleToken(text, fifth);
    AppendBoolToken(text, sixth);
    AppendIntToken(text, seventh);
    SendText(text);
}

void CCollabViewerChannel::SendLinkState()
{
    if (!CanSend())
        return;
    // The link group list formats its whole state itself, and it is sent as one string token, so
    // this channel needs no knowledge of its layout.
    std::string text = NameToken("linkstate");
    AppendStringToken(text, CLinkGroupList::Instance().FormatPeerState());
    SendText(text);
}

// Three forms follow the place name: 'n' for no region, 'y' and 'd' with four integers in image
// coordinates, or 'y' and 'c' with four fractions of the view's client area. The view must not be
// null; SendWLRoi tests that.
std::string CCollabViewerChannel::FormatWLRoi(CTileView* view)
{
    std::string text = NameToken("wlroi");
    AppendStringToken(text, view->GetPlaceName());
    CPanelRoi* region = CPanelRoi::Of(view);
    if (!region) {
        text.push_back('n');
        return text;
    }
    text.push_back('y');
    // A view with a tile sends the region's image rectangle, which does not depend on the size of
    // the view.
    if (view->GetTile()) {
        const RECT& r = region->GetImageRect();
        text.push_back('d');
        AppendIntToken(text, r.left);
        AppendIntToken(text, r.top);
        AppendIntToken(text, r.right);
        AppendIntToken(text, r.bottom);
        return text;
    }
    text.push_back('c');
    const SIZE client = view->GetClientSize();
    const RECT& r = region->m_viewRect;
    // Without a tile the view rectangle is divided by the client size, so that it fits a view of
    // another size: 50, 20, 150, 80 in a 200 by 100 view gives 0.25, 0.2, 0.75, 0.8. An empty
    // client area sends four zeros instead of dividing by zero.
    const bool empty = client.cx <= 0 || client.cy <= 0;
    for (double value :
        { empty ? 0.0 : double(r.left) / client.cx, empty ? 0.0 : double(r.top) / client.cy,
            empty ? 0.0 : double(r.right) / client.cx, empty ? 0.0 : double(r.bottom) / client.cy })
        AppendDoubleToken(text, value);
    return text;
}

void CCollabViewerChannel::SendWLRoi(CTileView* view)
{
    if (CanSend() && view)
        SendText(FormatWLRoi(view));
}

void CCollabViewerChannel::SendAllWLRois()
{
    if (!CanSend())
        return;
    // One message per view, also for views without a region, whose 'n' tells the peer that there
    // is none. The batch keeps the messages together.
    CCollabSession* session = GetSession();
    session->BeginBatch();
    for (CImagePanel* panel : DisplayedImagePanels())
        for (CTileView* view : panel->GetTileViews())
            SendWLRoi(view);
    session->EndBatch(nullptr, false);
}

// ---- Plug-ins and images ----

void CCollabViewerChannel::SendInsertedDicom()
{
    // Runs only while the session is recording. The messages carry a file path and not the image
    // itself, so the files are written into the saved studies' folder.
    if (!CanSend() || !GetSession()->IsRecording() || !AppViewer().m_pSavedStudies
        || !AppDocument().m_pStudyDoc)
        return;
    const std::string folder = Folders::JoinPath(CSavedStudies::GetFolder(), "Series");
    std::error_code ignored;
    // A failure here is not reported. If the folder does not exist afterwards, mkstemp fails for
    // each image and nothing is sent.
    std::filesystem::create_directories(folder, ignored);
    std::set<const CInsertedImageInfo*> written;
    std::vector<CDcvImage*> images;
    {
        // The lock covers just the gathering of the image pointers. Writing files and sending come
        // after its release, so that the image list is not held during disk work.
        CAppLockHolder lock(AppLocks().m_pImageListMutex);
        for (CDcvStudy* study : AppDocument().m_pStudyDoc->GetStudies())
            for (CDcvGroup* group : study->GetGroups())
                for (CDcvImage* image : group->GetImages())
                    if (image)
                        images.push_back(image);
    }
    for (CDcvImage* image : images) {
        const CInsertedImageInfo* info = image->GetInsertedInfo();
        // Images can share one inserted info, and the set lets it through once, so it gives one
        // file and one message. The insertion stands last in the test: an info without a DICOM
        // file is never entered, while one whose save fails later is not tried again in this call.
        if (!info || !info->GetDicomFile() || !written.insert(info).second)
            continue;
        std::string path = Folders::JoinPath(folder, "dcmXXXXXX");
        // mkstemp replaces the six X characters in place, so the path must be a writable string,
        // and from here on it holds the real name. It also creates the file, which reserves that
        // name.
        const int descriptor = mkstemp(path.data());
        if (descriptor < 0)
            continue;
        // Only the name is wanted: SaveToFile gets the path, so the descriptor is closed at once
        // to avoid leaking one per image.
        close(descriptor);
        if (!info->SaveToFile(path.c_str())) {
            // Takes away the file that mkstemp created, which would otherwise stay behind with no
            // message naming it.
            std::remove(path.c_str());
            continue;
        }
        std::string text = NameToken("inserteddicom");
        AppendStringToken(text, info->GetCreator());
        AppendStringToken(text, path);
        SendText(text);
    }
}

void CCollabViewerChannel::SendPluginToolState(CQBPanel* panel, DWORD value, const BYTE* block)
{
    if (!CanSend() || !block)
        return;
    // The block's first word is its total length, itself included, so a value below 4 cannot be
    // right. The upper limit bounds the copy below, which trusts this word for the number of bytes
    // to read.
    const DWORD blockLength = ReadWireDword(block);
    if (blockLength < 4 || blockLength > kMaxUnitLength)
        return;
    std::string head = NameToken("pluginwindowtoolset") + GetPanelPlaceName(panel);
    std::vector<BYTE> payload(head.begin(), head.end());
    // The NUL ends the text and marks where the binary part starts. After it come the value as one
    // word and then the block: a 12 byte block makes 16 bytes, and CheckMessage wants the block's
    // 12 to fit into 16 less 4.
    payload.push_back(0);
    BYTE word[4];
    WriteWireDword(word, value);
    payload.insert(payload.end(), word, word + 4);
    payload.insert(payload.end(), block, block + blockLength);
    SendData(payload.data(), payload.size());
}

void CCollabViewerChannel::SendPluginData(CQBPanel* panel, const BYTE* data, std::size_t length)
{
    if (!CanSend() || !data || length == 0)
        return;
    std::string head = NameToken("pluginwindowdata") + GetPanelPlaceName(panel);
    std::vector<BYTE> payload(head.begin(), head.end());
    // The data has no length word of its own: it is whatever follows the first NUL up to the
    // payload's end. It may therefore contain further zero bytes.
    payload.push_back(0);
    payload.insert(payload.end(), data, data + length);
    SendData(payload.data(), payload.size());
}

void CCollabViewerChannel::SendDeleteImage(const std::string& text, const std::string& imageId)
{
    if (!CanSend())
        return;
    // Both strings are sent as given and in this order; CheckMessage asks for two string tokens
    // after the name.
    std::string message = NameToken("deleteimage");
    AppendStringToken(message, text);
    AppendStringToken(message, imageId);
    SendText(message);
}

// ---- Initial state ----

void CCollabViewerChannel::SendInitDataStart()
{
    // The marks for the start and end of the initial data and for the end of the application's
    // start consist of the name alone. They go to SendText without asking CanSend here.
    SendText(NameToken("initdatastart"));
}

void CCollabViewerChannel::SendInitDataEnd()
{
    SendText(NameToken("initdataend"));
}

void CCollabViewerChannel::SendAppInitEnd()
{
    SendText(NameToken("appinitend"));
}

bool CCollabViewerChannel::IsCollaborationStudy()
{
    // A study open while a session runs is shared with it.
    return AppDocument().m_pStudyDoc && AppDocument().m_pStudyDoc->GetStudyCount() > 0;
}

void CCollabViewerChannel::SendInitialState()
{
    // The order is part of the protocol. The start mark comes first and the end mark last, and the
    // close goes out before any study is described, so that the new state is not laid over an old
    // one.
    CCollabManager* manager = Manager();
    CCollabStudyChannel* study = manager->GetStudyChannel();
    SendInitDataStart();
    study->SendClose();
    manager->GetSettingsChannel()->SendAll();
    // Without an open study the messages that depend on one are left out, while settings, reports,
    // prints and the panels' contents are still sent.
    if (IsCollaborationStudy()) {
        study->SendStudyDescription();
        SendInsertedDicom();
        manager->GetAppChannel()->SendState();
        study->SendAllStudies();
        // Links, cine, full screen and regions describe panels showing the studies, so they follow
        // SendAllStudies. Moved ahead of it, they would refer to places not yet described.
        SendLinkState();
        SendCineFullState();
        SendFullScreenFullState();
        SendAllWLRois();
    }
    manager->GetReportChannel()->SendAllReports();
    manager->GetPrintChannel()->SendAll();
    manager->GetExplorerChannel()->SendContent();
    manager->GetArchiveChannel()->SendContent();
    // Sent after the studies and the contents of the other panels, since it refers to a panel or
    // an image group that these messages describe.
    SendActiveImageOrThumbnail();
    CCollabCardPanelChannel::SendAllInZOrder(manager);
    manager->GetMagnifierChannel()->SendAll();
    SendInitDataEnd();
}

void CCollabViewerChannel::ResetImagePanelLinks()
{
    // Walks the displayed pages only, so an image panel outside them keeps its link group.
    for (CImagePanel* panel : DisplayedImagePanels())
        panel->SetSpatialLinkId(1);
}

// ---- Receiving ----

bool CCollabViewerChannel::CheckMessage(const BYTE* payload, std::size_t length)
{
    // Splits the payload at its first NUL: the text before it, raw data after it. Without a NUL
    // the whole payload is text. The copy into a string gives the parsers a terminated text, so
    // they cannot run past the payload. The payload must not be null; OnReceive sees to that.
    const void* nul = std::memchr(payload, 0, length);
    const std::string text(reinterpret_cast<const char*>(payload),
        nul ? static_cast<std::size_t>(static_cast<const BYTE*>(nul) - payload) : length);
    const char* cursor = text.c_str();
    std::string name;
    std::string a;
    std::string b;
    if (!ParseStringToken(cursor, name))
        return false;
    // With a length of 40 and the first NUL at offset 23, 16 data bytes follow. Without a NUL
    // there are none, which makes both plug-in messages fail below.
    const std::size_t dataLength = nul ? length - text.size() - 1 : 0;
    if (name == "activeimage" || name == "activethumbnail" || name == "cinestart"
        || name == "cinestop" || name == "fullscreenon" || name == "fullscreenoff"
        || name == "magicxclear" || name == "linkstate")
        return ParseStringToken(cursor, a) != FALSE;
    if (name == "cinefullstate" || name == "fullscreenfullstate") {
        // An empty list is valid, as a sender with no displayed panels produces it. A flag without
        // its place name is refused.
        while (*cursor) {
            BOOL on = FALSE;
            if (!ParseBoolToken(cursor, on) || !ParseStringToken(cursor, a))
                return false;
        }
        return true;
    }
    if (name == "magicxset") {
        char icon = 0;
        if (!ParseStringToken(cursor, a) || !ReadCharToken(cursor, icon) || icon < '0'
            || icon > '2')
            return false;
        // The first token is itself a text made by CPanelPosition::Format, so it is parsed again
        // with a cursor of its own: a string, column, row and then the point. The 1 by 1 size
        // merely satisfies ReadPoint, since no view is looked up here and the point is dropped.
        const char* position = a.c_str();
        int column = 0;
        int row = 0;
        POINT point {};
        bool explicitPoint = false;
        return ParseStringToken(position, b) && ParseIntToken(position, column)
            && ParseIntToken(position, row)
            && CPanelPosition::ReadPoint(position, SIZE { 1, 1 }, point, explicitPoint);
    }
    if (name == "thumbpanelcolcnt") {
        int columns = 0;
        return ParseIntToken(cursor, columns) != FALSE;
    }
    if (name == "thumbpanelscroll") {
        // All six numbers written by FormatScrollState must be there, hence the comparison with 6.
        int v[6];
        return std::sscanf(cursor, "%d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5])
            == 6;
    }
    if (name == "imagepanelchanged" || name == "deleteimage" || name == "inserteddicom")
        return ParseStringToken(cursor, a) && ParseStringToken(cursor, b);
    if (name == "enableoverlay") {
        BOOL on = FALSE;
        return ParseStringToken(cursor, a) && ParseBoolToken(cursor, on);
    }
    if (name == "wlroi") {
        char on = 0;
        char kind = 0;
        if (!ParseStringToken(cursor, a) || !ReadCharToken(cursor, on))
            return false;
        // A view without a region ends here; a rectangle is expected only after 'y'.
        if (on == 'n')
            return true;
        if (on != 'y' || !ReadCharToken(cursor, kind) || (kind != 'd' && kind != 'c'))
            return false;
        // Integers are parsed, while fractions are counted as fields between blanks. "0.25 0.2
        // 0.75 0.8" passes with four fields; with three, the fourth round finds the text at its
        // end and refuses.
        for (int i = 0; i < 4; ++i) {
            int value = 0;
            if (kind == 'd' ? !ParseIntToken(cursor, value) : !*cursor)
                return false;
            if (kind == 'c') {
                while (*cursor && *cursor != ' ')
                    ++cursor;
                if (*cursor == ' ')
                    ++cursor;
            }
        }
        return true;
    }
    if (name == "imagecalibration") {
        int first = 0;
        BOOL flag = FALSE;
        return ParseStringToken(cursor, a) && ParseStringToken(cursor, b)
            && ParseIntToken(cursor, first) && ParseBoolToken(cursor, flag);
    }
    if (name == "pluginwindowtoolset") {
        // At least 8 bytes are needed, the value and the block's length word, before that word may
        // be read.
        if (!ParseStringToken(cursor, a) || dataLength < 8)
            return false;
        const BYTE* block = payload + text.size() + 1 + 4;
        const DWORD blockLength = ReadWireDword(block);
        // The block must hold its own length word and end within the payload; the 4 taken off are
        // the value ahead of it.
        return blockLength >= 4 && blockLength <= dataLength - 4;
    }
    if (name == "pluginwindowdata")
        return ParseStringToken(cursor, a) && dataLength > 0;
    // The messages made of a name alone are accepted here, and any other name is refused.
    return name == "initdatastart" || name == "initdataend" || name == "appinitend";
}

void CCollabViewerChannel::OnReceive(const BYTE* payload, std::size_t length, int)
{
    // A null or empty payload counts as refused too, so the two counters add up to the number of
    // calls. The sender is not used.
    if (payload && length && CheckMessage(payload, length)) {
        ++m_accepted;
        // The payload may lack its NUL: the name is read from a bounded copy.
        const std::string text(reinterpret_cast<const char*>(payload), length);
        const char* cursor = text.c_str();
        // Cannot fail, since CheckMessage has already read a name from the same bytes.
        ParseStringToken(cursor, m_lastAccepted);
    } else {
        ++m_refused;
    }
}
