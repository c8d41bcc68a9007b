/*
 * Fetches a compressed frame and decodes it in growing steps while it arrives. The first
 * OnComplete learns the stream's length and builds a table of byte ranges; each completion that
 * reaches the end of a range may queue a decode. DecodeTurn decodes without the lock, and
 * OnDecoded publishes the result, moves to the next range and queues again if its bytes are
 * already there. The table, the block pointers and the running flag are shared between these steps
 * and change under m_lock. A stream that fails to decode is fetched once more before the request
 * fails.
 */
#include "server/DownloadFrameRequest.h"

#include "base/LockHolder.h"
#include "server/CacheBlock.h"
#include "server/CacheFileHeader.h"
#include "server/CacheManager.h"
#include "server/DownloadJob.h"
#include "server/JobScheduler.h"
#include "server/Jpeg2000Decoder.h"
#include "server/ServerHost.h"

#include <algorithm>
#include <memory>

namespace
{

// Larger divisors give earlier, coarser steps: 400000 expected bytes end the ranges at 2001, 3334,
// 5001, 10001, 20001 and 40001.
constexpr DWORD kLevelDivisors[6] = { 200, 120, 80, 40, 20, 10 };
constexpr LONG kFirstLevelPriority = 249;
// The six steps use 249 down to 244, which leaves 243 for the final range.
constexpr LONG kLastLevelPriority = 243;
// A decoding turn needs more than the bytes of an empty header.
constexpr DWORD kMinimumDecodeBytes = 10;

} // namespace

CDownloadFrameRequest::CDownloadFrameRequest(const char* identifier, CDcvImage* image,
    CDicomImage* pixels, DWORD expectedSize, DWORD decompressedSize, int frameNumber,
    BOOL thumbnail, int qualityIndex)
    : CImageRequest(
        identifier, image, pixels, expectedSize, decompressedSize, frameNumber, thumbnail)
    , m_qualityIndex(qualityIndex)
{
    Hold(FALSE);
    m_compressionKind = 2;
    m_transferExtension = JobHost().CompressedExtension();
    m_lengthLimit = DecodedTarget();
}

// Bytes wanted for the chosen quality: 400000 at quality 10 gives 40000. Thumbnails, and quality
// 0, which cannot divide, take the full size.
DWORD CDownloadFrameRequest::DecodedTarget() const
{
    const DWORD quality = Quality();
    return m_thumbnail || quality == 0 ? m_expectedSize : m_expectedSize / quality;
}

CDownloadFrameRequest::~CDownloadFrameRequest()
{
    ReleaseResources();
}

DWORD CDownloadFrameRequest::Quality() const
{
    return JobHost().GetImageQualityFor(m_qualityIndex, m_background ? TRUE : FALSE);
}

// Keeps the steps that end before the target and closes with a range up to it. For 400000
// expected, target 20000 and quality 20, the ends 2001, 3334, 5001 and 10001 stay and the last
// range is 10002 to 19999. A target of 0 gives the single range 0 to 0.
std::vector<CFrameLevel> CDownloadFrameRequest::BuildLevelTable(
    DWORD expectedSize, DWORD target, DWORD quality)
{
    std::vector<CFrameLevel> levels;
    DWORD next = 0;
    for (int i = 0; i < 6; ++i) {
        const DWORD end = expectedSize / kLevelDivisors[i] + 1;
        if (target < 1 || end >= target - 1)
            continue;
        levels.push_back({ next, end, kLevelDivisors[i], kFirstLevelPriority - i });
        next = end + 1;
    }
    levels.push_back({ next, target ? target - 1 : 0, quality, kLastLevelPriority });
    return levels;
}

std::string CDownloadFrameRequest::BuildDecompressedKey(
    const std::string& identifier, int frameNumber)
{
    // The quality is part of the key, so that frames decoded at different qualities do not share
    // an object.
    return "decomp:\\" + identifier + "?ext=" + m_transferExtension
        + "&frame=" + std::to_string(frameNumber) + "&quality=" + std::to_string(Quality());
}

DWORD CDownloadFrameRequest::ClampLength(DWORD length)
{
    const DWORD quality = Quality();
    return quality == 0 ? length : std::min(length, m_expectedSize / quality);
}

void CDownloadFrameRequest::ApplyTotalSize()
{
    if (m_pixels)
        StudyModelHost().SetPixelsTotal(m_pixels, static_cast<int>(m_lengthLimit));
}

CScheduledJob* CDownloadFrameRequest::NewDecodeJob()
{
    m_frameJobFlag = 1;
    return new CDownloadJob(this);
}

