#include "report/Report.h"

#include "app/QBApp.h"
#include "base/TextEncoding.h"
#include "data/DcvStudy.h"
#include "report/ReportImageLink.h"
#include "report/audio/AudioController.h"
#include "server/MultipartForm.h"
#include "viewer/ImageViewState.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

CReport::~CReport()
{
    // Least interface until the report model is built: the sound lets go of the dictation of
    // a study whose report goes.
    if (CAudioController* audio = g_app.m_pAudioController)
        if (m_pOwner && audio->GetSource() == m_pOwner && CPrivateMessages::IsGuiThread())
            audio->ClearSource(FALSE);
    if (m_pOwner && g_app.m_pDictatedStudy == m_pOwner)
        g_app.m_pDictatedStudy = nullptr;
    for (CImageViewState* state : m_figures)
        delete state;
}

BOOL CReport::InsertFigure(CImageViewState* state, int, int)
{
    if (!state || !m_acceptsFigures)
        return FALSE;
    m_figures.push_back(state);
    return TRUE;
}

BOOL CReport::RemoveFigure(CImageViewState* state)
{
    auto it = std::find(m_figures.begin(), m_figures.end(), state);
    if (!state || it == m_figures.end())
        return FALSE;
    m_figures.erase(it);
    g_app.AttachReportToCards(state);
    return TRUE;
}

void CReport::ApplyFigureSize(int width, int height)
{
    SetFigureOutputSize(width, height);
    for (CImageViewState* state : m_figures)
        AdaptViewStateToSize(state, width, height, 0);
}

std::string CReport::GetLockId() const
{
    std::lock_guard lock(m_serverLock);
    return m_lockId;
}

std::string CReport::GetLockState() const
{
    std::lock_guard lock(m_serverLock);
    return m_lockWord;
}

DWORD CReport::GetLockAge() const
{
    std::lock_guard lock(m_serverLock);
    return m_lockAge;
}

void CReport::SetLockState(const char* lockId, const std::string& word, DWORD ageMs)
{
    std::lock_guard lock(m_serverLock);
    if (lockId)
        m_lockId = lockId;
    m_lockWord = word.empty() ? "locked" : word;
    m_lockAge = ageMs;
}

BOOL CReport::IsInterpretationEditable(int) const
{
    std::lock_guard lock(m_serverLock);
    return m_lockWord == "locked" || m_lockWord == "timeout";
}

BOOL CReport::IsNew() const
{
    std::lock_guard lock(m_serverLock);
    return m_resultUid.empty();
}

void CReport::SetResultUid(const std::string& uid)
{
    std::lock_guard lock(m_serverLock);
    m_resultUid = uid;
}

void CReport::SetField(const std::string& name, const std::string& value)
{
    std::lock_guard lock(m_serverLock);
    for (auto& field : m_fields)
        if (field.first == name) {
            field.second = value;
            return;
        }
    m_fields.emplace_back(name, value);
}

std::string CReport::BuildUploadForm(int, int, BOOL* statusOnly, BOOL* stateOnly) const
{
    std::lock_guard lock(m_serverLock);
    // The study the report belongs to comes first: the server files the report under it.
    std::string form = m_pOwner ? "cStudy=" + UrlEncode(m_pOwner->GetStudyKey()) : std::string();
    if (m_fields.empty())
        return {};
    for (const auto& [name, value] : m_fields) {
        if (!form.empty())
            form += '&';
        form += UrlEncode(name) + "=" + UrlEncode(value);
    }
    // Only a "status" field is a state-only form.
    const bool onlyStatus = m_fields.size() == 1 && m_fields[0].first == "status";
    if (!onlyStatus) {
        if (statusOnly)
            *statusOnly = FALSE;
        if (stateOnly)
            *stateOnly = FALSE;
    }
    return form;
}

std::string CReport::BuildSimpleUploadForm(int) const
{
    return BuildUploadForm(0, 1, nullptr, nullptr);
}

BYTE* CReport::BuildMultipartUpload(const char* boundary, DWORD* length) const
{
    if (length)
        *length = 0;
    std::string text;
    {
        std::lock_guard lock(m_serverLock);
        if (m_fields.empty())
            return nullptr;
        const std::string separator = MakeFormSeparator(boundary);
        if (m_pOwner)
            text = AppendFormTextField(text, separator, "cStudy", m_pOwner->GetStudyKey(), nullptr);
        for (const auto& [name, value] : m_fields)
            text = AppendFormTextField(text, separator, name.c_str(), value, nullptr);
        text += MakeFormClosing(separator);
    }
    auto* body = static_cast<BYTE*>(std::malloc(text.size()));
    if (!body)
        return nullptr;
    std::memcpy(body, text.data(), text.size());
    if (length)
        *length = static_cast<DWORD>(text.size());
    return body;
}

BOOL CReport::ParseDictationEntry(const std::string& answer, int)
{
    if (answer.rfind("OK", 0) != 0)
        return FALSE;
    const size_t at = answer.find("\nUID:");
    if (at != std::string::npos) {
        size_t from = answer.find_first_not_of(' ', at + 5);
        const size_t end = answer.find_first_of("\r\n", from);
        if (from != std::string::npos)
            SetResultUid(answer.substr(from, end == std::string::npos ? end : end - from));
    }
    return TRUE;
}

void CReport::SetChanged(int localMask, int sendMask)
{
    m_localChanged = localMask;
    m_sendChanged = sendMask;
}
