// The cards in their floating frames: made at start-up, shown, hidden and kept on top; the
// transcription and dictation modes; the program's windows under a screen point; the magnifier,
// the list of image panels and the panels shown full screen.
#include "annotations/CalibrationWindow.h"
#include "app/CustomizeSettings.h"
#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "base/FocusKinds.h"
#include "collab/CollabManager.h"
#include "data/DcvImage.h"
#include "frames/CachePanel.h"
#include "frames/CardFrame.h"
#include "frames/CardWindows.h"
#include "frames/DictateFrame.h"
#include "frames/InfoPanel.h"
#include "frames/LayoutManager.h"
#include "frames/MonitorCard.h"
#include "frames/PrintFrame.h"
#include "frames/QBGridView.h"
#include "frames/QBMainFrm.h"
#include "frames/QBMasterFrm.h"
#include "frames/ReportFrame.h"
#include "frames/StudyPanel.h"
#include "platform/WindowRegistry.h"
#include "plugins/PluginContainer.h"
#include "print/PrintPanel.h"
#include "report/ReportPanel.h"
#include "viewer/CardPanel.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"
#include "viewer/MagnifierWindow.h"
#include "viewer/PageCell.h"

#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

// LoadCardOnTopFlags and SaveCardOnTopFlags share this profile section. If the section or a key
// name changes on one side only, the flag comes back as its default.
constexpr const char* kPanelFrames = "PanelFrames";
// Floor for the monitor side that CreateMagnifierWindow divides by four, so the value it passes on
// is never below 200.
constexpr int kMagnifierMinimum = 800;

// The resource id goes to LoadFrame; container tells MakeCard whether a CCardContainer sits
// between the frame's client view and the panel.
struct CardSpec {
    UINT resource;
    bool container;
};

constexpr CardSpec kInfoCard { 137, false };
constexpr CardSpec kCacheCard { 152, false };
constexpr CardSpec kReportCard { 139, true };
constexpr CardSpec kTranscribeCard { 141, true };
constexpr CardSpec kDictateCard { 143, true };
// This card needs its container: CreateCards casts the print panel's owner to CCardContainer.
constexpr CardSpec kPrintCard { 145, true };

// Frame, container (where the card has one) and panel; null when any part fails, leaving
// nothing made.
template <class Frame, class Panel> Panel* MakeCard(const CardSpec& spec, BOOL keepOnTop)
{
    // CreateCardFrame takes over the new frame and deletes it when its resource does not load, so
    // a null result leaves nothing to free here.
    CCardFrame* frame = g_app.CreateCardFrame(new Frame, spec.resource, keepOnTop);
    if (!frame)
        return nullptr;
    QWidget* host = frame->GetClientView();
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    CCardContainer* container = nullptr;
    if (spec.container) {
        // The container fills the client view, then host and layout move on to it, so the panel
        // added below lands inside the container and not beside it.
        container = new CCardContainer(host);
        layout->addWidget(container);
        host = container;
        layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    auto* panel = new Panel;
    // Adding the panel to the layout also gives it a parent inside the frame. DestroyCard relies
    // on this when it deletes only the frame.
    layout->addWidget(panel);
    panel->AttachFrame(frame);
    if (container) {
        container->SetCardPanel(panel);
        panel->SetOwnerContainer(container);
    }
    panel->SetActiveFlag(FALSE);
    panel->SetPaintLock(FALSE);
    panel->update();
    return panel;
}

// Accepts a null panel, so the functions below can treat a card that was never made, or was
// already destroyed, as one without a frame and do nothing.
CCardFrame* FrameOf(const CCardPanel* panel)
{
    return panel ? panel->GetFrame() : nullptr;
}

void DestroyCard(CCardPanel* panel)
{
    // Deleting the panel as well as its frame would free it twice. A null panel has no frame and
    // ends in the other branch, where delete does nothing.
    if (CCardFrame* frame = FrameOf(panel))
        delete frame; // the panel is its child
    else
        delete panel;
}

} // namespace

// Owns the frame from the call on: when LoadFrame fails the frame is deleted, and the caller must
// use the returned pointer, not the one it passed in.
CCardFrame* CQBApp::CreateCardFrame(CCardFrame* frame, UINT resourceId, BOOL keepOnTop)
{
    if (!frame)
        return nullptr;
    if (!frame->LoadFrame(resourceId)) {
        delete frame;
        return nullptr;
    }
    frame->SetKeepOnTop(keepOnTop, FALSE);
    return frame;
}

