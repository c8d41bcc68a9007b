// The frame of one monitor area: its profile section, its placement on the monitor (kept as
// "WindowPos"), a status bar of two panes and the client area that shows the monitor's page.
#pragma once

#include "app/WindowPlacement.h"
#include "platform/PrivateMessages.h"
#include "platform/WinTypes.h"

#include <QMainWindow>

#include <string>

class CQBClient;
class QLabel;

constexpr UINT kStatusTextMessage = 0xA025;
constexpr UINT SW_HIDE_FRAME = 0;
constexpr UINT SW_SHOWMAXIMIZED_FRAME = 3;
constexpr UINT SW_SHOW_FRAME = 5;
constexpr UINT SW_RESTORE_FRAME = 9;
constexpr UINT WPF_RESTORETOMAXIMIZED_FRAME = 2;
constexpr const char* kMainFrameVersion = "400107";

class CQBMainFrm : public QMainWindow
{
public:
    explicit CQBMainFrm(int monitorIndex);
    ~CQBMainFrm() override;

    // Builds the status bar, reads the saved placement and places the frame on its monitor
    // area (hidden when hide is set).
    virtual BOOL Create(BOOL hide);

    int GetMonitorIndex() const { return m_monitorIndex; }
    const std::string& GetSectionName() const { return m_section; }
    BOOL HasSavedLayout() const { return m_savedLayout; }
    MsgTarget GetMessageTarget() const { return m_receiver.Target(); }
    CQBClient* GetClient() const { return m_pClient; }

    // The monitor area of this frame: the application's monitor record, else the screen.
    RECT GetMonitorRect() const;

    void RestorePlacement();
    void ApplyPlacement(const RECT& monitor, BOOL hide);
    BOOL SavePlacement();
    // Centre off the monitor: the rectangle is moved onto the monitor's centre.
    static void KeepOnMonitor(RECT& rect, const RECT& monitor);
    void MoveToMonitor();
    // Shows the frame as a normal window over the rectangle.
    void ShowNormalAt(const RECT& rect);
    // The outer rectangle of the frame, decorations included.
    RECT GetFrameRect() const;
    void SetFrameRect(const RECT& rect);
    const WINDOWPLACEMENT& GetPlacement() const { return m_placement; }

    void SetPaneText(int pane, const std::string& text);
    std::string GetPaneText(int pane) const;
    void ShowStatusBar(BOOL show);
    BOOL IsStatusBarShown() const;

protected:
    // Private messages to this frame; the base answers the status text.
    virtual LRESULT OnPrivateMessage(CPrivateMessage& message);
    virtual BOOL IsProgressShown() const { return FALSE; }
    void RestoreStandardPanes();
    QLabel* m_panes[2] = { nullptr, nullptr };

private:
    void ApplyGeometry();

    int m_monitorIndex = 0;
    CQBClient* m_pClient = nullptr;
    std::string m_section;
    BOOL m_savedLayout = FALSE;
    WINDOWPLACEMENT m_placement;
    CMessageReceiver m_receiver;
};
