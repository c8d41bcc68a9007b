/*
 * Brings in a series of images as one stream, from the cache or the server, and loads each image
 * as it is cut out. Start joins a running request, replays a cached copy through OnComplete, or
 * begins a download whose data reaches the reader through OnData. ReceiveBytes collects the stream
 * in chunks, and OnComplete stores them if the stream ended well. The pending count ties
 * deliveries to the notices and to the destructor's warning.
 */
#include "data/ImageStream.h"

#include "base/JobCounters.h"
#include "base/LockHolder.h"
#include "data/DicomImageLoader.h"
#include "data/StudyHost.h"
#include "platform/DialogService.h"
#include "platform/InternetSession.h"
#include "server/CacheBlock.h"
#include "server/CacheFileHeader.h"
#include "server/CacheManager.h"
#include "server/ImageNotices.h"
#include "server/ImageStreamJob.h"
#include "server/JobScheduler.h"
#include "server/JoinRunningRequest.h"
#include "server/PumpList.h"
#include "server/ServerHost.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{

constexpr DWORD kChunkSize = 256 * CImageStream::kPageSize; // whole pages, never moved
constexpr DWORD kBufferLimit = CImageStream::kMaxPages * CImageStream::kPageSize;
constexpr const char* kStreamPage = "/cases/herpa.jsp";
constexpr const char* kCachePage = "/cache/";

} // namespace

CImageStream::CImageStream(CDicomDoc* document, int expectedCount, int flags)
    : CImageLoadTask(document, 0, flags)
    , m_pending(expectedCount)
    , m_reader(this)
{
    m_background = flags ? 1 : 0;
    // Must follow m_background, which decides whether a notice is sent. The extra image stands for
    // the stream itself. While the study stays current, 3 expected images start the count at 4,
    // three deliveries bring it to 1 and the destructor takes the last. After two deliveries, 1 is
    // left there and reported as missing.
    AnnounceImages(1);
}

CImageStream::~CImageStream()
{
    if (BelongsToCurrentDocument())
        FinishImage();
    if (m_pending > 0 && !m_background) {
        std::string text = m_pending == 1
            ? std::string("An image file seems to be missing")
            : std::to_string(m_pending) + " image files seem to be missing";
        CDialogService::MessageBox(nullptr, text, "Warning", MB_ICONEXCLAMATION);
    }
    while (m_pending > 0)
        FinishImage();
}

bool CImageStream::BelongsToCurrentDocument() const
{
    return m_studyGeneration == JobHost().StudyGeneration();
}

