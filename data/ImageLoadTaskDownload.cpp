// The load task's download: its requests and progress, the object read as it arrives, filed in
// turn, and its failures.
#include "data/ImageLoadTask.h"

#include "base/JobCounters.h"
#include "base/LockHolder.h"
#include "data/DcvImage.h"
#include "data/DicomImageLoader.h"
#include "data/FilingTurns.h"
#include "data/ImageLoadJob.h"
#include "data/ImageReadJob.h"
#include "platform/MappedFile.h"
#include "server/CacheBlock.h"
#include "server/CacheDownload.h"
#include "server/CacheFileHeader.h"
#include "server/CacheManager.h"
#include "server/ImageNotices.h"
#include "server/ImageRequest.h"
#include "server/JobScheduler.h"
#include "server/JoinRunningRequest.h"
#include "server/PumpList.h"
#include "server/ServerHost.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

namespace
{

// Starts the disk's write of a complete object's file; the bytes are safe from a killed
// process once written, this only hands them to the disk sooner.
void StartWriteBack(CCacheBlock* block)
{
    if (block && block->HasHeader() && !block->IsMemoryOnly())
        block->Flush();
}

} // namespace

void CImageLoadTask::StartFrameRequests(CHttpRequest* full, CHttpRequest* thumbnail)
{
    CSingleLock lock(m_lock);
    WaitForLockHeld(&lock);
    if (IsCancelled()) {
        lock.Unlock();
        // The cancel finishes the request: it gives back the creation reference, which may be
        // the last one.
        for (CHttpRequest* request : { full, thumbnail })
            request->Cancel();
        return;
    }
    thumbnail->Start(nullptr);
    auto* job = new CImageLoadJob(full, std::string(), FrameJobPriority(full));
    if (JobHost().StartScheduler())
        JobHost().StartScheduler()->AddJob(job);
    else
        delete job; // never runs: it ends the request
}

LONG CImageLoadTask::FrameJobPriority(const CHttpRequest* full)
{
    // A request that was never started has no priority of its own yet (the image may have
    // given it one): it gets the one its start would give. A scheduler never starts a job
    // below 1, and the image would then never get its pixels.
    LONG priority = full->GetPriority();
    if (full->m_basePriority <= 0)
        priority = (full->IsBackground() ? CImageRequest::kBackgroundFramePriority
                                         : CImageRequest::kFramePriority)
            + full->m_priorityOffset;
    if (full->IsBackground())
        priority -= CImageRequest::kForegroundRaise;
    return std::max<LONG>(priority, 1);
}

void CImageLoadTask::OnFailure(DWORD code, DWORD detail)
{
    if (!IsBackground())
        FormatInternetError(code, detail);
    NotifyProgress();
    Finish();
}

void CImageLoadTask::SetServerParts(
    const std::string& scheme, const std::string& host, WORD port, const std::string& path)
{
    m_scheme = scheme;
    m_host = host;
    m_port = port;
    m_path = path;
}

void CImageLoadTask::SetSectionValues(
    const std::string& compression, const std::string& radiologists, BOOL local)
{
    m_compressionName = compression;
    m_radiologists = radiologists;
    m_local = local;
}

void CImageLoadTask::NotifyProgress()
{
    if (ReportsProgress() && JobHost().MasterFrameTarget())
        SendImageNotice(kImageArrivedMessage, 0);
}

void CImageLoadTask::PostProgressEnd()
{
    if (!ReportsProgress() || !JobHost().MasterFrameTarget())
        return;
    auto bundle = std::make_unique<CNoticeBundle>();
    bundle->generation = m_studyGeneration;
    bundle->itemFinished = TRUE;
    PostImageNotice(kNoticeBundleMessage, 0, std::move(bundle));
}

void CImageLoadTask::Cancel()
{
    NotifyProgress();
    // A read waiting for the arriving object's bytes stops at once.
    CCacheBlock* const waiting = m_arrivingRead ? m_arrivalBlock : nullptr;
    if (waiting)
        waiting->AddRef();
    CHttpRequest::Cancel();
    if (waiting) {
        waiting->WakeArrivalReaders();
        waiting->Release();
    }
}

void CImageLoadTask::UpdatePercent()
{
    const DWORD percent = ProgressPercent(m_received, m_size);
    const long long now = static_cast<long long>(std::time(nullptr));
    if (percent > m_percent && (percent >= 100 || now - m_percentTime > 1)) {
        m_percent = percent;
        m_percentTime = now;
    }
}

