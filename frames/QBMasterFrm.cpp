#include "frames/QBMasterFrm.h"

#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppDocument.h"
#include "app/AppFrames.h"
#include "app/AppLayouts.h"
#include "app/AppLocks.h"
#include "app/AppMainFrames.h"
#include "app/AppModality.h"
#include "app/AppModes.h"
#include "app/AppMonitors.h"
#include "app/AppPlugins.h"
#include "app/AppProfile.h"
#include "app/AppReports.h"
#include "app/AppStudyDoc.h"
#include "app/AppTransfers.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "app/MonitorInfo.h"
#include "base/CompressionInfo.h"
#include "base/FocusKinds.h"
#include "base/LockHolder.h"
#include "collab/CollabManager.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomImage.h"
#include "data/TileSources.h"
#include "frames/QBGridView.h"
#include "frames/QBSplitterWnd.h"
#include "frames/StudyPanel.h"
#include "frames/ThumbContainer.h"
#include "report/DicomReportStore.h"
#include "server/ImageNotices.h"
#include "viewer/GridPageSet.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QStatusBar>

#include <algorithm>

namespace
{

// One page slot per possible monitor.
constexpr int kPageSlots = 8;
// Thumbnail strip of 138 columns, fixed width: the strip is shown and as wide as its studies
// need.
constexpr int kDefaultThumbStripLayout = 1048714;

// Studies, thumbnails, reports and print card, with the panels' three redraw switches.
constexpr UINT kStudyLoadedRefresh = 781;

// The modality of the first image of the first series of the first open study.
void SelectFirstModality()
{
    CDicomDoc* document = AppDocument().m_pStudyDoc;
    if (!document)
        return;
    CDcvStudy* study = nullptr;
    {
        CAppLockHolder lock(AppLocks().m_pImageListMutex);
        if (!document->GetStudies().empty())
            study = document->GetStudies().front();
    }
    const std::vector<CDcvGroup*> groups = study ? study->GetGroups() : std::vector<CDcvGroup*>();
    const std::vector<CDcvImage*> images
        = groups.empty() ? std::vector<CDcvImage*>() : groups.front()->GetImages();
    if (images.empty())
        return;
    const std::string modality = images.front()->GetModality();
    if (!modality.empty())
        AppModality().SelectModalitySettings(modality.c_str());
}

// A progress bar repaints itself at once on a new value, and a repaint at once paints every
// view of the window that waits for a paint (a filling panel's tiles) inside the notice that
// moved the bar. The bar waits for the window's next paint instead, as those views do.
void SetBarValue(QProgressBar* bar, int value)
{
    bar->setUpdatesEnabled(false);
    bar->setValue(value);
    bar->setUpdatesEnabled(true); // asks for the bar's paint
}

// A smooth bar: the loaded share of its inside filled in the highlight colour, nothing while
// the range is empty. Drawn with two fills: the style's bar, made of gradients, rounded and
// animated while the range is empty, takes milliseconds at every step of a load.
class CLoadProgressBar : public QProgressBar
{
public:
    using QProgressBar::QProgressBar;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect inside = rect().adjusted(1, 1, -1, -1);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.fillRect(inside, palette().color(QPalette::Base));
        const long long span = static_cast<long long>(maximum()) - minimum();
        if (span <= 0 || inside.isEmpty())
            return;
        const long long done
            = std::clamp<long long>(static_cast<long long>(value()) - minimum(), 0, span);
        const int filled = static_cast<int>(inside.width() * done / span);
        painter.fillRect(QRect(inside.left(), inside.top(), filled, inside.height()),
            palette().color(QPalette::Highlight));
    }
};

} // namespace

CQBMasterFrm::CQBMasterFrm()
    : CQBMainFrm(0)
{
}

