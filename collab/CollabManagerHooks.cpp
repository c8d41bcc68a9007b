/*
 * Passes changes in the viewer, the report, the print page and the cards on to the collaboration
 * channel that shares each area, and keeps the user's input from the card panels while another
 * member leads. The manager's methods forward to one channel or a few, and messages that belong
 * together are enclosed in a batch on the shared session. Events of cards arrive with a panel
 * pointer, which is matched against the panels the card channels report. The input gate is one
 * filter on the application, and it asks the controller's phase and the control state anew for
 * each event.
 */
#include "collab/CollabManagerHooks.h"

#include "app/AppActive.h"
#include "app/AppCards.h"
#include "collab/CollabAppChannel.h"
#include "collab/CollabController.h"
#include "collab/CollabMagnifierChannel.h"
#include "collab/CollabManager.h"
#include "collab/CollabPrintChannel.h"
#include "collab/CollabReportChannel.h"
#include "collab/CollabSession.h"
#include "collab/CollabSettingsChannel.h"
#include "collab/CollabStudyChannel.h"
#include "collab/CollabViewerChannel.h"
#include "data/DcvImage.h"
#include "frames/CachePanel.h"
#include "frames/InfoPanel.h"
#include "frames/MonitorCard.h"
#include "frames/StudyPanel.h"
#include "report/ReportPanel.h"
#include "viewer/CardPanel.h"
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

// Each channel is given a function that reads AppCards() when called, not a pointer taken now, so
// the channels can be made before the cards exist. GetCardChannel() returns the first entry of a
// kind, so a kind should occur once.
std::vector<std::unique_ptr<CCollabCardPanelChannel>> MakeCardChannels(CCollabSession* session)
{
    std::vector<std::unique_ptr<CCollabCardPanelChannel>> channels;
    channels.push_back(std::make_unique<CCollabCardPanelChannel>(
        session, CollabKind::kInfoPanel, []() -> CCardPanel* { return AppCards().m_pInfoPanel; }));
    // The explorer and archive entries must be of their derived classes: GetExplorerChannel() and
    // GetArchiveChannel() cast the entry of that kind without a check at run time.
    channels.push_back(std::make_unique<CCollabExplorerChannel>(session, CollabKind::kExplorerPanel,
        []() -> CCardPanel* { return AppCards().m_pExplorerPanel; }));
    channels.push_back(std::make_unique<CCollabArchiveChannel>(session, CollabKind::kArchivePanel,
        []() -> CCardPanel* { return AppCards().m_pArchivePanel; }));
    channels.push_back(std::make_unique<CCollabCardPanelChannel>(session, CollabKind::kCachePanel,
        []() -> CCardPanel* { return AppCards().m_pCachePanel; }));
    // Only the first study panel belongs to this channel. Scrolling of the second,
    // m_pStudyPanels[1], goes through the viewer channel in NotifyCardScrolled().
    channels.push_back(std::make_unique<CCollabCardPanelChannel>(session, CollabKind::kSeriesPanels,
        []() -> CCardPanel* { return AppCards().m_pStudyPanels[0]; }));
    channels.push_back(std::make_unique<CCollabCardPanelChannel>(session, CollabKind::kMonitorPanel,
        []() -> CCardPanel* { return AppCards().m_pMonitorPanel; }));
    // The dictation card is not built: its channel serves no panel.
    channels.push_back(std::make_unique<CCollabCardPanelChannel>(
        session, CollabKind::kDictationPanel, []() -> CCardPanel* { return nullptr; }));
    return channels;
}

// Searches the card channels by kind. The report channel is held in a member of its own and not in
// the list, so it is tried last; an unknown kind gives null.
CCollabCardPanelChannel* CCollabManager::GetCardChannel(BYTE kind) const
{
    for (const auto& channel : m_cardChannels)
        if (channel->GetKind() == kind)
            return channel.get();
    return kind == CollabKind::kReport ? m_reportChannel.get() : nullptr;
}

