/*
 * Writes the delivered text into the file before posting a shared pointer to it, so the file
 * object can outlive this request; without a file nothing is posted.
 */
#include "print/PrintConfigRequest.h"

#include "frames/TempTextFile.h"
#include "platform/PrivateMessages.h"
#include "server/RequestJob.h"

CPrintConfigRequest::CPrintConfigRequest(std::shared_ptr<CTempTextFile> file)
    : CTextPageRequest(kPrintConfigPriority)
    , m_file(std::move(file))
{
}

void CPrintConfigRequest::Deliver(std::string text)
{
    if (!m_file)
        return;
    m_file->Write(text.c_str());
    CPrivateMessages::PostOwned(CRequestJob::ResultTarget(), kPrintConfigMessage, 0,
        std::make_unique<std::shared_ptr<CTempTextFile>>(m_file));
}