// Reads the on-top members as they stand, so LoadCardOnTopFlags has to run first for the stored
// values to count. The print card needs a second stage after MakeCard, and the layout manager
// comes last because it supplies the monitor panel that is returned.
CCardPanel* CQBApp::CreateCards()
{
    m_pCurrentImage = m_pActiveImage;
    m_pInfoPanel = MakeCard<CInfoFrame, CInfoPanel>(kInfoCard, m_infoPanelOnTop);
    m_pCachePanel = MakeCard<CCacheFrame, CCachePanel>(kCacheCard, m_cachePanelOnTop);
    m_pReportPanel = MakeCard<CReportFrame, CReportPanel>(kReportCard, m_reportPanelOnTop);
    m_pTranscribePanel
        = MakeCard<CTranscribeFrame, CTranscribePanel>(kTranscribeCard, m_transcribePanelOnTop);
    // The dictation card always stays on top.
    m_pDictatePanel = MakeCard<CDictateFrame, CDictatePanel>(kDictateCard, TRUE);
    m_pPrintPanel = MakeCard<CPrintFrame, CPrintPanel>(kPrintCard, m_printPanelOnTop);
    if (m_pPrintPanel) {
        auto* frame = static_cast<CPrintFrame*>(FrameOf(m_pPrintPanel));
        // MakeCard attached the frame alone; this second call adds the container. The cast of the
        // frame holds because MakeCard was given CPrintFrame for this card.
        m_pPrintPanel->AttachFrame(frame, static_cast<CCardContainer*>(m_pPrintPanel->GetOwner()));
        // Without its control bar the print card is of no use. It is destroyed and its pointer set
        // to null, which makes the check at the end report the failure.
        if (!frame->CreateControlBar(m_pPrintPanel)) {
            DestroyCard(m_pPrintPanel);
            m_pPrintPanel = nullptr;
        } else {
            m_pPrintPanel->Layout();
            frame->SetInitialised();
        }
    }
    // The result is not needed here: on failure m_pCardWindows stays null, and the check below
    // tests it.
    CreateLayoutManagerCard();
    if (!m_pInfoPanel || !m_pCachePanel || !m_pReportPanel || !m_pTranscribePanel
        || !m_pDictatePanel || !m_pPrintPanel || !m_pCardWindows) {
        FatalError("Low resources");
        return nullptr;
    }
    return m_pMonitorPanel;
}

BOOL CQBApp::CreateLayoutManagerCard()
{
    // The windows are held locally until Create succeeds, so a failure leaves the members as they
    // were. The study and monitor panels taken from them afterwards are borrowed pointers;
    // m_pCardWindows keeps the ownership.
    auto windows = std::make_unique<CCardWindows>();
    if (!windows->Create(m_layoutManagerOnTop))
        return FALSE;
    m_pCardWindows = std::move(windows);
    m_pStudyPanels[0] = m_pCardWindows->m_pStudyPanel;
    m_pMonitorPanel = m_pCardWindows->m_pMonitorPanel;
    return TRUE;
}

void CQBApp::DestroyCards()
{
    // Takes the member by reference and sets it to null, so later lookups through FrameOf find no
    // card and a second call of DestroyCards does no harm.
    auto destroy = [](auto*& card) {
        DestroyCard(card);
        card = nullptr;
    };
    destroy(m_pInfoPanel);
    destroy(m_pExplorerPanel);
    destroy(m_pArchivePanel);
    destroy(m_pCachePanel);
    // Both report cards are closed before either is destroyed, so CloseAll still runs with the two
    // panels in place.
    for (CReportPanel* card : { m_pReportPanel, static_cast<CReportPanel*>(m_pTranscribePanel) })
        if (card)
            card->CloseAll();
    destroy(m_pReportPanel);
    destroy(m_pTranscribePanel);
    destroy(m_pDictatePanel);
    if (m_pPrintPanel)
        m_pPrintPanel->Close();
    destroy(m_pPrintPanel);
    if (m_pCardWindows) {
        m_pCardWindows->Destroy();
        m_pCardWindows.reset();
    }
    // These two only point into the card windows released above and would dangle if they kept
    // their values.
    m_pStudyPanels[0] = nullptr;
    m_pMonitorPanel = nullptr;
}

