// Sends a study's report ("/cases/putrep.jsp", or "/cases/setStatus.jsp" for the state of a
// report never stored), saves a report template or deletes one
// ("/cases/reportTemplateManager.jsp"). The report's upload state ends 20 (failed) or 21
// (sent); the standby window is told by kind.
#pragma once

#include "server/RequestJob.h"

#include <string>

class CReport;

constexpr UINT kReportSentMessage = 0xA011;
constexpr UINT kTemplateSentMessage = 0xA012;
constexpr UINT kTemplateDeletedMessage = 0xA013;
constexpr LONG kReportUploadPriority = 500;

// One counted reference to a report, carried by the report sent message with the server's
// answer to the upload: the user-interface thread applies the answer to the report.
class CReportHold
{
public:
    explicit CReportHold(CReport* report, std::string answer = {});
    ~CReportHold();
    CReportHold(const CReportHold&) = delete;
    CReportHold& operator=(const CReportHold&) = delete;
    CReport* Get() const { return m_report; }
    const std::string& GetAnswer() const { return m_answer; }

private:
    CReport* m_report;
    std::string m_answer;
};

class CReportRequest : public CRequestJob
{
public:
    enum Kind : int { kReport = 0, kSaveTemplate = 3, kDeleteTemplate = 4 };

    // `report` may be null (a template delete); `templateText` is the content of a saved
    // template, else the report's own form is sent. The report's form is built here, on the
    // user-interface thread that owns the report; `builtBody` hands a built one over (the
    // copy that runs after a sign-on).
    CReportRequest(CReport* report, BOOL closeAfterSend, BOOL stateOnly, int kind,
        const char* templateName, LONG priority, const char* templateText = nullptr,
        const std::string* builtBody = nullptr, const std::string* builtObject = nullptr,
        BOOL builtMultipart = FALSE);
    ~CReportRequest() override;

    const std::string& GetLockId() const { return m_lockId; }
    const std::string& GetObject() const { return m_object; }

protected:
    bool PrepareAttempt(CJobExchange& x, const std::string& requestId) override;
    bool JudgeAnswer(const CJobExchange& x) override;

private:
    void CompleteWithReport();
    // The close question or the error box of a failed send; the upload state by the answer.
    LONG AskOrTell(const std::string& closingText, const std::string& text);

    CReport* m_report; // one counted reference
    BOOL m_closeAfterSend;
    BOOL m_stateOnly;
    int m_kind;
    std::string m_templateName;
    std::string m_templateText;
    std::string m_lockId;
    DWORD m_lockAge = 0;
    std::string m_object;
    std::string m_body; // the form or multipart body built for the report
    BOOL m_multipartBody = FALSE;
};
