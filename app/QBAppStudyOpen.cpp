// The session and mode values that opening a study sets on the application.
#include "app/QBApp.h"

namespace {
std::string TextOrEmpty(const char* text)
{
    return text ? std::string(text) : std::string();
}
} // namespace

void CQBApp::SetFrameRequestPath(const char* path)
{
    m_framePage = TextOrEmpty(path);
}

void CQBApp::SetCompression(const char* name)
{
    m_compression = TextOrEmpty(name);
    // Frame and thumbnail requests name the objects they ask for with it.
    if (!m_compression.empty())
        m_compressedExtension = m_compression;
}

void CQBApp::SetViewSessionId(const char* id)
{
    m_viewSessionId = TextOrEmpty(id);
}

void CQBApp::SetThisUrl(const char* url)
{
    m_thisUrl = TextOrEmpty(url);
}

void CQBApp::SetNextUrl(const char* url)
{
    m_nextUrl = TextOrEmpty(url);
}

void CQBApp::SetPrevUrl(const char* url)
{
    m_prevUrl = TextOrEmpty(url);
}

void CQBApp::SetMultiPart(const char* text)
{
    m_multiPart = (text && std::string(text) == "Yes") ? TRUE : FALSE;
}

void CQBApp::EnterTranscriptionMode()
{
    m_transcriptionMode = TRUE;
}

void CQBApp::EnterDictationMode()
{
    m_dictationMode = TRUE;
}

void CQBApp::SelectModalitySettings(const char* modality)
{
    m_selectedModality = TextOrEmpty(modality);
}

void CQBApp::BeginLoadProgress()
{
    ++m_loadingCount;
}

void CQBApp::StepLoadProgress(int images)
{
    m_expectedLoadImages += images;
}

void CQBApp::EndLoadProgress()
{
    if (m_loadingCount > 0)
        --m_loadingCount;
}
