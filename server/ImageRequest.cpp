/*
 * Loads one frame or thumbnail from the nearest source that has it: the decoded object in the
 * cache, then the cached transfer, then a download. Start runs these stages in order, and a stage
 * that returns false has already finished the request. Download callbacks, decoding turns and
 * merges come later and share the blocks, job pointers and flags under m_lock. A failed or
 * discarded download leaves the finishing to a decoding turn that is still marked as running.
 * Notices for the user go out only while the request is in the foreground and its study generation
 * is still the open one.
 */
#include "server/ImageRequest.h"

#include "base/LockHolder.h"
#include "base/TextEncoding.h"
#include "platform/DialogService.h"
#include "platform/InternetSession.h"
#include "server/CacheBlock.h"
#include "server/CacheDownload.h"
#include "server/CacheFileHeader.h"
#include "server/CacheManager.h"
#include "server/ImageNotices.h"
#include "server/JobScheduler.h"
#include "server/JoinRunningRequest.h"
#include "server/PumpList.h"
#include "server/ServerHost.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace
{

constexpr const char* kDefaultFramePage = "/cases/frame.jsp?f=";
constexpr DWORD kPacketBytes = 8388608;

// The number after "&quality=" in a decoded object's key; 0 when there is none.
int QualityInKey(const std::string& key)
{
    size_t at = key.find("&quality=");
    return at == std::string::npos ? 0 : std::atoi(key.c_str() + at + 9);
}

} // namespace

// Fills the high half first and puts the rest in the low half. A length of 70000 is stored as
// 65535 and 4465, which UnpackThumbnailSource adds up to 70000 again; 131070 is the largest length
// that survives the round trip.
DWORD PackThumbnailSource(DWORD length)
{
    const DWORD high = std::min<DWORD>(length, 0xFFFF);
    const DWORD low = std::min<DWORD>(length - high, 0xFFFF);
    return (high << 16) | low;
}

DWORD UnpackThumbnailSource(DWORD packed)
{
    return (packed >> 16) + (packed & 0xFFFF);
}

CImageRequest::CImageRequest(const char* identifier, CDcvImage* image, CDicomImage* pixels,
    DWORD expectedSize, DWORD decompressedSize, int frameNumber, BOOL thumbnail)
    : m_expectedSize(expectedSize)
    , m_imageId(identifier ? identifier : "")
    , m_text(identifier ? identifier : "")
    , m_frameNumber(frameNumber)
    , m_decompSize(decompressedSize)
    , m_thumbnail(thumbnail)
{
    m_description = m_text;
    // The start sets it again by the background flag; a job queued before the start takes it.
    m_basePriority = thumbnail ? kThumbnailPriority : kFramePriority;
    m_decodePriorityBase = thumbnail ? 331 : 321;
    m_decodeJobPriority = thumbnail ? 302 : 0;
    // Remembered so that IsCurrentForeground turns false once another study is opened, which
    // silences the progress notices of this request.
    m_studyGeneration = JobHost().StudyGeneration();
    m_image = image;
    if (m_image)
        StudyModelHost().HoldImage(m_image);
    m_pixels = pixels;
    if (m_pixels)
        StudyModelHost().HoldPixels(m_pixels);
}

CImageRequest::~CImageRequest()
{
    // The discard state has to be set while the request still holds its reference; after Release
    // the block may be gone.
    if (m_decompBlock) {
        if (m_discardAtRelease)
            m_decompBlock->SetState(kBlockDiscardFinal);
        m_decompBlock->Release();
        m_decompBlock = nullptr;
    }
}

bool CImageRequest::IsCurrentForeground() const
{
    return !m_background && m_studyGeneration == JobHost().StudyGeneration();
}

// For identifier "a1", frame 3, a thumbnail of compression kind 1 gives "a1_3.128x128t.jpg". A
// frame uses m_transferExtension instead, so that must be set before the start.
std::string CImageRequest::BuildServerName() const
{
    std::string extension = m_transferExtension;
    if (m_thumbnail) {
        const std::string kind = m_compressionKind == 0 ? "raw"
            : m_compressionKind == 1                    ? "jpg"
                                                        : JobHost().CompressedExtension();
        extension = std::string("128x128t.") + kind;
    }
    return m_imageId + "_" + std::to_string(m_frameNumber) + "." + extension;
}

