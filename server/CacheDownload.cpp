#include "server/CacheDownload.h"

#include "base/JobCounters.h"
#include "base/TextCompare.h"
#include "platform/InternetRequest.h"
#include "platform/InternetSession.h"
#include "platform/MappedFile.h"
#include "platform/PrivateMessages.h"
#include "server/AnswerHeaders.h"
#include "server/CacheBlock.h"
#include "server/CacheFileHeader.h"
#include "server/CacheManager.h"
#include "server/HttpRequest.h"
#include "server/JobWaiting.h"
#include "server/RequestHeaders.h"
#include "server/ServerClient.h"
#include "server/ServerHost.h"
#include "server/ServerRequest.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace
{

constexpr int kAttempts = 3;
constexpr DWORD kUnknownCapacity = 16383;
constexpr size_t kScratchSize = 30000;
// What one piece of received bytes holds at most before it goes to the file.
constexpr size_t kLargestPiece = size_t(2) << 20;
// What one read of a local file takes at most before it goes to the block.
constexpr size_t kReceiveSize = size_t(256) << 10;
constexpr DWORD kProgressIntervalMs = 1000;
constexpr DWORD kDiskFull = 112;

// A failure inside an attempt: the download's code and the internet error behind it.
struct DownloadFailure {
    DWORD code = 0;
    DWORD internetError = 0;
};
// The request's block changed under the job.
struct BlockChanged {
    DWORD code = 0;
};
// The job was aborted.
struct Stopped {
};

// "bytes first-last/total" (total may be "*"). False for anything else, or for a range that
// runs backwards, lies outside the total or does not match the answer's length.
bool ParseContentRange(
    const std::string& text, DWORD contentLength, DWORD& first, DWORD& last, DWORD& total)
{
    unsigned long long a = 0, b = 0, c = 0;
    char tail[2] = { 0 };
    if (std::sscanf(text.c_str(), "bytes %llu-%llu/%llu%1s", &a, &b, &c, tail) == 3) {
        if (c > 0x7fffffffULL || b >= c)
            return false;
    } else if (std::sscanf(text.c_str(), "bytes %llu-%llu/*%1s", &a, &b, tail) == 2) {
        c = 0;
    } else {
        return false;
    }
    if (text.find('-') != text.rfind('-') || a > b || b > 0x7fffffffULL
        || b - a + 1 != contentLength)
        return false;
    first = static_cast<DWORD>(a);
    last = static_cast<DWORD>(b);
    total = static_cast<DWORD>(c);
    return true;
}

// The bytes a content range "bytes first-last/..." spans; 0 for anything else.
DWORD RangeLength(const std::string& text)
{
    unsigned long long a = 0, b = 0;
    if (std::sscanf(text.c_str(), "bytes %llu-%llu/", &a, &b) != 2 || a > b
        || b - a >= 0x7fffffffULL)
        return 0;
    return static_cast<DWORD>(b - a + 1);
}

// What tells one version of an object from another in an answer: a strong ETag, else
// Last-Modified (a weak tag cannot make a range conditional); empty when neither.
std::string AnswerValidator(const CInternetRequest& answer)
{
    std::string value;
    if (answer.QueryHeader("ETag", value) && !value.empty() && value.rfind("W/", 0) != 0)
        return value;
    if (answer.QueryHeader("Last-Modified", value) && !value.empty())
        return value;
    return {};
}

// Shows the partial-reading warning while there is no standby window (tests, early start-up).
CMessageReceiver& RangeWarningReceiver()
{
    static CMessageReceiver receiver([](CPrivateMessage& message) -> LRESULT {
        if (message.message == kRangeWarningMessage)
            UiHost().ShowRangeWarning();
        return 0;
    });
    return receiver;
}

// Memory for received bytes on their way to the file, of its own mapping (kept for the next
// piece of about the same size) rather than the heap, whose freed pieces stay resident.
class CReceivePiece
{
public:
    explicit CReceivePiece(size_t size)
        : m_size(size)
    {
        if (size == 0)
            return;
        m_bytes = static_cast<BYTE*>(MappedFile::TakeReadBuffer(size));
        if (!m_bytes)
            throw std::bad_alloc();
    }
    ~CReceivePiece() { MappedFile::FreeReadBuffer(m_bytes, m_size); }
    CReceivePiece(const CReceivePiece&) = delete;
    CReceivePiece& operator=(const CReceivePiece&) = delete;
    BYTE* Data() const { return m_bytes; }

private:
    size_t m_size = 0;
    BYTE* m_bytes = nullptr;
};

} // namespace

