// Fetches the report template names ("cOper=list") or one template's text ("cOper=read")
// from "/cases/reportTemplateManager.jsp" into a memory-only block and hands a copy of the
// answer to the standby window (0xA017, wParam the kind).
#pragma once

#include "server/HttpRequest.h"

constexpr UINT kTemplateAnswerMessage = 0xA017;
constexpr LONG kTemplateListPriority = 430;

class CTemplateListRequest : public CHttpRequest
{
public:
    enum Kind : int { kNameList = 1, kTemplateText = 2 };

    explicit CTemplateListRequest(int kind);
    ~CTemplateListRequest() override;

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

    int GetKind() const { return m_kind; }
    // The answer kept by the request (also when it was not posted).
    const std::string& GetAnswer() const { return m_answer; }

protected:
    int BlockMode() const override;

private:
    int m_kind;
    std::string m_answer;
};