// The address argument is ignored, because BeginStart builds the address from the request's own
// fields.
void CImageRequest::Start(const char*)
{
    if (!BeginStart())
        return;
    if (m_thumbnail) {
        const char* kind = m_compressionKind == 0 ? "thn_r"
            : m_compressionKind == 1              ? "thn"
                                                  : "thn_s";
        // The compression kind is part of the key, so thumbnails of one frame in different
        // compressions are separate cache objects. Identifier "a1", frame 3 and kind 1 give
        // "decomp:\a1?ext=thn&frame=3".
        m_decompKey
            = "decomp:\\" + m_imageId + "?ext=" + kind + "&frame=" + std::to_string(m_frameNumber);
    } else {
        m_decompKey = BuildDecompressedKey(m_imageId, m_frameNumber);
    }
    // A subclass that returns an empty key skips the decoded object, and the request goes straight
    // to the transfer.
    if (!m_decompKey.empty() && !OpenDecompressed())
        return;
    OpenTransfer();
}

bool CImageRequest::BeginStart()
{
    if (m_background)
        m_basePriority = m_thumbnail ? kBackgroundThumbnailPriority : kBackgroundFramePriority;
    else
        m_basePriority = m_thumbnail ? kThumbnailPriority : kFramePriority;

    const std::string page
        = JobHost().FramePage().empty() ? kDefaultFramePage : JobHost().FramePage();
    // Only the server name is encoded; the page already ends in its query parameter and must stay
    // as it is. The address has to be set before the join below, which looks for a running request
    // with the same one.
    SetAddress((m_serverBase + page + UrlEncode(BuildServerName())).c_str());
    // The download connects to the host of the address, not to the session's server.
    std::string path;
    if (!CrackInternetUrl(GetAddress(), m_scheme, m_host, m_port, path))
        m_host.clear();

    CCacheManager* manager = JobHost().CacheManager();
    CPumpList* pumps = manager ? manager->GetPumpList() : nullptr;
    // The order matters: joining comes first, and the request is registered only if it did not
    // join another. A request that joined, or that could not be registered, ends here.
    if (JoinRunningRequest(pumps, this) || !pumps || !pumps->Add(this)) {
        FinishUnlessClosing();
        return false;
    }
    return true;
}