void CImageLoadTask::AnnounceFrames()
{
    if (m_frameCount <= m_framesReported)
        return;
    const int fresh = m_frameCount - m_framesReported;
    m_framesReported = m_frameCount;
    if (ReportsProgress()) {
        auto progress = std::make_unique<CStreamProgress>();
        progress->generation = m_studyGeneration;
        progress->advance = static_cast<DWORD>(fresh);
        PostImageNotice(kStreamProgressMessage, static_cast<WPARAM>(fresh), std::move(progress));
    }
}

void CImageLoadTask::Start(const char* address)
{
    std::string text = address ? address : "";
    m_basePriority = m_background ? kBackgroundDownloadPriority : kForegroundDownloadPriority;

    // Local addresses may be written with Windows separators.
    const bool local = text.rfind("file://", 0) == 0;
    if (local) {
        const size_t cut = text.find_last_of("\\/");
        if (cut != std::string::npos && cut >= 7) {
            m_baseAddress = text.substr(0, cut);
            m_imageName = text.substr(cut + 1);
        }
        std::replace(text.begin() + 7, text.end(), '\\', '/');
    }
    SetAddress(text.c_str());
    m_startAddress = text;

    CCacheManager* manager = JobHost().CacheManager();
    CPumpList* pumps = manager ? manager->GetPumpList() : nullptr;
    if (JoinRunningRequest(pumps, this)) {
        FinishUnlessClosing();
        return;
    }
    if (!m_background && m_studyGeneration != JobHost().StudyGeneration()) {
        FinishUnlessClosing();
        return;
    }

    if (!local) {
        const size_t cases = text.find("/cases/");
        const size_t cache = text.find("/cache/");
        if (cases != std::string::npos) {
            m_baseAddress = text.substr(0, cases);
            m_imageName = cases + 15 <= text.size() ? text.substr(cases + 15) : std::string();
        } else if (cache != std::string::npos) {
            m_baseAddress = text.substr(0, cache);
            m_imageName = text.substr(cache + 7);
        } else {
            FinishUnlessClosing();
            return;
        }
    } else if (m_baseAddress.empty()) {
        FinishUnlessClosing();
        return;
    }

    if (!manager || !pumps || !pumps->Add(this)) {
        FinishUnlessClosing();
        return;
    }

    std::string path;
    QbFileHandle handle = kInvalidFileHandle;
    if (manager->OpenCachedFile(GetAddress(), &path, "dcm", &handle)) {
        CCacheBlock* block = nullptr;
        manager->MapCachedFile(
            path.c_str(), 0, kMapOpenExisting, &block, handle, m_background ? TRUE : FALSE);
        if (!block) {
            FinishUnlessClosing();
            return;
        }
        ReleaseBlock();
        m_block = block;
        if (!local)
            m_cacheFileName = path;
        {
            // With file calls, not through a view: a view of a complete object is a copy of
            // it, which would be held from here, while the object waits for its read, to the
            // end of the load. A file shorter than the lookup found gives no view: no bytes.
            BYTE bytes[kCacheHeaderSize] = {};
            if (MappedFile::Size(m_block->GetFileHandle()) < std::int64_t(m_block->GetMappedSize())
                || !m_block->ReadHeader(bytes))
                std::memset(bytes, 0, sizeof bytes);
            CCacheFileHeader header(bytes);
            m_size = header.GetTotalSize();
            m_received = header.GetBytesPresent();
            if (m_received < m_size) {
                // A partial copy is fetched again from its first byte.
                header.SetBytesPresent(0);
                m_block->WriteHeader(header, true);
                m_received = 0;
            }
        }
        // An object without bytes is no object: it is fetched again.
        if (m_received < m_size || m_size == 0) {
            if (local) {
                FinishUnlessClosing();
                return;
            }
            UpdatePercent();
            Download();
            return;
        }
        OnComplete();
        return;
    }
    if (local) {
        // A local file that cannot be opened: nothing to download.
        FinishUnlessClosing();
        return;
    }
    m_cacheFileName = path;
    Download();
}

void CImageLoadTask::Download()
{
    if (m_loadKind == 1) {
        Hold(FALSE);
        CCacheDownload download(this, FALSE, 0x7FFFFFFF, 0x7FFFFFFF, 1000);
        download.Run();
        return;
    }
    auto* job = new CCacheDownload(this, TRUE, 0x7FFFFFFF, 0x7FFFFFFF, 1000);
    m_download = job;
    if (JobHost().StartScheduler())
        JobHost().StartScheduler()->AddJob(job);
    else
        delete job;
}

