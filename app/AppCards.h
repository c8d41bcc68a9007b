// Cards, their frames and the program's windows.
// One role of the application object (app/QBApp.h), included by the code that uses
// this role alone; CQBApp implements the calls.
#pragma once

#include "platform/WinTypes.h"

#include <memory>
#include <vector>

class CArchivePanel;
class CCachePanel;
class CCardFrame;
class CCardPanel;
class CCardWindows;
class CDictatePanel;
class CExplorerPanel;
class CInfoPanel;
class CMagnifierWindow;
class CMonitorPanel;
class CPageCell;
class CQBMainFrm;
class CQBPanel;
class CReportPanel;
class CStudyPanel;
class CTranscribePanel;
class QWidget;

class CAppCards
{
public:
    // Refresh forwards to the cards (app/QBAppCardForwards.cpp).
    virtual void RefreshInfoPanel() = 0;
    virtual void UpdateReportPanel(int a, int b, int c) = 0;
    virtual void UpdateTranscribePanel(int a, int b, int c) = 0;
    virtual void UpdateReportPanels(int a, int b, int c) = 0; // report first
    virtual void UpdateDictatePanel() = 0;
    virtual void RefreshStudyPanels() = 0;
    CStudyPanel* m_pStudyPanels[2] = { nullptr, nullptr };
    std::vector<CStudyPanel*> m_furtherStudyPanels;
    // Card panels whose image panels are named by place; none until their cards exist.
    CReportPanel* m_pReportPanel = nullptr;
    // ---- Cards, their frames and the program's windows (app/QBAppCards.cpp) ----
    // One pointer per card, null while it does not exist; a card's frame is its panel's.
    std::unique_ptr<class CCardWindows> m_pCardWindows; // layout manager: study and monitor cards
    CMonitorPanel* m_pMonitorPanel = nullptr;
    CInfoPanel* m_pInfoPanel = nullptr;
    CExplorerPanel* m_pExplorerPanel = nullptr;
    CArchivePanel* m_pArchivePanel = nullptr;
    CCachePanel* m_pCachePanel = nullptr;
    CTranscribePanel* m_pTranscribePanel = nullptr;
    CDictatePanel* m_pDictatePanel = nullptr;
    std::unique_ptr<class CMagnifierWindow> m_pMagnifier;
    QWidget* m_pThumbContainer = nullptr;
    // Keep-on-top flags of section "PanelFrames".
    BOOL m_layoutManagerOnTop = FALSE;
    BOOL m_infoPanelOnTop = FALSE;
    BOOL m_reportPanelOnTop = FALSE;
    BOOL m_transcribePanelOnTop = FALSE;
    BOOL m_printPanelOnTop = TRUE;
    BOOL m_cachePanelOnTop = FALSE;
    int m_dictToolBarMonitor = -1;
    // Which card has the focus: 0 none, 1 layout manager ... 9 print, 10 an image panel.
    int m_focusKind = 0;
    int m_windowPositionSaves = 0;
    virtual CCardPanel* CreateCards() = 0;
    virtual CCardFrame* CreateCardFrame(CCardFrame* frame, UINT resourceId, BOOL keepOnTop) = 0;
    virtual void DestroyCards() = 0;
    virtual void LoadCardOnTopFlags() = 0;
    virtual void SaveCardOnTopFlags() = 0;
    virtual void ShowCard(CCardPanel* panel, BOOL show) = 0;
    virtual void ToggleCard(CCardPanel* panel) = 0;
    virtual void HideAllCards() = 0;
    virtual BOOL IsCardFrameVisible(CCardPanel* panel) const = 0;
    virtual BOOL IsCardShown(CCardPanel* panel) const = 0;
    virtual BOOL IsCardOnTop(CCardPanel* panel) const = 0;
    // The card that a card number of the Customize sheet names.
    virtual CCardPanel* GetCardOfSetting(int card) const = 0;
    // The card frame that a letter of the activation order names; null when it does not exist.
    virtual CCardFrame* GetCardFrameOfLetter(char letter) const = 0;
    virtual CCardPanel* GetCardOfFocusKind(int kind) const = 0;
    virtual BOOL EnterTranscriptionMode() = 0;
    virtual BOOL EnterDictationMode() = 0;
    virtual BOOL IsProgramWindow(QWidget* window) const = 0;
    virtual QWidget* FindTopWindowAtPoint(POINT screen) const = 0;
    // The drop target under a screen point: a panel of a frame, a card or a full-screen panel.
    virtual CQBPanel* FindWindowAtPoint(POINT screen) = 0;
    virtual CQBPanel* FindPageSetPanelAtPoint(POINT screen) = 0;
    virtual CMagnifierWindow* CreateMagnifierWindow() = 0;
    virtual void ToggleFullScreenPanel() = 0;
    virtual void LeaveFullScreenOthers(CPageCell* cell) = 0;
    virtual void RedrawThumbnails() = 0;
    virtual void RedrawReportCards() = 0;
    // Focus of the cards and the activation order.
    virtual void ActivateCardPanel(CCardFrame* frame) = 0;
    virtual void ActivateMainFrame(CQBMainFrm* frame) = 0;
    virtual int SetCurrentCardPanel(int kind, BOOL show) = 0;
    virtual void SwitchActivePanelKind(int kind) = 0;

protected:
    CAppCards() = default;
    ~CAppCards() = default;
    CAppCards(const CAppCards&) = delete;
    CAppCards& operator=(const CAppCards&) = delete;
};

extern CAppCards& g_appCards;
inline CAppCards& AppCards()
{
    return g_appCards;
}
