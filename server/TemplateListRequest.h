// Fetches the report template names ("cOper=list") or one template's text ("cOper=read")
// from "/cases/reportTemplateManager.jsp" and hands a copy of the answer to the standby
// window (0xA017, wParam the kind).
#pragma once

#include "server/TextPageRequest.h"

constexpr UINT kTemplateAnswerMessage = 0xA017;
constexpr LONG kTemplateListPriority = 430;

class CTemplateListRequest : public CTextPageRequest
{
public:
    enum Kind : int { kNameList = 1, kTemplateText = 2 };

    explicit CTemplateListRequest(int kind);

    int GetKind() const { return m_kind; }

protected:
    void Deliver(std::string text) override;

private:
    int m_kind;
};
