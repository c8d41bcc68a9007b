// The exported services of the viewer itself: plug-in windows and tools, host services, places,
// panels and views, studies, groups and images, and profile values.
#include "plugins/ExportSupport.h"

#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppCommands.h"
#include "app/AppDialogs.h"
#include "app/AppDocument.h"
#include "app/AppFrames.h"
#include "app/AppLayouts.h"
#include "app/AppLife.h"
#include "app/AppModes.h"
#include "app/AppPlugins.h"
#include "app/AppProfile.h"
#include "app/AppSessions.h"
#include "app/AppSettings.h"
#include "app/AppViewer.h"
#include "base/FrameMessages.h"
#include "collab/CollabManager.h"
#include "collab/CollabViewerChannel.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DibSurface.h"
#include "data/DicomDoc.h"
#include "data/DicomFile.h"
#include "frames/StudyPanel.h"
#include "plugins/PluginContainer.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginModule.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/PageCell.h"

#include <QDialog>
#include <QWidget>

#include <algorithm>
#include <vector>

// Implements the C functions through which plug-ins reach the viewer, along with the lookups they
// share. A call typically turns an opaque handle, a window or a text id into a viewer object,
// hands the work to one of the application objects and returns a plain value, a handle or a heap
// text. The bodies that do work run inside a guard, so an exception becomes a failure value such
// as 0, null or the caller's default. Handles are the viewer's own pointers in disguise: they are
// tested for null but not for being still alive. Window functions depend on FindHostingContainer,
// profile functions on ProfileSection.
std::vector<CDcvStudy*> OpenStudies()
{
    // The list is returned by value, so callers hold their own vector of pointers; the studies
    // themselves stay with the document.
    return AppDocument().m_pStudyDoc ? AppDocument().m_pStudyDoc->GetStudies()
                                     : std::vector<CDcvStudy*> {};
}

// Walks the current list on each call and keeps no cache, so a study that has left the document is
// no longer found.
CDcvStudy* FindOpenStudy(const std::string& uid)
{
    for (CDcvStudy* study : OpenStudies())
        if (study && study->GetStudyKey() == uid)
            return study;
    return nullptr;
}

// Searches study by study, group by group, and stops at the first match. The cost grows with the
// number of open images, which matters to a plug-in that asks in a loop.
CDcvImage* FindImageById(const char* imageId)
{
    if (!imageId)
        return nullptr;
    // Converted once, so the inner loop compares strings without building a new one for each
    // image.
    const std::string wanted = imageId;
    for (CDcvStudy* study : OpenStudies())
        for (CDcvGroup* group : study->GetGroups())
            for (CDcvImage* image : group->GetImages())
                if (image && image->GetImageID() == wanted)
                    return image;
    return nullptr;
}

// Ties a plug-in's window to its container, which is how the window functions below learn whom a
// call concerns.
CPluginContainer* FindHostingContainer(QWidget* window)
{
    if (!window)
        return nullptr;
    // Starts at the parent, so passing a container's own window does not find that container. For
    // a button in a plug-in window inside a container window, the first step up reaches the
    // plug-in window and the second one matches. Mirror containers are passed over.
    for (QWidget* up = window->parentWidget(); up; up = up->parentWidget())
        for (CPluginContainer* container : AppPlugins().m_pluginContainers)
            if (container && !container->IsMirror() && container->GetWindow() == up)
                return container;
    return nullptr;
}