// The members filled here are starting values for CreateCards. Later changes through SetCardOnTop
// go to m_cardOnTop and the frame, and SaveCardOnTopFlags asks the frame. With nothing stored,
// only the print card starts on top.
void CQBApp::LoadCardOnTopFlags()
{
    m_layoutManagerOnTop = GetProfileInt(kPanelFrames, "LayoutManagerOnTop", 0);
    m_infoPanelOnTop = GetProfileInt(kPanelFrames, "InfoPanelOnTop", 0);
    m_reportPanelOnTop = GetProfileInt(kPanelFrames, "ReportPanelOnTop", 0);
    m_transcribePanelOnTop = GetProfileInt(kPanelFrames, "TranscribePanelOnTop", 0);
    m_printPanelOnTop = GetProfileInt(kPanelFrames, "PrintPanelOnTop", 1);
    m_cachePanelOnTop = GetProfileInt(kPanelFrames, "CachePanelOnTop", 0);
    m_dictToolBarMonitor = GetProfileInt(kPanelFrames, "DictToolBarMonitor", -1);
    // The Customize sheet shows and sets the same flags.
    m_cardOnTop[CCustomizeSettings::kStudyCard] = m_layoutManagerOnTop;
    m_cardOnTop[CCustomizeSettings::kInfoCard] = m_infoPanelOnTop;
    m_cardOnTop[CCustomizeSettings::kReportCard] = m_reportPanelOnTop;
    m_cardOnTop[CCustomizeSettings::kPrintCard] = m_printPanelOnTop;
    m_cardOnTop[CCustomizeSettings::kCacheCard] = m_cachePanelOnTop;
}

// The study setting stands for the whole layout manager window, reached through its monitor panel.
// Null means an unknown setting or a card that does not exist.
CCardPanel* CQBApp::GetCardOfSetting(int card) const
{
    switch (card) {
    case CCustomizeSettings::kStudyCard:
        return m_pMonitorPanel;
    case CCustomizeSettings::kInfoCard:
        return m_pInfoPanel;
    case CCustomizeSettings::kReportCard:
        return m_pReportPanel;
    case CCustomizeSettings::kPrintCard:
        return m_pPrintPanel;
    case CCustomizeSettings::kCacheCard:
        return m_pCachePanel;
    default:
        return nullptr;
    }
}

void CQBApp::SaveCardOnTopFlags()
{
    // Only cards whose frame exists say how they stand; the dictation card always stays on top.
    const std::pair<const char*, CCardPanel*> cards[] = {
        { "InfoPanelOnTop", m_pInfoPanel },
        { "ExplorerPanelOnTop", m_pExplorerPanel },
        { "ArchivePanelOnTop", m_pArchivePanel },
        { "CachePanelOnTop", m_pCachePanel },
        { "ReportPanelOnTop", m_pReportPanel },
        { "TranscribePanelOnTop", m_pTranscribePanel },
        { "PrintPanelOnTop", m_pPrintPanel },
        { "CollabDialogOnTop", nullptr },
        { "LayoutManagerOnTop", m_pMonitorPanel },
    };
    // A panel without a frame writes nothing, so the value already stored under its name survives;
    // the entry with the null panel is never written. Call this before DestroyCards, after which
    // no panel is left to ask.
    for (const auto& [name, panel] : cards)
        if (CCardFrame* frame = FrameOf(panel))
            WriteProfileInt(kPanelFrames, name, frame->IsKeepOnTop());
    WriteProfileInt(kPanelFrames, "DictToolBarMonitor", m_dictToolBarMonitor);
}

// Showing a card that is already visible still brings it to the front, sets its shown flag and
// activates it; only the ShowCard call on the frame is skipped.
void CQBApp::ShowCard(CCardPanel* panel, BOOL show)
{
    CCardFrame* frame = FrameOf(panel);
    if (!frame)
        return;
    if (show) {
        if (!frame->isVisible())
            frame->ShowCard();
        frame->BringToForeground();
        frame->SetShownFlag(TRUE);
        ActivateCardPanel(frame);
    } else {
        // A blank letter marks a card that has no entry to take out of the panel order.
        if (panel->GetLetter() != ' ')
            RemoveFromPanelOrder(panel->GetLetter());
        if (frame->isVisible())
            frame->HideCard();
    }
    // Sent on every call for a card with a frame, even when its visibility did not change, so
    // HideAllCards also reports cards that were hidden already.
    if (CCollabManager* collab = GetCollabManager())
        collab->NotifyCardShown(panel, show);
}

