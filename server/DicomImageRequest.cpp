/*
 * Serves images that need no decoding: one cache block is both the download's target and the pixel
 * buffer, held through m_block and m_decompBlock. Start looks for the object in the cache; a full
 * one is announced and the request finishes at once, while a partial or new one is attached to the
 * pixels and a download is queued. OnComplete then reads the block's header, publishes how much
 * has arrived and queues again until the present bytes reach the total.
 */
#include "server/DicomImageRequest.h"

#include "base/LockHolder.h"
#include "server/CacheBlock.h"
#include "server/CacheFileHeader.h"
#include "server/CacheManager.h"
#include "server/ImageNotices.h"
#include "server/PumpList.h"
#include "server/ServerHost.h"

#include <cstring>
#include <memory>
#include <string>

namespace
{

// Some servers send the pixel data with its 8-byte element header in front.
constexpr DWORD kElementHeaderBytes = 8;

} // namespace

CDicomImageRequest::CDicomImageRequest(const char* identifier, CDcvImage* image,
    CDicomImage* pixels, DWORD expectedSize, DWORD decompressedSize, int frameNumber,
    BOOL thumbnail)
    : CImageRequest(
        identifier, image, pixels, expectedSize, decompressedSize, frameNumber, thumbnail)
{
    m_transferExtension = "raw";
    m_compressionKind = 0;
}

CDicomImageRequest::~CDicomImageRequest()
{
    ReleaseResources();
}

void CDicomImageRequest::Start(const char*)
{
    if (!BeginStart())
        return;
    CCacheManager* manager = JobHost().CacheManager();
    // Remembers whether a block was held before the lookup; the file name is taken from the lookup
    // only if there was none.
    const bool mapped = m_block != nullptr;
    std::string path;
    const ECachedObject cached = MapCachedObject(
        GetAddress(), m_thumbnail ? "thn" : "img", m_block, m_background != 0, path);
    if (!mapped)
        m_cacheFileName = path;
    if (cached == ECachedObject::kEnded)
        return;
    if (cached == ECachedObject::kMapped) {
        m_decompBlock = m_block;
        // Two members hold the same block, so it needs a second reference for each to be released
        // on its own.
        m_decompBlock->AddRef();
        DWORD total = 0, present = 0;
        {
            CCacheBlockRef ref(m_block);
            std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
            total = header->GetTotalSize();
            present = header->GetBytesPresent();
            m_receivedLength = header->GetSourceLength();
        }
        m_size = total;
        m_received = present;
        // Complete only with all its bytes: an object without any is not.
        if (total != 0 && present >= total) {
            if (m_pixels) {
                StudyModelHost().SetPixelBuffer(m_pixels, m_block);
                SendImageNotice(m_thumbnail ? kThumbnailPixelsMessage : kFramePixelsMessage, 0,
                    std::make_unique<CPixelNotice>(m_image, m_pixels));
                StudyModelHost().SetPixelsTotal(m_pixels, static_cast<int>(ClampLength(total)));
                StudyModelHost().SetPixelsArrived(m_pixels, static_cast<int>(present));
                StudyModelHost().ClampLeadingSamples(m_pixels);
            }
            // A source length of 0 means that none was recorded in the header, and then no loaded
            // notice goes out.
            if (m_receivedLength && IsCurrentForeground())
                SendImageNotice(kImageLoadedMessage, kImageLoadedWord,
                    MakeCompressionInfo(this, m_thumbnail, 0, m_receivedLength, total, TRUE));
            NotifyComplete();
            FinishUnlessClosing();
            return;
        }
        if (m_pixels) {
            StudyModelHost().SetPixelsTotal(m_pixels, static_cast<int>(ClampLength(total)));
            StudyModelHost().SetPixelsArrived(m_pixels, static_cast<int>(present));
        }
    } else {
        // With m_background at 1, an object missing from the cache is not created: the file is
        // removed and the request ends without a download.
        if (m_background == 1) {
            manager->DeleteCacheFile(path);
            FinishUnlessClosing();
            return;
        }
        // Filled by the download's file writes: the pages of what has not arrived are never
        // made, so a view of the object holds only what arrived.
        manager->MapCachedFile(path.c_str(), m_decompSize, kMapCreate, &m_block, kInvalidFileHandle,
            m_background ? TRUE : FALSE, true);
        if (!m_block) {
            FinishUnlessClosing();
            return;
        }
        ApplyDiscardRule();
        m_decompBlock = m_block;
        m_decompBlock->AddRef();
        PrepareNewObject(m_block, GetAddress());
        m_size = m_decompSize;
    }
    if (m_pixels) {
        StudyModelHost().SetPixelBuffer(m_pixels, m_block);
        SendImageNotice(m_thumbnail ? kThumbnailPixelsMessage : kFramePixelsMessage, 0,
            std::make_unique<CPixelNotice>(m_image, m_pixels));
    }
    // Reached with a new object as well as with a partly filled one.
    QueueDownload();
}

