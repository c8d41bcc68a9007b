// The session and mode values that opening a study sets on the application, and the wait
// count shown while an open drains the earlier study's loads.
#include "app/QBApp.h"
#include "base/ResourceStrings.h"

#include "frames/QBMainFrm.h"
#include "frames/QBMasterFrm.h"
#include "platform/PrivateMessages.h"
#include "server/ServerClient.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace
{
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
    // Kept with the server values: the session test and the activity sign send it.
    CServerClient& c = ServerClient();
    std::lock_guard lock(c.Mutex());
    c.viewSessionId = TextOrEmpty(id);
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

// The loading progress lives in the master frame's status bar; without one only the count of
// announced images is kept.
void CQBApp::BeginLoadProgress()
{
    if (m_pMasterFrame)
        m_pMasterFrame->BeginLoadProgress();
}

void CQBApp::StepLoadProgress(int images)
{
    m_expectedLoadImages += images;
    if (m_pMasterFrame)
        m_pMasterFrame->StepLoadProgress(images);
}

void CQBApp::EndLoadProgress()
{
    if (m_pMasterFrame)
        m_pMasterFrame->EndLoadProgress();
}

void CQBApp::ShowWaitCount(LONG count)
{
    char text[32];
    if (count != 0)
        std::snprintf(text, sizeof text, "WAIT : %ld", static_cast<long>(count));
    else
        std::snprintf(text, sizeof text, "%16s", "");
    SetStatusText(1, text, FALSE);
}

void CQBApp::ShowCursorPosition(int x, int y)
{
    char text[64];
    std::snprintf(text, sizeof text, "x:%4d, y:%4d", x, y);
    SetStatusText(1, text, FALSE);
}

void CQBApp::ShowCursorLevel(double level)
{
    char text[64];
    std::snprintf(text, sizeof text, "level:%.1f", level);
    SetStatusText(1, text, FALSE);
}

void CQBApp::SetStatusTextRes(int pane, UINT stringId, int post)
{
    // Table texts live as long as the program, so they may also be posted.
    if (const char* text = LoadResourceString(stringId))
        SetStatusText(pane, text, post);
}

namespace
{

// A posted status text travels with its own copy: the caller's text may be gone by then.
struct CPostedStatusText {
    char text[256];
};

} // namespace

void CQBApp::SetStatusText(int pane, const char* text, int post)
{
    if (!text)
        return;
    if (!CPrivateMessages::IsGuiThread()) {
        // A worker (the cache making room) neither waits for the frames nor reads their list,
        // which the GUI thread changes: the GUI thread shows the text when it comes to it.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app,
                [this, pane, copy = std::string(text)] { SetStatusText(pane, copy.c_str(), FALSE); },
                Qt::QueuedConnection);
        return;
    }
    for (int i = 0; i < static_cast<int>(m_monitorInfos.size()); ++i) {
        CQBMainFrm* frame = GetMainFrame(i);
        if (!frame)
            continue;
        if (post) {
            auto copy = std::make_unique<CPostedStatusText>();
            std::snprintf(copy->text, sizeof copy->text, "%s", text);
            CPrivateMessages::PostOwned(frame->GetMessageTarget(), kStatusTextMessage,
                static_cast<WPARAM>(pane), std::move(copy));
        } else {
            CPrivateMessages::Send(frame->GetMessageTarget(), kStatusTextMessage,
                static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(text));
        }
    }
}
