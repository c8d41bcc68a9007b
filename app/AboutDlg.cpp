#include "app/AboutDlg.h"

#include "app/QBApp.h"
#include "platform/TextCodec.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent)
{
    const std::string product = g_app.GetProductName();
    setWindowTitle(AnsiToQString(("About " + product).c_str()));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(AnsiToQString(product.c_str()), this));
    layout->addWidget(new QLabel(AnsiToQString(CQBApp::kVersionText), this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}