void CDicomImageRequest::ApplyTotalSize()
{
    // When the transfer carries the element header, its 8 bytes are not pixels and are taken off
    // the total.
    if (m_pixels)
        StudyModelHost().SetPixelsTotal(
            m_pixels, static_cast<int>(m_extraBytes ? m_size - kElementHeaderBytes : m_size));
}

void CDicomImageRequest::OnComplete()
{
    CAppLockHolder lock(m_lock);
    if (m_cancelled)
        return;
    // Cleared before the retry and the follow-up download below, either of which may need a new
    // one.
    m_download = nullptr;
    if (RetryAfterRefusal())
        return;
    if (!m_block)
        return;
    DWORD total = 0, present = 0;
    {
        CCacheBlockRef ref(m_block);
        std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
        total = header->GetTotalSize();
        present = header->GetBytesPresent();
        // The total is compared once, on the first answer: with 524288 bytes expected and a total
        // of 524296, m_extraBytes is set and the pixels are told 524288.
        if (m_firstCompletion) {
            m_firstCompletion = 0;
            m_extraBytes = total == m_expectedSize + kElementHeaderBytes ? TRUE : FALSE;
            if (m_pixels)
                StudyModelHost().SetPixelsTotal(
                    m_pixels, static_cast<int>(m_extraBytes ? total - kElementHeaderBytes : total));
        }
        m_receivedLength = present;
        // Nothing is compressed here, so the source length equals the bytes present. Start reads
        // it back when the object is next found in the cache.
        header->SetSourceLength(present);
    }
    m_size = total;
    m_received = present;
    if (m_pixels) {
        // The download may have re-created the block for a longer answer.
        if (StudyModelHost().PixelBuffer(m_pixels) != m_block)
            StudyModelHost().SetPixelBuffer(m_pixels, m_block);
        StudyModelHost().SetPixelsArrived(m_pixels, static_cast<int>(present));
        StudyModelHost().ClampLeadingSamples(m_pixels);
    }
    // Without pixels to ask, the expected size serves as the whole.
    const DWORD whole
        = m_pixels ? static_cast<DWORD>(StudyModelHost().PixelsTotal(m_pixels)) : m_expectedSize;
    if (IsCurrentForeground() && ProgressPercent(m_receivedLength, whole) >= 100) {
        m_lastPercent = 100;
        SendImageNotice(kImageLoadedMessage, kImageLoadedWord,
            MakeCompressionInfo(
                this, m_thumbnail, m_compressionKind, m_receivedLength, total, TRUE));
    }
    // A part has arrived but not all; the flush and the completion notice wait for the last one.
    if (m_received < m_size) {
        QueueDownload();
        return;
    }
    m_block->Flush();
    NotifyComplete();
    // Completion is announced under the lock, but the request is finished after releasing it.
    lock.Unlock();
    FinishUnlessClosing();
}