// A complete object ends the request with one bundle of notices and no transfer. A partial or
// newly created one is bound to the pixel object, and the request goes on to the transfer.
bool CImageRequest::OpenDecompressed()
{
    CCacheManager* manager = JobHost().CacheManager();
    std::string path;
    const ECachedObject cached = MapCachedObject(
        m_decompKey, m_thumbnail ? "thn" : "img", m_decompBlock, m_background == 1, path);
    if (cached == ECachedObject::kEnded)
        return false;
    if (cached == ECachedObject::kMapped) {
        DWORD total = 0, present = 0;
        std::string name;
        {
            // The values are copied out and the header let go before the notices below, which wait
            // for the master frame's handler.
            CCacheBlockRef ref(m_decompBlock);
            std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
            total = header->GetTotalSize();
            present = header->GetBytesPresent();
            m_receivedLength = header->GetSourceLength();
            if (m_thumbnail)
                m_receivedLength = UnpackThumbnailSource(m_receivedLength);
            name = header->GetName();
        }
        // Complete only with all its bytes: an object without any is not.
        if (total != 0 && present >= total) {
            // The transfer is not opened on this path, so the source length kept in the decoded
            // object stands in for its size.
            m_size = m_receivedLength;
            auto bundle = std::make_unique<CNoticeBundle>();
            bundle->generation = m_studyGeneration;
            bundle->thumbnail = m_thumbnail;
            if (m_pixels) {
                StudyModelHost().SetPixelBuffer(m_pixels, m_decompBlock);
                bundle->pixels = std::make_unique<CPixelNotice>(m_image, m_pixels);
                // The bundle needs a reference of its own for pixelObject. CPixelNotice took
                // another, and the two destructors release one each.
                StudyModelHost().HoldPixels(m_pixels);
                bundle->pixelObject = m_pixels;
                bundle->pixelSize = ClampLength(total);
                bundle->pixelDecoded = ClampLength(present);
                StudyModelHost().SetPixelsTotal(m_pixels, static_cast<int>(bundle->pixelSize));
                StudyModelHost().SetPixelsArrived(m_pixels, static_cast<int>(bundle->pixelDecoded));
            }
            // The pixels above are bound for background requests too, but the two records below
            // are only for a user who is waiting. This one also needs a known source length.
            if (m_receivedLength && IsCurrentForeground()) {
                // The flag is FALSE only for compression kind 2 with "&quality=1" in the object's
                // name. A name without a quality counts as 0 and gives TRUE.
                const BOOL flag = m_compressionKind == 2 && QualityInKey(name) == 1 ? FALSE : TRUE;
                bundle->loaded = MakeCompressionInfo(
                    this, m_thumbnail, m_compressionKind, m_receivedLength, total, flag);
            }
            if (IsCurrentForeground() && m_image)
                bundle->arrived = MakeCompressionInfo(
                    this, m_thumbnail, m_compressionKind, m_receivedLength, total, TRUE);
            SendImageNotice(kNoticeBundleMessage, 0, std::move(bundle));
            FinishUnlessClosing();
            return false;
        }
        if (m_pixels) {
            StudyModelHost().SetPixelsTotal(m_pixels, static_cast<int>(ClampLength(total)));
            StudyModelHost().SetPixelsArrived(m_pixels, static_cast<int>(ClampLength(present)));
        }
    } else if (m_background == 1) {
        // The lookup reserved a file for the missing object. This mode makes no decoded object, so
        // the file is removed and the request goes on to the transfer without a decompressed
        // block.
        manager->DeleteCacheFile(path);
        return true;
    } else {
        manager->MapCachedFile(path.c_str(), m_decompSize,
            m_background ? kMapCreateNoEvict : kMapCreate, &m_decompBlock, kInvalidFileHandle,
            m_background ? TRUE : FALSE);
        // Without a block there is nowhere to put decoded pixels, so fetching the transfer would
        // be of no use.
        if (!m_decompBlock) {
            FinishUnlessClosing();
            return false;
        }
        if (m_discard && !m_background)
            m_decompBlock->SetState(kBlockDiscardFinal);
        PrepareNewObject(m_decompBlock, m_decompKey.c_str());
    }
    if (m_reprocessCount == 0)
        SendPixels();
    return true;
}

// The buffer is set before the notice goes out, so the pixel object already has its data when the
// handler binds it. The second notice is skipped while no decoded source length is known, as with
// a new object.
void CImageRequest::SendPixels()
{
    if (m_pixels) {
        StudyModelHost().SetPixelBuffer(m_pixels, m_decompBlock);
        SendImageNotice(m_thumbnail ? kThumbnailPixelsMessage : kFramePixelsMessage, 0,
            std::make_unique<CPixelNotice>(m_image, m_pixels));
    }
    if (m_receivedLength && IsCurrentForeground())
        SendImageNotice(kImageLoadedMessage, kImageLoadedWord,
            MakeCompressionInfo(
                this, m_thumbnail, m_compressionKind, m_receivedLength, m_size, TRUE));
}