namespace
{

// A borrowed pointer that is null while there is no plug-in manager, so callers test it before
// use.
CPluginManager* Manager()
{
    return AppPlugins().m_pPluginManager.get();
}

// The profile section of a plug-in's values; empty when no loaded module has the id.
std::string ProfileSection(const char* pluginId, int32_t store, const char* subsection)
{
    CPluginManager* manager = Manager();
    // Requiring a loaded module means an unknown id never yields a section, and callers treat the
    // empty text as a refusal.
    if (!manager || !pluginId || !manager->FindModule(pluginId))
        return {};
    // A nonzero store selects the machine values in the callers below, and the section prefix
    // changes along with it.
    std::string section = store ? "Special" : "General";
    // Id "abc" with store 0 and subsection "View" gives "General/plugins/abc/View". Without a
    // subsection the text ends in the slash, so a valid section is never empty.
    section.append("/plugins/").append(pluginId).append("/");
    section.append(subsection ? subsection : "");
    return section;
}

// The idle and pre-translation hooks may be reached again from a plug-in's own hook.
bool g_inHostIdle = false;
// Set while the viewer's own pre-translation runs on behalf of a plug-in; a nested call then
// reports the message as not handled instead of recursing.
bool g_inHostPreTranslate = false;

} // namespace

extern "C" {

// ---- Windows and tools ----

QBPlace QBGetPlaceOfWindow(QWidget* window) noexcept
{
    return Guarded<QBPlace>(nullptr, [&] {
        // The place handed out is the container's page cell under an opaque type. Null covers both
        // a window outside any container and a failure.
        CPluginContainer* container = FindHostingContainer(window);
        return reinterpret_cast<QBPlace>(container ? container->GetCell() : nullptr);
    });
}

// A second exported spelling with the same result. Plug-ins look services up by name, so both have
// to stay.
QBPlace QBGetPalceOfWindow(QWidget* window) noexcept
{
    return QBGetPlaceOfWindow(window);
}

// Creates the container in whichever cell is active at the time of the call; the plug-in id is
// required, while a missing text counts as empty.
void* QBCreateWindowInActiveCell(const char* pluginId, const char* text) noexcept
{
    return Guarded<void*>(nullptr, [&]() -> void* {
        if (!Manager() || !pluginId)
            return nullptr;
        return CreatePluginContainerInCell(
            AppCommands().GetActiveCell(), pluginId, text ? text : "");
    });
}

// Works like the active-cell variant, but the caller names the cell, so a null place is refused
// before it is cast back.
void* QBCreateWindowInPlace(const char* pluginId, QBPlace place, const char* text) noexcept
{
    return Guarded<void*>(nullptr, [&]() -> void* {
        if (!Manager() || !pluginId || !place)
            return nullptr;
        return CreatePluginContainerInCell(
            reinterpret_cast<CPageCell*>(place), pluginId, text ? text : "");
    });
}

int32_t QBActivateInGrid(QWidget* window) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        CPluginContainer* container = Manager() ? FindHostingContainer(window) : nullptr;
        // The container's window does the activating, and its answer to the message is the result.
        // A window without a container gives 0.
        return container
            ? int32_t(SendPluginMessage(container->GetWindow(), WM_APP_PLUGINACTIVATE, 0, 0))
            : 0;
    });
}

int32_t QBDestroyPluginWindow(QWidget* window) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        CPluginContainer* container = Manager() ? FindHostingContainer(window) : nullptr;
        // Closing is left to the container's own handling of the message. The container is not
        // touched after this call, since it may be gone by then.
        if (container)
            SendPluginMessage(container->GetWindow(), WM_APP_PLUGINCLOSE, 0, 0);
        // The result is 0 whether or not a container was found, so it tells the caller nothing.
        return 0;
    });
}

void QBRefreshToolbars(void) noexcept
{
    GuardedVoid([] { AppFrames().RefreshToolbars(1); });
}

// With send set, the command goes through the container to the plug-in; otherwise the record goes
// straight to the collaboration channel, provided a collaboration manager exists. Exactly one of
// the two paths runs.
int32_t QBSendToolStateToCollaborationPeers(
    QWidget* window, int32_t code, void* record, int32_t send) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        CPluginContainer* container = Manager() ? FindHostingContainer(window) : nullptr;
        // Forwarding a command tells the peers of it as well.
        if (container && send)
            container->ForwardToPlugin(
                WM_PLUGIN_COMMAND, WPARAM(uint32_t(code)), reinterpret_cast<LPARAM>(record));
        else if (CCollabManager* collab = container ? GetCollabManager() : nullptr)
            collab->GetViewerChannel()->SendPluginToolState(
                container, DWORD(uint32_t(code)), static_cast<const BYTE*>(record));
        return 0;
    });
}

