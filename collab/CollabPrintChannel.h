// The print channel (kind 20): the images placed on the print page (compressed) and the print
// settings; settings a peer sends before this member has its print configuration wait until
// the configuration arrives.
#pragma once

#include "collab/CollabChannel.h"

#include <string>

class CByteBuffer;

class CCollabPrintChannel : public CCollabChannel
{
public:
    explicit CCollabPrintChannel(CCollabSession* session);

    BYTE GetKind() const override { return CollabKind::kPrint; }
    void OnReceive(const BYTE* payload, std::size_t length, int sender) override;

    void SendImages();
    void SendDicomPrintSettings();
    void SendNonDicomPrintSettings();
    void SendAll();
    void ClearPendingSettings();
    void ApplyPendingSettings();

    // The "printpanelimage" payload for an image list text: the name token, then the text with
    // its NUL compressed.
    static bool BuildImagesMessage(const std::string& imageList, CByteBuffer& message);

    bool HasPendingSettings() const { return m_pending; }
    const std::string& GetPendingSettings() const { return m_pendingText; }
    int GetAcceptedCount() const { return m_accepted; }
    int GetRefusedCount() const { return m_refused; }

private:
    bool m_pending = false;
    std::string m_pendingText;
    int m_accepted = 0;
    int m_refused = 0;
};