void CDownloadFrameRequest::OnComplete()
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
        // A stream shorter than the target lowers the limit; otherwise the request would wait for
        // bytes that do not exist.
        if (total < m_lengthLimit)
            m_lengthLimit = total;
        if (m_pixels)
            StudyModelHost().SetPixelsTotal(m_pixels, static_cast<int>(m_lengthLimit));
        m_levels = BuildLevelTable(m_expectedSize, m_lengthLimit, Quality());
        m_lastLevel = static_cast<int>(m_levels.size()) - 1;
        m_currentLevel = 0;
    }
    m_received = present;
    // A thumbnail is looked at against the final range alone, so it gets no intermediate decodes.
    const int looked = m_thumbnail ? m_lastLevel : m_currentLevel;
    if (!m_levels.empty() && present >= m_levels[looked].last) {
        // One answer can complete several ranges; the furthest one sets the priority, so the steps
        // between are not decoded separately.
        int reached = looked;
        while (reached < m_lastLevel && present >= m_levels[reached + 1].last)
            ++reached;
        m_basePriority = m_levels[reached].priority - (m_background ? kForegroundRaise : 0);
        // While a decode runs none is queued here: OnDecoded looks at the arrived bytes again when
        // it ends. Background requests wait for the last range.
        if (!m_decodeRunning && (!m_background || reached == m_lastLevel)
            && present > kMinimumDecodeBytes)
            QueueDecode();
    }
    // A lower quality needs only the leading part of the transfer.
    if (present < std::min(total, m_lengthLimit)) {
        QueueDownload();
    } else if (m_decodeJobPriority == 0) {
        m_decodeJobPriority = kBackgroundDecodePriority;
        RequeueJobs();
    }
}

void CDownloadFrameRequest::DecodeTurn(CDownloadJob* job)
{
    // What the turn works on is taken under the lock; the decoding itself runs without it.
    CCacheBlock* transfer = nullptr;
    // Both blocks get a reference of their own under the lock, because the request may let go of
    // them while the decoder is still reading and writing.
    CCacheBlock* output = nullptr;
    DWORD target = 0, total = 0, limit = 0;
    int layers = 0;
    {
        CAppLockHolder lock(m_lock);
        if (m_decodeJob == job)
            m_decodeJob = nullptr; // running, no longer waiting
        // Without both blocks there is nothing to decode, but a request that failed or was
        // cancelled meanwhile must still be finished here.
        if (!m_block || !m_decompBlock) {
            m_decodeRunning = 0;
            if (m_failed || m_cancelled) {
                lock.Unlock();
                FinishUnlessClosing();
            }
            return;
        }
        transfer = m_block;
        transfer->AddRef();
        output = m_decompBlock;
        output->AddRef();
        target = m_lengthLimit;
        total = m_size;
        limit = DecodedTarget();
    }

    DWORD present = 0;
    bool decoded = false;
    std::string error;
    {
        CCacheBlockRef in(transfer);
        CCacheBlockRef out(output);
        std::unique_ptr<CCacheFileHeader> header(in.GetHeader());
        present = header ? std::min(header->GetBytesPresent(), total) : 0;
        const bool whole = present >= total;
        // With ranges ending at 2001, 3334, 5001 and 10001, 6000 bytes present give 3 layers. A
        // range with divisor 0 is not counted.
        if (!whole) {
            // Only complete quality layers: a layer cut short would spoil the frame.
            for (const CFrameLevel& level : m_levels)
                if (level.last <= present && level.divisor != 0)
                    ++layers;
            layers = std::min(layers, kMaxLevels - 1);
        }
        if (in.GetData() && out.GetData() && (whole || layers > 0)) {
            // A stream longer than the request's own limit is fetched up to the limit only:
            // all of the stream is there only when it ended before the limit.
            const bool wholeStream = whole && total < limit;
            CJpeg2000Decoder decoder;
            decoded = decoder.Decode(in.GetData(), present, out.GetData(), m_decompSize,
                whole ? 0 : layers, wholeStream);
            if (!decoded)
                error = decoder.GetError();
        }
        // All bytes are there and still nothing came out: without a message the turn would count
        // as waiting for more data, and none is coming.
        if (!decoded && error.empty() && whole)
            error = "no data";
        if (!decoded && !whole && !error.empty())
            error.clear(); // a leading part that does not decode yet waits for more bytes
    }
    transfer->Release();
    output->Release();

    if (decoded) {
        // A whole transfer reports the target, which is the limit read at the start of the turn,
        // so OnDecoded takes the frame as complete; a partial one reports the bytes it used.
        OnDecoded(std::min(present >= total ? target : present, target));
    } else if (!error.empty()) {
        bool restarted = false;
        {
            CAppLockHolder lock(m_lock);
            // Restart raises the count, so a second failure ends in FailDecode. It also takes the
            // lock again, which therefore has to be re-entrant.
            restarted = m_reprocessCount == 0 && Restart();
            if (!restarted)
                m_decodeError = error;
        }
        if (!restarted)
            FailDecode(error);
    } else {
        CAppLockHolder lock(m_lock);
        m_decodeRunning = 0;
        const bool finish = m_failed || m_cancelled;
        lock.Unlock();
        if (finish)
            FinishUnlessClosing();
    }
}