// Goes by the frame's shown flag, whereas TogglePrintCard goes by whether the frame is really
// visible.
void CQBApp::ToggleCard(CCardPanel* panel)
{
    if (CCardFrame* frame = FrameOf(panel))
        ShowCard(panel, frame->IsShownFlag() ? FALSE : TRUE);
}

void CQBApp::ShowPrintCard(BOOL show, BOOL takeActivePanel)
{
    CCardFrame* frame = FrameOf(m_pPrintPanel);
    if (!frame)
        return;
    // Has to be read before ShowCard, which makes the frame visible; read afterwards, it would
    // keep the active panel from ever being added.
    const BOOL wasVisible = frame->isVisible();
    ShowCard(m_pPrintPanel, show);
    // The print card takes the active image panel when it comes up.
    if (show && !wasVisible && takeActivePanel)
        static_cast<CPrintFrame*>(frame)->AddActivePanelIfEmpty();
    if (show)
        m_pPrintPanel->UpdateControls();
}

void CQBApp::TogglePrintCard(BOOL takeActivePanel)
{
    if (CCardFrame* frame = FrameOf(m_pPrintPanel))
        ShowPrintCard(frame->isVisible() ? FALSE : TRUE, takeActivePanel);
}

void CQBApp::HideAllCards()
{
    // The transcription and dictation cards are left out, so EnterReportMode can make one of them
    // current and then call this without hiding it again.
    for (CCardPanel* panel :
        { static_cast<CCardPanel*>(m_pInfoPanel), static_cast<CCardPanel*>(m_pExplorerPanel),
            static_cast<CCardPanel*>(m_pArchivePanel), static_cast<CCardPanel*>(m_pReportPanel),
            static_cast<CCardPanel*>(m_pMonitorPanel), static_cast<CCardPanel*>(m_pPrintPanel) })
        ShowCard(panel, FALSE);
}

BOOL CQBApp::IsCardFrameVisible(CCardPanel* panel) const
{
    CCardFrame* frame = FrameOf(panel);
    return frame && frame->isVisible() ? TRUE : FALSE;
}

BOOL CQBApp::IsCardShown(CCardPanel* panel) const
{
    CCardFrame* frame = FrameOf(panel);
    return frame ? frame->IsShownFlag() : FALSE;
}

BOOL CQBApp::IsCardOnTop(CCardPanel* panel) const
{
    CCardFrame* frame = FrameOf(panel);
    return frame ? frame->IsKeepOnTop() : FALSE;
}

void CQBApp::SetCardOnTop(CCardPanel* panel, BOOL onTop, BOOL activate)
{
    // The test for a null panel matters: GetCardOfSetting returns null for a card that was not
    // made, and a null argument would match it. Cards without a setting, such as the transcription
    // card, change only their frame below.
    for (int card = 0; card < CCustomizeSettings::kCardCount; ++card)
        if (panel && GetCardOfSetting(card) == panel)
            m_cardOnTop[card] = onTop ? TRUE : FALSE;
    CCardFrame* frame = FrameOf(panel);
    // Any non-zero onTop counts as TRUE. With onTop 2 and a frame that reports 1, comparing the
    // raw values would set the state again for nothing.
    if (frame && frame->IsKeepOnTop() != (onTop ? TRUE : FALSE))
        frame->SetKeepOnTop(onTop, activate);
}

// Letters are case-sensitive: 'R' finds the report card's frame, 'r' gives null. Null also comes
// back for a known letter whose card does not exist.
CCardFrame* CQBApp::GetCardFrameOfLetter(char letter) const
{
    switch (letter) {
    case 'A':
        return FrameOf(m_pArchivePanel);
    case 'C':
        return FrameOf(m_pCachePanel);
    case 'D':
        return FrameOf(m_pDictatePanel);
    case 'E':
        return FrameOf(m_pExplorerPanel);
    case 'I':
        return FrameOf(m_pInfoPanel);
    case 'M':
        return FrameOf(m_pMonitorPanel);
    case 'P':
        return FrameOf(m_pPrintPanel);
    case 'R':
        return FrameOf(m_pReportPanel);
    case 'T':
        return FrameOf(m_pTranscribePanel);
    default:
        return nullptr;
    }
}