int32_t QBUpdateTool(QWidget* window, int32_t type) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        CPluginContainer* container = Manager() ? FindHostingContainer(window) : nullptr;
        // The type indexes the size table below, so anything outside 0 to 2 has to be turned away
        // first.
        if (!container || type < 0 || type > 2)
            return 0;
        // An empty record of the type (orientation, window/level or zoom), its size first.
        static constexpr uint32_t kRecordSizes[3] = { 20, 1056, 56 };
        // The vector zero-fills the record, so fields the plug-in leaves alone go out as 0. Type 1
        // gives 1056 bytes.
        std::vector<BYTE> record(kRecordSizes[type]);
        // The size has to be in place before the plug-in sees the record, as it is the record's
        // first field.
        WriteWireDword(record.data(), kRecordSizes[type]);
        // The toolbars are refreshed even when there is no collaboration; only the record depends
        // on it.
        AppFrames().RefreshToolbars(1);
        if (CCollabManager* collab = GetCollabManager()) {
            // The plug-in fills it for the peers.
            SendPluginMessage(container->GetPluginWindow(), WM_PLUGIN_QUERYTOOL, WPARAM(type),
                reinterpret_cast<LPARAM>(record.data()));
            collab->GetViewerChannel()->SendPluginToolState(container, DWORD(type), record.data());
        }
        return 0;
    });
}

void QBSendDataToCollaborationPeers(
    QWidget* window, void* data, int32_t size, int32_t send) noexcept
{
    GuardedVoid([&] {
        // Rejecting sizes below 1 also keeps a negative value from turning into a huge one in the
        // cast to size_t further down.
        if (!data || size < 1)
            return;
        CPluginContainer* container = Manager() ? FindHostingContainer(window) : nullptr;
        if (container && send)
            container->ForwardToPlugin(
                WM_PLUGIN_DATA, reinterpret_cast<WPARAM>(data), LPARAM(size));
        // Unlike the tool state, data goes to the peers whether or not it was forwarded to the
        // plug-in first.
        if (CCollabManager* collab = container ? GetCollabManager() : nullptr)
            collab->GetViewerChannel()->SendPluginData(
                container, static_cast<const BYTE*>(data), std::size_t(size));
    });
}

int32_t QBHasCollaborationControl(void) noexcept
{
    return Guarded<int32_t>(0, [] { return AppLayouts().CheckCollaborationControl() ? 1 : 0; });
}

int QBAddMenu(const char* pluginId, int32_t key, const char* path, int32_t command,
    int32_t separator) noexcept
{
    return Guarded<int>(0, [&]() -> int {
        CPluginManager* manager = Manager();
        if (!manager || !pluginId || !path)
            return 0;
        // The menu registry's own result is passed through; 0 also stands for a missing manager,
        // id or path.
        return manager->Menus().AddMenu(pluginId, key, path, command, separator ? TRUE : FALSE);
    });
}

// ---- Host services ----

void QBFree(void* pointer) noexcept
{
    // Counterpart of the malloc in HeapText. Plug-ins must release returned texts here and not
    // with their own free, which may belong to another C runtime. Null is allowed, as free ignores
    // it.
    std::free(pointer);
}

// The caller owns the returned copy and releases it with QBFree.
char* QBGetCurrentUser(void) noexcept
{
    return Guarded<char*>(nullptr, [] { return HeapText(AppSessions().GetCurrentUser()); });
}

