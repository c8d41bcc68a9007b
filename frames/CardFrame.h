// The floating frames of the cards: each hosts one card panel (in a container where the card
// has one), remembers whether the application showed it and whether it stays on top of the
// other windows.
// Least interface until the card frames are built (their bars and saved dock states): what the
// application's card handling needs.
#pragma once

#include "platform/WinTypes.h"

#include <QMainWindow>

class CCardPanel;

// The container that holds a card panel inside its frame.
class CCardContainer : public QWidget
{
public:
    explicit CCardContainer(QWidget* parent);
};

class CCardFrame : public QMainWindow
{
public:
    CCardFrame();
    ~CCardFrame() override;

    // Sets the frame up from its resource: title and default size. FALSE when unknown.
    virtual BOOL LoadFrame(UINT resourceId);
    UINT GetResourceId() const { return m_resourceId; }
    void SetKeepOnTop(BOOL onTop, BOOL activate);
    BOOL IsKeepOnTop() const;
    // Set when the application shows the frame, cleared when the frame hides itself.
    BOOL IsShownFlag() const { return m_shown; }
    void SetShownFlag(BOOL shown) { m_shown = shown; }
    // The client area that holds the container or the panel.
    QWidget* GetClientView() const { return centralWidget(); }
    CCardPanel* GetPanel() const { return m_pPanel; }
    void SetPanel(CCardPanel* panel) { m_pPanel = panel; }
    void BringToForeground();

protected:
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    UINT m_resourceId = 0;
    BOOL m_shown = FALSE;
    CCardPanel* m_pPanel = nullptr;
};

// The frames of the cards, one class each as the cards name them.
class CLMFrame : public CCardFrame
{
};
class CInfoFrame : public CCardFrame
{
};
class CExplorerFrame : public CCardFrame
{
};
class CArchiveFrame : public CCardFrame
{
};
class CCacheFrame : public CCardFrame
{
};
class CReportFrame : public CCardFrame
{
public:
    // The audio bar comes with dictation; until then the frame keeps that it was asked.
    void ShowAudioBar() { m_audioBarShown = TRUE; }
    BOOL m_audioBarShown = FALSE;
};
class CTranscribeFrame : public CReportFrame
{
};
class CDictateFrame : public CCardFrame
{
};
class CPrintFrame : public CCardFrame
{
public:
    // The print card's control bar; the frame keeps whether it has one.
    BOOL CreateControlBar();
    BOOL HasControlBar() const { return m_hasBar; }

private:
    BOOL m_hasBar = FALSE;
};