// The static_cast holds only as long as MakeCardChannels() makes the kExplorerPanel entry a
// CCollabExplorerChannel. A null from the search stays null.
CCollabExplorerChannel* CCollabManager::GetExplorerChannel() const
{
    return static_cast<CCollabExplorerChannel*>(GetCardChannel(CollabKind::kExplorerPanel));
}

CCollabArchiveChannel* CCollabManager::GetArchiveChannel() const
{
    return static_cast<CCollabArchiveChannel*>(GetCardChannel(CollabKind::kArchivePanel));
}

// Asks the six area channels for their kind, then falls back to the card channels, so one call
// resolves both groups. The six are used without a null test and must exist before the first call;
// the result is null for a kind nobody serves.
CCollabChannel* CCollabManager::FindAreaChannel(BYTE kind) const
{
    for (CCollabChannel* channel : std::initializer_list<CCollabChannel*> { m_viewerChannel.get(),
             m_studyChannel.get(), m_settingsChannel.get(), m_appChannel.get(),
             m_printChannel.get(), m_magnifierChannel.get() })
        if (channel->GetKind() == kind)
            return channel;
    return GetCardChannel(kind);
}

// ---- Viewer ----

void CCollabManager::SendPageSetRecord(CGridPageSet* set, const std::string&)
{
    // The peers take the displayed pages' layout whole.
    if (set && set->IsDisplayedSet())
        m_studyChannel->SendGridLayout();
}

void CCollabManager::SendThumbnailCommand(CDcvGroup* group, const std::string& command)
{
    m_studyChannel->SendGroupState(group, command);
}

void CCollabManager::SendPanelCommand(CImagePanel* panel, const std::string& command)
{
    m_viewerChannel->SendImagePanelChanged(panel, command);
}

// The magnifier channel is told after the viewer channel, at the start as at the stop of a cine
// run, because both change the view it works on.
void CCollabManager::NotifyCineStarted(CImagePanel* panel)
{
    m_viewerChannel->SendCineStart(panel);
    m_magnifierChannel->OnViewChanged();
}

void CCollabManager::NotifyCineStopped(CImagePanel* panel)
{
    m_viewerChannel->SendCineStop(panel);
    m_magnifierChannel->OnViewChanged();
}

void CCollabManager::NotifyCineLinksChanged(CImagePanel*)
{
    m_viewerChannel->SendLinkState();
}

// The spacing is read from the image at the time of the call, so a new calibration must be stored
// in the image first. The active panel is passed as null when it is not a CImagePanel.
void CCollabManager::OfferCalibration(CDcvImage* image, int scope, BOOL overrideExisting)
{
    if (!image)
        return;
    m_viewerChannel->SendImageCalibration(dynamic_cast<CImagePanel*>(AppActive().m_pActivePanel),
        image, scope, overrideExisting, image->GetPixelSpacingX(), image->GetPixelSpacingY(), 0,
        FALSE, 0);
}

void CCollabManager::NotifyMagnifier(BOOL shown, double factor, const RECT& rect)
{
    m_magnifierChannel->OnMagnifierChanged(shown, factor, rect);
}

bool CCollabManager::GetMagnifierRemotePosition(CTileView** view, POINT* point) const
{
    return m_magnifierChannel->GetRemotePosition(view, point);
}

// Opens a batch on the session that EndViewerChange() closes. The caller must pair the two on
// every path, early returns included.
void CCollabManager::BeginViewerChange()
{
    m_session->BeginBatch();
}

void CCollabManager::EndViewerChange()
{
    m_session->EndBatch(nullptr, false);
}

void CCollabManager::SendWLRoi(CTileView* view)
{
    m_viewerChannel->SendWLRoi(view);
}

void CCollabManager::NotifyFullScreen(CQBPanel* panel, BOOL on)
{
    if (on)
        m_viewerChannel->SendFullScreenOn(panel);
    else
        m_viewerChannel->SendFullScreenOff(panel);
}

// ---- Application ----

void CCollabManager::NotifyActivePanel()
{
    m_viewerChannel->SendActiveImage();
}