char* QBGetCurrentServer(void) noexcept
{
    return Guarded<char*>(nullptr, []() -> char* {
        const std::string host = AppSessions().GetServerHost();
        // Without a host there is no server to name, so the result is null and not a bare scheme.
        if (host.empty())
            return nullptr;
        const std::string scheme = AppSessions().GetServerScheme();
        const WORD port = AppSessions().GetServerPort();
        std::string text = scheme + "://" + host;
        // The port is left out only when it is the usual one for the scheme: https with 443 has no
        // suffix, https with 8443 ends in ":8443", and http with 443 keeps ":443".
        const bool defaultPort
            = (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
        if (!defaultPort)
            text += ":" + std::to_string(port);
        return HeapText(text);
    });
}

int32_t QBMessageBox(const char* text, const char* caption, uint32_t style) noexcept
{
    return Guarded<int32_t>(0, [&] {
        // A null text becomes an empty one, while the caption is passed on as it came, null
        // included.
        return int32_t(AppDialogs().MessageBoxOwned(nullptr, text ? text : "", caption, style));
    });
}

int32_t QBDoModal(QDialog* dialog) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        // A null dialog gives 0, the same value as a failure, so a dialog's own result of 0 cannot
        // be told apart from either.
        return dialog ? int32_t(AppDialogs().DoModalDialog(dialog, nullptr)) : 0;
    });
}

// A result of 1 means the position was passed on; it does not confirm that an image with that id
// is open.
int QBSetMagicX(const char* imageId, int x, int y, int z, int a, int b) noexcept
{
    return Guarded<int>(0, [&]() -> int {
        if (!imageId || !*imageId)
            return 0;
        AppModes().SetMagicX(imageId, x, y, z, a, b);
        return 1;
    });
}

int QBClearMagicX(void) noexcept
{
    return Guarded<int>(0, []() -> int {
        // Without a set of display pages there is nothing to clear, which is reported as 0.
        if (!AppViewer().m_pDisplayPageSet)
            return 0;
        AppModes().ClearMagicX(nullptr);
        return 1;
    });
}

void* QBGetDIBPalette(int32_t monitor) noexcept
{
    return Guarded<void*>(nullptr, [&]() -> void* {
        const std::vector<DWORD>* palette = AppSettings().GetMonitorPalette(monitor);
        // Points straight into the settings' own storage. The plug-in must neither free nor write
        // to it, and must not keep it beyond a change of the palettes.
        return palette && !palette->empty() ? const_cast<DWORD*>(palette->data()) : nullptr;
    });
}

void* QBGetLogPalette(void) noexcept
{
    return Guarded<void*>(nullptr, []() -> void* {
        // The plug-in reads the palette as it stands at the call.
        static CDibSurface::RgbQuad entries[256];
        // Each call refills the same static array, so an earlier pointer shows the new content
        // too. The array is not from the heap and must not go to QBFree.
        CDibSurface::GetLogPalette(entries);
        return entries;
    });
}

int32_t QBGetMonitorIndex(QWidget* window) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        CPluginContainer* container = Manager() ? FindHostingContainer(window) : nullptr;
        // The fallback 0 is returned for a window without a container as well.
        return container ? container->GetFrameNumber() : 0;
    });
}

int32_t QBIsGreyscaleMonitor(int32_t monitor) noexcept
{
    return Guarded<int32_t>(0, [&] { return AppSettings().IsGreyscaleMonitor(monitor) ? 1 : 0; });
}

uint32_t QBGetImagePanelBackground(void) noexcept
{
    return Guarded<uint32_t>(
        0, [] { return uint32_t(AppSettings().m_colors[CAppSettings::kPanelBgrCol]); });
}

// Both catch everything: nothing thrown reaches the caller.
int32_t QBPluginMFCOnIdle(int32_t)
{
    GuardedVoid([] {
        // A plug-in's idle hook may call back in here; returning at once keeps the idle loop from
        // nesting in itself.
        if (g_inHostIdle)
            return;
        g_inHostIdle = true;
        // The inner catch lets control reach the line that resets the flag. With only the outer
        // guard, one exception would leave the flag set and turn this hook off for good.
        try {
            // Passes 0, 1, 2 and so on until OnIdle reports that no work is left, so the call
            // returns only when idle work is finished.
            for (LONG count = 0; AppLife().OnIdle(count); ++count) { }
        } catch (...) {
        }
        g_inHostIdle = false;
    });
    return 0;
}