BOOL CImageLoadTask::TakeOver(CHttpRequest* other)
{
    auto* duplicate = dynamic_cast<CImageLoadTask*>(other);
    if (!duplicate)
        return FALSE;
    CSingleLock lock(m_lock);
    WaitForLockHeld(&lock);
    if (IsCancelled())
        return FALSE;
    // An object read while it arrives is filed by that read, for the duplicate too, until the
    // read has filed its last: on its own the duplicate would find a partly written file.
    if (m_arrivingRead)
        return m_arrivalFiled ? FALSE : TRUE;
    // A task whose data were read already (or whose download ended) would file nothing more
    // for the duplicate: the duplicate goes on by itself and finds the data in the cache.
    if (m_done || m_downloadEnded)
        return FALSE;
    m_document = duplicate->m_document;
    if (m_background) {
        m_basePriority += kForegroundDownloadPriority - kBackgroundDownloadPriority;
        if (m_download) {
            m_download->SetKind(0);
            if (JobHost().StartScheduler())
                JobHost().StartScheduler()->SetJobPriority(m_download, GetPriority());
            // The download counted as prefetch activity when it was made and is given back
            // as a foreground download when it ends (it asks the request then).
            JobHost().ChangeRunningJobCount(g_jobCounters.foregroundDownloads, 1);
            JobHost().EndPrefetchActivity();
        }
        SetLoadKind(0);
        m_studyGeneration = duplicate->m_studyGeneration;
    }
    return TRUE;
}

void CImageLoadTask::ForgetDownload()
{
    CSingleLock lock(m_lock);
    WaitForLockHeld(&lock);
    m_download = nullptr;
    m_downloadEnded = true;
}

bool CImageLoadTask::RetryAfterRefusal()
{
    CSingleLock lock(m_lock);
    WaitForLockHeld(&lock);
    if (m_resultWord.empty())
        return false;
    m_download = nullptr;
    // A background load never asks the user; it simply ends.
    CJobScheduler* scheduler = JobHost().StartScheduler();
    if (!m_background && m_loadKind != 1 && !IsCancelled() && scheduler
        && DownloadAfterSignOn(
            new CCacheDownload(this, TRUE, 0x7FFFFFFF, 0x7FFFFFFF, 1000), scheduler))
        return true;
    m_resultWord.clear();
    m_downloadEnded = true;
    lock.Unlock();
    if (m_arrivingRead) {
        EndArrival(std::string());
        return true;
    }
    NotifyProgress();
    FinishUnlessClosing();
    return true;
}

void CImageLoadTask::ReleaseReadData(uint64_t from, uint64_t to)
{
    // The loader reads the block's data only while the read holds a use of the block.
    if (m_readBlock && to > from)
        m_readBlock->ReleaseRead(from, to - from);
}

bool CImageLoadTask::WaitForData(uint64_t end)
{
    CCacheBlock* const block = m_readBlock;
    if (!m_readingArrival || !block)
        return true;
    GiveTurnBackOnceFiled();
    while (block->GetArrived() < end) {
        GiveTurnBackOnceFiled();
        if (m_arrivalEnded.load(std::memory_order_acquire) || !IsCurrent())
            return block->GetArrived() >= end;
        // Woken by each store of the download and by the end of the arrival; the slices
        // notice a study closed meanwhile.
        block->WaitForArrival(end, std::chrono::milliseconds(50));
    }
    return true;
}

void CImageLoadTask::GiveTurnBackOnceFiled()
{
    if (!m_turns || m_turnGiven || m_frameCount == 0)
        return;
    FileOnceDue();
    if (m_deferFiling)
        return; // the turn is not due yet
    // The image is filed; its later frames are its own: the loads after it file meanwhile,
    // not only once the whole object has arrived.
    AnnounceFrames();
    m_turnGiven = true;
    m_turns->Complete(m_turn, nullptr);
}