CQBMasterFrm::~CQBMasterFrm()
{
    // The panels go while their windows, the page and the images they show still exist.
    if (GetClient())
        GetClient()->ReleasePanelsOfClosingFrame();
    if (m_pOwnedPageSet) {
        // Pages of frames still standing leave the set before it goes, their panels first.
        for (const auto& info : AppMonitors().m_monitorInfos) {
            CQBClient* client = info && info->m_pFrame != this && info->m_pFrame
                ? info->m_pFrame->GetClient()
                : nullptr;
            if (client) {
                client->ReleaseAllPanels();
                client->DestroyGridPage();
            }
        }
        if (GetClient())
            GetClient()->DestroyGridPage();
        if (AppViewer().m_pDisplayPageSet == m_pOwnedPageSet.get())
            AppViewer().m_pDisplayPageSet = nullptr;
    }
    if (AppTransfers().m_masterFrameTarget == GetMessageTarget())
        AppTransfers().m_masterFrameTarget = 0;
    if (m_pProgress)
        CloseProgress();
    if (AppMainFrames().m_pMasterFrame == this)
        AppMainFrames().m_pMasterFrame = nullptr;
}

BOOL CQBMasterFrm::Create(BOOL hide)
{
    // The master frame is the first frame made and the last to go: the displayed page set, in
    // which every main frame's page takes the slot of its monitor, lives as long as it does.
    if (!AppViewer().m_pDisplayPageSet) {
        m_pOwnedPageSet = std::make_unique<CGridPageSet>();
        m_pOwnedPageSet->Create(kPageSlots, TRUE);
        AppViewer().m_pDisplayPageSet = m_pOwnedPageSet.get();
        // The displayed set comes first in the registry; the monitor card's set follows.
        AppViewer().GetPageSetList().AddTail(m_pOwnedPageSet.get());
    }
    if (!CQBMainFrm::Create(hide))
        return FALSE;
    AppTransfers().m_masterFrameTarget = GetMessageTarget();
    int layout = HasSavedLayout() ? AppProfile().GetProfileInt(
                     GetSectionName().c_str(), "ThumbPanelPosition", kDefaultThumbStripLayout)
                                  : kDefaultThumbStripLayout;
    if (layout < 0)
        layout = 1;
    SetSplitterPosition(AppLayouts().SetThumbStripLayout(layout), TRUE);
    AppFrames().m_cursorMode = 0;
    return TRUE;
}

BOOL CQBMasterFrm::OnCreateClient(CQBClient* client)
{
    m_pSplitter = new CQBSplitterWnd(this);
    m_pThumbContainer = new CThumbContainer(m_pSplitter);
    if (!m_pThumbContainer->GetCardPanel())
        return FALSE;
    m_pThumbContainer->resize(0, 200);
    client->resize(100, 200);
    if (!m_pSplitter->CreateStatic(m_pThumbContainer, client))
        return FALSE;
    setCentralWidget(m_pSplitter);
    return TRUE;
}

void CQBMasterFrm::SetSplitterPosition(int width, BOOL adjust)
{
    if (!m_pSplitter)
        return;
    m_pSplitter->SetColumnIdealWidth(width < 0 ? 0 : width);
    m_pSplitter->RecalcLayout(adjust);
}

CQBPanel* CQBMasterFrm::HitTest(POINT screen) const
{
    auto* strip = m_pThumbContainer
        ? dynamic_cast<CStudyPanel*>(m_pThumbContainer->GetCardPanel())
        : nullptr;
    if (strip && strip->isVisible()
        && strip->rect().contains(strip->mapFromGlobal(QPoint(screen.x, screen.y))))
        return strip->HitTest(screen);
    return CQBMainFrm::HitTest(screen);
}

BOOL CQBMasterFrm::SavePlacement()
{
    if (!CQBMainFrm::SavePlacement())
        return FALSE;
    const char* section = GetSectionName().c_str();
    AppProfile().WriteProfileInt(
        section, "SplitterPosition", m_pSplitter ? m_pSplitter->GetColumnWidth() : 0);
    AppProfile().WriteProfileInt(section, "ThumbPanelPosition", AppLayouts().GetThumbStripLayout());
    return TRUE;
}

std::string CQBMasterFrm::FormatProgressText(int position, int range)
{
    long long percent = range == 0 ? 0 : (1000LL * position + 5) / (10LL * range);
    return "Loaded " + std::to_string(percent) + " %";
}

