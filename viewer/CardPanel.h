// The panel a card frame hosts: a child window with the card's kind and the letter under which
// the card stands in the activation order.
// Least interface until the cards are built (their contents): what the application's card
// handling needs.
#pragma once

#include "platform/WinTypes.h"

#include <QWidget>

class CCardFrame;

// Card kinds of the panels, as the focus of the cards maps them.
constexpr int kCardStudies = 1; // the layout manager's study panel, the thumbnail card
constexpr int kCardMonitors = 2;
constexpr int kCardInfo = 4;
constexpr int kCardReport = 5;
constexpr int kCardTranscription = 6;
constexpr int kCardDictation = 7;
constexpr int kCardPrint = 8;
constexpr int kCardExplorer = 9;
constexpr int kCardArchive = 10;
constexpr int kCardCache = 11;

class CCardPanel : public QWidget
{
public:
    CCardPanel(int cardKind, char letter);

    int GetCardKind() const { return m_cardKind; }
    // ' ' for a panel that does not take part in the activation order.
    char GetLetter() const { return m_letter; }
    // Joins the panel to its frame.
    virtual void AttachFrame(CCardFrame* frame);
    CCardFrame* GetFrame() const { return m_pFrame; }
    void SetActiveFlag(BOOL active) { m_active = active; }
    BOOL GetActiveFlag() const { return m_active; }
    // The card shows what changed; counted until the cards draw themselves.
    virtual void RefreshCard() { ++m_refreshes; }
    int GetRefreshCount() const { return m_refreshes; }

private:
    int m_cardKind;
    char m_letter;
    CCardFrame* m_pFrame = nullptr;
    BOOL m_active = FALSE;
    int m_refreshes = 0;
};

class CInfoPanel : public CCardPanel
{
public:
    CInfoPanel();
};

class CCachePanel : public CCardPanel
{
public:
    CCachePanel();
    // The study list around the open study; the list comes with the cache card, until then
    // there is neither a previous nor a next study to open.
    BOOL HasPreviousStudy() const { return FALSE; }
    BOOL HasNextStudy() const { return FALSE; }
    void OpenPreviousStudy() { }
    void OpenNextStudy() { }
};

class CExplorerPanel : public CCardPanel
{
public:
    CExplorerPanel();
};

class CArchivePanel : public CCardPanel
{
public:
    CArchivePanel();
};

// The monitor card: the miniature pages of the monitors.
class CMonitorPanel : public CCardPanel
{
public:
    CMonitorPanel();
    void InvalidateMonitor() { RefreshCard(); }
};