int32_t QBPluginMFCPreTranslateMessage(QBPluginMessage* message)
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        if (!message || g_inHostPreTranslate)
            return 0;
        g_inHostPreTranslate = true;
        // The handlers work on a copy of the three fields, so changes they make to it do not reach
        // the plug-in's message.
        CFrameMessage frameMessage;
        frameMessage.message = message->message;
        frameMessage.wParam = message->wParam;
        frameMessage.lParam = message->lParam;
        int32_t result = 0;
        try {
            result = AppModes().PreTranslateMessage(frameMessage) ? 1 : 0;
        } catch (...) {
        }
        // Reached after an exception too, because the inner catch swallows it; the result then
        // stays 0, meaning not handled.
        g_inHostPreTranslate = false;
        return result;
    });
}

// ---- Places, panels and views ----

QBImagePanel QBGetActiveImagePanel(void) noexcept
{
    // The active panel may be of another kind. The checked cast turns that case into null, so a
    // returned handle really refers to an image panel.
    return Guarded<QBImagePanel>(nullptr, [] {
        return reinterpret_cast<QBImagePanel>(
            dynamic_cast<CImagePanel*>(AppActive().m_pActivePanel));
    });
}

int32_t QBGetViewCount(QBImagePanel panel) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        auto* imagePanel = reinterpret_cast<CImagePanel*>(panel);
        return imagePanel ? int32_t(imagePanel->GetTiles().size()) : 0;
    });
}

QBView QBGetView(QBImagePanel panel, int32_t index) noexcept
{
    return Guarded<QBView>(nullptr, [&]() -> QBView {
        auto* imagePanel = reinterpret_cast<CImagePanel*>(panel);
        // The sign is tested before the cast, since a negative index would become a very large
        // size_t. With four tiles, the indexes 0 to 3 are valid.
        if (!imagePanel || index < 0 || size_t(index) >= imagePanel->GetTiles().size())
            return nullptr;
        return reinterpret_cast<QBView>(imagePanel->GetTiles()[size_t(index)]);
    });
}

int32_t QBGetActiveView(QBImagePanel panel) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        auto* imagePanel = reinterpret_cast<CImagePanel*>(panel);
        const int index = imagePanel ? imagePanel->GetCurrentIndex() : 0;
        // A negative index, like a null panel, is reported as 0, so 0 does not prove that a view
        // is active.
        return index > 0 ? index : 0;
    });
}

void QBSetActiveView(QBImagePanel panel, int32_t index) noexcept
{
    GuardedVoid([&] {
        if (auto* imagePanel = reinterpret_cast<CImagePanel*>(panel))
            imagePanel->SetCinePhase(index, TRUE, TRUE, FALSE);
    });
}

QBImagePanel QBGetImagePanelOfView(QBView view) noexcept
{
    return Guarded<QBImagePanel>(nullptr, [&] {
        auto* tile = reinterpret_cast<CImageTile*>(view);
        return reinterpret_cast<QBImagePanel>(tile ? tile->GetPanel() : nullptr);
    });
}

QBPlace QBGetPlaceOfImagePanel(QBImagePanel panel) noexcept
{
    return Guarded<QBPlace>(nullptr, [&] {
        auto* imagePanel = reinterpret_cast<CImagePanel*>(panel);
        return reinterpret_cast<QBPlace>(imagePanel ? imagePanel->GetCell() : nullptr);
    });
}

QBImagePanel QBGetImagePanelOfPlace(QBPlace place) noexcept
{
    return Guarded<QBImagePanel>(nullptr, [&] {
        // The place must be one obtained from these functions, because the cast back to a cell is
        // unchecked. Only the content's type is verified, and a cell showing something else gives
        // null.
        auto* cell = reinterpret_cast<CPageCell*>(place);
        return reinterpret_cast<QBImagePanel>(
            cell ? dynamic_cast<CImagePanel*>(cell->GetContent()) : nullptr);
    });
}

int32_t QBGetOrientation(QBView view) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        auto* tile = reinterpret_cast<CImageTile*>(view);
        return tile ? tile->m_orientation : 0;
    });
}