void CCollabManager::NotifyMonitorFrame(int monitor, BOOL opened)
{
    if (opened)
        m_appChannel->SendOpen(monitor);
    else
        m_appChannel->SendClose(monitor);
}

BOOL CCollabManager::MayOpenMonitorFrame(int monitor) const
{
    return m_appChannel->MayOpenMonitorFrame(monitor) ? TRUE : FALSE;
}

void CCollabManager::NotifyImageDeleted(const std::string& text, const std::string& imageId)
{
    m_viewerChannel->SendDeleteImage(text, imageId);
}

void CCollabManager::NotifyStudyDescriptor(CDicomDoc* document)
{
    m_studyChannel->SendStudyDescription(document);
}

// OnStudyLayoutApplied() runs before the batch is opened, so the batch holds just the description
// and the studies.
void CCollabManager::NotifyStudyLayoutApplied()
{
    // A study a peer described is laid out as the peer sent it; one opened here goes to the
    // peers, its description first.
    m_studyChannel->OnStudyLayoutApplied();
    m_session->BeginBatch();
    m_studyChannel->SendStudyDescription();
    m_studyChannel->SendAllStudies();
    m_session->EndBatch(nullptr, false);
}

// The close message goes out only while the study channel says that it shares studies.
void CCollabManager::NotifyStudiesClosing()
{
    if (m_studyChannel->IsSharingStudies())
        m_studyChannel->SendClose();
}

// ---- Settings ----

void CCollabManager::NotifySettingChanged(int item)
{
    // An item the settings channel does not know gives null and is passed over, so callers may
    // report any setting.
    if (CCollabStateItem* state = m_settingsChannel->FindItem(item))
        state->SendState();
}

void CCollabManager::NotifyCustomizeOpening()
{
    m_settingsChannel->RefreshAll();
}

// The batch keeps together the messages for all settings changed in one go.
void CCollabManager::NotifyCustomizeApplied()
{
    m_session->BeginBatch();
    m_settingsChannel->SendChanged();
    m_session->EndBatch(nullptr, false);
}

// ---- Print card ----

void CCollabManager::NotifyPrintPage()
{
    m_printChannel->SendImages();
}

// Drops settings that were still waiting when a configuration is requested. Those that arrive from
// now on collect in the print channel until NotifyPrintConfigArrived() applies them.
void CCollabManager::NotifyPrintConfigRequested()
{
    m_printChannel->ClearPendingSettings();
}

void CCollabManager::NotifyPrintConfigArrived()
{
    m_printChannel->ApplyPendingSettings();
}

// ---- Report and cards ----

void CCollabManager::NotifyReportShown()
{
    m_reportChannel->SendShow();
}

void CCollabManager::NotifyCardShown(CCardPanel* panel, BOOL)
{
    // A card's frame tells of its own showing, hiding and activation ("cardpanelshow"); the
    // report and transcription cards also tell how the report stands.
    if (!panel)
        return;
    // The null test above matters here: while the report card does not exist its pointer is null,
    // and a null panel would be taken for it.
    if (panel == static_cast<CCardPanel*>(AppCards().m_pReportPanel))
        m_reportChannel->SendShow();
    else if (panel == static_cast<CCardPanel*>(AppCards().m_pTranscribePanel))
        m_reportChannel->SendTranscribeShow();
}

namespace
{

// Finds the channel that serves a panel by comparing pointers, kind by kind. A null panel is
// turned away first, since the panel function of a missing card, such as the dictation one,
// returns null as well. A new card kind must be added to the list below, or its moves, sizes and
// scrolls are not sent.
CCollabCardPanelChannel* CardChannelOf(CCollabManager* manager, const CCardPanel* panel)
{
    if (!panel)
        return nullptr;
    for (BYTE kind : { CollabKind::kInfoPanel, CollabKind::kExplorerPanel,
             CollabKind::kArchivePanel, CollabKind::kCachePanel, CollabKind::kSeriesPanels,
             CollabKind::kMonitorPanel, CollabKind::kDictationPanel, CollabKind::kReport })
        if (CCollabCardPanelChannel* channel = manager->GetCardChannel(kind);
            channel && channel->GetPanel() == panel)
            return channel;
    return nullptr;
}

} // namespace

