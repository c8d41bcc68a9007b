/*
 * Downloads an image stream as a scheduled job: the answer is read in blocks, and each block with
 * new bytes goes on to the stream. Run makes up to three attempts through RunAttempt and keeps the
 * count of delivered bytes between them, so that a later attempt goes on where an earlier one
 * broke off. An attempt ends in a result or an exception, which Run turns into a retry or a report
 * to the stream. A job dropped while waiting goes through Discard instead of Run.
 */
#include "server/ImageStreamJob.h"

#include "base/JobCounters.h"
#include "platform/InternetRequest.h"
#include "platform/InternetSession.h"
#include "server/AnswerHeaders.h"
#include "server/HttpRequest.h"
#include "server/RequestHeaders.h"
#include "server/ServerClient.h"
#include "server/ServerHost.h"
#include "server/ServerRequest.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{

constexpr int kAttempts = 3;
// Each wait comes before the attempt of the same index: none before the first, 300 ms before the
// second, 2000 ms before the third.
constexpr int kRetryWaitMs[kAttempts] = { 0, 300, 2000 };
constexpr DWORD kBlockSize = 8192;
// Added to an HTTP status to form the error code: a 404 is reported as 81404.
constexpr DWORD kStatusBase = 81000;
constexpr DWORD kNoAnswer = 80009;

struct AttemptFailure {
    DWORD code;
};

} // namespace

CImageStreamJob::CImageStreamJob(IStreamJobSource* source, BOOL counted)
    : CScheduledJob(source->StreamRequest()->GetPriority())
    , m_source(source)
    , m_stream(source->StreamRequest())
    , m_counted(counted)
{
    SetKind(m_stream->IsBackground() ? 1 : 0);
    if (m_counted)
        m_stream->AddRef();
    if (m_stream->IsBackground())
        ++g_jobCounters.prefetchActivities;
}

CImageStreamJob::~CImageStreamJob()
{
    if (m_stream->IsBackground())
        JobHost().EndPrefetchActivity();
    else if (g_jobCounters.foregroundDownloads.load() > 0)
        --g_jobCounters.foregroundDownloads;
    // Release has to stay last: the source and the stream are still used up to here, and a counted
    // job may hold the last reference.
    m_source->JobEnded(this);
    if (m_counted)
        m_stream->Release();
}

void CImageStreamJob::Discard()
{
    m_stream->OnDiscarded();
    CScheduledJob::Discard();
}

DWORD CImageStreamJob::Run()
{
    if (SessionHost().IsWorkOffline())
        return kOffline;
    DWORD delivered = 0;
    DWORD result = kFailed;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (kRetryWaitMs[attempt])
            std::this_thread::sleep_for(std::chrono::milliseconds(kRetryWaitMs[attempt]));
        const bool last = attempt == kAttempts - 1;
        try {
            result = RunAttempt(last, delivered);
        } catch (const CServerRequestError& e) {
            result = kFailed;
            // Earlier failures of this kind stay silent, since a retry follows. The top bit marks
            // a code that comes with an internetError: code 5 becomes 0x80000005.
            if (last)
                m_stream->OnError(e.internetError, e.code | (e.internetError ? 0x80000000u : 0));
        } catch (const AttemptFailure& f) {
            result = kFailed;
            if (last || f.code == 90000) {
                m_stream->OnError(0, f.code);
                break;
            }
        } catch (const std::bad_alloc&) {
            m_stream->OnError(0, 0x80013888u);
            return kSystemFailure;
        }
        if (IsAborted() || result == kDone)
            break;
    }
    m_stream->OnComplete();
    return result;
}

DWORD CImageStreamJob::RunAttempt(bool lastAttempt, DWORD& delivered)
{
    const bool background = m_stream->IsBackground() != 0;
    std::string scheme, host, path;
    WORD port = 0;
    if (!CrackInternetUrl(m_source->GetFullAddress(), scheme, host, port, path))
        throw AttemptFailure { kNoAnswer };
    // The session cookie is added by the open, for the server it reaches.
    const std::string headers = BuildRequestHeaders({}, NewRequestId(), 0);
    DWORD error = 0, status = 0;
    std::unique_ptr<CInternetRequest> request
        = OpenServerRequest(path, headers, m_stream, background ? 1 : 0, error, status, 1);
    if (!request)
        throw AttemptFailure { kNoAnswer };
    if (status != 200)
        throw AttemptFailure { status + kStatusBase };

    // A repeated attempt drops what the earlier ones delivered already.
    DWORD skip = delivered;
    for (;;) {
        // kDone makes Run stop without a retry. An abort is noticed between blocks, not during a
        // read.
        if (IsAborted())
            return kDone;
        auto* data = static_cast<BYTE*>(std::malloc(kBlockSize));
        if (!data)
            throw std::bad_alloc();
        DWORD read = 0;
        if (!request->Read(data, kBlockSize, read)) {
            std::free(data);
            throw AttemptFailure { kNoAnswer };
        }
        if (read == 0) {
            std::free(data);
            break;
        }
        DWORD offset = 0;
        if (skip) {
            // With 10000 bytes delivered before and full blocks, the first 8192 are dropped whole,
            // then 1808 of the second, so 6384 go out. This needs the server to repeat the same
            // bytes.
            offset = std::min(skip, read);
            skip -= offset;
        }
        if (offset == read) {
            std::free(data);
            continue;
        }
        // The rest moves to the front so that the record holds the very pointer malloc returned.
        // The ranges may overlap, which memcpy does not allow.
        if (offset)
            std::memmove(data, data + offset, read - offset);
        auto* record = new HttpDataRecord { m_stream, data, read - offset, 1 };
        delivered += read - offset;
        m_stream->DeliverData(record);
    }
    std::string raw = request->RawHeaders();
    if (raw.empty())
        raw = "no request header";
    // kBareAnswer is not kDone, so Run tries again while attempts are left.
    if (IsBareOkAnswer(raw, lastAttempt ? TRUE : FALSE))
        return kBareAnswer;
    std::string word;
    if (GetAuthenticationWord(raw, word)) {
        m_stream->m_resultWord = word;
        return kAuthentication;
    }
    return kDone;
}
