// The loading notices that the master frame hands to the application, and the repaint of the
// open study's views.
#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "base/CompressionInfo.h"
#include "base/LockHolder.h"
#include "data/DcvImage.h"
#include "data/DicomDoc.h"
#include "frames/InfoPanel.h"
#include "frames/MonitorCard.h"
#include "frames/QBGridView.h"
#include "frames/QBMasterFrm.h"
#include "frames/StudyPanel.h"
#include "platform/PrivateMessages.h"
#include "print/PrintPanel.h"
#include "report/ReportPanel.h"
#include "report/audio/AudioController.h"
#include "server/ImageNotices.h"
#include "viewer/CardPanel.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/PageCell.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <memory>

namespace
{

constexpr UINT kRefreshStudies = 0x1;
constexpr UINT kRefreshInfo = 0x2;
constexpr UINT kRefreshReports = 0x4;
constexpr UINT kRefreshPrint = 0x8;
constexpr UINT kRefreshAllViews = 0x10;
constexpr UINT kReportRedrawSwitches = 0x100 | 0x200 | 0x1000;

// Runs a call later on the GUI thread's event loop, never inside the private-message pump
// that is running now.
template <class F> void Later(F call)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

void RefreshCard(QWidget* card)
{
    if (card)
        card->update();
}

} // namespace

void CQBApp::RegisterAttributeTag(WORD group, WORD element)
{
    m_tagNames.Add(group, element);
}

void CQBApp::ClearAttributeTags()
{
    m_tagNames.RemoveAll();
}

BOOL CQBApp::IsStudyOfOpenDocument(const CDcvStudy* study) const
{
    if (!study || !m_pStudyDoc)
        return FALSE;
    CAppLockHolder lock(m_pImageListMutex);
    return m_pStudyDoc->GetStudyIndex(study) >= 0 ? TRUE : FALSE;
}

void CQBApp::AddLoadProgress(WPARAM count, const CStreamProgress* record)
{
    // The record is the message's payload: the queue frees it after the handler.
    if (!record || !m_pStudyDoc || record->generation != m_studyGeneration)
        return;
    m_loadedBytes += count;
}

void CQBApp::HandleImageLoaded(WPARAM flags, CCompressionInfo* record)
{
    if (!record || !m_pStudyDoc || !IsStudyOfOpenDocument(record->m_pStudy))
        return;
    {
        CAppLockHolder lock(m_pDocUpdateMutex);
        if (m_refreshRunning) {
            // A refresh is under way further up this thread's stack (a lock wait serves the
            // notices): waiting here would wait for ourselves, so the notice comes back once
            // the loop is reached again.
            ++m_deferredImageNotices;
            const MsgTarget target = m_masterFrameTarget.load();
            auto copy = std::make_shared<CCompressionInfo>(*record);
            Later([target, flags, copy] {
                if (target)
                    CPrivateMessages::PostOwned(target, kImageLoadedMessage, flags,
                        std::make_unique<CCompressionInfo>(*copy));
            });
            return;
        }
        ++m_imageUpdates;
    }
    if (CDcvImage* image = record->m_pImage) {
        UINT changes = static_cast<UINT>(flags);
        if (record->m_flag)
            changes |= 0x200;
        else
            image->UpdateProgress(record);
        image->NotifyTiles(changes);
        RepaintImageViews(image);
    }
    CAppLockHolder lock(m_pDocUpdateMutex);
    --m_imageUpdates;
}

std::vector<CImagePanel*> CQBApp::GetGridImagePanels() const
{
    std::vector<CImagePanel*> panels;
    for (const auto& info : m_monitorInfos) {
        CQBMainFrm* frame = info ? info->m_pFrame : nullptr;
        CGridPage* page = frame && frame->GetClient() ? frame->GetClient()->GetPage() : nullptr;
        if (!page)
            continue;
        CPageCellIterator it;
        it.BeginPanels(page);
        while (it.HasMorePanels())
            if (auto* panel = dynamic_cast<CImagePanel*>(it.NextPanel()))
                panels.push_back(panel);
    }
    return panels;
}

