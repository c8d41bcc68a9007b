/*
 * Collects what reaches the application from outside its own windows, namely display, palette and
 * session notices, tray clicks and posted private messages, and hands each to the application
 * object that deals with it. Posted messages enter through m_receiver and end in OnPrivateMessage,
 * which unpacks the payload and calls on. A click on the icon is turned into the same notice that
 * a posted WM_APP_TRAY_NOTIFY carries, so both run through OnTrayNotify and OnTrayCommand.
 * Payloads stay with the message queue unless a case takes one over, as the report answer does.
 */
#include "app/QBWnd.h"

#include "app/AppDialogs.h"
#include "app/AppLife.h"
#include "app/AppMainFrames.h"
#include "app/AppModes.h"
#include "app/AppMonitors.h"
#include "app/AppPlugins.h"
#include "app/AppProfile.h"
#include "app/AppReports.h"
#include "app/AppSessions.h"
#include "app/AppResources.h"
#include "app/AppSettings.h"
#include "app/AppStudyDoc.h"
#include "app/MessageHolders.h"
#include "app/ReportAnswer.h"
#include "collab/CollabDialog.h"
#include "collab/CollabManager.h"
#include "collab/CollabReportChannel.h"
#include "collab/CollabUserListRequest.h"
#include "data/DcvImage.h"
#include "data/LockStudyRequest.h"
#include "frames/TempTextFile.h"
#include "platform/QtColor.h"
#include "report/Report.h"
#include "server/JobScheduler.h"
#include "server/ReportRequest.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSessionManager>
#include <QSystemTrayIcon>

// The receiver's handler captures this window, so it must be unregistered before the window goes;
// the destructor does that first.
CQBWnd::CQBWnd()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
    , m_receiver([this](CPrivateMessage& message) { return OnPrivateMessage(message); })
{
    setWindowTitle(QStringLiteral("Velmora Standby"));
    // Even a show() call then puts nothing on the screen, while the widget still gets its events.
    setAttribute(Qt::WA_DontShowOnScreen, true);
    // The display notices of the whole application arrive here.
    auto displayChanged = [] { AppMonitors().OnDisplayChanged(); };
    // With this window as the context object, Qt drops the three connections when the window is
    // destroyed.
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, this, displayChanged);
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, this, displayChanged);
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, displayChanged);
#if QT_CONFIG(sessionmanager)
    QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, this,
                     [this](QSessionManager& manager) {
                         // OnQueryEndSession returns FALSE when the exit was refused; cancel()
                         // then asks the session manager to stop the logout or shutdown.
                         if (!OnQueryEndSession())
                             manager.cancel();
                     });
#endif
}

bool CQBWnd::event(QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange) {
        // The settings get the new dark colour before the button images are reloaded, so the
        // reload already runs with the changed settings.
        AppSettings().OnSystemColorChange(
            FromQColor(QGuiApplication::palette().color(QPalette::Dark)));
        AppResources().ReloadButtonImages();
    }
    // The base class still needs the event, including a palette change, for its own handling.
    return QWidget::event(event);
}

CQBWnd::~CQBWnd()
{
    m_receiver.Unregister();
    // As a child of this window the icon would be deleted with it anyway; here it goes while
    // m_tray is still a valid member.
    RemoveTrayIcon();
}

BOOL CQBWnd::AddTrayIcon()
{
    // A repeated call counts as success and keeps the one icon there is.
    if (m_tray)
        return TRUE;
    // Without a system tray m_tray stays null, so HasTrayIcon keeps answering FALSE and a later
    // call can try again.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return FALSE;
    m_tray = new QSystemTrayIcon(this);
    // The tip is the product name cut to 63 characters.
    m_tray->setToolTip(QString::fromStdString(AppLife().GetProductName().substr(0, 63)));
    // Only a double click and a context request are passed on; a single or middle click does
    // nothing.
    QObject::connect(m_tray, &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::DoubleClick)
                             OnTrayNotify(kTrayIconId, WM_LBUTTONDBLCLK_TRAY);
                         else if (reason == QSystemTrayIcon::Context)
                             OnTrayNotify(kTrayIconId, WM_RBUTTONDOWN_TRAY);
                     });
    m_tray->show();
    return TRUE;
}

void CQBWnd::RemoveTrayIcon()
{
    // Deleting null is harmless, so this may run without an icon. The pointer must be cleared, or
    // AddTrayIcon would take the deleted icon for a live one.
    delete m_tray;
    m_tray = nullptr;
}

BOOL CQBWnd::CanClose()
{
    // Any single condition here turns off both tray items: a running command, closing, tool mode
    // 12, an open modal dialog or a pending message box.
    return !AppLife().m_commandInProgress && !AppModes().m_closing && AppModes().m_toolMode != 12
        && AppDialogs().m_modalDepth == 0 && !AppDialogs().m_messageBoxPending;
}

