/*
 * Sends reports and report templates. The constructor builds the report's body once,
 * PrepareAttempt wraps it with the current session's address and headers, and JudgeAnswer extracts
 * the lock result. The destructor does the completion: it settles the final success, updates the
 * report's lock and upload state, may queue a copy for a sign-on, and posts the result message.
 * The report is held from construction until the end of the destructor.
 */
#include "server/ReportRequest.h"

#include "base/TextEncoding.h"
#include "platform/DialogService.h"
#include "server/AnswerHeaders.h"
#include "server/MultipartForm.h"
#include "server/RequestHeaders.h"
#include "server/RequestJobExchange.h"
#include "server/ServerHost.h"

#include <cstdlib>
#include <memory>

namespace
{

constexpr char kCaption[] = "Send report";

} // namespace

CReportHold::CReportHold(CReport* report, std::string answer)
    : m_report(report)
    , m_answer(std::move(answer))
{
    // Paired with the release in the destructor; copying is deleted because a copied pointer would
    // be released twice. A null report is allowed and simply holds nothing.
    if (m_report)
        ReportHost().HoldReport(m_report);
}

CReportHold::~CReportHold()
{
    if (m_report)
        ReportHost().ReleaseReport(m_report);
}

CReportRequest::CReportRequest(CReport* report, BOOL closeAfterSend, BOOL stateOnly, int kind,
    const char* templateName, LONG priority, const char* templateText,
    const std::string* builtBody, const std::string* builtObject, BOOL builtMultipart)
    : CRequestJob(priority, kUploadResultCodes)
    , m_report(report)
    , m_closeAfterSend(closeAfterSend)
    , m_stateOnly(stateOnly)
    , m_kind(kind)
    , m_templateName(templateName ? templateName : "")
    , m_templateText(templateText ? templateText : "")
{
    if (m_report) {
        ReportHost().HoldReport(m_report);
        m_lockId = ReportHost().GetLockId(m_report);
    }
    // A body handed over is taken as it is, with its page and its multipart flag, so the report's
    // form is not built a second time.
    if (builtBody) {
        m_body = *builtBody;
        m_object = builtObject ? *builtObject : std::string();
        m_multipartBody = builtMultipart;
    } else if (m_report && (m_kind == kSaveTemplate || m_kind == kDeleteTemplate)) {
        // With a template text m_body stays empty, since PrepareAttempt sends the text instead.
        if (m_templateText.empty())
            m_body = ReportHost().BuildSimpleUploadForm(m_report, FALSE);
    } else if (m_report) {
        // Both conditions are needed for the status page: a state-only send of a report that is
        // not new still goes to putrep.jsp.
        m_object = m_stateOnly && ReportHost().IsNewReport(m_report) ? "/cases/setStatus.jsp"
                                                                     : "/cases/putrep.jsp";
        const bool statusPage = m_object == "/cases/setStatus.jsp";
        // The status page gets a plain form even in a multipart session. If the multipart build
        // returns null, m_body stays empty and PrepareAttempt refuses to send.
        if (!statusPage && SessionHost().IsMultiPart()) {
            DWORD length = 0;
            if (BYTE* body = ReportHost().BuildMultipartUpload(m_report, kFormBoundary, &length)) {
                m_body.assign(reinterpret_cast<const char*>(body), length);
                std::free(body);
                m_multipartBody = TRUE;
            }
        } else {
            BOOL statusOnly = statusPage ? TRUE : FALSE;
            const std::string form
                = ReportHost().BuildUploadForm(m_report, FALSE, 1, &statusOnly, &m_stateOnly);
            // An empty form must stay empty: the prefix alone would pass the length check in
            // PrepareAttempt and be posted as a report.
            if (!form.empty())
                m_body = "unlock=false&" + form;
        }
    }
}