char* QBGetImageID(QBView view) noexcept
{
    return Guarded<char*>(nullptr, [&]() -> char* {
        auto* tile = reinterpret_cast<CImageTile*>(view);
        CDcvImage* image = tile ? tile->GetImage() : nullptr;
        return image ? HeapText(image->GetImageID()) : nullptr;
    });
}

void QBGetWindowLevel(QBView view, QBWindowLevelRecord* record) noexcept
{
    GuardedVoid([&] {
        // The caller has to fill in the size beforehand. A smaller record is left untouched, so
        // nothing is written past the end of a shorter structure.
        if (!record || record->size < int32_t(sizeof(QBWindowLevelRecord)))
            return;
        // Cleared before the view is looked at, so a null view leaves zeros in the numbers and not
        // old values.
        record->windowWidth = record->windowCentre = record->inverted = 0;
        record->imageWindowWidth = record->imageWindowLower = record->imageWindowUpper = 0;
        auto* tile = reinterpret_cast<CImageTile*>(view);
        if (!tile)
            return;
        record->windowWidth = tile->m_windowWidth;
        record->windowCentre = tile->m_windowCentre;
        record->inverted = tile->m_invert ? 1 : 0;
        const std::string name = tile->GetLightSettingName();
        // Leaves room for the terminating zero: a buffer of N characters takes at most N - 1 from
        // the name and cuts off the rest.
        const size_t length = std::min(name.size(), sizeof record->presetName - 1);
        std::memcpy(record->presetName, name.data(), length);
        record->presetName[length] = '\0';
        // A view without an image keeps the zeros set above for these three fields.
        if (CDcvImage* image = tile->GetImage()) {
            record->imageWindowWidth = image->GetBarMaxWidth();
            record->imageWindowLower = image->GetBarLower();
            record->imageWindowUpper = image->GetBarUpper();
        }
    });
}

void QBGetZoomFactor(QBView view, QBZoomRecord* record) noexcept
{
    GuardedVoid([&] {
        auto* tile = reinterpret_cast<CImageTile*>(view);
        // The record is not changed at all when the view is null or the size too small, so the
        // caller should preset it.
        if (!record || !tile || record->size < int32_t(sizeof(QBZoomRecord)))
            return;
        record->zoomX = tile->m_zoomX;
        record->zoomY = tile->m_zoomY;
        std::memset(record->cleared, 0, sizeof record->cleared);
    });
}

void QBImagePanelSetWindowLevel(QBImagePanel panel, int32_t width, int32_t centre) noexcept
{
    GuardedVoid([&] {
        if (auto* imagePanel = reinterpret_cast<CImagePanel*>(panel))
            imagePanel->UseLightWindowLevel(width, centre, TRUE, TRUE, TRUE);
    });
}

void QBImagePanelSetZoomFactor(void) noexcept { }

void QBReleasePlace(void) noexcept { }

// Shows a group in a cell by cloning the panel that represents it in the first study panel. The
// original panel stays where it is, and the group must already have a view there.
void QBPutGroupToPlace(QBPlace place, QBGroup group) noexcept
{
    GuardedVoid([&] {
        auto* cell = reinterpret_cast<CPageCell*>(place);
        auto* series = reinterpret_cast<CDcvGroup*>(group);
        CStudyPanel* thumbnails = AppCards().m_pStudyPanels[0];
        if (!cell || !series || !thumbnails || !cell->GetPage())
            return;
        CGroupView* view = series->FindView(thumbnails);
        if (!view || !view->panel)
            return;
        CGridPage* page = cell->GetPage();
        // The clone needs a page and a parent widget of its own, both taken from the target cell
        // and not from the thumbnails.
        auto* parent = dynamic_cast<QWidget*>(page->GetWindowHost());
        CImagePanel* clone = view->panel->Clone(page, parent);
        if (!clone)
            return;
        // The clone goes into the cell before it is updated and made active, so the active panel
        // is one that already has its place.
        cell->ReplaceAndDeletePanel(clone, TRUE);
        clone->UpdateKind();
        AppActive().SetActivePanel(clone, TRUE);
    });
}