QMenu* CQBWnd::BuildTrayMenu()
{
    // Each call replaces the menu and destroys the one before, so a pointer from an earlier call
    // must not be kept.
    m_menu = std::make_unique<QMenu>();
    UINT firstId = AppLife().m_standbyState ? ID_TRAY_ACTIVATE : ID_TRAY_STANDBY;
    QAction* first = m_menu->addAction(firstId == ID_TRAY_ACTIVATE ? QStringLiteral("&Activate")
                                                                    : QStringLiteral("&Standby"));
    QAction* exit = m_menu->addAction(QStringLiteral("E&xit"));
    // The enabled state is fixed when the menu is built and does not follow later changes while
    // the menu is open.
    first->setEnabled(CanClose());
    exit->setEnabled(CanClose());
    m_menu->setDefaultAction(first);
    // The id is captured by value because firstId is gone by the time the item is clicked.
    QObject::connect(first, &QAction::triggered, [this, firstId] { OnTrayCommand(firstId); });
    QObject::connect(exit, &QAction::triggered, [this] { OnTrayCommand(ID_TRAY_EXIT); });
    return m_menu.get();
}

void CQBWnd::OnTrayCommand(UINT id)
{
    switch (id) {
    case ID_TRAY_STANDBY:
    case ID_TRAY_ACTIVATE:
        // A double click arrives here without the CanClose test that greys the menu items, so the
        // mode and the master frame are tested again. Both ids lead to the same toggle; they
        // differ only in the text the menu shows.
        if (AppModes().m_toolMode != 12 && AppMainFrames().m_pMasterFrame)
            AppLife().ToggleStandby();
        break;
    case ID_TRAY_EXIT:
        AppLife().TrayExit();
        break;
    default:
        break;
    }
}

LRESULT CQBWnd::OnTrayNotify(WPARAM iconId, LPARAM mouseMessage)
{
    // Once an exit has been requested, further clicks must not start a standby switch or a second
    // exit.
    if (iconId != kTrayIconId || AppLife().m_exitRequested)
        return 0;
    if (mouseMessage == WM_LBUTTONDBLCLK_TRAY) {
        OnTrayCommand(AppLife().m_standbyState ? ID_TRAY_ACTIVATE : ID_TRAY_STANDBY);
    } else if (mouseMessage == WM_RBUTTONDOWN_TRAY) {
        // The menu is built even when it cannot be shown. popup() returns at once, so the menu has
        // to live on in m_menu and not in a local.
        QMenu* menu = BuildTrayMenu();
        if (m_tray && !QGuiApplication::platformName().startsWith(QStringLiteral("offscreen")))
            menu->popup(QCursor::pos());
    }
    return 0;
}

BOOL CQBWnd::OnQueryEndSession()
{
    // The mark is set first so that it is already in place when RequestExit runs.
    AppLife().MarkForcedEnd();
    if (!AppLife().RequestExit())
        return FALSE;
    // Reached only after the exit was granted; a refusal leaves the message loop running.
    CPrivateMessages::PostQuit(0);
    return TRUE;
}