CReportRequest::~CReportRequest()
{
    // Completion runs before the message is posted because it can still turn m_success to FALSE,
    // and the message carries that flag.
    if (m_report) {
        CompleteWithReport();
    } else {
        if (IsDiscarded())
            m_success = FALSE;
        else if (m_success && m_kind == kDeleteTemplate)
            SessionHost().RemoveTemplateName(m_templateName.c_str());
    }
    const UINT message = m_kind == kSaveTemplate ? kTemplateSentMessage
        : m_kind == kDeleteTemplate              ? kTemplateDeletedMessage
                                                 : kReportSentMessage;
    // The answer travels only with a successful full upload; a failed or state-only send carries
    // an empty one. The hold takes its own reference, so the report outlives the release below.
    if (message == kReportSentMessage)
        CPrivateMessages::PostOwned(ResultTarget(), message, m_success ? 1 : 0,
            std::make_unique<CReportHold>(
                m_report, m_success && !m_stateOnly ? m_answer : std::string()));
    else
        CPrivateMessages::Post(ResultTarget(), message, m_success ? 1 : 0, 0);
    if (m_report)
        ReportHost().ReleaseReport(m_report);
}

LONG CReportRequest::AskOrTell(const std::string& closingText, const std::string& text)
{
    // Yes returns 21, the same upload state as a successful send, although this send failed. No
    // withdraws the session's close request and leaves the report at 20.
    if (m_closeAfterSend) {
        if (CDialogService::MessageBox(nullptr, closingText, kCaption, MB_YESNO | MB_ICONQUESTION)
            == IDYES)
            return 21;
        SessionHost().SetCloseAfterSend(FALSE);
        return 20;
    }
    CDialogService::MessageBox(nullptr, text, kCaption, MB_ICONHAND);
    return 20;
}

void CReportRequest::CompleteWithReport()
{
    LONG state = 20;
    if (IsDiscarded()) {
        m_success = FALSE;
    } else if (m_success) {
        // The answer is only counted here; the report takes it on the user-interface thread.
        if (!m_stateOnly && m_kind == kReport && ReportHost().CountAnswerUids(m_answer) == 0) {
            // A full upload whose answer counts no UIDs is treated as failed, even though the
            // request itself succeeded. Code 99 is set only when no earlier error code is present.
            m_success = FALSE;
            if (m_errorCode == 0)
                m_errorCode = 99;
            CDialogService::MessageBox(nullptr, "Report error", kCaption, MB_ICONHAND);
        } else {
            state = 21;
            // A lock granted with the answer stays with the report for its next upload.
            if (!m_lockId.empty())
                ReportHost().SetLockState(m_report, m_lockId.c_str(), "locked", 0);
            if (m_kind == kSaveTemplate)
                SessionHost().AddTemplateName(m_templateName.c_str());
        }
    } else if (m_errorText.empty()) {
        state
            = AskOrTell("Report cannot be sent to the server\nClose study anyway?", "Report error");
    } else if (m_errorText.rfind("failed ", 0) == 0) {
        // The rfind above, limited to position 0, matches only a text that begins with "failed ".
        // The owner and age for the message are derived from that text and m_lockAge, and the
        // report's lock state is set with an empty lock id.
        std::string owner;
        std::string age;
        FormatLockOwnerAndAge(m_errorText, m_lockAge, owner, age);
        ReportHost().SetLockState(m_report, "", m_errorText, m_lockAge);
        const std::string broken
            = "Report cannot be sent to the server.\nYour lock has been broken by " + owner + "\n"
            + age;
        state = AskOrTell(broken + "\nClose study anyway?", broken);
    } else if (m_errorText == "interrupted") {
        ReportHost().SetLockState(m_report, "", "interrupted", 0);
        state = AskOrTell(
            "Report cannot be sent to the server.\nMaster server unavailable.\nClose study anyway?",
            "Report cannot be sent to the server.\nMaster server unavailable.");
    } else if (m_errorText == "norights") {
        ReportHost().SetLockState(m_report, "", "norights", 0);
        state = AskOrTell("Report cannot be sent to the server.\nYou have no rights sending "
                          "reports\nClose study anyway?",
            "You have no rights sending report");
    } else if (m_errorText == "modified" || m_errorText == "uneditable") {
        // Lock words, not a refused session: signing on again would get the same answer.
        ReportHost().SetLockState(m_report, "", m_errorText, 0);
        state
            = AskOrTell("Report cannot be sent to the server\nClose study anyway?", "Report error");
    } else {
        // The report stays "sending" while the copy waits for the sign-on.
        state = 19;
        const char* prompt = SignOnPrompt(m_errorText, "Sending report. Password required.");
        m_errorText.clear();
        // The copy receives the body built earlier, with its page and multipart flag, and holds
        // the report itself before this request lets go. It reads the lock id from the report
        // again in its constructor.
        QueueSignOn(prompt,
            new CReportRequest(m_report, m_closeAfterSend, m_stateOnly, m_kind,
                m_templateName.c_str(), GetPriority(),
                m_templateText.empty() ? nullptr : m_templateText.c_str(), &m_body, &m_object,
                m_multipartBody),
            SessionHost().GetServerScheme(), SessionHost().GetServerHost(),
            SessionHost().GetServerPort(), SessionHost().GetCurrentUser());
    }
    // Set last, after any question has been answered, because the answer decides between 20 and
    // 21.
    ReportHost().SetUploadState(m_report, state);
}

