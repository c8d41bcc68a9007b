// A request for one of the server's small text pages (lists, templates, configurations): the
// answer goes into a memory-only block, an expired sign-on fetches it again after the user
// signed on, a 404 says nothing, and the text, when there is one, is handed to Deliver on the
// worker that finished the download.
#pragma once

#include "server/HttpRequest.h"

#include <string>

class CTextPageRequest : public CHttpRequest
{
public:
    explicit CTextPageRequest(LONG priority);
    ~CTextPageRequest() override;

    void OnRecord(void*) override { }
    void OnComplete() override;
    void OnData(HttpDataRecord*) override { }
    void OnProgress() override { }
    void OnErrorRecord(HttpErrorRecord* record) override;
    void OnError(DWORD error, DWORD detail) override;
    void OnDiscarded() override;
    void Start(const char* address) override;
    BOOL Merge(CHttpRequest*) override { return TRUE; }
    BOOL AllowsRanges() override { return FALSE; }

    // The answer kept by the request (also when it was not handed on).
    const std::string& GetAnswer() const { return m_answer; }

protected:
    int BlockMode() const override;
    // A non-empty answer of the study generation the request was made in.
    virtual void Deliver(std::string text) = 0;
    // The request ended without an answer to deliver.
    virtual void OnNoAnswer() { }

private:
    LONG m_priority;
    std::string m_answer;
};
