// The channels of the floating cards (kinds 11 to 17 and 19): a card shown, hidden, scrolled,
// moved or sized here is shown, scrolled, moved and sized alike for the other members; the
// explorer and archive channels also send the page their card shows.
#pragma once

#include "collab/CollabChannel.h"

#include <functional>
#include <string>

class CCardFrame;
class CCardPanel;
class CCollabManager;

// The card placement text: the monitors' rectangles (four integer tokens each), then the
// window rectangle "%d %d %d %d", each part as one string token.
std::string FormatCardPlacement(const RECT& window);
// The anchor of a sizing: '1' left and top kept, '2' top and right, '3' bottom and left, '4'
// right and bottom, else 'u' (also without an earlier rectangle).
char SizingAnchor(const RECT* before, const RECT& after);

class CCollabCardPanelChannel : public CCollabChannel
{
public:
    CCollabCardPanelChannel(CCollabSession* session, BYTE kind, std::function<CCardPanel*()> panel);

    BYTE GetKind() const override { return m_kind; }
    void OnReceive(const BYTE* payload, std::size_t length, int sender) override;

    // The panel served; null while it does not exist.
    virtual CCardPanel* GetPanel() const;
    // The whole state of the card: shown, placement, size and scroll.
    virtual void SendState();
    virtual void Reset() { }
    virtual void OnControlChanged() { }

    // The card: the panel's frame when it is a card frame.
    CCardFrame* GetCard() const;

    // A given flag wins over the frame's visible style; nothing without either.
    void SendShow(const int* shown = nullptr);
    void SendScroll();
    void SendSize(const RECT* before = nullptr);
    // The card was sized: its window before is the one last sent or sized from.
    void SendSizeFromLast();
    void SendPos();
    void SetTopmost(bool topmost);
    void RestoreTopmost();

    // The card part of the initial state: every card in its stacking order, lowest first.
    static void SendAllInZOrder(CCollabManager* manager);
    // The letters of the cards from the lowest to the top one, given per card the letters of
    // the cards met walking up from it (its own first).
    static std::string StackingOrder(const std::vector<std::string>& walks);

    int GetAcceptedCount() const { return m_accepted; }
    int GetRefusedCount() const { return m_refused; }
    // The name of the last message that read whole.
    const std::string& GetLastAccepted() const { return m_lastAccepted; }

    // Whether the arguments of a card message read whole; false for another name.
    static bool CheckCardMessage(const std::string& name, const char* cursor);

protected:
    // The name of a text message and the text after it; false without a NUL or a name.
    static bool ReadMessage(
        const BYTE* payload, std::size_t length, std::string& name, std::string& text);
    void Count(bool accepted);

    std::string m_lastName;
    bool m_ownTopmost = false;
    bool m_forcedTopmost = false;

private:
    BYTE m_kind;
    // The card's window rectangle as last seen by a move or size.
    RECT m_lastRect {};
    bool m_hasLastRect = false;
    std::function<CCardPanel*()> m_panel;
    int m_accepted = 0;
    int m_refused = 0;
    std::string m_lastAccepted;
};

// The explorer and archive cards also send the page they show.
class CCollabExplorerChannel : public CCollabCardPanelChannel
{
public:
    using CCollabCardPanelChannel::CCollabCardPanelChannel;
    // Nothing without the card's panel; without an address the one the card shows now.
    void SendContent(const std::string* address = nullptr);
    void SetAddress(const std::string& address) { m_address = address; }

protected:
    virtual const char* ContentName() const { return "explorerpanelcontent"; }

private:
    std::string m_address;
};

class CCollabArchiveChannel : public CCollabExplorerChannel
{
public:
    using CCollabExplorerChannel::CCollabExplorerChannel;

protected:
    const char* ContentName() const override { return "archivepanelcontent"; }
};
