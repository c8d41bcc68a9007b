// Message boxes and modal dialogs, all through one service.
//
// A message box takes MB_ style flags and returns the id of the button pressed (IDOK, IDYES...).
// Asked for on a worker, the box is sent to the GUI thread through the private-message queue
// and the worker waits for the answer. Tests install scripted answers (CScriptedDialogs), so no
// test ever sits in a modal loop.
#pragma once

#include "platform/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;
class QDialog;

struct CMessageBoxRequest {
    std::string text; // Windows-1252
    std::string caption; // empty: the application's title
    UINT flags = MB_OK;
    QWidget* owner = nullptr;
};

// The program's own modal routine: it names the owner of a box or dialog, keeps the other
// windows from covering it and counts it as open modal work. Once installed, every box and
// dialog asked of the service goes through it, and it shows them with ShowBox and RunDialog.
class CModalRouter
{
public:
    virtual int RouteBox(const CMessageBoxRequest& request) = 0;
    virtual int RouteDialog(QDialog* dialog) = 0;

protected:
    ~CModalRouter() = default;
};

class CDialogService
{
public:
    using BoxScript = std::function<int(const CMessageBoxRequest&)>;
    using DialogScript = std::function<int(QDialog&)>;

    // Any thread. Returns the button id, or 0 when the box could not be shown. A worker's box is
    // shown on the GUI thread (without its owner); there it goes through the router.
    static int MessageBox(
        QWidget* owner, const std::string& text, const std::string& caption, UINT flags);
    static int MessageBox(const CMessageBoxRequest& request);

    // GUI thread. Runs the dialog modally, through the router, and returns its result: what it
    // ended with, a plain rejection (Esc, close box) being IDCANCEL. Null gives -1.
    static int RunModal(QDialog* dialog);

    // The router's own way to the screen (or the scripts): GUI thread, not routed again.
    static int ShowBox(const CMessageBoxRequest& request);
    static int RunDialog(QDialog* dialog);
    // Null: boxes and dialogs are shown as they are asked for.
    static void SetRouter(CModalRouter* router);

    // The buttons a box with these flags shows, in order, and the one its flags make default.
    static std::vector<int> Buttons(UINT flags);
    static int DefaultButton(UINT flags);

    // Installs scripts in place of real boxes and dialogs (both empty: real ones again).
    static void SetScripts(BoxScript boxScript, DialogScript dialogScript);
    static bool IsScripted();
};

// Scripted answers for tests, in force while the object lives. Boxes and dialogs take the queued
// answers in order; once these run out, a box gets its default button and a dialog IDCANCEL.
// Every request is recorded.
class CScriptedDialogs
{
public:
    CScriptedDialogs();
    ~CScriptedDialogs();
    CScriptedDialogs(const CScriptedDialogs&) = delete;
    CScriptedDialogs& operator=(const CScriptedDialogs&) = delete;

    void AnswerBox(int buttonId);
    // The handler may fill the dialog's fields and must return its result.
    void AnswerDialog(std::function<int(QDialog&)> handler);
    void AnswerDialog(int result);

    const std::vector<CMessageBoxRequest>& Boxes() const { return m_boxes; }
    int DialogCount() const { return m_dialogCount; }

private:
    int OnBox(const CMessageBoxRequest& request);
    int OnDialog(QDialog& dialog);

    std::vector<int> m_boxAnswers;
    std::vector<std::function<int(QDialog&)>> m_dialogAnswers;
    std::size_t m_nextBox = 0;
    std::size_t m_nextDialog = 0;
    std::vector<CMessageBoxRequest> m_boxes;
    int m_dialogCount = 0;
    CDialogService::BoxScript m_previousBox;
    CDialogService::DialogScript m_previousDialog;
};
