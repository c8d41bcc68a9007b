/*
 * Turns a request for a box or dialog into an answer, which comes from a script if one is
 * installed and from a real Qt window otherwise. A box asked for on a worker is first sent to the
 * GUI thread, where it enters MessageBox again and takes the same path as a local one. An
 * installed router is asked before the scripts are looked at; ShowBox and RunDialog are its way on
 * to them. The scripts are shared under a mutex, while the router pointer belongs to the GUI
 * thread.
 */
#include "platform/DialogService.h"

#include "platform/PrivateMessages.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

#include <memory>
#include <mutex>

namespace
{

constexpr UINT kShowMessageBox = WM_APP + 0x3FF0; // only to the service's own receiver

struct Scripts {
    std::mutex mutex;
    CDialogService::BoxScript box;
    CDialogService::DialogScript dialog;
};

// Read and written on the GUI thread alone.
CModalRouter* g_router = nullptr;

// Never deleted, so code that runs while the program's static objects are destroyed can still lock
// it.
Scripts& TheScripts()
{
    static Scripts* scripts = new Scripts;
    return *scripts;
}

QMessageBox::StandardButton ToStandardButton(int id)
{
    switch (id) {
    case IDOK:
        return QMessageBox::Ok;
    case IDCANCEL:
        return QMessageBox::Cancel;
    case IDABORT:
        return QMessageBox::Abort;
    case IDRETRY:
        return QMessageBox::Retry;
    case IDIGNORE:
        return QMessageBox::Ignore;
    case IDYES:
        return QMessageBox::Yes;
    case IDNO:
        return QMessageBox::No;
    default:
        return QMessageBox::NoButton;
    }
}

int ShowRealBox(const CMessageBoxRequest& request)
{
    QMessageBox box(request.owner);
    switch (request.flags & MB_ICONMASK) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    QString caption = AnsiToQString(request.caption);
    if (caption.isEmpty())
        caption = QGuiApplication::applicationDisplayName();
    box.setWindowTitle(caption);
    box.setText(AnsiToQString(request.text));
    if (request.flags & MB_TOPMOST)
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);

    const std::vector<int> ids = CDialogService::Buttons(request.flags);
    // Qt's button values differ from the ids, so the pointer of each added button is kept with its
    // id to translate the click back.
    std::vector<std::pair<QAbstractButton*, int>> buttons;
    for (int id : ids) {
        QPushButton* button = box.addButton(ToStandardButton(id));
        buttons.emplace_back(button, id);
        if (id == CDialogService::DefaultButton(request.flags))
            box.setDefaultButton(button);
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& [button, id] : buttons) {
        if (button == clicked)
            return id;
    }
    // Closed without a button: a box with a Cancel button answers Cancel, a lone OK box OK.
    for (int id : ids) {
        if (id == IDCANCEL)
            return IDCANCEL;
    }
    // A Yes/No or Abort/Retry/Ignore box that ends this way has no neutral answer, so the caller
    // gets 0, which is no button's id.
    return ids.size() == 1 ? ids.front() : 0;
}

int ShowBoxOnGuiThread(const CMessageBoxRequest& request)
{
    CDialogService::BoxScript script;
    {
        Scripts& s = TheScripts();
        std::lock_guard<std::mutex> guard(s.mutex);
        // Copied so that it runs after the lock is released: a script that calls SetScripts or
        // IsScripted would otherwise wait for a mutex its own thread holds.
        script = s.box;
    }
    if (script)
        return script(request);
    return ShowRealBox(request);
}

// Receives the boxes that workers ask for; lives as long as the program.
const CMessageReceiver& BoxReceiver()
{
    static CMessageReceiver* receiver = new CMessageReceiver([](CPrivateMessage& m) -> LRESULT {
        const CMessageBoxRequest* request = m.Payload<CMessageBoxRequest>();
        return (m.message == kShowMessageBox && request) ? CDialogService::MessageBox(*request) : 0;
    });
    return *receiver;
}

} // namespace

int CDialogService::MessageBox(
    QWidget* owner, const std::string& text, const std::string& caption, UINT flags)
{
    return MessageBox(CMessageBoxRequest { text, caption, flags, owner });
}

int CDialogService::MessageBox(const CMessageBoxRequest& request)
{
    if (CPrivateMessages::IsGuiThread())
        return g_router ? g_router->RouteBox(request) : ShowBoxOnGuiThread(request);
    auto payload = std::make_unique<CMessageBoxRequest>(request);
    payload->owner = nullptr; // a worker cannot vouch for a widget's life
    return static_cast<int>(CPrivateMessages::SendOwned(
        BoxReceiver().Target(), kShowMessageBox, 0, std::move(payload)));
}