void CImageRequest::OpenTransfer()
{
    // Noted before the call, which may set m_block itself. With a block already mapped the lookup
    // is skipped and path stays empty, and copying it would wipe the file name from the earlier
    // lookup.
    const bool mapped = m_block != nullptr;
    std::string path;
    const ECachedObject cached
        = MapCachedObject(GetAddress(), "cmp", m_block, m_background == 1, path);
    if (!mapped)
        m_cacheFileName = path;
    if (cached == ECachedObject::kEnded)
        return;
    if (cached == ECachedObject::kMapped) {
        const ObjectFill fill = ReadFill(m_block);
        m_size = fill.total;
        // With 400 of 1000 bytes present the progress is reported and a download queued; with 1000
        // of 1000 the request completes from the cache.
        m_received = fill.present;
        // A transfer without bytes is fetched again: no answer holds an empty frame.
        if (m_received < m_size || m_size == 0) {
            OnProgress();
            QueueDownload();
        } else {
            OnComplete();
        }
        return;
    }
    // Background mode 2 goes on only if the counter is at least the decompressed size plus 32: a
    // size of 524288 needs 524320. The sum is made in 64 bits, so a size near the DWORD limit
    // cannot wrap to a small number. A request turned away here also removes the file reserved by
    // the lookup.
    if (m_background == 1
        || (m_background == 2
            && JobHost().GetCacheCounter(1) < static_cast<unsigned long long>(m_decompSize) + 32)) {
        JobHost().CacheManager()->DeleteCacheFile(path);
        FinishUnlessClosing();
        return;
    }
    QueueDownload();
}

void CImageRequest::QueueDownload()
{
    CCacheManager* manager = JobHost().CacheManager();
    if (!manager || !manager->GetScheduler())
        return;
    auto* job = new CCacheDownload(this, TRUE, 4096, kPacketBytes, 1000);
    // Stored before the job is added, since the scheduler may run it at once and the failure
    // callbacks clear this pointer. Storing it afterwards could bring back a job that has already
    // ended.
    m_download = job;
    manager->GetScheduler()->AddJob(job);
}

bool CImageRequest::RetryAfterRefusal()
{
    if (m_resultWord.empty())
        return false;
    m_download = nullptr;
    CCacheManager* manager = JobHost().CacheManager();
    CJobScheduler* scheduler = manager ? manager->GetScheduler() : nullptr;
    // The tests run from left to right, so a new download is made only for a foreground request
    // that was not cancelled and has a scheduler.
    if (m_background || m_cancelled || !scheduler
        || !DownloadAfterSignOn(
            new CCacheDownload(this, TRUE, 4096, kPacketBytes, 1000), scheduler)) {
        m_resultWord.clear();
        // OnDiscarded takes the request lock that the caller already holds, so the lock must let
        // its own thread enter again.
        OnDiscarded();
    }
    return true;
}

// Zeros, as FailDecode passes them, make a later lookup see fewer bytes than the total, so the
// object is not taken for complete.
void CImageRequest::RecordDecoded(DWORD present, DWORD sourceLength)
{
    if (!m_decompBlock)
        return;
    CCacheBlockRef ref(m_decompBlock);
    std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
    header->SetBytesPresent(present);
    header->SetSourceLength(sourceLength);
}

CImageRequest::ECachedObject CImageRequest::MapCachedObject(const std::string& name,
    const char* kind, CCacheBlock*& block, bool leaveFound, std::string& path)
{
    CCacheManager* manager = JobHost().CacheManager();
    // A block that is already mapped counts as found without a lookup; path then keeps the value
    // the caller gave it.
    QbFileHandle handle = kInvalidFileHandle;
    // A found object is read at once below (its header, then its pixels), unless left.
    if (!block && !manager->OpenCachedFile(name, &path, kind, &handle, !leaveFound))
        return ECachedObject::kMissing;
    // Tested after the lookup, so that a missing object still comes back as kMissing and the
    // caller can deal with the reserved file. The opened handle is not passed on to a mapping here
    // and has to be closed.
    if (leaveFound) {
        CCacheManager::CloseCacheHandle(handle);
        FinishUnlessClosing();
        return ECachedObject::kEnded;
    }
    if (!block)
        manager->MapCachedFile(path.c_str(), 0, kMapOpenExisting, &block, handle);
    if (!block) {
        FinishUnlessClosing();
        return ECachedObject::kEnded;
    }
    return ECachedObject::kMapped;
}

// A null block gives zeros, which OpenTransfer treats as a transfer still to be fetched.
CImageRequest::ObjectFill CImageRequest::ReadFill(CCacheBlock* block)
{
    ObjectFill fill;
    if (!block)
        return fill;
    CCacheBlockRef ref(block);
    std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
    fill.total = header->GetTotalSize();
    fill.present = header->GetBytesPresent();
    return fill;
}