void CQBMasterFrm::ShowProgressText()
{
    SetPaneText(1, FormatProgressText(m_position, m_range));
}

void CQBMasterFrm::BeginLoadProgress()
{
    if (m_pProgress)
        return;
    ++AppStudyDoc().m_loadingCount;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_pProgress = new CLoadProgressBar(statusBar());
    m_pProgress->setTextVisible(false);
    m_pProgress->setRange(0, 0);
    statusBar()->insertWidget(0, m_pProgress, 1);
    m_panes[0]->hide();
    m_pending = m_range = m_position = m_lastShown = 0;
    m_endRequested = FALSE;
    ShowProgressText();
}

void CQBMasterFrm::StepLoadProgress(int count)
{
    if (count <= 0 || !m_pProgress)
        return;
    // Counts come from workers; keep the range far from overflowing.
    if (count > 1000000 || m_pending > 1000000)
        return;
    m_pending += count;
    m_range += 100 * count;
    m_pProgress->setRange(0, m_range);
    SetBarValue(m_pProgress, m_position);
    ShowProgressText();
}

void CQBMasterFrm::CloseProgress()
{
    statusBar()->removeWidget(m_pProgress);
    delete m_pProgress;
    m_pProgress = nullptr;
    RestoreStandardPanes();
    SetPaneText(1, "");
    if (AppStudyDoc().m_loadingCount > 0)
        --AppStudyDoc().m_loadingCount;
    QApplication::restoreOverrideCursor();
}

void CQBMasterFrm::EndLoadProgress()
{
    // During the open of a study file its end decides (EndStudyOpen), not the document's reader.
    if (!m_opening)
        EndProgressNow();
}

void CQBMasterFrm::EndProgressNow()
{
    if (!m_pProgress)
        return;
    m_endRequested = TRUE;
    if (m_pending != 0)
        return;
    CloseProgress();
    AppViews().RefreshViews(kStudyLoadedRefresh);
}

void CQBMasterFrm::CancelLoadProgress()
{
    if (!m_pProgress)
        return;
    m_pending = 0;
    EndProgressNow();
}

void CQBMasterFrm::BeginStudyOpen()
{
    m_opening = TRUE;
    BeginLoadProgress();
}

void CQBMasterFrm::EndStudyOpen(BOOL opened)
{
    m_opening = FALSE;
    if (!opened) {
        CancelLoadProgress();
        return;
    }
    // A study whose images all came from the cache while the document still read its file has
    // nothing pending any more; it is loaded all the same.
    if (m_pProgress && m_pending == 0 && m_range > 0) {
        m_endRequested = TRUE;
        StudyLoaded();
        return;
    }
    EndLoadProgress();
}

void CQBMasterFrm::AdvanceProgress(int step)
{
    if (!m_pProgress)
        return;
    m_position = static_cast<int>(std::clamp<long long>(
        static_cast<long long>(m_position) + step, 0, static_cast<long long>(m_range)));
    if (m_position - m_lastShown >= m_range / 20 || m_position == m_range) {
        SetBarValue(m_pProgress, m_position);
        ShowProgressText();
        m_lastShown = m_position;
    }
}

void CQBMasterFrm::FinishItem()
{
    if (!m_pProgress)
        return;
    int before = m_pending;
    if (m_pending > 0)
        --m_pending;
    if (m_endRequested && before == 1)
        StudyLoaded();
}

void CQBMasterFrm::StudyLoaded()
{
    // Whatever failed before any study could be made is shown now, in a study of its own
    // when nothing could be read at all.
    if (AppDocument().m_pStudyDoc)
        ShowFailedImages(AppDocument().m_pStudyDoc->FilePendingFailures(TRUE));
    CloseProgress();
    AppStudyDoc().GetTagNameMap().SortListNoCase();
    AppViews().ApplyAutomaticWindows();
    if (AppModality().m_autoFindLocalizers)
        AppActive().FindAllLocalizers();
    if (AppModality().m_autoSplitGroups)
        AppActive().SplitAllSeries();
    AppActive().AutoSplitSeries();
    if (AppModality().m_autoSortGroups)
        AppActive().SortAllSeries();
    // The views and reports are refreshed in a turn of the loop of their own, and the
    // layout's panels are made in the next: one turn would hold the window events for more
    // than a frame.
    CPrivateMessages::Post(GetMessageTarget(), kStudyRefreshMessage,
        static_cast<WPARAM>(AppTransfers().m_studyGeneration));
}