CCacheDownload::CCacheDownload(CHttpRequest* request, BOOL counted, DWORD minimumSample,
    DWORD maximumPacket, DWORD packetDuration)
    // A scheduler never starts a job below 1: a request whose image took its priority away
    // meanwhile (an image not shown gives its frame 0) must still get its bytes.
    : CScheduledJob(request ? std::max<LONG>(LONG(request->GetPriority()), 1) : 0)
    , m_counted(counted)
    , m_request(request)
    , m_minimumSample(minimumSample)
    , m_maximumPacket(maximumPacket)
    , m_packetDuration(packetDuration)
{
    RangeWarningReceiver();
    if (!request)
        return;
    SetKind(request->IsBackground() ? 1 : 0);
    if (request->m_block) {
        m_block = request->m_block;
        m_block->AddRef();
        BYTE header[kCacheHeaderSize];
        if (m_block->ReadHeader(header)) {
            const CCacheFileHeader view(header);
            m_total = view.GetTotalSize();
            m_present = view.GetBytesPresent();
        }
    }
    m_capacity = m_total ? m_total : kUnknownCapacity;
    if (m_counted) {
        if (request->IsBackground())
            ++g_jobCounters.prefetchActivities;
        else
            JobHost().ChangeRunningJobCount(g_jobCounters.foregroundDownloads, +1);
        m_request->AddRef();
    }
}

CCacheDownload::~CCacheDownload()
{
    SetJobWaitingOnPeer(this, false);
    DropHeader();
    m_connection.reset();
    if (m_counted && m_request) {
        const bool background = m_request->IsBackground() != 0;
        m_request->Release();
        if (background) {
            JobHost().EndPrefetchActivity();
        } else {
            JobHost().EndForegroundJob(g_jobCounters.foregroundDownloads);
        }
    }
    if (m_block)
        m_block->Release();
}

void CCacheDownload::Discard()
{
    if (m_request)
        m_request->OnDiscarded();
    CScheduledJob::Discard();
}

void CCacheDownload::TakeHeader(bool read)
{
    if (!m_block || m_header)
        return;
    // A header that cannot be read (a file cut short) counts nothing.
    if (!read || !m_block->ReadHeader(m_headerBytes))
        std::memset(m_headerBytes, 0, sizeof m_headerBytes);
    m_header = std::make_unique<CCacheFileHeader>(m_headerBytes);
}

void CCacheDownload::StoreBytes(std::uint64_t offset, const void* bytes, size_t count)
{
    if (count != 0 && !(m_block && m_block->Write(offset, bytes, count)))
        throw DownloadFailure { kDownloadStage + m_stage, 0 };
}

void CCacheDownload::StorePresent(DWORD present)
{
    m_header->SetBytesPresent(present);
    if (!m_block->WriteHeader(*m_header, true))
        throw DownloadFailure { kDownloadStage + m_stage, 0 };
    // Bytes and count are in the file: a reader of the arriving object may take them.
    m_block->NoteArrived(present);
}

void CCacheDownload::CheckBlockUnread() const
{
    // A block read while it arrives keeps its file: an answer that would start the object
    // anew fails instead, and its reader ends with the failure.
    if (m_block && m_block->HasArrivalReader())
        throw DownloadFailure { kDownloadBlockChangedPresent, 0 };
}

void CCacheDownload::DropHeader()
{
    m_header.reset();
    m_writeAt = 0;
}

void CCacheDownload::TakeNewBlock(const std::string& address, DWORD total)
{
    m_request->CreateBlock(m_capacity + 1);
    if (!m_request->m_block)
        throw DownloadFailure { kDownloadStage + m_stage, 0 };
    m_block = m_request->m_block;
    m_block->AddRef();
    TakeHeader(false);
    StartHeader(address, total);
}

