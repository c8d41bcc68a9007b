/*
 * Brings the ways a dialog can end down to two virtual handlers: accept and reject go through
 * done, which picks OnOK or Close, and Close runs OnCancel. Showing the dialog also shifts it onto
 * its owner's monitor.
 */
#include "frames/QBDialog.h"

#include "app/AppDialogs.h"
#include "frames/QBMainFrm.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

CQBDialog::CQBDialog(QWidget* owner)
    : QDialog(owner)
{
}

int CQBDialog::DoModal()
{
    return AppDialogs().DoModalDialog(this, parentWidget());
}

void CQBDialog::Close()
{
    OnCancel();
}

void CQBDialog::OnOK()
{
    // Runs while the dialog is still open, so an override can read its controls.
    DoDataExchange(TRUE);
    // While this is set, a done call arriving during the close goes straight to QDialog instead of
    // starting a second OnOK or Close.
    m_ending = TRUE;
    QDialog::done(IDOK);
    m_ending = FALSE;
}

void CQBDialog::OnCancel()
{
    m_ending = TRUE;
    QDialog::done(IDCANCEL);
    m_ending = FALSE;
}

void CQBDialog::done(int result)
{
    if (m_ending) {
        QDialog::done(result);
        return;
    }
    // IDCANCEL is 2 but QDialog::Rejected is 0, so both are tested. Results matching neither pair
    // end the dialog without a data exchange.
    if (result == IDCANCEL || result == QDialog::Rejected) {
        Close();
        return;
    }
    if (result == IDOK || result == QDialog::Accepted) {
        OnOK();
        return;
    }
    m_ending = TRUE;
    QDialog::done(result);
    m_ending = FALSE;
}

void CQBDialog::reject()
{
    done(IDCANCEL);
}

void CQBDialog::accept()
{
    done(IDOK);
}

void CQBDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog opens on its owner's monitor, not on whichever screen the system prefers.
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    // Spontaneous shows come from the window system, such as a restore, and must not move the
    // dialog.
    if (!owner || event->spontaneous())
        return;
    RECT monitor;
    if (auto* frame = dynamic_cast<CQBMainFrm*>(owner))
        monitor = frame->GetMonitorRect();
    else if (QScreen* screen = owner->screen())
        monitor = RECT { screen->geometry().left(), screen->geometry().top(),
            screen->geometry().left() + screen->geometry().width(),
            screen->geometry().top() + screen->geometry().height() };
    else
        return;
    QRect g = frameGeometry();
    RECT r { g.left(), g.top(), g.left() + g.width(), g.top() + g.height() };
    RECT before = r;
    CQBMainFrm::KeepOnMonitor(r, monitor);
    // Only the shift is applied: a left edge corrected from 2000 to 1500 moves the dialog 500 to
    // the left.
    if (r.left != before.left || r.top != before.top)
        move(pos() + QPoint(r.left - before.left, r.top - before.top));
}