void CQBMasterFrm::RefreshLoadedStudy(WORD generation)
{
    // A study closed or opened since refreshes its own views.
    if (generation != AppTransfers().m_studyGeneration) {
        CPrivateMessages::Post(
            GetMessageTarget(), kStudyLayoutMessage, static_cast<WPARAM>(generation));
        return;
    }
    AppReports().RefreshAllReports();
    AppViews().RefreshViews(kStudyLoadedRefresh);
    if (AppStudyDoc().m_selectedModality.empty())
        SelectFirstModality();
    // Reports that came inside the study's DICOM objects reach their studies' reports.
    if (CDicomReportStore* store = AppPlugins().GetReportStore())
        store->WriteAll();
    CPrivateMessages::Post(GetMessageTarget(), kStudyLayoutMessage, static_cast<WPARAM>(generation));
}

void CQBMasterFrm::ApplyStudyLayout(WORD generation)
{
    // A study closed or opened since has its own.
    if (generation == AppTransfers().m_studyGeneration && !AppModes().m_dictationMode
        && !AppModes().m_transcriptionMode) {
        // With a layout the cards give way to the frames; without one the study card is
        // offered.
        if (AppViews().ApplyLayoutFromRules()) {
            AppCards().HideAllCards();
            AppViews().BringAllFramesForward();
        } else {
            AppViews().BringAllFramesForward();
            AppCards().SetCurrentCardPanel(kFocusStudies, TRUE);
        }
        if (CCollabManager* collab = GetCollabManager())
            collab->NotifyStudyLayoutApplied();
    }
    ++m_studyLoaded;
}

void CQBMasterFrm::ApplyRecord(CCompressionInfo* record, int step, BOOL finished)
{
    // Records of loads in the background or of a study no longer open change nothing.
    if (!record->m_pImage || !AppViews().IsStudyOfOpenDocument(record->m_pStudy))
        return;
    CDcvImage* image = record->m_pImage;
    if (record->m_flag) {
        // A thumbnail whose bytes are all there may be what its tiles show now.
        if (finished)
            UpdateTileSources(image);
    } else {
        if (finished)
            image->SetLoadPercent(100);
        else
            image->AddLoadPercent(step);
        image->UpdateProgress(record);
    }
    // The thumbnail panels draw an image's thumbnail and its progress only when they paint: an
    // image whose transfer ended may show other pixels there now, and its progress is done.
    for (CStudyPanel* panel : AppCards().m_pStudyPanels) {
        if (!panel)
            continue;
        if (finished)
            panel->InvalidateThumbnails(image);
        else if (!record->m_flag)
            panel->InvalidateProgress(image);
    }
}

void CQBMasterFrm::BindPixels(CPixelNotice* notice, BOOL thumbnail)
{
    if (!notice->image)
        return;
    if (notice->display)
        notice->image->SetupDisplayDefault(notice->display.get());
    if (thumbnail)
        notice->image->SetThumbnailImage(notice->pixels);
    else
        notice->image->SetPixelImage(notice->pixels);
    // The panels that already show the image draw it as it arrives; while the study loads,
    // its series are shown as their first images come.
    AppViews().RepaintImageViews(notice->image);
    if (!thumbnail && notice->pixels)
        AppViews().ShowArrivingImage(notice->image);
    // Failures that came before any study could be made go into the first one.
    if (AppDocument().m_pStudyDoc)
        ShowFailedImages(AppDocument().m_pStudyDoc->FilePendingFailures(FALSE));
}

void CQBMasterFrm::FileFailedObject(const CFailedObjectNotice& notice)
{
    CDicomDoc* document = AppDocument().m_pStudyDoc;
    if (!document || notice.generation != AppTransfers().m_studyGeneration)
        return;
    std::vector<CDcvImage*> filed = document->FilePendingFailures(FALSE);
    if (CDcvImage* image = document->FileFailedObject(
            notice.id, notice.loadNumber, notice.identity.get(), notice.failure))
        filed.push_back(image);
    ShowFailedImages(filed);
}

