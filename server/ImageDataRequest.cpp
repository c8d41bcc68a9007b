/*
 * Takes a JPEG frame from its downloaded ranges to decoded pixels. OnComplete reads how full the
 * transfer block is, queues a decoding pass if none is running and, while bytes are missing,
 * queues the next download. The pass reports to DecodeResult, which starts another pass, leaves
 * the next one to a later range or ends the request. The range and decoding state is shared
 * between these steps under m_lock.
 */
#include "server/ImageDataRequest.h"

#include "base/LockHolder.h"
#include "server/CacheBlock.h"
#include "server/CacheFileHeader.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "server/JpegDecodeJob.h"
#include "server/ServerHost.h"

#include <memory>

CImageDataRequest::CImageDataRequest(const char* identifier, CDcvImage* image, CDicomImage* pixels,
    DWORD expectedSize, DWORD decompressedSize, int frameNumber, BOOL thumbnail)
    : CImageRequest(
        identifier, image, pixels, expectedSize, decompressedSize, frameNumber, thumbnail)
{
    m_transferExtension = "jpg";
    m_compressionKind = 1;
}

CImageDataRequest::~CImageDataRequest()
{
    ReleaseResources();
}

std::string CImageDataRequest::BuildDecompressedKey(const std::string& identifier, int frameNumber)
{
    // Identifier "abc" and frame 3 give "decomp:\abc?ext=jpg&frame=3", so each frame has its own
    // decoded object.
    return "decomp:\\" + identifier + "?ext=" + m_transferExtension
        + "&frame=" + std::to_string(frameNumber);
}

void CImageDataRequest::ApplyTotalSize()
{
    if (m_pixels)
        StudyModelHost().SetPixelsTotal(m_pixels, static_cast<int>(m_size));
}

CScheduledJob* CImageDataRequest::NewDecodeJob()
{
    return new CJpegDecodeJob(this);
}

void CImageDataRequest::SetImageSize(int width, int height)
{
    // A width of 512 and a height of 256 give 0x02000100; each value is cut to 16 bits, so it must
    // stay below 65536.
    m_sizeWord = (static_cast<DWORD>(width & 0xffff) << 16) | static_cast<DWORD>(height & 0xffff);
}

void CImageDataRequest::OnComplete()
{
    CAppLockHolder lock(m_lock);
    if (m_cancelled)
        return;
    if (RetryAfterRefusal())
        return;
    if (!m_block)
        return;
    m_download = nullptr;
    const auto [total, present] = ReadFill(m_block);
    if (m_firstCompletion) {
        m_firstCompletion = 0;
        m_size = total;
        if (m_pixels)
            StudyModelHost().SetPixelsTotal(m_pixels, static_cast<int>(total));
    }
    m_received = present;
    // A foreground frame decodes whatever has arrived, while a background one waits for the whole
    // transfer. If a pass is running, DecodeResult picks up the new bytes when it ends.
    if (!m_decodeRunning && (!m_background || present >= total))
        QueueDecode();
    if (present < total) {
        QueueDownload();
    } else if (m_decodeJobPriority == 0) {
        // The frame waits for its whole transfer before it decodes.
        m_decodeJobPriority = kBackgroundDecodePriority;
        RequeueJobs();
    }
}

void CImageDataRequest::RecordTaken(DWORD taken)
{
    RecordDecoded(taken, m_thumbnail ? PackThumbnailSource(taken) : m_sizeWord);
}

void CImageDataRequest::DecodeResult(DWORD taken)
{
    bool finish = false;
    {
        CAppLockHolder lock(m_lock);
        if (m_pixels) {
            StudyModelHost().SetPixelsArrived(m_pixels, static_cast<int>(taken));
            StudyModelHost().ClampLeadingSamples(m_pixels);
        }
        m_decodeRunning = 0;
        m_decodeJob = nullptr;
        // A pass that took nothing leaves the length reached by an earlier one.
        if (taken)
            m_receivedLength = taken;
        const DWORD present = ReadFill(m_block).present;
        // No more ranges will come, so what this pass decoded is the final result even if it is
        // short of the full size.
        if (m_downloadEnded) {
            RecordTaken(taken);
            NotifyComplete();
            finish = true;
        } else if (m_cancelled) {
            RecordTaken(taken);
            ReleaseTransfer(kBlockKeepUnlessEmpty);
        } else if (taken < m_size) {
            RecordTaken(taken);
            // A new pass only for bytes it has not seen; the next range's completion starts
            // one otherwise.
            if (present > taken)
                QueueDecode();
        } else {
            RecordDecoded(m_decompSize, m_thumbnail ? PackThumbnailSource(taken) : m_sizeWord);
            // The decoded object now holds the whole frame, so the compressed transfer is no
            // longer needed.
            ReleaseTransfer(kBlockDiscard);
            NotifyComplete();
            finish = true;
        }
        if (m_decompBlock)
            m_decompBlock->Flush();
    }
    if (finish)
        FinishUnlessClosing();
}

void CImageDataRequest::DecodeFailed(int code)
{
    {
        CAppLockHolder lock(m_lock);
        // Once cleared, a later DecodeJobEnded for the same job finds no match and does not finish
        // the request a second time.
        m_decodeJob = nullptr;
    }
    FailDecode("[Error code is: " + std::to_string(code) + "]");
}

void CImageDataRequest::DecodeJobEnded(CJpegDecodeJob* job)
{
    bool finish = false;
    {
        CAppLockHolder lock(m_lock);
        // Lets through only a job that ends without having reported a result; a reported or
        // replaced one is no longer the current job.
        if (m_decodeJob != job)
            return;
        m_decodeJob = nullptr;
        m_decodeRunning = 0;
        finish = m_downloadEnded || m_cancelled;
    }
    if (finish)
        FinishUnlessClosing();
}