void CImageRequest::PrepareNewObject(CCacheBlock* block, const char* name)
{
    // A new object's data are zeros as made. Its header goes with a file write: a view mapped
    // for it here would hold the pages of an object that may arrive late, or never.
    BYTE bytes[kCacheHeaderSize];
    CCacheFileHeader header(bytes);
    header.Init();
    // OpenDecompressed reads this name back to find the quality, and compares the total set below
    // with the bytes present to tell whether the object is complete.
    header.SetName(name);
    header.SetText(m_text.c_str());
    header.SetTotalSize(m_decompSize);
    block->WriteHeader(header);
}

void CImageRequest::OnProgress()
{
    // A merge may hand this request another image meanwhile.
    CAppLockHolder lock(m_lock);
    const DWORD percent = ProgressPercent(m_received, m_size);
    if (percent <= m_lastPercent)
        return;
    const long long now = static_cast<long long>(std::time(nullptr));
    // Reports are at least two seconds apart, except for 100 percent, which is not held back.
    // After a report of 40 at second 100, a value of 41 at second 101 waits, and 45 at second 102
    // is sent as a step of 5.
    if (percent != 100 && now - m_lastReportTime <= 1)
        return;
    if (IsCurrentForeground() && m_image && !m_thumbnail)
        SendImageNotice(kLoadProgressMessage, percent - m_lastPercent,
            MakeCompressionInfo(this, m_thumbnail, m_compressionKind, m_received, m_size, TRUE));
    // Advances even when no notice was sent. A background request that reached 60 percent and is
    // then merged into the foreground reports 75 as a step of 15.
    m_lastPercent = percent;
    m_lastReportTime = now;
}

void CImageRequest::RequeueJobs()
{
    if (m_decodeJob && JobHost().ProcScheduler())
        JobHost().ProcScheduler()->SetJobPriority(
            m_decodeJob, m_background ? kBackgroundDecodePriority : m_decodeJobPriority);
}

void CImageRequest::QueueDecode()
{
    if (!JobHost().ProcScheduler())
        return;
    CScheduledJob* job = NewDecodeJob();
    if (!job)
        return;
    // Both fields are set before the job is added, because it may start at once. If no job was
    // made the flag stays as it was, and a failed download does not wait for a turn that will
    // never come.
    m_decodeJob = job;
    m_decodeRunning = 1;
    JobHost().ProcScheduler()->AddJob(job);
}

void CImageRequest::ReleaseTransfer(int state)
{
    if (!m_block)
        return;
    m_block->SetState(state);
    // The member is cleared before the reference is given back, so it never names a block the
    // request no longer holds.
    CCacheBlock* block = m_block;
    m_block = nullptr;
    block->Release();
}

void CImageRequest::FailDecode(const std::string& detail)
{
    bool show = false;
    {
        CAppLockHolder lock(m_lock);
        m_decodeRunning = 0;
        // Read before m_failed is set, so a second failure of the same request shows no further
        // message.
        show = !m_background && !m_cancelled && !m_failed;
        m_failed = 1;
        ReleaseTransfer(kBlockDiscardFinal);
        if (m_decompBlock)
            m_decompBlock->SetState(kBlockDiscardFinal);
        RecordDecoded(0, 0);
        ReleaseResources();
    }
    // Shown outside the lock: the box waits for the user, and holding the lock would stall the
    // download callbacks and merges meanwhile.
    if (show)
        CDialogService::MessageBox(nullptr, "Image error\n" + detail, "Image error", MB_ICONERROR);
    FinishUnlessClosing();
}

void CImageRequest::OnErrorRecord(HttpErrorRecord* record)
{
    CAppLockHolder lock(m_lock);
    m_download = nullptr;
    const bool show = !m_background && !m_cancelled;
    ReleaseResources();
    if (show && record)
        GetErrorText(*record);
}