bool CDownloadFrameRequest::Restart()
{
    CAppLockHolder lock(m_lock);
    if (m_cancelled || m_failed || !m_block)
        return false;
    m_levels.clear();
    m_currentLevel = 0;
    m_lastLevel = 0;
    // Makes the next OnComplete read the length and build the table anew, as after the first
    // answer.
    m_firstCompletion = 1;
    m_decodeRunning = 0;
    m_failed = 0;
    m_lengthLimit = DecodedTarget();
    ++m_reprocessCount;
    // A thumbnail keeps what it shows until the new transfer decodes; a frame starts empty.
    if (!m_thumbnail)
        m_receivedLength = 0;
    DWORD total = 0;
    if (m_decompBlock) {
        CCacheBlockRef ref(m_decompBlock);
        std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
        total = header->GetTotalSize();
        header->SetBytesPresent(m_receivedLength);
    }
    if (m_pixels) {
        StudyModelHost().SetPixelsTotal(m_pixels, static_cast<int>(ClampLength(total)));
        StudyModelHost().SetPixelsArrived(
            m_pixels, static_cast<int>(ClampLength(m_receivedLength)));
    }
    if (m_block) {
        CCacheBlockRef ref(m_block);
        std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
        // With its fill back at 0, the bytes that failed to decode no longer count as present.
        header->SetBytesPresent(0);
    }
    m_received = 0;
    // A download already under way is kept, not doubled.
    if (!m_download)
        QueueDownload();
    return true;
}

// The counterpart of DecodeTurn for a job that ends without decoding: it clears the same flag, or
// no later decode could be queued.
void CDownloadFrameRequest::DecodeDiscarded(CDownloadJob* job)
{
    bool finish = false;
    {
        CAppLockHolder lock(m_lock);
        // Another job may have taken the place by now, and that one must stay recorded.
        if (m_decodeJob == job)
            m_decodeJob = nullptr;
        m_decodeRunning = 0;
        finish = m_failed || m_cancelled;
    }
    if (finish)
        FinishUnlessClosing();
}

DWORD CDownloadFrameRequest::OnDecoded(DWORD length)
{
    CAppLockHolder lock(m_lock);
    if (m_pixels) {
        StudyModelHost().SetPixelsArrived(m_pixels, static_cast<int>(length));
        StudyModelHost().ClampLeadingSamples(m_pixels);
    }
    m_decodeRunning = 0;
    // Passes the ranges this decode covered: with ends 2001, 3334 and 5001, a length of 3334 moves
    // on to the third. The last range is not passed.
    while (m_currentLevel < m_lastLevel && m_levels[m_currentLevel].last <= length)
        ++m_currentLevel;
    bool finish = false;
    const DWORD source = m_thumbnail ? PackThumbnailSource(length) : length;
    if (m_failed) {
        RecordDecoded(length, source);
        NotifyComplete();
        finish = true;
    } else if (m_cancelled) {
        RecordDecoded(length, source);
        // A cancelled request keeps the bytes it fetched unless there are none.
        ReleaseTransfer(kBlockKeepUnlessEmpty);
    } else if (length >= m_lengthLimit) {
        m_receivedLength = length;
        // Recorded with the full decoded size, which marks the object complete; partial results
        // below record the transfer length instead. The compressed transfer is no longer needed
        // after that.
        RecordDecoded(m_decompSize, source);
        ReleaseTransfer(kBlockDiscard);
        NotifyComplete();
        finish = true;
    } else {
        m_receivedLength = length;
        RecordDecoded(length, source);
        // Bytes may have arrived during the decode, when OnComplete could not queue another;
        // without this check they might wait for a completion that does not come.
        const DWORD present = ReadFill(m_block).present;
        if (!m_levels.empty() && present >= m_levels[m_currentLevel].last) {
            m_basePriority
                = m_levels[m_currentLevel].priority - (m_background ? kForegroundRaise : 0);
            if (present > kMinimumDecodeBytes)
                QueueDecode();
        }
    }
    if (m_decompBlock)
        m_decompBlock->Flush();
    lock.Unlock();
    if (finish)
        FinishUnlessClosing();
    return length;
}

void CDownloadFrameRequest::Cancel()
{
    // Completion is announced before the base class cancels the request.
    NotifyComplete();
    CHttpRequest::Cancel();
}
