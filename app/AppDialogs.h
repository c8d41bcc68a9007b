// Message boxes and modal dialogs of the application.
// One role of the application object (app/QBApp.h), included by the code that uses
// this role alone; CQBApp implements the calls.
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <vector>

class CModalWindowState;
class QDialog;
class QWidget;

class CAppDialogs
{
public:
    // Message boxes and modal dialogs (app/QBAppMessageBox.cpp).
    virtual int MessageBoxOwned(QWidget* owner, LPCSTR text, LPCSTR caption, UINT flags) = 0;
    // The same for texts held as strings; an empty caption shows the application's title.
    int MessageBoxOwned(
        QWidget* owner, const std::string& text, const std::string& caption, UINT flags)
    {
        return MessageBoxOwned(owner, text.c_str(), caption.c_str(), flags);
    }
    virtual int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT flags = MB_OK) = 0;
    virtual int DoModalDialog(QDialog* dialog, QWidget* owner = nullptr) = 0;
    virtual void CloseOpenDialogs() = 0;
    virtual void CloseDialogsOfFrame(QWidget* frame) = 0;
    virtual void FatalError(LPCSTR text) = 0;
    virtual void NoImageSelected(QWidget* owner) = 0;
    virtual void NoAnnotationSelected(QWidget* owner) = 0;
    virtual QWidget* GetModalOwner() = 0;
    int m_modalDepth = 0;
    BOOL m_messageBoxPending = FALSE;
    std::vector<QDialog*> m_openDialogs;
    std::string m_cardActivationOrder; // first letter: the card or monitor with the focus
    std::vector<QWidget*> m_topmostPanels; // image panels shown full screen, kept on top
    struct CModalWindowState;
    virtual void PrepareModalWindows(CModalWindowState& state, BOOL dialog) = 0;
    virtual void RestoreModalWindows(CModalWindowState& state) = 0;

protected:
    CAppDialogs() = default;
    ~CAppDialogs() = default;
    CAppDialogs(const CAppDialogs&) = delete;
    CAppDialogs& operator=(const CAppDialogs&) = delete;
};

extern CAppDialogs& g_appDialogs;
inline CAppDialogs& AppDialogs()
{
    return g_appDialogs;
}