LRESULT CQBWnd::OnPrivateMessage(CPrivateMessage& message)
{
    // The cases for request results share one order: the payload goes to its handler first, then
    // OnRequestResult gets the message number and wParam, even when the payload is missing.
    switch (message.message) {
    case WM_APP_COMMANDLINE:
        AppLife().ProcessCommandLine();
        return 0;
    case WM_APP_TRAY_NOTIFY:
        return OnTrayNotify(message.wParam, message.lParam);
    case WM_APP_EXITREQUEST:
        // The master frame's exit: close everything, then end the loop.
        if (AppLife().RequestExit())
            CPrivateMessages::PostQuit(0);
        return 0;
    case WM_APP_RESUME_SCHEDULER:
        // The scheduler travels as a bare address in wParam and not as a payload, so nothing here
        // keeps it alive; it must still exist when the message arrives.
        if (auto* scheduler = reinterpret_cast<CJobScheduler*>(message.wParam))
            scheduler->Resume();
        return 0;
    case WM_APP_STARTED:
        // The settings again from the profile store when one is loaded, then the cache card.
        if (AppProfile().IsProfileStoreInUse())
            AppSettings().LoadSettings();
        AppLife().ShowCacheCard();
        AppLife().m_startTrace.push_back("started");
        return 0;
    case WM_APP_RESTORE_FRAMES:
        AppLife().RestoreFrames();
        return 0;
    case WM_APP_PACKET_SIZE:
        AppLife().NotifyAllTiles(6);
        return 0;
    case WM_APP_RANGE_WARNING:
        AppSessions().ShowRangeWarning();
        return 0;
    case WM_APP_DESCRIPTOR_TEXT:
        // The text is the queue's to free, whatever becomes of it.
        if (const std::string* text = message.Payload<std::string>())
            AppLife().OnDescriptorText(*text);
        return 0;
    case WM_APP_STUDY_LOCKED:
        if (const std::string* key = message.Payload<std::string>())
            AppLife().OnStudyLocked(*key);
        return 0;
    case WM_APP_FOOT_PEDAL:
        AppLife().FootPedalSeek(static_cast<int>(message.wParam));
        return 0;
    case WM_APP_IMAGE_SENT:
        // Payload only lends the object, so the image must not be released here.
        if (const CDcvImageRef* image = message.Payload<CDcvImageRef>())
            AppReports().OnImageSent(image->Get(), message.wParam ? TRUE : FALSE);
        AppLife().OnRequestResult(message.message, message.wParam);
        return 0; // the queue releases the message's reference to the image
    case WM_APP_REPORT_SENT:
        // Both the holder and the report inside it may be null; then only the general result is
        // passed on.
        if (const CReportHold* hold = message.Payload<CReportHold>(); hold && hold->Get()) {
            // The stored interpretations' UIDs come with the answer.
            if (!hold->GetAnswer().empty()) {
                // The report takes in the answer before it is posted to the collaboration channel,
                // so the channel gets a report that is already up to date.
                hold->Get()->ParseDictationEntry(hold->GetAnswer(), 1);
                if (CCollabManager* collab = GetCollabManager())
                    collab->GetReportChannel()->PostReportData(hold->Get(), hold->GetAnswer());
            }
            // The outcome is reported even when the answer text was empty.
            AppStudyDoc().OnReportSendResult(
                hold->Get()->GetOwner(), message.wParam ? TRUE : FALSE);
        }
        AppLife().OnRequestResult(message.message, message.wParam);
        return 0;
    case WM_APP_TEMPLATE_SENT:
        AppStudyDoc().OnReportTemplateSent(message.wParam ? TRUE : FALSE);
        AppLife().OnRequestResult(message.message, message.wParam);
        return 0;
    case WM_APP_TEMPLATE_DELETED:
        AppStudyDoc().OnReportTemplateDeleted(message.wParam ? TRUE : FALSE);
        AppLife().OnRequestResult(message.message, message.wParam);
        return 0;
    case WM_APP_TEMPLATE_ANSWER:
        if (const std::string* text = message.Payload<std::string>())
            AppReports().OnTemplateAnswer(static_cast<int>(message.wParam), *text);
        AppLife().OnRequestResult(message.message, message.wParam);
        return 0;
    case WM_APP_PLUGINLIST:
        AppPlugins().UpdatePlugins(message.Payload<CPluginListHolder>());
        AppLife().OnRequestResult(message.message, message.wParam);
        return 0; // the queue deletes the holder
    case WM_APP_PLUGINFILE:
        AppPlugins().OnPluginDownloaded(message.Payload<CPluginHolder>());
        AppLife().OnRequestResult(message.message, message.wParam);
        return 0;
    case WM_APP_PRINTCONFIG:
        // The payload is a shared pointer, so a copy of it keeps the temporary file object beyond
        // the life of the message.
        if (const auto* config = message.Payload<std::shared_ptr<CTempTextFile>>())
            AppPlugins().OnPrintConfig(*config);
        AppLife().OnRequestResult(message.message, message.wParam);
        return 0;
    case kCollabUserListMessage:
        // The dialog exists only beside a collaboration manager.
        if (CCollabManager* collab = GetCollabManager(); collab && collab->GetDialog()) {
            const std::string* answer = message.Payload<std::string>();
            // A missing text is passed as an empty string, so the dialog still learns the status
            // in wParam.
            collab->GetDialog()->OnUserListReceived(
                static_cast<int>(message.wParam), answer ? *answer : std::string());
        }
        return 0;
    case WM_APP_REPORT_ANSWER:
        // TakePayload removes the answer from the message and release() gives up its ownership, so
        // from here on the queue no longer frees it and OnReportAnswer is responsible for it.
        AppStudyDoc().OnReportAnswer(message.TakePayload<CReportAnswer>().release());
        AppLife().OnRequestResult(message.message, message.wParam);
        return 0;
    case WM_APP_LOCK_ANSWER:
        if (const CStudyLockAnswer* answer = message.Payload<CStudyLockAnswer>())
            AppLife().OnStudyLockAnswer(*answer);
        AppLife().OnRequestResult(message.message, message.wParam);
        return 0;
    default:
        if (message.message >= WM_APP_REQUEST_FIRST && message.message <= WM_APP_REQUEST_LAST)
            AppLife().OnRequestResult(message.message, message.wParam);
        // The target notices, the request records to drop, the collaboration messages and
        // the two ignored ones: no sender exists here, and a payload is freed by the queue.
        return 0;
    }
}