void CCacheDownload::StartHeader(const std::string& address, DWORD total)
{
    if (!m_header)
        throw DownloadFailure { kDownloadStage + m_stage, 0 };
    m_header->Init();
    m_header->SetName(address.c_str());
    m_header->SetText(m_request->m_description.c_str());
    m_header->SetTotalSize(total);
    m_header->SetValidator(m_answerValidator);
    if (!m_block->WriteHeader(*m_header))
        throw DownloadFailure { kDownloadStage + m_stage, 0 };
}

void CCacheDownload::StartOver(const std::string& address)
{
    CheckBlockUnread();
    DropHeader();
    m_present = 0;
    TakeHeader(false);
    StartHeader(address, m_total);
}

bool CCacheDownload::ResumesAnotherVersion(const std::string& heldValidator, DWORD knownTotal) const
{
    if (!heldValidator.empty())
        return m_answerValidator != heldValidator;
    std::string range;
    DWORD length = 0, first = 0, last = 0, total = 0;
    // A range the answer cannot name is judged later, as any answer is.
    if (!m_connection->QueryContentLength(length)
        || !m_connection->QueryHeader("Content-Range", range)
        || !ParseContentRange(range, length, first, last, total) || total == 0)
        return false;
    if (knownTotal && total > knownTotal)
        total = knownTotal;
    return total != m_total;
}

void CCacheDownload::CheckAbort() const
{
    if (ShouldStop())
        throw Stopped {};
}

void CCacheDownload::PauseBeforeRetry(int milliseconds)
{
    // The pause waits on the server as a quiet transfer does: the next download need not wait
    // behind it (downloads failing against a dead server sit out their pauses side by side).
    SetJobWaitingOnPeer(this, true);
    // In short steps: a download that is no longer wanted does not sit out its pause.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!ShouldStop() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetJobWaitingOnPeer(this, false);
}

bool CCacheDownload::IsStale() const
{
    return m_foreground && m_generation != JobHost().StudyGeneration();
}

bool CCacheDownload::ShouldStop() const
{
    return IsAborted() || (m_request && m_request->IsCancelled()) || IsStale();
}

DWORD CCacheDownload::PacketSize() const
{
    // Sized by the measured transfer rate so that one range takes about the packet duration.
    return JobHost().ComputePacketSize(
        m_minimumSample, m_maximumPacket, m_packetDuration, GetKind());
}

DWORD CCacheDownload::Run()
{
    if (!m_request)
        return kRunFailed;
    // An abort (a cancelled request, a closed study, the program's end) ends a transfer that
    // waits on a quiet server at once.
    // Only a download that feeds an image of the user's study ends with it: lists and pages
    // settle their own answers.
    m_foreground = !m_request->IsBackground() && m_request->m_image != nullptr;
    m_generation = m_request->m_studyGeneration;
    CInternetStopScope stop(
        [this] { return ShouldStop(); }, [this](bool quiet) { SetJobWaitingOnPeer(this, quiet); });
    DWORD result = kRunDone;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const bool last = attempt == kAttempts - 1;
        m_stage = kStageStarting;
        DWORD code = 0, internetError = 0;
        bool retryable = true;
        try {
            result = RunAttempt(last);
            m_connection.reset();
            DropHeader();
            return result;
        } catch (const Stopped&) {
            m_connection.reset();
            DropHeader();
            // The request of a closed study is dropped: it would only queue the rest again.
            if (IsStale())
                m_request->OnDiscarded();
            else if (m_request->m_block)
                m_request->OnComplete();
            return result;
        } catch (const CServerRequestError& e) {
            code = e.code;
            internetError = e.internetError;
        } catch (const DownloadFailure& f) {
            code = f.code;
            internetError = f.internetError;
            retryable = code != kDownloadSkipFailed;
        } catch (const BlockChanged& b) {
            m_connection.reset();
            DropHeader();
            if (last) {
                m_request->OnError(b.code, m_stage);
                return kRunFailed;
            }
            PauseBeforeRetry(attempt == 0 ? 300 : 2000);
            continue;
        } catch (const std::bad_alloc&) {
            m_connection.reset();
            DropHeader();
            m_request->OnError(
                ERROR_INTERNET_OUT_OF_HANDLES, kDownloadNoMemory | kHttpDetailSystemError);
            return kRunNoMemory;
        }
        m_connection.reset();
        DropHeader();
        if (retryable && !last) {
            PauseBeforeRetry(attempt == 0 ? 300 : 2000);
            continue;
        }
        if (code == 0)
            code = kDownloadStage + m_stage;
        if (internetError)
            m_request->OnError(internetError, code | kHttpDetailSystemError);
        else
            m_request->OnError(0, code);
        if (internetError == kDiskFull && JobHost().CacheManager())
            JobHost().CacheManager()->StopDownloads(3);
        return kRunFailed;
    }
    return kRunFailed;
}