// ---- Studies, groups and images ----

int32_t QBGetStudyCount(void) noexcept
{
    return Guarded<int32_t>(0, [] { return int32_t(OpenStudies().size()); });
}

// The index counts in display order and the list is read afresh on each call, so an index may mean
// another study once one is opened or closed.
char* QBGetStudyUID(int32_t index) noexcept
{
    return Guarded<char*>(nullptr, [&]() -> char* {
        const std::vector<CDcvStudy*> studies = OpenStudies();
        if (index < 0 || size_t(index) >= studies.size())
            return nullptr;
        return HeapText(studies[size_t(index)]->GetStudyKey());
    });
}

int32_t QBGetGroupCount(const char* studyUid) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        // The null test comes first because a std::string cannot be built from a null pointer.
        CDcvStudy* study = studyUid ? FindOpenStudy(studyUid) : nullptr;
        return study ? study->GetGroupCount() : 0;
    });
}

QBGroup QBGetGroup(const char* studyUid, int32_t index) noexcept
{
    return Guarded<QBGroup>(nullptr, [&]() -> QBGroup {
        CDcvStudy* study = studyUid ? FindOpenStudy(studyUid) : nullptr;
        if (!study || index < 0)
            return nullptr;
        // Indexes run from 0 to the number of groups minus 1; a larger one gives null, just like
        // an unknown study.
        const std::vector<CDcvGroup*> groups = study->GetGroups();
        return size_t(index) < groups.size() ? reinterpret_cast<QBGroup>(groups[size_t(index)])
                                             : nullptr;
    });
}

int32_t QBGetImageCount(QBGroup group) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        auto* series = reinterpret_cast<CDcvGroup*>(group);
        return series ? series->GetImageCount() : 0;
    });
}

char* QBGetGroupImageID(QBGroup group, int32_t index) noexcept
{
    return Guarded<char*>(nullptr, [&]() -> char* {
        auto* series = reinterpret_cast<CDcvGroup*>(group);
        if (!series || index < 0)
            return nullptr;
        const std::vector<CDcvImage*> images = series->GetImages();
        // The id is copied to the heap, so it outlives the image and has to be released with
        // QBFree.
        return size_t(index) < images.size() ? HeapText(images[size_t(index)]->GetImageID())
                                             : nullptr;
    });
}

QBGroup QBGetGroupOfImage(const char* imageId) noexcept
{
    return Guarded<QBGroup>(nullptr, [&] {
        CDcvImage* image = FindImageById(imageId);
        return reinterpret_cast<QBGroup>(image ? image->GetGroup() : nullptr);
    });
}

char* QBGetActiveImage(void) noexcept
{
    return Guarded<char*>(nullptr, []() -> char* {
        CDcvImage* image = AppActive().GetActiveImage();
        return image ? HeapText(image->GetImageID()) : nullptr;
    });
}

int32_t QBCanDeleteImage(const char* pluginId, const char* imageId) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        CDcvImage* image = pluginId ? FindImageById(imageId) : nullptr;
        CDicomFile* file = image ? image->GetDicomFile() : nullptr;
        // True only for a file in the handed-over state whose owner text equals the calling
        // plug-in's id. An image without a file, or one owned by another plug-in, gives 0.
        return file && file->GetState() == CDicomFile::kHandedOver
                && file->GetOwnerText() == pluginId
            ? 1
            : 0;
    });
}

int32_t QBDeleteImage(const char*, const char* imageId) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        // An unknown id is passed over silently, and the result is 0 in either case.
        if (CDcvImage* image = FindImageById(imageId))
            AppCommands().DeleteImage(image, FALSE);
        return 0;
    });
}

// ---- Profile values ----