CCardPanel* CQBApp::GetCardOfFocusKind(int kind) const
{
    switch (kind) {
    case kFocusStudies:
        return m_pMonitorPanel;
    case kFocusInfo:
        return m_pInfoPanel;
    case kFocusExplorer:
        return m_pExplorerPanel;
    case kFocusArchive:
        return m_pArchivePanel;
    case kFocusCache:
        return m_pCachePanel;
    case kFocusReport:
        return m_pReportPanel;
    case kFocusTranscription:
        return m_pTranscribePanel;
    case kFocusDictation:
        return m_pDictatePanel;
    case kFocusPrint:
        return m_pPrintPanel;
    default:
        return nullptr;
    }
}

namespace
{

// Both modes: the card takes the whole program, every main frame goes with its bars.
BOOL EnterReportMode(CCardPanel* card, BOOL CQBApp::*flag, int focusKind)
{
    if (!card)
        return FALSE;
    // Set before the test below, so the mode is on even when the card already has the focus kind.
    // In that case the windows are not saved and hidden a second time.
    g_app.*flag = TRUE;
    if (g_app.m_focusKind == focusKind)
        return TRUE;
    // Positions are saved while the windows are still up, before the steps below hide cards and
    // main frames.
    g_app.SaveWindowPositions();
    g_app.SetCurrentCardPanel(focusKind, TRUE);
    g_app.HideAllCards();
    for (const auto& info : g_app.m_monitorInfos) {
        if (!info || !info->m_pFrame)
            continue;
        info->m_pFrame->HideAllBars();
        info->m_pFrame->hide();
    }
    return TRUE;
}

} // namespace

// Returns FALSE and leaves the mode off when the card does not exist. While the flag is on,
// HasSavableReportChanges asks the transcription card instead of the report card.
BOOL CQBApp::EnterTranscriptionMode()
{
    return EnterReportMode(m_pTranscribePanel, &CQBApp::m_transcriptionMode, kFocusTranscription);
}

BOOL CQBApp::EnterDictationMode()
{
    return EnterReportMode(m_pDictatePanel, &CQBApp::m_dictationMode, kFocusDictation);
}

BOOL CQBApp::IsProgramWindow(QWidget* window) const
{
    if (!window)
        return FALSE;
    for (const auto& info : m_monitorInfos)
        if (info && info->m_pFrame && info->m_pFrame == window)
            return TRUE;
    // A calibration window that is not open gives null here, which cannot match because window was
    // checked above.
    if (window == CImageCalibrationDialog::GetOpen())
        return TRUE;
    auto* card = dynamic_cast<CCardFrame*>(window);
    if (!card)
        return FALSE;
    // The transcription and dictation frames are not in this list, so FindTopWindowAtPoint finds
    // no program window where one of them lies on top.
    for (CCardPanel* panel : { static_cast<CCardPanel*>(m_pMonitorPanel),
             static_cast<CCardPanel*>(m_pInfoPanel), static_cast<CCardPanel*>(m_pExplorerPanel),
             static_cast<CCardPanel*>(m_pArchivePanel), static_cast<CCardPanel*>(m_pCachePanel),
             static_cast<CCardPanel*>(m_pReportPanel), static_cast<CCardPanel*>(m_pPrintPanel) })
        if (panel && FrameOf(panel) == card)
            return TRUE;
    return FALSE;
}

QWidget* CQBApp::FindTopWindowAtPoint(POINT screen) const
{
    if (!m_pMasterFrame)
        return nullptr;
    // From the topmost program window down: windows above it are not the program's business.
    const std::vector<QWidget*> order = CWindowRegistry::Instance().GetZOrder();
    // Only the kind of window is tested here, not its visibility; the loop below skips hidden
    // ones, so starting at a hidden program window does no harm.
    auto top = std::find_if(
        order.begin(), order.end(), [this](QWidget* w) { return IsProgramWindow(w) != FALSE; });
    const QPoint point(screen.x, screen.y);
    for (auto it = top; it != order.end(); ++it) {
        QWidget* w = *it;
        // The magic glass looks through itself.
        if (!w->isVisible() || !w->frameGeometry().contains(point)
            || w == static_cast<QWidget*>(m_pMagnifier.get()))
            continue;
        // The first window under the point decides. If a registered window that is not a program
        // window covers a main frame there, the answer is null and not the frame behind it.
        return IsProgramWindow(w) ? w : nullptr;
    }
    return nullptr;
}