bool CReportRequest::PrepareAttempt(CJobExchange& x, const std::string& requestId)
{
    DWORD multipart = 0;
    // Cleared so that the length check below judges only what this attempt puts in.
    x.body.clear();
    if (m_kind == kSaveTemplate || m_kind == kDeleteTemplate) {
        // Saving and deleting share one page and differ in cOper: a save sends "overwrite", a
        // delete "delete".
        m_object = "/cases/reportTemplateManager.jsp";
        x.body = "cOper=" + UrlEncode(m_kind == kSaveTemplate ? "overwrite" : "delete")
            + "&cTemplate=" + UrlEncode(m_templateName);
        // An explicit template text wins over the report's form. The form, itself a list of
        // fields, is encoded as a whole so that its '&' and '=' stay inside the single cContent
        // value.
        if (!m_templateText.empty())
            x.body += "&cContent=" + UrlEncode(m_templateText);
        else if (m_report)
            x.body += "&cContent=" + UrlEncode(m_body);
    } else {
        if (!m_report)
            return false;
        x.body = m_body;
        multipart = m_multipartBody ? 1 : 0;
    }
    // Stops a report whose form or multipart body could not be built; a template body always has
    // at least its cOper field.
    if (x.BodyLength() == 0)
        return false;
    // Read from the session at each attempt, not stored at construction, so a later attempt uses
    // the address and session id valid by then.
    x.scheme = SessionHost().GetServerScheme();
    x.host = SessionHost().GetServerHost();
    x.port = SessionHost().GetServerPort();
    x.sessionId = SessionHost().GetSessionId();
    x.verb = "POST";
    x.object = m_object;
    x.headers = BuildRequestHeaders(
        SessionIdFor(x.sessionId, x.scheme, x.host, x.port), requestId, multipart);
    const std::string viewSession = SessionHost().GetViewSessionId();
    if (!viewSession.empty())
        x.headers += "ViewSessionID: " + viewSession + "\r\n";
    if (!m_lockId.empty())
        x.headers += "HVLockID: " + m_lockId + "\r\n";
    return true;
}

bool CReportRequest::JudgeAnswer(const CJobExchange& x)
{
    // Works on the members that CompleteWithReport later branches on: the error text selects the
    // message and lock state, and a lock id that is not empty is stored with the report after a
    // success.
    return JudgeLockAnswer(x.rawHeaders, m_lockId, m_errorText, m_lockAge);
}