// The second study panel is handled first and leaves early, so the phase and control tests below
// do not apply to it here; its scroll is handed to the viewer channel in every case.
void NotifyCardScrolled(CCollabManager* manager, CCardPanel* panel)
{
    if (panel && panel == AppCards().m_pStudyPanels[1]) {
        manager->GetViewerChannel()->SendThumbPanelScroll();
        return;
    }
    // A card follows the holder's scrolling only: nobody else's, and not before the session
    // runs (the initial state carries the scroll of every card).
    if (manager->GetController()->GetPhase() != 4 || !manager->HoldsControl())
        return;
    if (CCollabCardPanelChannel* channel = CardChannelOf(manager, panel))
        channel->SendScroll();
}

// Unlike scrolling, a move is handed on without a test of phase or control. A panel without a
// channel is ignored.
void NotifyCardMoved(CCollabManager* manager, CCardPanel* panel)
{
    if (CCollabCardPanelChannel* channel = CardChannelOf(manager, panel))
        channel->SendPos();
}

void NotifyCardSized(CCollabManager* manager, CCardPanel* panel)
{
    if (CCollabCardPanelChannel* channel = CardChannelOf(manager, panel))
        channel->SendSizeFromLast();
}

void NotifyCardFrameShown(CCollabManager* manager, CCardPanel* panel)
{
    if (CCollabCardPanelChannel* channel = CardChannelOf(manager, panel))
        channel->SendShow();
}

void NotifyThumbColumns(CCollabManager* manager)
{
    manager->GetViewerChannel()->SendThumbPanelColumns();
}

// ---- Input to the cards ----

bool DropsCardPanelInput(const CCollabManager* manager)
{
    // All three conditions must hold. In phase 4 without the control the result is true; in phase
    // 3, or for the holder, it is false. A null manager gives false, so input flows normally when
    // there is no collaboration.
    return manager && manager->GetController()->GetPhase() == 4 && !manager->HoldsControl();
}

namespace
{

// Lists what counts as the user's doing. Painting, resizing, timers and the like are not in the
// list and pass, so a card that takes no input still draws itself and can follow the holder.
bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// Sits on the application, so that it meets the input of every window inside a card panel
// (viewport, scroll bars, thumbnails, editors) before the window does.
class CCardInputGate : public QObject
{
public:
    // Returning true ends the event here and the target does not see it; false lets it go on as
    // usual.
    bool eventFilter(QObject* target, QEvent* event) override
    {
        // The event is looked at last: it may have been posted from another thread to an
        // object that is no window, and most of the time there is nothing to drop.
        if (!DropsCardPanelInput(GetCollabManager()) || !target->isWidgetType()
            || !IsUserInput(event->type()))
            return false;
        // Climbs from the target through its parents until a card panel is met. A window is still
        // tested itself, but the climb ends there: a dialog whose parent lies in a card panel
        // keeps its input, while a scroll bar inside the panel loses it.
        for (auto* widget = qobject_cast<QWidget*>(target); widget;
             widget = widget->isWindow() ? nullptr : widget->parentWidget())
            if (dynamic_cast<CCardPanel*>(widget))
                return true;
        return false;
    }
};

// Owns the one filter and is non-null just while that filter is installed, which
// InstallCardInputGate() uses to tell its state.
std::unique_ptr<CCardInputGate> g_cardInputGate;

} // namespace

// Repeated calls with the same value change nothing. Without an application object nothing is
// installed and no filter is made, so a later call can still succeed.
void InstallCardInputGate(bool installed)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (installed && !g_cardInputGate && application) {
        g_cardInputGate = std::make_unique<CCardInputGate>();
        application->installEventFilter(g_cardInputGate.get());
    } else if (!installed && g_cardInputGate) {
        // At shutdown the application may already be gone; the filter is then only deleted.
        // Otherwise it is taken off the application before it is destroyed.
        if (application)
            application->removeEventFilter(g_cardInputGate.get());
        g_cardInputGate.reset();
    }
}