CQBPanel* CQBApp::FindWindowAtPoint(POINT screen)
{
    const int monitor = FindMonitorAtPoint(screen);
    // A full-screen panel covers its whole monitor, so it wins before any window is looked at. It
    // is matched by page index against monitor number: a point on monitor 1 finds the panel whose
    // page index is 1.
    for (const auto& entry : m_fullScreenPanels)
        if (entry.first && monitor >= 0 && entry.first->GetPageIndex() == monitor)
            return entry.first;
    if (!m_pMasterFrame)
        return FindPageSetPanelAtPoint(screen);
    QWidget* window = FindTopWindowAtPoint(screen);
    if (!window)
        return nullptr;
    if (auto* frame = dynamic_cast<CQBMainFrm*>(window))
        return frame->HitTest(screen);
    if (m_pCardWindows && window == static_cast<QWidget*>(m_pCardWindows->m_pFrame))
        return m_pCardWindows->HitTest(screen);
    // Of the floating cards only the layout manager and the report card can name a panel under the
    // point; over the others, or over the calibration window, the result is null.
    if (m_pReportPanel && window == static_cast<QWidget*>(FrameOf(m_pReportPanel)))
        return m_pReportPanel->FigureItemAtPoint(screen.x, screen.y);
    return nullptr;
}

CQBPanel* CQBApp::FindPageSetPanelAtPoint(POINT screen)
{
    // Pages shown outside the program's frames: their panels' windows tell where they lie.
    CGridPageSetList& sets = GetPageSetList();
    for (int i = 0; i < sets.GetCount(); ++i) {
        CGridPageSetIterator it;
        for (it.BeginPanels(sets.GetAt(i)); it.HasMorePanels();) {
            CQBPanel* panel = it.NextPanel();
            CPanelWindowHost* host = panel->GetWindowHost();
            // A panel without a host gets an empty rectangle, which contains no point. Right and
            // bottom edges are excluded: with panels spanning 0 to 100 and 100 to 200, x = 100
            // belongs to the second only.
            const RECT r = host ? host->GetScreenRect() : RECT {};
            if (screen.x >= r.left && screen.x < r.right && screen.y >= r.top
                && screen.y < r.bottom)
                return panel;
        }
    }
    return nullptr;
}

CMagnifierWindow* CQBApp::CreateMagnifierWindow()
{
    int side = kMagnifierMinimum;
    for (const auto& info : m_monitorInfos) {
        if (!info || !info->m_pFrame)
            continue;
        const RECT& r = info->m_rcWork;
        // The longest side of any work area that has a frame counts. A single area of 1920 by 1040
        // gives 1920, and the window is created with 480; with no frames the floor of 800 gives
        // 200.
        side = std::max(
            { side, static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top) });
    }
    auto* magnifier = new CMagnifierWindow;
    if (!magnifier->CreateWindow(side / 4)) {
        delete magnifier;
        return nullptr;
    }
    // Registered only once creation has succeeded, so the registry never holds a deleted window.
    // The caller takes over the returned pointer.
    CWindowRegistry::Instance().Add(magnifier);
    return magnifier;
}

void CQBApp::ToggleFullScreenPanel()
{
    CQBPanel* target = nullptr;
    if (auto* panel = dynamic_cast<CImagePanel*>(m_pActivePanel)) {
        // Image panels of other kinds leave before the cursor mode is touched, so a refused
        // request changes nothing.
        if (panel->GetKind() != kPanelMiniature && panel->GetKind() != kPanelImageView)
            return;
        // The cine link mode ends: the panel to link with would lie behind the full screen.
        if (m_cursorMode == 3)
            SetCursorMode(0);
        target = panel;
    } else if (auto* plugin = dynamic_cast<CPluginContainer*>(m_pActivePanel)) {
        target = plugin;
    }
    if (!target)
        return;
    if (target->IsFullScreen()) {
        target->EndFullScreen();
    } else {
        // One panel of a page covers its monitor at a time.
        LeaveFullScreenOthers(target->GetCell());
        target->ShowFullScreen();
    }
}