void CQBApp::RepaintImageViews(CDcvImage* image)
{
    if (!image)
        return;
    // Its pixels may have changed in place: its tiles draw them again.
    for (CImageTile* tile : image->GetTiles())
        tile->DropImageLayer();
    // Only panels that show it now: a series' panel holds a tile for each of its images, and
    // redrawing it for every image that arrives out of view would take the interface thread's
    // turns while the series loads.
    for (CImagePanel* panel : GetGridImagePanels())
        if (panel->GetImageDistance(image) == 0)
            panel->RedrawAll();
}

void CQBApp::RefreshViews(UINT flags)
{
    if (!m_pStudyDoc) {
        if (flags & kRefreshStudies) {
            for (CStudyPanel* panel : m_pStudyPanels)
                RefreshCard(panel);
            RefreshCard(m_pMonitorPanel);
        }
        if (flags & kRefreshInfo)
            RefreshCard(m_pInfoPanel);
        if (flags & kRefreshReports)
            for (QWidget* card :
                { static_cast<QWidget*>(m_pReportPanel), static_cast<QWidget*>(m_pTranscribePanel),
                    static_cast<QWidget*>(m_pDictatePanel) })
                RefreshCard(card);
        if (flags & kRefreshPrint)
            RefreshCard(m_pPrintPanel);
        return;
    }
    {
        CAppLockHolder lock(m_pDocUpdateMutex);
        if (m_refreshRunning || m_imageUpdates > 0) {
            // Asked from inside a refresh or an image update on this thread: the flags are
            // kept and the refresh runs once that one is over.
            const bool scheduled = m_pendingRefreshFlags != 0;
            m_pendingRefreshFlags |= flags | 0x80000000u;
            if (!scheduled)
                Later([this] {
                    const UINT pending = m_pendingRefreshFlags & ~0x80000000u;
                    m_pendingRefreshFlags = 0;
                    RefreshViews(pending);
                });
            return;
        }
        m_refreshRunning = TRUE;
    }
    // A refresh of every view redraws the grid first and the other image panels last; the
    // monitor card is refreshed whole then, and otherwise only for the studies.
    const bool allViews = flags & kRefreshAllViews;
    if (allViews) {
        for (CImagePanel* panel : GetGridImagePanels())
            panel->RedrawAll();
        if (m_pMonitorPanel)
            m_pMonitorPanel->RefreshCard();
    } else if (flags & kRefreshStudies && m_pMonitorPanel) {
        m_pMonitorPanel->RefreshCard(flags);
    }
    if (flags & kRefreshStudies)
        for (CStudyPanel* panel : m_pStudyPanels)
            if (panel)
                panel->RefreshCard(flags);
    if (flags & kRefreshInfo && m_pInfoPanel)
        m_pInfoPanel->RefreshCard();
    if (flags & kRefreshReports) {
        for (CCardPanel* card : { static_cast<CCardPanel*>(m_pReportPanel),
                 static_cast<CCardPanel*>(m_pTranscribePanel),
                 static_cast<CCardPanel*>(m_pDictatePanel) })
            if (card)
                card->RefreshCard();
        // The report cards' own switches: blocks, figures and the scroll made again.
        if (!allViews && (flags & kReportRedrawSwitches))
            for (CReportPanel* card : { m_pReportPanel, static_cast<CReportPanel*>(m_pTranscribePanel) })
                if (card)
                    card->OnReportChanged(static_cast<int>(flags));
        UpdateAudioForStudy();
    }
    if (allViews)
        for (CImagePanel* panel : m_imagePanels)
            panel->RedrawAll();
    CAppLockHolder lock(m_pDocUpdateMutex);
    m_refreshRunning = FALSE;
}
