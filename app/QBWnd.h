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
constexpr UINT WM_APP_TARGET_FIRST = 0xA005;  // .. 0xA008: notices for a target object
constexpr UINT WM_APP_TARGET_LAST = 0xA008;
constexpr UINT WM_APP_IGNORED = 0xA009;
constexpr UINT WM_APP_PACKET_SIZE = 0xA00A;
constexpr UINT WM_APP_RANGE_WARNING = 0xA00B;
constexpr UINT WM_APP_DESCRIPTOR_TEXT = 0xA00C;
constexpr UINT WM_APP_REQUEST_FIRST = 0xA00F;  // .. 0xA018: results of server requests
constexpr UINT WM_APP_REQUEST_LAST = 0xA018;
constexpr UINT WM_APP_REPORT_ANSWER = 0xA00F;
constexpr UINT WM_APP_LOCK_ANSWER = 0xA010;
constexpr UINT WM_APP_REPORT_SENT = 0xA011;
constexpr UINT WM_APP_TEMPLATE_SENT = 0xA012;
constexpr UINT WM_APP_TEMPLATE_DELETED = 0xA013;
constexpr UINT WM_APP_IMAGE_SENT = 0xA014;
constexpr UINT WM_APP_PLUGINLIST = 0xA015;
constexpr UINT WM_APP_PLUGINFILE = 0xA016;
constexpr UINT WM_APP_TEMPLATE_ANSWER = 0xA017;
constexpr UINT WM_APP_PRINTCONFIG = 0xA018;
constexpr UINT WM_APP_DELETE_REQUEST = 0xA019;
constexpr UINT WM_APP_TRAY_NOTIFY = 0xA021;
constexpr UINT WM_APP_RESTORE_FRAMES = 0xA022;
constexpr UINT WM_APP_EXITREQUEST = 0xA023;
constexpr UINT WM_APP_COLLAB_FIRST = 0xA02A;   // .. 0xA032: collaboration, never running here
constexpr UINT WM_APP_COLLAB_LAST = 0xA032;
constexpr UINT WM_APP_RESUME_SCHEDULER = 0xA033;
constexpr UINT WM_APP_STARTED = 0xA035;
constexpr UINT WM_APP_STUDY_LOCKED = 0xA036;
constexpr UINT WM_APP_IGNORED2 = 0xA037;
constexpr UINT WM_APP_FOOT_PEDAL = 0xA038;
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
    // The desktop session ends: the program may end without its questions; FALSE keeps the
    // session from ending.
    BOOL OnQueryEndSession();

protected:
    // A change of the system colours reaches the application here.
    bool event(QEvent* event) override;

private:
    LRESULT OnPrivateMessage(CPrivateMessage& message);

    CMessageReceiver m_receiver;
    QSystemTrayIcon* m_tray = nullptr;
    std::unique_ptr<QMenu> m_menu;
};