DWORD CCacheDownload::RunAttempt(bool lastAttempt)
{
    DWORD result = kRunDone;
    TakeHeader(true);
    if (m_block && m_header) {
        m_total = m_header->GetTotalSize();
        m_present = m_header->GetBytesPresent();
        m_capacity = m_total ? m_total : kUnknownCapacity;
    }
    // A foreign or damaged header may claim more than the file can hold.
    if (m_present > m_capacity)
        m_present = 0;

    const DWORD packet = PacketSize();
    const DWORD knownTotal
        = m_request->m_lengthLimit ? m_request->m_lengthLimit : m_request->m_size;
    DWORD rangeEnd = 0;
    auto computeRangeEnd = [&] {
        unsigned long long end = static_cast<unsigned long long>(m_present) + packet - 1;
        rangeEnd = static_cast<DWORD>(std::min<unsigned long long>(end, 0x7ffffffeULL));
        if (knownTotal && knownTotal >= 512 && rangeEnd > knownTotal - 512)
            rangeEnd = knownTotal;
    };
    computeRangeEnd();
    // The version of the object whose bytes the block holds, as its first answer named it.
    const std::string heldValidator
        = m_block && m_header && m_present > 0 ? m_header->GetValidator() : std::string();
    m_answerValidator.clear();
    CheckAbort();

    m_stage = kStageAddress;
    std::string scheme, host, path;
    WORD port = 0;
    const std::string address = m_request->GetAddress();
    if (!CrackInternetUrl(address, scheme, host, port, path)) {
        if (address.rfind("file://", 0) == 0 || address.rfind("FILE://", 0) == 0)
            scheme = "file";
        else
            throw DownloadFailure { kDownloadStage + m_stage, ERROR_INTERNET_INVALID_URL };
    }
    if (EqualsNoCase(scheme, "file")) {
        CopyLocalFile(address.substr(7));
        m_stage = kStageComplete;
        m_request->OnComplete();
        return result;
    }
    m_stage = kStageAddressSplit;

    CServerClient& client = SessionHost().ServerClient();
    const bool background = m_request->IsBackground() != 0;
    bool rangeDropped = false;
    bool rangesOff = client.rangeDisabled.load() || !m_request->AllowsRanges();
    DWORD status = 0;
    DWORD openedAt = 0;
    std::string raw;
    for (;;) {
        m_stage = kStageHeaders;
        const std::string sessionId = client.Info(background).sessionId;
        // The session cookie is added by the open, for the server it reaches.
        std::string headers = BuildRequestHeaders({}, NewRequestId(), 0);
        if (!rangesOff && !rangeDropped) {
            char line[64];
            if (rangeEnd == 0 && m_present != 0)
                std::snprintf(line, sizeof line, "Range: bytes=%u-\r\n", m_present);
            else
                std::snprintf(line, sizeof line, "Range: bytes=%u-%u\r\n", m_present, rangeEnd);
            headers += line;
            // A resumed range is asked only of the version whose bytes are held: a changed
            // object comes whole.
            if (m_present > 0 && !heldValidator.empty())
                headers += "If-Range: " + heldValidator + "\r\n";
        }
        if (!m_request->m_lockId.empty())
            headers += "HVLockID: " + m_request->m_lockId + "\r\n";
        if (m_request->m_reprocessCount > 0 && m_present == 0)
            headers += "QBReprocess: true\r\n";
        CheckAbort();

        m_stage = kStageOpening;
        openedAt = GetTickCountMs();
        DWORD openError = 0;
        m_connection
            = OpenServerRequest(path, headers, m_request, background ? 1 : 0, openError, status, 6);
        CheckAbort();

        m_stage = kStageAnswer;
        raw = m_connection->RawHeaders();
        if (IsBareOkAnswer(raw, lastAttempt ? TRUE : FALSE)) {
            status = kBareAnswerStatus;
            result = kRunErrorPage;
        }
        std::string word;
        if (GetAuthenticationWord(raw, word)) {
            // A refusal carries no data of the object: nothing of it goes into the cache, and
            // the request decides (a new sign-on, as a rule) when it completes.
            m_request->m_resultWord = word;
            m_request->m_refusedSession = sessionId;
            m_connection.reset();
            m_stage = kStageComplete;
            m_request->OnComplete();
            return kRunAuthentication;
        }
        CheckAbort();
        // An encoded range counts bytes of the encoding: the object is asked for whole.
        const bool encodedRange = status == 206 && m_connection->IsEncoded();
        if (status == 200 || (status == 206 && !encodedRange)) {
            m_answerValidator = AnswerValidator(*m_connection);
            if (status == 206 && m_present > 0 && m_block
                && ResumesAnotherVersion(heldValidator, knownTotal)) {
                // The range continues another version than the bytes held: they go, and the
                // object is asked for from its start.
                m_connection.reset();
                StartOver(address);
                computeRangeEnd();
                continue;
            }
            break;
        }
        if (!rangesOff && !rangeDropped) {
            m_connection.reset();
            rangeDropped = true;
            continue;
        }
        if (encodedRange)
            throw DownloadFailure { kDownloadStage + m_stage, ERROR_HTTP_INVALID_SERVER_RESPONSE };
        throw DownloadFailure { kDownloadHttpStatus + status, 0 };
    }

    // Length and range of the answer. A length must be a number the answer can hold.
    DWORD contentLength = 0, rangeStart = 0, rangeLast = 0, answerTotal = 0;
    std::string lengthText;
    // The length of an encoded answer is not that of the object it carries.
    const bool hasLength
        = m_connection->QueryHeader("Content-Length", lengthText) && !m_connection->IsEncoded();
    if (hasLength && !m_connection->QueryContentLength(contentLength))
        throw DownloadFailure { kDownloadStage + m_stage, ERROR_HTTP_INVALID_SERVER_RESPONSE };
    if (status == 206) {
        std::string range;
        const bool hasRange = m_connection->QueryHeader("Content-Range", range) != 0;
        // A range sent in chunks gives its length by its first and last byte only.
        if (hasRange && !hasLength)
            contentLength = RangeLength(range);
        if (!hasRange || !contentLength
            || !ParseContentRange(range, contentLength, rangeStart, rangeLast, answerTotal))
            throw DownloadFailure { kDownloadStage + m_stage, ERROR_HTTP_INVALID_SERVER_RESPONSE };
        if (answerTotal == 0)
            answerTotal = rangeLast + 1 > m_total ? rangeLast + 1 : m_total;
    } else {
        answerTotal = hasLength ? contentLength : 0;
    }
    m_stage = kStageAnswerTaken;
    CheckAbort();

    if (rangeDropped) {
        const unsigned long long standby = JobHost().GetStandbyTarget();
        CPrivateMessages::Post(
            standby ? standby : RangeWarningReceiver().Target(), kRangeWarningMessage);
    }
    std::string emphasis;
    if (m_connection->QueryHeader("HV-Emphasis", emphasis))
        m_request->SetEmphasis(emphasis);
    {
        std::string owner, lockId, age;
        bool hasOwner = FindAnswerHeaderValue(raw, "HVLockOwner:", owner) != 0;
        bool hasId = FindAnswerHeaderValue(raw, "HVLockID:", lockId) != 0;
        bool hasAge = FindAnswerHeaderValue(raw, "HVLockAge:", age) != 0;
        if (hasOwner || hasId || hasAge)
            m_request->SetLockInfo(hasOwner ? owner.c_str() : nullptr, lockId.c_str(),
                static_cast<DWORD>(std::strtoul(age.c_str(), nullptr, 10)));
    }

    // An answer without a length is read to its end first: its size is known only then.
    if (status == 200 && !hasLength) {
        std::string body;
        std::vector<char> chunk(65536);
        m_stage = kStageReading;
        for (;;) {
            CheckAbort();
            DWORD got = 0;
            if (!m_connection->Read(chunk.data(), static_cast<DWORD>(chunk.size()), got))
                throw DownloadFailure { kDownloadReadFailed, m_connection->LastError() };
            if (got == 0)
                break;
            if (body.size() + got > kMaxUnsizedAnswer)
                throw DownloadFailure { kDownloadStage + m_stage,
                    ERROR_HTTP_INVALID_SERVER_RESPONSE };
            body.append(chunk.data(), got);
        }
        CheckBlockUnread();
        DropHeader();
        if (m_block) {
            m_block->Release();
            m_block = nullptr;
        }
        m_total = static_cast<DWORD>(body.size());
        m_capacity = m_total ? m_total : kUnknownCapacity;
        TakeNewBlock(address, m_total);
        StoreBytes(0, body.data(), body.size());
        m_present = m_total;
        StorePresent(m_present);
        m_stage = kStageStored;
        m_request->m_received = m_present;
        m_request->OnProgress();
        m_stage = kStageComplete;
        m_request->OnComplete();
        return result;
    }

    // Prepare the block.
    DWORD total = answerTotal;
    if (status == 206 && knownTotal && total > knownTotal)
        total = knownTotal;
    if (!m_block) {
        m_total = total;
        m_capacity = total ? total : kUnknownCapacity;
        m_present = 0;
        TakeNewBlock(address, total);
        m_writeAt = 0;
        if (m_request->m_block != m_block)
            throw BlockChanged { kDownloadBlockChanged };
    } else {
        if (m_request->m_block != m_block)
            throw BlockChanged { kDownloadBlockChangedPresent };
        // A whole answer of another version than the bytes held (a conditional range whose
        // object changed) starts the block again, as another size does.
        const bool otherVersion
            = m_present > 0 && !heldValidator.empty() && m_answerValidator != heldValidator;
        if (total == m_total && otherVersion)
            StartOver(address);
        if (total != m_total) {
            // Another size means another object: the bytes held belong to the old one, so the
            // block starts empty and the transfer from the beginning.
            CheckBlockUnread();
            DropHeader();
            m_total = total;
            m_capacity = total ? total : kUnknownCapacity;
            m_present = 0;
            if (!m_request->ResizeBlock(m_capacity + 1) || m_request->m_block != m_block)
                throw BlockChanged { kDownloadBlockChangedPresent };
            // The new header counts no bytes present and no source length.
            TakeHeader(false);
            StartHeader(address, total);
        }
        // A block its request made empty takes the version of the answer that begins it.
        if (m_present == 0 && m_header && m_header->GetValidator() != m_answerValidator) {
            m_header->SetValidator(m_answerValidator);
            if (!m_block->WriteHeader(*m_header))
                throw DownloadFailure { kDownloadStage + m_stage, 0 };
        }
        m_writeAt = m_present;
    }

    m_stage = kStageSkipping;
    if (rangeStart > m_present)
        throw DownloadFailure { kDownloadRangeAfterPresent, 0 };
    CheckAbort();
    DWORD received = 0;
    if (rangeStart < m_present) {
        DWORD toSkip = std::min<DWORD>(m_present - rangeStart, contentLength);
        std::vector<char> scratch(kScratchSize);
        while (toSkip > 0) {
            DWORD got = 0;
            if (!m_connection->Read(
                    scratch.data(), std::min<DWORD>(toSkip, static_cast<DWORD>(kScratchSize)), got))
                throw DownloadFailure { kDownloadReadFailed, m_connection->LastError() };
            if (got == 0)
                throw DownloadFailure { kDownloadSkipFailed, 0 };
            toSkip -= got;
            received += got;
        }
    }

    // What is still to come goes into one piece of memory and from there to the file: the
    // whole range when it fits, so that an object arrives in one file write.
    const DWORD toCome = contentLength > received ? contentLength - received : 0;
    const size_t pieceSize = std::min<size_t>(
        { toCome, m_capacity > m_present ? m_capacity - m_present : 0, kLargestPiece });
    CReceivePiece piece(pieceSize);
    size_t held = 0;
    DWORD lastReport = GetTickCountMs();
    std::vector<char> overflow;
    // The first bytes stored are reported at once: the request may start on the beginning of
    // a long object while the rest arrives.
    bool firstStore = true;
    // Stores the bytes held and counts them present; then reports progress when asked to or
    // when a report is due.
    auto storeHeld = [&](bool report) {
        if (held > 0) {
            report = report || std::exchange(firstStore, false);
            // Taken first: bytes whose write failed are not tried again.
            const size_t count = std::exchange(held, 0);
            StoreBytes(m_writeAt, piece.Data(), count);
            m_writeAt += count;
            m_present += static_cast<DWORD>(count);
            StorePresent(m_present);
        }
        const DWORD now = GetTickCountMs();
        if (report || now - lastReport >= kProgressIntervalMs) {
            m_request->m_received = m_present;
            m_request->OnProgress();
            lastReport = now;
        }
    };
    try {
        for (;;) {
            CheckAbort();
            // Waiting for data and reading it are one call: bytes go straight from the
            // connection into the piece, never through a buffer of its own.
            m_stage = kStageAvailable;
            const DWORD room = m_capacity - m_present - static_cast<DWORD>(held);
            DWORD got = 0;
            if (room > 0 && held < pieceSize) {
                const DWORD want = std::min<DWORD>(room, static_cast<DWORD>(pieceSize - held));
                if (!m_connection->Read(piece.Data() + held, want, got))
                    throw DownloadFailure { kDownloadAvailableFailed, m_connection->LastError() };
                m_stage = kStageReading;
                held += got;
            } else {
                // Bytes beyond the object's size are read and dropped.
                overflow.resize(kScratchSize);
                if (!m_connection->Read(overflow.data(), static_cast<DWORD>(overflow.size()), got))
                    throw DownloadFailure { kDownloadAvailableFailed, m_connection->LastError() };
                m_stage = kStageReading;
            }
            received += got;
            // A full piece, the end of the answer or a due report puts the bytes in the file;
            // so does a piece without room for a whole delivery, which would otherwise wait
            // in the connection's memory.
            const size_t left = pieceSize - held;
            const DWORD rest = contentLength > received ? contentLength - received : 0;
            const bool cramped = left < CInternetRequest::kReceiveBuffer && rest > left;
            if (left == 0 || cramped || got == 0
                || GetTickCountMs() - lastReport >= kProgressIntervalMs)
                storeHeld(got == 0);
            m_stage = kStageStored;
            CheckAbort();
            m_stage = kStageReadDone;
            if (got == 0)
                break;
        }
    } catch (...) {
        // A transfer that broke off or was stopped keeps what arrived: the next one resumes
        // behind it.
        storeHeld(false);
        throw;
    }
    m_request->m_received = m_present;
    m_request->OnProgress();
    if (status == 206 && rangeStart > 0 && rangeLast - rangeStart + 1 >= m_minimumSample)
        JobHost().AddTransferSample(rangeLast - rangeStart + 1, GetTickCountMs() - openedAt);
    CheckAbort();
    if (received < contentLength)
        throw DownloadFailure { kDownloadShort, 0 };

    m_stage = kStageComplete;
    m_connection.reset();
    m_request->OnComplete();
    return result;
}