// Cuts out what lies between the first "f=" and the next ampersand or the end: "?f=abc&x=1" gives
// "abc". Without "f=" the result is empty.
std::string CImageStream::GetFileParameter(const std::string& address)
{
    size_t at = address.find("f=");
    if (at == std::string::npos)
        return {};
    at += 2;
    size_t end = address.find('&', at);
    return address.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

void CImageStream::AnnounceImages(int count)
{
    if (!BelongsToCurrentDocument())
        return;
    if (!m_background)
        SendImageNotice(kItemsAnnouncedMessage, static_cast<WPARAM>(count));
    m_pending += count;
}

void CImageStream::FinishImage()
{
    if (!BelongsToCurrentDocument()) {
        // Messages stop with the document, but the count still has to come down.
        --m_pending;
        return;
    }
    if (!m_background)
        SendImageNotice(kItemFinishedMessage, 100);
    --m_pending;
}

void CImageStream::Start(const char* address)
{
    std::string full = address ? address : "";
    std::string suffix = std::string("&bCompr=")
        + (StudyHost().GetTransferCompression(m_background ? TRUE : FALSE) ? "true" : "false");
    if (StudyHost().ThumbnailStream())
        suffix += "&bThumb=true";
    // The suffix becomes part of the address the cache is searched with, so compressed and
    // thumbnail variants are kept apart. An address that already carries it is not extended again.
    if (full.find(suffix) == std::string::npos)
        full += suffix;
    m_fullAddress = full;
    SetAddress(full.c_str());
    m_fileParam = GetFileParameter(full);
    m_basePriority = m_background ? kBackgroundPriority : kForegroundPriority;

    CCacheManager* manager = JobHost().CacheManager();
    CPumpList* pumps = manager ? manager->GetPumpList() : nullptr;
    if (JoinRunningRequest(pumps, this))
        return;
    if (!m_background && !BelongsToCurrentDocument())
        return;

    size_t at = full.find(kStreamPage);
    if (at != std::string::npos) {
        m_serverPart = full.substr(0, at);
        // 17 is the page's 16 characters and the separator after them. The size check keeps substr
        // from starting past the end, which would throw.
        m_rest = full.size() > at + 17 ? full.substr(at + 17) : std::string();
    } else if ((at = full.find(kCachePage)) != std::string::npos) {
        m_serverPart = full.substr(0, at);
        m_rest = full.substr(at + std::strlen(kCachePage));
    } else {
        Fail("not a stream address");
        FinishUnlessClosing();
        return;
    }
    std::string path;
    // A failed split does not stop the start: a cached copy can still be loaded.
    if (!CrackInternetUrl(full, m_scheme, m_host, m_port, path))
        m_host.clear();
    // Objects of the stream that name their frames by reference fetch them from the server
    // the study came from.
    m_baseAddress = m_serverPart;

    // Past this check the manager is not null either, since the pump list came from it.
    if (!pumps || !pumps->Add(this)) {
        Fail("the cache is stopping");
        FinishUnlessClosing();
        return;
    }
    std::string cachePath;
    QbFileHandle handle = kInvalidFileHandle;
    if (manager->OpenCachedFile(m_fullAddress, &cachePath, "dcm", &handle)) {
        manager->MapCachedFile(cachePath.c_str(), 0, kMapOpenExisting, &m_block, handle);
        m_cacheFileName = cachePath;
        // No bytes were received, so OnComplete takes its branch for a cached block.
        OnComplete();
        return;
    }
    // Kept after a miss as well: StoreInCache writes under this name and gives up when it is
    // empty.
    m_cacheFileName = cachePath;
    if (m_background) {
        Hold(FALSE);
        CImageStreamJob job(this, TRUE);
        job.Run();
        return;
    }
    ApplyDiscardRule();
    ++g_jobCounters.foregroundDownloads;
    m_counted = true;
    // m_job is set before the job is handed over, because the job may end on a worker before
    // AddJob returns; JobEnded clears the pointer.
    m_job = new CImageStreamJob(this, TRUE);
    if (JobHost().StartScheduler())
        JobHost().StartScheduler()->AddJob(m_job);
    else
        manager->GetScheduler()->AddJob(m_job);
}

BOOL CImageStream::TakeOver(CHttpRequest* other)
{
    // A second opening of the same stream waits for this one instead of fetching it again.
    CAppLockHolder lock(m_lock);
    // OnComplete sets m_done under the same lock, so a request cannot join a stream that has
    // already ended.
    if (m_finishCount || m_done || !other)
        return FALSE;
    other->m_done = 1;
    return TRUE;
}

void CImageStream::JobEnded(CImageStreamJob* job)
{
    if (m_job == job)
        m_job = nullptr;
}

void CImageStream::OnData(HttpDataRecord* record)
{
    m_streaming = true;
    if (!record || !record->data || !record->length)
        return;
    m_reader.Write(record->data, record->length);
    // How far the image being cut has come, posted when it advanced.
    const CStreamRecordReader& records = m_reader.GetRecordReader();
    const DWORD length = records.CurrentLength();
    // The product needs 64 bits: 50 million bytes times 100 does not fit a DWORD. A length of 0
    // counts as no progress.
    const DWORD percent = length
        ? static_cast<DWORD>(
            static_cast<unsigned long long>(records.CurrentReceived()) * 100 / length)
        : 0;
    // The increase is posted, not the position: going from 30 to 45 percent sends 15. DeliverImage
    // resets the mark for the next image.
    if (percent > m_lastProgress && !m_background && BelongsToCurrentDocument()) {
        const DWORD advance = percent - m_lastProgress;
        auto progress = std::make_unique<CStreamProgress>();
        progress->generation = m_studyGeneration;
        progress->advance = advance;
        PostImageNotice(kStreamProgressMessage, advance, std::move(progress));
        m_lastProgress = percent;
    }
}

void CImageStream::ReceiveBytes(const BYTE* data, DWORD length)
{
    // OnComplete clears m_streaming before it replays a cached block, so nothing is collected
    // during a replay.
    if (!m_streaming || m_overflow)
        return;
    if (static_cast<unsigned long long>(m_used) + length > kBufferLimit) {
        m_overflow = true; // the images are still cut out, but the stream is not kept
        return;
    }
    DWORD done = 0;
    while (done < length) {
        const DWORD offset = m_used % kChunkSize;
        // A new chunk is due when the used bytes end on a chunk border. With 10 bytes free, 30 are
        // split: 10 fill the chunk and the next round adds one for the other 20.
        if (offset == 0 && m_used / kChunkSize == m_chunks.size()) {
            std::unique_ptr<BYTE[]> chunk(new (std::nothrow) BYTE[kChunkSize]);
            if (!chunk) {
                m_overflow = true;
                return;
            }
            m_chunks.push_back(std::move(chunk));
        }
        const DWORD n = std::min(length - done, kChunkSize - offset);
        std::memcpy(m_chunks[m_used / kChunkSize].get() + offset, data + done, n);
        m_used += n;
        done += n;
    }
}

void CImageStream::DeliverImage(std::string name, const BYTE* data, DWORD length)
{
    m_imageName = std::move(name);
    ++m_delivered;
    // The task's frame operations reach the loader through the task (the file goes to the
    // image, the pixels are handed over at the end); each image starts with no frame.
    m_frameStarted = false;
    m_frameCount = 0;
    m_loader = std::make_unique<CDicomImageLoader>(data, length, this);
    if (m_loader->Load() == CDicomImageLoader::kLoadOk)
        ++m_loaded;
    else
        ReportObjectFailure(m_loader->GetFailureText());
    m_loader.reset();
    m_frameStarted = false;
    // Keeps the stream's own entry when more images arrive than expected: at 1, one more is
    // announced and FinishImage brings the count back to 1.
    if (m_pending <= 1)
        AnnounceImages(2 - m_pending);
    FinishImage();
    m_lastProgress = 0;
}

void CImageStream::Fail(const std::string& failure)
{
    if (m_failure.empty())
        m_failure = failure;
}

void CImageStream::DropCacheEntry()
{
    // A mapped entry is marked for discarding through its block; without a block the file is
    // deleted by name.
    if (m_block) {
        m_block->SetState(kBlockDiscardFinal);
        ReleaseBlock();
    } else if (!m_cacheFileName.empty() && JobHost().CacheManager()) {
        JobHost().CacheManager()->DeleteCacheFile(m_cacheFileName);
    }
}

void CImageStream::StoreInCache()
{
    CCacheManager* manager = JobHost().CacheManager();
    if (!manager || m_cacheFileName.empty() || m_used == 0)
        return;
    CCacheBlock* block = nullptr;
    manager->MapCachedFile(m_cacheFileName.c_str(), m_used, kMapCreate, &block, kInvalidFileHandle,
        m_background ? TRUE : FALSE, true);
    if (!block)
        return;
    if (!m_background && m_discard)
        block->SetState(kBlockDiscardFinal);
    // Written with file writes, header first and the count of bytes present last; nothing
    // maps the object until someone reads it.
    BYTE bytes[kCacheHeaderSize];
    CCacheFileHeader header(bytes);
    header.Init();
    header.SetName(m_fullAddress.c_str());
    header.SetText(m_fileParam.c_str());
    header.SetTotalSize(m_used);
    bool written = block->WriteHeader(header);
    DWORD copied = 0;
    for (const auto& chunk : m_chunks) {
        if (!written || copied >= m_used)
            break;
        const DWORD n = std::min(kChunkSize, m_used - copied);
        written = block->Write(copied, chunk.get(), n);
        copied += n;
    }
    // OnComplete rejects a cached entry whose header is not complete, so the count of bytes
    // present goes in only after the chunks were written without error.
    if (written) {
        header.SetBytesPresent(m_used);
        block->WriteHeader(header, true);
    }
    block->Flush();
    ReleaseBlock();
    m_block = block;
}

void CImageStream::OnComplete()
{
    m_streaming = false;
    CAppLockHolder lock(m_lock);
    if (IsCancelled() || !m_failure.empty()) {
        DropCacheEntry();
    } else if (m_used > 0 || m_overflow) {
        // m_overflow is tested too, because the very first chunk can fail to be allocated, leaving
        // m_used at 0 although data came.
        if (!m_reader.Finish())
            Fail("the image stream is damaged or cut short");
        else if (m_overflow)
            Fail("the image stream is larger than its receive buffer");
        // Only a stream that ended where it may end is kept.
        if (m_failure.empty())
            StoreInCache();
        else
            DropCacheEntry();
    } else if (m_block) {
        DWORD present = 0;
        {
            // The inner scope ends the reference and the header before DropCacheEntry can release
            // the block.
            CCacheBlockRef ref(m_block);
            std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
            present = header && header->IsComplete() ? header->GetBytesPresent() : 0;
            if (present && ref.GetData())
                m_reader.Write(ref.GetData(), present);
        }
        if (!present || !m_reader.Finish()) {
            Fail("the cached image stream is damaged");
            DropCacheEntry();
        }
    } else {
        Fail("the image stream is empty");
        DropCacheEntry();
    }
    // Set while the lock is still held, so that TakeOver sees the stream either open or ended.
    m_done = 1;
    lock.Unlock();
    FinishUnlessClosing();
}

void CImageStream::OnError(DWORD error, DWORD detail)
{
    if (!m_background)
        FormatInternetError(error, detail);
    Fail("internet error " + std::to_string(detail & 0x7fffffffu));
    {
        CAppLockHolder lock(m_lock);
        // A block already attached is left as it is; without one, the file named in Start is
        // deleted.
        if (!m_block)
            DropCacheEntry();
    }
    FinishUnlessClosing();
}

void CImageStream::OnErrorRecord(HttpErrorRecord* record)
{
    if (record)
        OnError(record->error, record->detail);
}

// Records the failure and finishes; unlike OnError, it does not drop the cache entry here.
void CImageStream::OnDiscarded()
{
    Fail("discarded");
    FinishUnlessClosing();
}