void CQBApp::LeaveFullScreenOthers(CPageCell* cell)
{
    if (!cell)
        return;
    // The loop runs over a copy, so it stays valid when ending a panel's full screen changes
    // m_fullScreenPanels.
    const std::vector<std::pair<CQBPanel*, QWidget*>> panels = m_fullScreenPanels;
    // Ends only panels in other cells of the same page. Panels on other pages stay full screen,
    // and so does one in the given cell.
    for (const auto& entry : panels)
        if (entry.first && entry.first->GetCell() != cell
            && entry.first->GetPage() == cell->GetPage())
            entry.first->EndFullScreen();
}

BOOL CQBApp::IsMagnifierShown() const
{
    return m_pMagnifier && m_pMagnifier->isVisible() ? TRUE : FALSE;
}

BOOL CQBApp::MonitorHasLoadedImage(int monitor) const
{
    CQBMainFrm* frame = GetMainFrame(monitor);
    CQBClient* client = frame ? frame->GetClient() : nullptr;
    CGridPage* page = client ? client->GetPage() : nullptr;
    if (!page)
        return FALSE;
    for (CPageCell* cell : page->GetCells()) {
        auto* panel = dynamic_cast<CImagePanel*>(cell ? cell->GetContent() : nullptr);
        CDcvImage* image = panel ? panel->GetCurrentImage() : nullptr;
        // One fully loaded current image is enough; an image at 99 percent does not count.
        if (image && image->GetLoadPercent() >= 100)
            return TRUE;
    }
    return FALSE;
}

void CQBApp::ActivateImageCell()
{
    CDcvImage* image = m_pActiveImage;
    if (!image)
        return;
    for (CImagePanel* panel : GetGridImagePanels())
        if (panel->ShowsImage(image)) {
            // The search stops at the first panel that shows the image, so the list is not used
            // again after the activation. If no panel shows it, the active panel stays as it is.
            SetActivePanel(panel, TRUE);
            return;
        }
}

void CQBApp::RedrawThumbnails()
{
    ClearImageSelection();
    // Entries can be null: the first one is until CreateLayoutManagerCard succeeds, and again
    // after DestroyCards.
    for (CStudyPanel* panel : m_pStudyPanels) {
        if (!panel)
            continue;
        panel->Clear();
        panel->update();
    }
}

void CQBApp::RedrawReportCards()
{
    for (CReportPanel* panel : { m_pReportPanel, static_cast<CReportPanel*>(m_pTranscribePanel) }) {
        if (!panel)
            continue;
        panel->RemoveAllFigureItems();
        panel->update();
    }
}

// Meant to run once for each menu bar, because every call adds another tools item and another
// Format menu.
void CQBApp::AppendFormatMenu(QMenuBar* menu, BOOL append)
{
    if (!menu)
        return;
    auto item = [](QMenu* popup, UINT id, const char* text, QAction* before = nullptr) {
        auto* action = new QAction(QString::fromLatin1(text), popup);
        action->setData(QVariant::fromValue(id));
        // A null before makes Qt append the action at the end of the popup. The command id travels
        // in the action's data.
        popup->insertAction(before, action);
    };
    const QList<QAction*> top = menu->actions();
    if (top.size() >= 2 && top[1]->menu()) {
        QMenu* second = top[1]->menu();
        const QList<QAction*> items = second->actions();
        // Without append the item becomes the third entry: in a menu of five it goes in front of
        // items[2]. A menu of two or fewer has no such entry, so the item goes last.
        item(second, 32862, "&Formatting tools",
            append || items.size() <= 2 ? nullptr : items[2]);
    }
    auto* format = new QMenu(QStringLiteral("&Format"), menu);
    item(format, 1140, "&Font...");
    QMenu* style = format->addMenu(QStringLiteral("&Style"));
    // The text after the tab is only shown in the shortcut column; it does not bind the key.
    item(style, 1153, "&Bold\tCtrl+B");
    item(style, 1154, "&Italic\tCtrl+I");
    item(style, 1155, "&Underline\tCtrl+U");
    item(format, 1156, "&Color...");
    QMenu* paragraph = format->addMenu(QStringLiteral("&Paragraph"));
    item(paragraph, 1157, "&Left");
    item(paragraph, 1158, "&Center");
    item(paragraph, 1159, "&Right");
    item(format, 1160, "&Bullet");
    item(format, 1161, "&Spell checker");
    const QList<QAction*> now = menu->actions();
    // The Format menu becomes the fourth on the bar, pushing the old fourth to the right. With
    // three menus or fewer it goes to the end.
    menu->insertMenu(now.size() > 3 ? now[3] : nullptr, format);
}