void CImageLoadTask::StartArrivingRead()
{
    // Only loads of the user's study that read on the processing workers, and each object
    // judged once: its head is read from the file while the download goes on.
    CCacheBlock* const block = m_block;
    if (m_arrivalLooked || m_arrivingRead || IsBackground() || m_loadKind != 0 || !block
        || !JobHost().ProcScheduler())
        return;
    BYTE bytes[kCacheHeaderSize];
    if (!block->ReadHeader(bytes))
        return;
    const CCacheFileHeader header(bytes);
    const uint64_t total = header.GetTotalSize();
    const uint64_t present = header.GetBytesPresent();
    if (total < kLeastArrivingRead) {
        m_arrivalLooked = total != 0;
        return;
    }
    // A complete object is read when its download completes.
    if (present >= total)
        return;
    const size_t count = size_t(std::min<uint64_t>(present, kArrivingHeadBytes));
    std::vector<BYTE> head(count);
    if (!block->ReadData(0, head.data(), count))
        return;
    const auto layout = CDicomImageLoader::ArrivingLayout(head.data(), count, total);
    if (layout == CDicomImageLoader::EArrivingLayout::kNeedMore && count < kArrivingHeadBytes)
        return; // judged again with the next bytes
    m_arrivalLooked = true;
    if (layout != CDicomImageLoader::EArrivingLayout::kReadable)
        return;
    {
        CSingleLock lock(m_lock);
        WaitForLockHeld(&lock);
        if (IsCancelled() || m_done || m_downloadEnded)
            return;
        block->AddRef();
        m_arrivalBlock = block;
        block->BeginArrivalRead(present);
        m_arrivingRead.store(true, std::memory_order_release);
    }
    CImageReadJob::Queue(this, block, JobHost().ProcScheduler());
}

void CImageLoadTask::EndArrival(const std::string& failure)
{
    if (!failure.empty()) {
        std::lock_guard<std::mutex> guard(m_arrivalMutex);
        if (m_arrivalFailure.empty())
            m_arrivalFailure = failure;
    }
    m_arrivalEnded.store(true, std::memory_order_release);
    if (m_arrivalBlock)
        m_arrivalBlock->WakeArrivalReaders();
}

void CImageLoadTask::OnComplete()
{
    // A refusal left the cache alone; the object is asked for again after a sign-on.
    if (RetryAfterRefusal())
        return;
    if (!m_block) {
        FinishUnlessClosing();
        return;
    }
    // Held but not mapped: an object read on the processing workers is mapped (or read into
    // memory) by its read only, not while it waits for it.
    CCacheBlock* const block = m_block;
    block->AddRef();
    struct CHeldBlock {
        CCacheBlock* block;
        ~CHeldBlock() { block->Release(); }
    } held { block };
    CSingleLock lock(m_lock);
    WaitForLockHeld(&lock);
    // The download job that called (if any) is deleted once this returns.
    m_download = nullptr;
    m_downloadEnded = true;
    if (IsCancelled()) {
        lock.Unlock();
        if (m_arrivingRead)
            EndArrival(std::string());
        else
            FinishUnlessClosing();
        return;
    }
    DWORD total = 0;
    DWORD present = 0;
    {
        // Read with a file call, not through the view: a touch of its first page would enter
        // the whole first folio of the object's file (all of a slice), held as long as the
        // object waits for its read.
        BYTE bytes[kCacheHeaderSize];
        if (block->ReadHeader(bytes)) {
            const CCacheFileHeader header(bytes);
            total = header.GetTotalSize();
            present = header.GetBytesPresent();
        }
    }
    if (total != 0 && present < total) {
        // A read of the arriving object announces its own frames, and waits for the rest.
        if (!m_arrivingRead)
            AnnounceFrames();
        m_downloadEnded = false;
        if (m_loadKind == 1)
            lock.Unlock();
        Download();
        return;
    }
    if (m_arrivingRead) {
        // Read already: the data are all in now, and the file goes to the disk.
        lock.Unlock();
        StartWriteBack(block);
        block->NoteArrived(present);
        return;
    }
    m_done = 1;
    // The data are read outside the request lock: a cancel meanwhile stops the reading at its
    // next frame. Loads of the user's study read side by side on the processing workers and
    // file their frames in the order they got here (a block that gives no view there reads as
    // no data); without those workers (and for loads that file nothing) the task reads and
    // files at once.
    const bool readHere = IsBackground() || !JobHost().ProcScheduler();
    // An object read on the processing workers has its write-back started by its read: the
    // download's worker goes on to the next object at once.
    if (readHere || total == 0)
        StartWriteBack(block);
    CCacheBlockRef ref(readHere ? block : nullptr);
    if (total == 0 || (readHere && !ref.GetData())) {
        AnnounceFrames();
        NotifyProgress();
        lock.Unlock();
        FinishUnlessClosing();
        return;
    }
    if (readHere) {
        lock.Unlock();
        m_loader = std::make_unique<CDicomImageLoader>(ref.GetData(), total, this);
        m_readBlock = block;
        const int result = m_loader->Load();
        m_readBlock = nullptr;
        if (result != CDicomImageLoader::kLoadOk)
            ReportObjectFailure(m_loader->GetFailureText());
        AnnounceFrames();
        PostProgressEnd();
        FinishUnlessClosing();
        return;
    }
    lock.Unlock();
    CImageReadJob::Queue(this, block, JobHost().ProcScheduler());
}

