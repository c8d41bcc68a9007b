/*
 * Builds a dialog of just OK and Cancel, wired to QDialog's accept and reject; Qt parenting gives
 * the dialog ownership of its layout and button box.
 */
#include "viewer/GridDialogs.h"

#include "app/QBApp.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

CLayoutCountDlg::CLayoutCountDlg(const char* title, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QString::fromLatin1(title));
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}