void CCacheDownload::CopyLocalFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return;
    std::streamoff length = in.tellg();
    if (length < 0 || length > 0x7ffffffeLL)
        return;
    in.seekg(0);
    DropHeader();
    if (m_block) {
        m_block->Release();
        m_block = nullptr;
    }
    const DWORD total = static_cast<DWORD>(length);
    m_request->CreateBlock(total + 1);
    if (!m_request->m_block)
        return;
    m_block = m_request->m_block;
    m_block->AddRef();
    TakeHeader(false);
    StartHeader(m_request->GetAddress(), total);
    std::vector<char> piece(std::min<size_t>(kReceiveSize, total ? total : 1));
    DWORD copied = 0;
    while (copied < total) {
        in.read(piece.data(), std::streamsize(std::min<size_t>(piece.size(), total - copied)));
        const std::streamsize got = in.gcount();
        StoreBytes(copied, piece.data(), size_t(got));
        copied += DWORD(got);
        if (got <= 0 || !in)
            break;
    }
    if (copied < total) {
        if (in.bad())
            return; // a read error ends the copy quietly
        throw DownloadFailure { kDownloadFileShort, 0 };
    }
    m_present = total;
    StorePresent(m_present);
    m_request->m_received = m_present;
    m_request->OnProgress();
}
