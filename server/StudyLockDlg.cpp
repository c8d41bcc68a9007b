/*
 * Lays out the lock conflict as a warning icon beside three text lines, with the two choices below
 * at the right. The texts come from the caller as ANSI strings and are converted for display; the
 * pressed button is reported only as the dialog's result.
 */
#include "server/StudyLockDlg.h"

#include "platform/TextCodec.h"
#include "platform/WinTypes.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

CStudyLockDlg::CStudyLockDlg(const std::string& caption, const std::string& line1,
    const std::string& line2, const std::string& line3, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(AnsiToQString(caption));
    if (qApp)
        setWindowIcon(qApp->windowIcon());
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    auto* lines = new QVBoxLayout;
    // Iterates over pointers so that the strings are not copied. An empty line still gets its
    // label.
    for (const std::string* line : { &line1, &line2, &line3 })
        lines->addWidget(new QLabel(AnsiToQString(*line), this));
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(lines);
    auto* breakLock = new QPushButton(QStringLiteral("&Break Lock"), this);
    auto* readOnly = new QPushButton(QStringLiteral("Open &Read-Only"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(breakLock);
    buttons->addWidget(readOnly);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    connect(breakLock, &QPushButton::clicked, this, [this] { done(IDOK); });
    // Escape or the window's close button goes through QDialog::reject() and yields 0, so a caller
    // can see a third result besides 1 and 2.
    connect(readOnly, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
}
