// The base of the program's dialogs: owned by a frame, kept on the owner's monitor, run modally
// through the application (so scripted answers reach it in tests), and closed through one
// virtual operation whatever closes it (the application ending open dialogs, Esc, the close box).
#pragma once

#include "platform/WinTypes.h"

#include <QDialog>

class CQBDialog : public QDialog
{
public:
    explicit CQBDialog(QWidget* owner = nullptr);

    // Runs the dialog through the application's modal runner; the button id it ended with.
    int DoModal();
    // Ends the dialog the way its cancel does; dialogs that must save or ask first override it.
    virtual void Close();
    virtual void OnOK();
    virtual void OnCancel();
    // Controls and data are exchanged by each dialog itself.
    virtual void DoDataExchange(BOOL /*save*/) { }

    // A cancel asked from outside goes through Close.
    void done(int result) override;
    void reject() override;
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    BOOL m_ending = FALSE;
};
