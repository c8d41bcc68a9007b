// The hidden standby window: carries the tray icon while standby mode is in effect and is the
// receiver of the private messages that workers and requests post to the application.
#pragma once

#include "platform/PrivateMessages.h"
#include "platform/WinTypes.h"

#include <QWidget>

#include <memory>

class QMenu;
class QSystemTrayIcon;

constexpr UINT WM_APP_COMMANDLINE = 0xA000;
constexpr UINT WM_APP_DESCRIPTOR_TEXT = 0xA00C;
constexpr UINT WM_APP_DELETE_REQUEST = 0xA019;
constexpr UINT WM_APP_TRAY_NOTIFY = 0xA021;
constexpr UINT WM_APP_RESTORE_FRAMES = 0xA022;
constexpr UINT WM_APP_EXITREQUEST = 0xA023;
constexpr UINT WM_APP_RESUME_SCHEDULER = 0xA033;
constexpr UINT WM_APP_STARTED = 0xA035;
constexpr UINT kTrayIconId = 129;
constexpr UINT ID_TRAY_STANDBY = 32935;
constexpr UINT ID_TRAY_ACTIVATE = 32936;
constexpr UINT ID_TRAY_EXIT = 32937;
// Mouse messages the tray notice carries.
constexpr UINT WM_LBUTTONDBLCLK_TRAY = 0x0203;
constexpr UINT WM_RBUTTONDOWN_TRAY = 0x0204;

class CQBWnd : public QWidget
{
public:
    CQBWnd();
    ~CQBWnd() override;

    MsgTarget Target() const { return m_receiver.Target(); }
    BOOL AddTrayIcon();
    void RemoveTrayIcon();
    BOOL HasTrayIcon() const { return m_tray != nullptr; }
    // Whether the tray's Standby and Exit items are enabled now.
    static BOOL CanClose();
    // The tray menu as it would be shown now: its items' texts, the default first.
    QMenu* BuildTrayMenu();
    void OnTrayCommand(UINT id);
    LRESULT OnTrayNotify(WPARAM iconId, LPARAM mouseMessage);

private:
    LRESULT OnPrivateMessage(CPrivateMessage& message);

    CMessageReceiver m_receiver;
    QSystemTrayIcon* m_tray = nullptr;
    std::unique_ptr<QMenu> m_menu;
};