void CImageRequest::OnError(DWORD error, DWORD detail)
{
    bool finish = false;
    {
        CAppLockHolder lock(m_lock);
        // Tells the decoding turns that no more bytes will come. One that is still running is then
        // left to finish the request.
        MarkDownloadEnded();
        m_download = nullptr;
        const bool show = !m_background && !m_cancelled;
        ReleaseResources();
        if (show)
            FormatInternetError(error, detail);
        finish = !m_decodeRunning;
    }
    if (finish)
        FinishUnlessClosing();
}

// Ends the request as OnError does but without an error text; a refused session that could not be
// renewed also comes here.
void CImageRequest::OnDiscarded()
{
    bool finish = false;
    {
        CAppLockHolder lock(m_lock);
        MarkDownloadEnded();
        m_download = nullptr;
        ReleaseResources();
        finish = !m_decodeRunning;
    }
    if (finish)
        FinishUnlessClosing();
}

void CImageRequest::NotifyComplete()
{
    if (IsCurrentForeground() && m_image)
        SendImageNotice(kImageArrivedMessage, 0,
            MakeCompressionInfo(
                this, m_thumbnail, m_compressionKind, m_receivedLength, m_size, FALSE));
}

void CImageRequest::SetDecodeJobPriority(LONG priority)
{
    CAppLockHolder lock(m_lock);
    // Kept even for a background request, whose waiting turn stays at the background priority. The
    // value takes effect when Merge clears the background flag and requeues the turn.
    m_decodeJobPriority = priority;
    RequeueJobs();
}

// With a transfer of 1000 bytes, a decoded length of 600 returns 1000 and leaves the request open;
// a length of 1000 finishes it.
DWORD CImageRequest::OnDecoded(DWORD length)
{
    if (length < m_size)
        return m_size;
    FinishUnlessClosing();
    return length;
}

// Lets this running request serve another one for the same address. It refuses if it is already
// finishing or done, or if the other is a background request or not an image request; nothing has
// been changed by then.
BOOL CImageRequest::Merge(CHttpRequest* otherRequest)
{
    CAppLockHolder lock(m_lock);
    auto* other = dynamic_cast<CImageRequest*>(otherRequest);
    if (m_finishCount || m_done || !other || other->m_background)
        return FALSE;
    // Paired with the call at the end. A return placed between the two would leave the schedulers
    // in this state.
    JobHost().HoldSchedulers(0);
    if (m_background) {
        m_background = 0;
        m_decodePriorityBase += kForegroundRaise;
        // The raise turns the background base priorities into the foreground ones: 80 becomes 250
        // for a frame and 100 becomes 270 for a thumbnail.
        m_basePriority += kForegroundRaise;
    }
    // Take over the other request's image and pixel object.
    std::swap(m_image, other->m_image);
    std::swap(m_pixels, other->m_pixels);
    // Without the other's generation, a request started under an earlier study would not count as
    // current, and its new image would get no progress notices.
    m_studyGeneration = other->m_studyGeneration;
    // The pixel object just taken over has not been bound to this request's block, so it is bound
    // and announced here instead of waiting for a new start.
    if (m_decompBlock && m_pixels) {
        StudyModelHost().SetPixelBuffer(m_pixels, m_decompBlock);
        SendImageNotice(m_thumbnail ? kThumbnailPixelsMessage : kFramePixelsMessage, 0,
            std::make_unique<CPixelNotice>(m_image, m_pixels));
    }
    if (m_image) {
        StudyModelHost().SetImageRequest(m_image, this, m_thumbnail ? FALSE : TRUE);
        m_priorityOffset = StudyModelHost().LastImagePriority(m_image, m_thumbnail);
    }
    if (m_download) {
        m_download->SetKind(0);
        if (CCacheManager* manager = JobHost().CacheManager())
            manager->GetScheduler()->SetJobPriority(m_download, GetPriority());
    }
    if (m_decodeJob)
        m_decodeJob->SetKind(0);
    // Has to follow the clearing of m_background, or the waiting turn would be given the
    // background priority again.
    RequeueJobs();
    // A request marked as done refuses to take over others in its own Merge.
    other->m_done = 1;
    if (m_size > 0)
        ApplyTotalSize();
    JobHost().HoldSchedulers(1);
    return TRUE;
}
