#include "frames/QBMasterFrm.h"

#include "app/CompressionInfo.h"
#include "app/QBApp.h"
#include "data/DcvImage.h"
#include "data/DicomImage.h"
#include "server/ImageNotices.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

#include <algorithm>

CQBMasterFrm::CQBMasterFrm()
    : CQBMainFrm(0)
{
}

CQBMasterFrm::~CQBMasterFrm()
{
    if (g_app.m_masterFrameTarget == GetMessageTarget())
        g_app.m_masterFrameTarget = 0;
    if (m_pProgress)
        CloseProgress();
}

BOOL CQBMasterFrm::Create(BOOL hide)
{
    if (!CQBMainFrm::Create(hide))
        return FALSE;
    g_app.m_masterFrameTarget = GetMessageTarget();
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
    ++g_app.m_loadingCount;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_pProgress = new QProgressBar(statusBar());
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
    m_pProgress->setValue(m_position);
    ShowProgressText();
}

void CQBMasterFrm::CloseProgress()
{
    statusBar()->removeWidget(m_pProgress);
    delete m_pProgress;
    m_pProgress = nullptr;
    RestoreStandardPanes();
    SetPaneText(1, "");
    if (g_app.m_loadingCount > 0)
        --g_app.m_loadingCount;
    QApplication::restoreOverrideCursor();
}

void CQBMasterFrm::EndLoadProgress()
{
    if (!m_pProgress)
        return;
    m_endRequested = TRUE;
    if (m_pending != 0)
        return;
    CloseProgress();
}

void CQBMasterFrm::CancelLoadProgress()
{
    if (!m_pProgress)
        return;
    m_pending = 0;
    EndLoadProgress();
}

void CQBMasterFrm::AdvanceProgress(int step)
{
    if (!m_pProgress)
        return;
    m_position = static_cast<int>(std::clamp<long long>(
        static_cast<long long>(m_position) + step, 0, static_cast<long long>(m_range)));
    if (m_position - m_lastShown >= m_range / 20 || m_position == m_range) {
        m_pProgress->setValue(m_position);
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
    CloseProgress();
    ++m_studyLoaded;
}

void CQBMasterFrm::ApplyRecord(CCompressionInfo* record, int step, BOOL finished)
{
    // Records of loads in the background or of a study no longer open change nothing.
    if (!record->m_pImage || !record->m_pStudy || record->m_flag)
        return;
    if (finished)
        record->m_pImage->SetLoadPercent(100);
    else
        record->m_pImage->AddLoadPercent(step);
    record->m_pImage->UpdateProgress(record);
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
    case kFramePixelsMessage:
    case kThumbnailPixelsMessage:
        if (auto* notice = message.Payload<CPixelNotice>()) {
            if (notice->image && message.message == kFramePixelsMessage)
                notice->image->SetPixelImage(notice->pixels);
            else if (notice->image)
                notice->image->SetThumbnailImage(notice->pixels);
        }
        break;
    case kNoticeBundleMessage:
        if (auto* bundle = message.Payload<CNoticeBundle>()) {
            if (bundle->pixels && bundle->pixels->image) {
                if (bundle->thumbnail)
                    bundle->pixels->image->SetThumbnailImage(bundle->pixels->pixels);
                else
                    bundle->pixels->image->SetPixelImage(bundle->pixels->pixels);
            }
            if (CDicomImage* pixels = bundle->pixelObject) {
                pixels->m_progress2 = static_cast<int>(bundle->pixelSize);
                pixels->m_progress1 = static_cast<int>(bundle->pixelDecoded);
                pixels->ClampLeadingSamples();
                bundle->pixelObject = nullptr;
                pixels->Release();
            }
            if (bundle->arrived)
                ApplyRecord(bundle->arrived.get(), 0, TRUE);
        }
        break;
    default:
        return CQBMainFrm::OnPrivateMessage(message);
    }
    return 0;
}