int CDialogService::ShowBox(const CMessageBoxRequest& request)
{
    return ShowBoxOnGuiThread(request);
}

int CDialogService::RunModal(QDialog* dialog)
{
    if (!dialog)
        return -1;
    return g_router ? g_router->RouteDialog(dialog) : RunDialog(dialog);
}

void CDialogService::SetRouter(CModalRouter* router)
{
    g_router = router;
}

int CDialogService::RunDialog(QDialog* dialog)
{
    if (!dialog)
        return -1;
    DialogScript script;
    {
        Scripts& s = TheScripts();
        std::lock_guard<std::mutex> guard(s.mutex);
        script = s.dialog;
    }
    int result = script ? script(*dialog) : dialog->exec();
    // Rejected is 0 and becomes IDCANCEL whether it came from the dialog or a script; Accepted and
    // custom codes pass unchanged.
    return result == QDialog::Rejected ? IDCANCEL : result;
}

std::vector<int> CDialogService::Buttons(UINT flags)
{
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return { IDOK, IDCANCEL };
    case MB_ABORTRETRYIGNORE:
        return { IDABORT, IDRETRY, IDIGNORE };
    case MB_YESNOCANCEL:
        return { IDYES, IDNO, IDCANCEL };
    case MB_YESNO:
        return { IDYES, IDNO };
    case MB_RETRYCANCEL:
        return { IDRETRY, IDCANCEL };
    default:
        return { IDOK };
    }
}

int CDialogService::DefaultButton(UINT flags)
{
    const std::vector<int> buttons = Buttons(flags);
    // The default-button flags count up in steps of 0x100: MB_YESNO with MB_DEFBUTTON2 gives index
    // 1, IDNO. With MB_DEFBUTTON3 the index 2 is past the end, and the first button, IDYES, is
    // taken.
    std::size_t index = (flags & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

void CDialogService::SetScripts(BoxScript boxScript, DialogScript dialogScript)
{
    Scripts& s = TheScripts();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.box = std::move(boxScript);
    s.dialog = std::move(dialogScript);
}

// One script is enough for true; the kind without a script still opens real windows.
bool CDialogService::IsScripted()
{
    Scripts& s = TheScripts();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.box || s.dialog;
}

// Keeps the scripts it replaces so that the destructor can put them back. Nested objects must
// therefore end in reverse order. The new scripts hold this object's address, so it must stay
// where it is while they are installed.
CScriptedDialogs::CScriptedDialogs()
{
    Scripts& s = TheScripts();
    std::lock_guard<std::mutex> guard(s.mutex);
    m_previousBox = std::move(s.box);
    m_previousDialog = std::move(s.dialog);
    s.box = [this](const CMessageBoxRequest& r) { return OnBox(r); };
    s.dialog = [this](QDialog& d) { return OnDialog(d); };
}

CScriptedDialogs::~CScriptedDialogs()
{
    CDialogService::SetScripts(std::move(m_previousBox), std::move(m_previousDialog));
}

void CScriptedDialogs::AnswerBox(int buttonId)
{
    m_boxAnswers.push_back(buttonId);
}

void CScriptedDialogs::AnswerDialog(std::function<int(QDialog&)> handler)
{
    m_dialogAnswers.push_back(std::move(handler));
}

void CScriptedDialogs::AnswerDialog(int result)
{
    m_dialogAnswers.push_back([result](QDialog&) { return result; });
}

// Recorded before it is answered, so a box that falls back to its default is listed too. Used
// answers stay in the list and only the index moves, so more can be queued even after it has run
// out.
int CScriptedDialogs::OnBox(const CMessageBoxRequest& request)
{
    m_boxes.push_back(request);
    if (m_nextBox < m_boxAnswers.size())
        return m_boxAnswers[m_nextBox++];
    return CDialogService::DefaultButton(request.flags);
}

int CScriptedDialogs::OnDialog(QDialog& dialog)
{
    ++m_dialogCount;
    // The index moves on before the handler runs, so a dialog opened from inside the handler takes
    // the next answer.
    if (m_nextDialog < m_dialogAnswers.size())
        return m_dialogAnswers[m_nextDialog++](dialog);
    return IDCANCEL;
}
