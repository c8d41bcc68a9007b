/*
 * Posts the user's profile and reports the outcome when the job is destroyed. PrepareAttempt fills
 * the exchange, JudgeAnswer marks the profile as sent, and the destructor turns the success flag
 * and error text into a message, a profile state or a queued sign-on. The counted reference keeps
 * the profile alive across all of this.
 */
#include "server/PutProfileRequest.h"

#include "base/ProfileText.h"
#include "base/TextEncoding.h"
#include "platform/DialogService.h"
#include "server/RequestJobExchange.h"
#include "server/ServerHost.h"

#include <algorithm>

namespace
{

constexpr char kCaption[] = "Send profile";

} // namespace

std::string CPutProfileRequest::ProfileBody(const std::string& user, const std::string& profile)
{
    std::string name = user;
    // Done before the encoding, so "Ann Lee" is sent as "Ann_Lee" and not with an encoded blank.
    std::replace(name.begin(), name.end(), ' ', '_');
    return "USERNAME=" + UrlEncode(name) + "&PROFILE=" + UrlEncode(profile);
}

CPutProfileRequest::CPutProfileRequest(CProfileText* profile, const std::string& scheme,
    const std::string& host, WORD port, const std::string& sessionId, const std::string& user)
    : CRequestJob(kPutProfilePriority, kShortResultCodes)
    , m_profile(profile)
    , m_scheme(scheme)
    , m_host(host)
    , m_port(port)
    , m_sessionId(sessionId)
    , m_user(user)
{
    if (m_profile)
        m_profile->AddRef();
}

CPutProfileRequest::~CPutProfileRequest()
{
    // Failure is the default: a discarded job keeps 29 without a message box, and the two error
    // boxes below keep it too.
    LONG state = 29;
    if (IsDiscarded()) {
        m_success = FALSE;
    } else if (m_success) {
        UiHost().SetStatusText(0, "Profile sent", 0);
        state = 30;
    } else if (m_errorText.empty()) {
        CDialogService::MessageBox(nullptr, "Profile error", kCaption, MB_ICONHAND);
    } else if (m_errorText == "norights") {
        CDialogService::MessageBox(
            nullptr, "You have no rights sending profile", kCaption, MB_ICONHAND);
    } else {
        // 28 stands while a copy of this request waits for the sign-on. The copy starts with an
        // empty session id and takes its own profile reference in its constructor, before this one
        // is released below.
        state = 28;
        const char* prompt = SignOnPrompt(m_errorText, "Sending user profile. Password required.");
        m_errorText.clear();
        QueueSignOn(prompt, new CPutProfileRequest(m_profile, m_scheme, m_host, m_port, "", m_user),
            m_scheme, m_host, m_port, m_user);
    }
    SessionHost().SetProfileRequestState(state);
    if (m_profile)
        m_profile->Release();
}

bool CPutProfileRequest::PrepareAttempt(CJobExchange& x, const std::string& requestId)
{
    // JudgeAnswer uses the profile without a check, so a null one is turned away here.
    if (!m_profile)
        return false;
    PreparePost(x, requestId, m_scheme, m_host, m_port, m_sessionId, "/cases/putprofile.jsp");
    x.body = ProfileBody(m_user, m_profile->GetText());
    return true;
}

bool CPutProfileRequest::JudgeAnswer(const CJobExchange&)
{
    m_profile->SetSent(TRUE);
    return true;
}