void CQBMasterFrm::ShowFailedImages(const std::vector<CDcvImage*>& images)
{
    for (CDcvImage* image : images) {
        AppViews().RepaintImageViews(image);
        AppViews().ShowArrivingImage(image);
    }
}

LRESULT CQBMasterFrm::OnPrivateMessage(CPrivateMessage& message)
{
    switch (message.message) {
    case kItemsAnnouncedMessage:
        StepLoadProgress(static_cast<int>(message.wParam));
        break;
    case kLoadProgressMessage:
        if (auto* record = message.Payload<CCompressionInfo>())
            ApplyRecord(record, static_cast<int>(message.wParam), FALSE);
        else
            AdvanceProgress(static_cast<int>(message.wParam));
        break;
    case kImageArrivedMessage:
        if (auto* record = message.Payload<CCompressionInfo>())
            ApplyRecord(record, 0, TRUE);
        else
            FinishItem();
        break;
    case kItemFinishedMessage:
        AdvanceProgress(static_cast<int>(message.wParam));
        FinishItem();
        break;
    case kStreamProgressMessage:
        AppStudyDoc().AddLoadProgress(message.wParam, message.Payload<CStreamProgress>());
        break;
    case kImageLoadedMessage:
        AppStudyDoc().HandleImageLoaded(message.wParam, message.Payload<CCompressionInfo>());
        break;
    case kFramePixelsMessage:
    case kThumbnailPixelsMessage:
        if (auto* notice = message.Payload<CPixelNotice>())
            BindPixels(notice, message.message == kThumbnailPixelsMessage);
        break;
    case kObjectFailedMessage:
        if (auto* notice = message.Payload<CFailedObjectNotice>())
            FileFailedObject(*notice);
        break;
    case kStudyRefreshMessage:
        RefreshLoadedStudy(static_cast<WORD>(message.wParam));
        break;
    case kStudyLayoutMessage:
        ApplyStudyLayout(static_cast<WORD>(message.wParam));
        break;
    case kNoticeBundleMessage:
        if (auto* bundle = message.Payload<CNoticeBundle>()) {
            if (bundle->pixels)
                BindPixels(bundle->pixels.get(), bundle->thumbnail);
            if (CDicomImage* pixels = bundle->pixelObject) {
                pixels->m_progress2 = static_cast<int>(bundle->pixelSize);
                pixels->m_progress1 = static_cast<int>(bundle->pixelDecoded);
                pixels->ClampLeadingSamples();
                bundle->pixelObject = nullptr;
                pixels->Release();
                // Pixels bound before their counts were known: the tiles choose again.
                if (bundle->pixels && bundle->pixels->image)
                    UpdateTileSources(bundle->pixels->image);
            }
            if (bundle->loaded)
                AppStudyDoc().HandleImageLoaded(kImageLoadedWord, bundle->loaded.get());
            if (bundle->progress)
                ApplyRecord(bundle->progress.get(), bundle->progressStep, FALSE);
            if (bundle->openStep)
                AdvanceProgress(bundle->openStep);
            if (bundle->arrived)
                ApplyRecord(bundle->arrived.get(), 0, TRUE);
            // Queued: a load of a study closed meanwhile ends no item of the next one.
            if (bundle->itemFinished && bundle->generation == AppTransfers().m_studyGeneration)
                FinishItem();
        }
        break;
    default:
        return CQBMainFrm::OnPrivateMessage(message);
    }
    return 0;
}

CQBSlaveFrm::CQBSlaveFrm(int monitorIndex)
    : CQBMainFrm(monitorIndex)
{
}

CQBSlaveFrm::~CQBSlaveFrm()
{
    if (GetClient())
        GetClient()->ReleasePanelsOfClosingFrame();
    // The window used before this monitor's comes forward.
    if (const char letter = CAppFrames::GetMonitorOrderLetter(GetMonitorIndex()))
        AppFrames().RemoveFromPanelOrder(letter);
}
