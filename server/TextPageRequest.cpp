/*
 * Runs a small page fetch from Start(), which registers the request with the pump list and queues
 * its download, to one of the closing callbacks. Completion, error and discard each lead to
 * Deliver() or OnNoAnswer() and then to FinishUnlessClosing(); the exception is a retry, which
 * leaves the request open.
 */
#include "server/TextPageRequest.h"

#include "server/CacheDownload.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "server/PumpList.h"
#include "server/ServerHost.h"

namespace
{

// The download's HTTP 404 code: a server without the page says nothing.
constexpr DWORD kNotFoundDetail = 71404;

} // namespace

CTextPageRequest::CTextPageRequest(LONG priority)
    : m_priority(priority)
{
}

CTextPageRequest::~CTextPageRequest()
{
    m_done = 1;
}

int CTextPageRequest::BlockMode() const
{
    return kMapMemoryOnly;
}

void CTextPageRequest::Start(const char* address)
{
    SetAddress(address);
    m_basePriority = m_priority;
    CCacheManager* manager = JobHost().CacheManager();
    CPumpList* pumps = manager ? manager->GetPumpList() : nullptr;
    // Without a place in the pump list no download is queued and no callback would follow, so the
    // request is ended here.
    if (!pumps || !pumps->Add(this)) {
        OnNoAnswer();
        FinishUnlessClosing();
        return;
    }
    auto* download = new CCacheDownload(this, TRUE, 4096, 0x800000, 1000);
    m_download = download;
    manager->GetScheduler()->AddJob(download);
}

void CTextPageRequest::OnComplete()
{
    std::string text;
    const ListOutcome outcome = CompleteListRequest(text);
    // Finishing here would end the request before its repeated download could report to it.
    if (outcome == kListRetry)
        return; // a sign-on runs and the download comes again
    if (outcome == kListDeliver) {
        m_answer = text;
        Deliver(std::move(text));
    } else {
        OnNoAnswer();
    }
    FinishUnlessClosing();
}

void CTextPageRequest::OnErrorRecord(HttpErrorRecord* record)
{
    m_done = 1;
    if (record)
        GetErrorText(*record);
}

void CTextPageRequest::OnError(DWORD error, DWORD detail)
{
    m_done = 1;
    // A 404 skips only the error text; the request still ends without an answer like other errors.
    if (detail != kNotFoundDetail)
        FormatInternetError(error, detail);
    OnNoAnswer();
    FinishUnlessClosing();
}

void CTextPageRequest::OnDiscarded()
{
    m_done = 1;
    OnNoAnswer();
    FinishUnlessClosing();
}
