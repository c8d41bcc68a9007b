// The loading notices that the master frame hands to the application, and the repaint of the
// open study's views.
#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "base/CompressionInfo.h"
#include "base/LockHolder.h"
#include "data/DcvImage.h"
#include "data/DicomDoc.h"
#include "frames/QBGridView.h"
#include "frames/QBMasterFrm.h"
#include "server/ImageNotices.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanel.h"
#include "viewer/PageCell.h"

#include <chrono>
#include <thread>

namespace
{

constexpr UINT kRefreshAllViews = 0x10;

// Takes "DOCUPDATE" once no refresh runs any more. A refresh and an image update both run on
// the user-interface thread, so the wait only ever sees one that a pump inside the other began.
void WaitUntilNoRefresh(CAppLockHolder& lock, bool countUpdates)
{
    for (int tries = 0; tries < 500; ++tries) {
        if (!g_app.m_refreshRunning && (!countUpdates || g_app.m_imageUpdates == 0))
            return;
        lock.Unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lock.Relock();
    }
}

} // namespace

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
        WaitUntilNoRefresh(lock, false);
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
    for (CMonitorInfo* info : m_monitorInfos) {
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
    for (CImagePanel* panel : GetGridImagePanels())
        if (panel->ShowsImage(image))
            panel->RedrawAll();
}

void CQBApp::RefreshViews(UINT flags)
{
    if (!m_pStudyDoc)
        return;
    {
        CAppLockHolder lock(m_pDocUpdateMutex);
        WaitUntilNoRefresh(lock, true);
        m_refreshRunning = TRUE;
    }
    // The panels of the cards come with their own issue; the grid's image panels redraw here.
    if (flags & kRefreshAllViews)
        for (CImagePanel* panel : GetGridImagePanels())
            panel->RedrawAll();
    CAppLockHolder lock(m_pDocUpdateMutex);
    m_refreshRunning = FALSE;
}