int32_t QBGetProfileBool(const char* pluginId, int32_t store, const char* subsection,
    const char* key, int32_t defaultValue) noexcept
{
    return Guarded<int32_t>(defaultValue, [&]() -> int32_t {
        const std::string section = ProfileSection(pluginId, store, subsection);
        // An unknown plug-in, a missing key and an exception all end in the caller's default, so a
        // plug-in cannot tell them from a value that was never stored.
        if (section.empty() || !key)
            return defaultValue;
        const BOOL value = store ? AppProfile().GetMachineBool(section.c_str(), key, defaultValue)
                                 : AppProfile().GetProfileBool(section.c_str(), key, defaultValue);
        return value ? 1 : 0;
    });
}

int32_t QBGetProfileInt(const char* pluginId, int32_t store, const char* subsection,
    const char* key, int32_t defaultValue) noexcept
{
    return Guarded<int32_t>(defaultValue, [&]() -> int32_t {
        const std::string section = ProfileSection(pluginId, store, subsection);
        if (section.empty() || !key)
            return defaultValue;
        // Store selects the source here as well as the section prefix, so the same key can hold
        // different values in the two stores.
        return store ? AppProfile().GetMachineInt(section.c_str(), key, defaultValue)
                     : AppProfile().GetProfileInt(section.c_str(), key, defaultValue);
    });
}

char* QBGetProfileString(const char* pluginId, int32_t store, const char* subsection,
    const char* key, const char* defaultValue) noexcept
{
    return Guarded<char*>(nullptr, [&]() -> char* {
        const std::string section = ProfileSection(pluginId, store, subsection);
        // The default is returned as a heap copy too, so the caller can release the result with
        // QBFree whichever way it came about.
        if (section.empty() || !key)
            return HeapText(defaultValue ? defaultValue : "");
        return HeapText(store ? AppProfile().GetMachineString(section.c_str(), key, defaultValue)
                              : AppProfile().GetProfileString(section.c_str(), key, defaultValue));
    });
}

int32_t QBWriteProfileBool(const char* pluginId, int32_t store, const char* subsection,
    const char* key, int32_t value) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        const std::string section = ProfileSection(pluginId, store, subsection);
        if (section.empty() || !key)
            return 0;
        // Any nonzero value is reduced to TRUE before it is stored, so 5 is written the same as 1.
        return store ? AppProfile().WriteMachineBool(section.c_str(), key, value ? TRUE : FALSE)
                     : AppProfile().WriteProfileBool(section.c_str(), key, value ? TRUE : FALSE);
    });
}

int32_t QBWriteProfileInt(const char* pluginId, int32_t store, const char* subsection,
    const char* key, int32_t value) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        const std::string section = ProfileSection(pluginId, store, subsection);
        // An unknown plug-in id or a missing key writes nothing and reports 0.
        if (section.empty() || !key)
            return 0;
        return store ? AppProfile().WriteMachineInt(section.c_str(), key, value)
                     : AppProfile().WriteProfileInt(section.c_str(), key, value);
    });
}

int32_t QBWriteProfileHex(const char* pluginId, int32_t store, const char* subsection,
    const char* key, int32_t value) noexcept
{
    // Stored like QBWriteProfileInt: in decimal.
    return QBWriteProfileInt(pluginId, store, subsection, key, value);
}

int32_t QBWriteProfileString(const char* pluginId, int32_t store, const char* subsection,
    const char* key, const char* value) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        const std::string section = ProfileSection(pluginId, store, subsection);
        if (section.empty() || !key)
            return 0;
        // A null value is stored as an empty text; it does not remove the entry.
        return store ? AppProfile().WriteMachineString(section.c_str(), key, value ? value : "")
                     : AppProfile().WriteProfileString(section.c_str(), key, value ? value : "");
    });
}

void QBDeleteProfileEntry(
    const char* pluginId, int32_t store, const char* subsection, const char* key) noexcept
{
    GuardedVoid([&] {
        const std::string section = ProfileSection(pluginId, store, subsection);
        // Stops before any deletion when the plug-in id is unknown, so a call cannot reach entries
        // outside a loaded plug-in's sections.
        if (section.empty() || !key)
            return;
        if (store)
            AppProfile().DeleteMachineValue(section.c_str(), key);
        AppProfile().DeleteProfileEntry(section.c_str(), key);
    });
}

} // extern "C"
