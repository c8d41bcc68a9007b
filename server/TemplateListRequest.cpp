#include "server/TemplateListRequest.h"

#include "app/QBApp.h"
#include "platform/PrivateMessages.h"
#include "server/CacheDownload.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "server/PumpList.h"
#include "server/RequestJob.h"

#include <memory>

namespace
{

// The download's HTTP 404 code: a server without templates says nothing.
constexpr DWORD kNotFoundDetail = 71404;

} // namespace

CTemplateListRequest::CTemplateListRequest(int kind)
    : m_kind(kind)
{
}

CTemplateListRequest::~CTemplateListRequest()
{
    m_done = 1;
}

int CTemplateListRequest::BlockMode() const
{
    return kMapMemoryOnly;
}

void CTemplateListRequest::Start(const char* address)
{
    SetAddress(address);
    m_basePriority = kTemplateListPriority;
    CCacheManager* manager = g_app.m_pCacheManager;
    CPumpList* pumps = manager ? manager->GetPumpList() : nullptr;
    if (!pumps || !pumps->Add(this)) {
        FinishUnlessClosing();
        return;
    }
    auto* download = new CCacheDownload(this, TRUE, 4096, 0x800000, 1000);
    m_download = download;
    manager->GetScheduler()->AddJob(download);
}

void CTemplateListRequest::OnComplete()
{
    std::string text;
    const ListOutcome outcome = CompleteListRequest(text);
    if (outcome == kListRetry)
        return; // a sign-on runs and the download comes again
    if (outcome == kListDeliver) {
        m_answer = text;
        CPrivateMessages::PostOwned(CRequestJob::ResultTarget(), kTemplateAnswerMessage,
            static_cast<WPARAM>(m_kind), std::make_unique<std::string>(std::move(text)));
    }
    FinishUnlessClosing();
}

void CTemplateListRequest::OnErrorRecord(HttpErrorRecord* record)
{
    m_done = 1;
    if (record)
        GetErrorText(*record);
}

void CTemplateListRequest::OnError(DWORD error, DWORD detail)
{
    m_done = 1;
    if (detail != kNotFoundDetail)
        FormatInternetError(error, detail);
    FinishUnlessClosing();
}

void CTemplateListRequest::OnDiscarded()
{
    m_done = 1;
    FinishUnlessClosing();
}