void CImageLoadTask::ReadData(CCacheBlock* block, CFilingTurns& turns, uint64_t turn)
{
    // An object still arriving is read from its mapping as its bytes come in; its download
    // starts the write-back when it completes.
    const bool arriving = m_arrivingRead && block && block == m_arrivalBlock;
    m_turnGiven = false;
    if (!arriving)
        StartWriteBack(block);
    // The object is complete and read now, whole: one file read into memory costs less than
    // a fault for every page of a new view of the file its download has just written.
    if (block)
        block->SetPopulateViews(true);
    CCacheBlockRef ref(block);
    const BYTE* data = ref.GetData();
    std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
    const DWORD total = header ? header->GetTotalSize() : 0;
    if (!data || total == 0)
        return;
    m_deferFiling = true;
    m_turns = &turns;
    m_turn = turn;
    m_loader = std::make_unique<CDicomImageLoader>(data, total, this);
    m_readBlock = block;
    m_readingArrival = arriving;
    m_loadResult = m_loader->Load();
    m_readingArrival = false;
    m_readBlock = nullptr;
    m_turns = nullptr;
    for (CDcvImage* image : m_imagesAwaitingFile) {
        GiveObjectFile(image);
        image->Release();
    }
    m_imagesAwaitingFile.clear();
}

void CImageLoadTask::FileInTurn(uint64_t turn)
{
    AddRef();
    auto filing = [this] {
        if (m_loadResult != CDicomImageLoader::kLoadOk) {
            // A read of an arriving object that its download left short fails as the
            // download did.
            std::string failure;
            if (m_loadResult == CDicomImageLoader::kDataMissing) {
                std::lock_guard<std::mutex> guard(m_arrivalMutex);
                failure = m_arrivalFailure;
            }
            if (failure.empty() && m_loader)
                failure = m_loader->GetFailureText();
            ReportObjectFailure(failure);
        }
        FileReadFrames();
        AnnounceFrames();
        PostProgressEnd();
        // The read is over: the images it still holds (its last frame's, and those of frames
        // of a closed study never handed over) go, which a close of the study waits for,
        // while a download that still runs keeps the task.
        ReleaseFrame();
        ReleasePairs();
        if (m_arrivingRead) {
            // From here a duplicate would get nothing more from this task.
            CSingleLock lock(m_lock);
            WaitForLockHeld(&lock);
            m_arrivalFiled = true;
        }
        FinishUnlessClosing();
        Release();
    };
    // A read that gave its turn back files the rest of its image at once.
    if (std::exchange(m_turnGiven, false))
        filing();
    else
        CFilingTurns::Loads().Complete(turn, std::move(filing));
}

void CImageLoadTask::OnRecord(void*) { }
void CImageLoadTask::OnData(HttpDataRecord*) { }
void CImageLoadTask::OnProgress()
{
    UpdatePercent();
    StartArrivingRead();
}
void CImageLoadTask::OnErrorRecord(HttpErrorRecord* record)
{
    if (!m_background && record)
        GetErrorText(*record);
}
void CImageLoadTask::OnError(DWORD error, DWORD detail)
{
    const std::string failure = "Internet error " + std::to_string(error);
    if (!m_background)
        FormatInternetError(error, detail);
    if (m_arrivingRead) {
        // The read of the arriving object stops and reports the failure in its turn.
        ForgetDownload();
        EndArrival(failure);
        return;
    }
    if (!m_background)
        ReportObjectFailure(failure);
    OnDownloadFinished();
}

void CImageLoadTask::ReportObjectFailure(const std::string& failure)
{
    if (!m_document || !ReportsProgress() || IsCancelled())
        return;
    auto notice = std::make_unique<CFailedObjectNotice>();
    notice->generation = m_studyGeneration;
    notice->id = m_imageName;
    notice->loadNumber = m_index;
    notice->failure = failure;
    if (m_loader)
        notice->identity = m_loader->ReadFailedIdentity();
    SendImageNotice(kObjectFailedMessage, 0, std::move(notice));
}
void CImageLoadTask::OnDiscarded()
{
    if (m_arrivingRead) {
        ForgetDownload();
        EndArrival(std::string());
        return;
    }
    // The image will not come: its item of the loading progress ends all the same.
    OnDownloadFinished();
}
void CImageLoadTask::OnDownloadFinished()
{
    ForgetDownload();
    NotifyProgress();
    FinishUnlessClosing();
}
