/*
 * Shares the print page: the image list travels compressed, the two kinds of print settings as
 * plain text tokens. Received images go straight to the print panel, while received settings pass
 * through a pending text that is applied once the print configuration and the panel exist. Each
 * received message raises either the accepted or the refused count.
 */
#include "collab/CollabPrintChannel.h"

#include "app/AppPlugins.h"
#include "base/StateText.h"
#include "collab/ByteBuffer.h"
#include "collab/CollabSession.h"
#include "collab/PayloadCompressor.h"
#include "print/PrintPanel.h"

#include <cstring>
#include <vector>

CCollabPrintChannel::CCollabPrintChannel(CCollabSession* session)
    : CCollabChannel(session)
{
}

bool CCollabPrintChannel::BuildImagesMessage(const std::string& imageList, CByteBuffer& message)
{
    message.Reset();
    CByteBuffer compressed;
    // The size plus one takes in the closing NUL, which OnReceive() demands as the last byte of
    // the unpacked list.
    CompressPayload(
        reinterpret_cast<const BYTE*>(imageList.c_str()), imageList.size() + 1, compressed);
    if (compressed.HasFailed())
        return false;
    // The name token is followed by the compressed bytes directly, with no NUL between.
    const std::string name = MakeStringToken("printpanelimage");
    message.Append(name.data(), name.size());
    message.Append(compressed.GetData(), compressed.GetSize());
    return !message.HasFailed();
}

void CCollabPrintChannel::SendImages()
{
    if (!CanSend() || !AppPlugins().m_pPrintPanel)
        return;
    CByteBuffer message;
    if (BuildImagesMessage(AppPlugins().m_pPrintPanel->GetImageListText(), message))
        SendData(message.GetData(), message.GetSize());
}

void CCollabPrintChannel::SendDicomPrintSettings()
{
    if (AppPlugins().m_pPrintPanel)
        SendText(MakeStringToken("printpaneldprsettings")
            + AppPlugins().m_pPrintPanel->GetDicomSettingsText());
}

void CCollabPrintChannel::SendNonDicomPrintSettings()
{
    if (AppPlugins().m_pPrintPanel)
        SendText(MakeStringToken("printpanelnondprsettings")
            + AppPlugins().m_pPrintPanel->GetPageSettingsText());
}

// Print settings are included only while the session records; the images are sent in either case,
// and all of it forms one batch.
void CCollabPrintChannel::SendAll()
{
    CCollabSession* session = GetSession();
    session->BeginBatch();
    if (session->IsRecording()) {
        SendNonDicomPrintSettings();
        SendDicomPrintSettings();
    }
    SendImages();
    session->EndBatch(nullptr, false);
}

void CCollabPrintChannel::ClearPendingSettings()
{
    m_pending = false;
    m_pendingText.clear();
}

void CCollabPrintChannel::ApplyPendingSettings()
{
    if (!AppPlugins().m_pPrintPanel || !m_pending)
        return;
    // The text is taken out and the pending state cleared before the panel is called, so a nested
    // call finds nothing left to apply.
    const std::string text = std::move(m_pendingText);
    ClearPendingSettings();
    AppPlugins().m_pPrintPanel->ApplySettingsText(text);
}

void CCollabPrintChannel::OnReceive(const BYTE* payload, std::size_t length, int)
{
    if (!payload || length == 0) {
        ++m_refused;
        return;
    }
    // "printpanelimage" has compressed bytes right after its name: read the name alone first.
    const std::size_t textLength = [&] {
        // The search is bounded by the length, as a payload need not contain a NUL; without one
        // the whole payload is taken as text.
        const void* nul = std::memchr(payload, 0, length);
        return nul ? static_cast<std::size_t>(static_cast<const BYTE*>(nul) - payload) : length;
    }();
    const std::string text(reinterpret_cast<const char*>(payload), textLength);
    const char* cursor = text.c_str();
    std::string name;
    if (!ParseStringToken(cursor, name)) {
        ++m_refused;
        return;
    }
    // The text is a copy from the payload's start, so this offset also marks where the compressed
    // bytes begin in the payload.
    const std::size_t nameLength = static_cast<std::size_t>(cursor - text.c_str());
    if (name == "printpanelimage") {
        std::vector<BYTE> list;
        // The unpacked size is capped by kMaxUnitLength, and the final zero is checked because the
        // list is then read as a C string.
        if (DecompressPayload(payload + nameLength, length - nameLength, list, kMaxUnitLength)
            && !list.empty() && list.back() == 0) {
            // The peer's page, when this member's print card is there to show it; a page
            // naming images this member does not have is refused whole.
            const std::string images(reinterpret_cast<const char*>(list.data()));
            // Without a print panel a well-formed list still counts as accepted, though nothing
            // shows it.
            if (AppPlugins().m_pPrintPanel
                && !AppPlugins().m_pPrintPanel->ApplyImageListText(images))
                ++m_refused;
            else
                ++m_accepted;
        } else {
            ++m_refused;
        }
        return;
    }
    // Settings must be closed by a NUL. A payload of 40 bytes with its first NUL at index 39 gives
    // a text length of 39 and passes; with no NUL both lengths are 40 and it is refused.
    if ((name != "printpaneldprsettings" && name != "printpanelnondprsettings")
        || textLength == length) {
        ++m_refused;
        return;
    }
    ++m_accepted;
    // Settings name printers of the print configuration: without it they wait.
    m_pendingText += cursor;
    // Since waiting texts are appended, several messages are kept in order of arrival and applied
    // together.
    m_pending = true;
    if (AppPlugins().m_pPrintConfig)
        ApplyPendingSettings();
}
