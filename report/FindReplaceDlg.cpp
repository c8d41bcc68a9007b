// The report card's find and replace dialog.
#include "report/FindReplaceDlg.h"

#include "platform/TextCodec.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// Lays out one of two forms in a shared grid. The find form has the direction buttons and leaves
// m_pReplace null; the replace form has the second edit and leaves m_pUp and m_pDown null. The
// getters rely on those null pointers to tell which controls exist.
CFindReplaceDlg::CFindReplaceDlg(BOOL findOnly, const std::string& find,
    const std::string& replace, DWORD flags, QWidget* owner, Notify notify)
    : QDialog(owner)
    , m_findOnly(findOnly)
    , m_notify(std::move(notify))
{
    setWindowTitle(findOnly ? QStringLiteral("Find") : QStringLiteral("Replace"));
    setModal(false);
    auto* grid = new QGridLayout(this);
    // A label marks its access key only with the edit it leads to.
    auto* findLabel = new QLabel(QStringLiteral("Fi&nd what:"), this);
    grid->addWidget(findLabel, 0, 0);
    m_pFind = new QLineEdit(AnsiToQString(find), this);
    m_pFind->setObjectName(QStringLiteral("findWhat"));
    findLabel->setBuddy(m_pFind);
    grid->addWidget(m_pFind, 0, 1);
    int row = 1;
    if (!findOnly) {
        auto* replaceLabel = new QLabel(QStringLiteral("Re&place with:"), this);
        grid->addWidget(replaceLabel, row, 0);
        m_pReplace = new QLineEdit(AnsiToQString(replace), this);
        m_pReplace->setObjectName(QStringLiteral("replaceWith"));
        replaceLabel->setBuddy(m_pReplace);
        grid->addWidget(m_pReplace, row, 1);
        ++row;
    }
    m_pMatchCase = new QCheckBox(QStringLiteral("Match &case"), this);
    m_pMatchCase->setChecked((flags & FR_MATCHCASE) != 0);
    grid->addWidget(m_pMatchCase, row, 0);
    if (findOnly) {
        auto* direction = new QGroupBox(QStringLiteral("Direction"), this);
        auto* box = new QHBoxLayout(direction);
        m_pUp = new QRadioButton(QStringLiteral("&Up"), direction);
        m_pDown = new QRadioButton(QStringLiteral("&Down"), direction);
        box->addWidget(m_pUp);
        box->addWidget(m_pDown);
        (flags & FR_DOWN ? m_pDown : m_pUp)->setChecked(true);
        grid->addWidget(direction, row, 1);
    }
    auto* buttons = new QVBoxLayout();
    // The button's own handler copies this and what, because it runs long after this helper and
    // its parameter are gone.
    auto add = [&](const char* text, DWORD what) {
        auto* button = new QPushButton(QString::fromLatin1(text), this);
        buttons->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, what] { Press(what); });
        return button;
    };
    // As the default button, Find Next also answers the Enter key.
    add("&Find Next", FR_FINDNEXT)->setDefault(true);
    if (!findOnly) {
        add("&Replace", FR_REPLACE);
        add("Replace &All", FR_REPLACEALL);
    }
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    buttons->addStretch();
    // The button column spans all rows used so far: row is 1 in the find form, which gives 2 rows,
    // and 2 in the replace form, which gives 3.
    grid->addLayout(buttons, 0, 2, row + 1, 1);
}

std::string CFindReplaceDlg::GetFindString() const { return QStringToAnsi(m_pFind->text()); }

std::string CFindReplaceDlg::GetReplaceString() const
{
    return m_pReplace ? QStringToAnsi(m_pReplace->text()) : std::string();
}

// The replace dialog always searches down.
BOOL CFindReplaceDlg::SearchDown() const { return !m_pUp || m_pDown->isChecked() ? TRUE : FALSE; }

BOOL CFindReplaceDlg::MatchCase() const { return m_pMatchCase->isChecked() ? TRUE : FALSE; }

void CFindReplaceDlg::SetFindString(const std::string& text)
{
    m_pFind->setText(AnsiToQString(text));
}

// Adds the current options to the button's own flag, so the receiver gets one word. Find Next with
// down and match case on is 0x8 | 0x1 | 0x4 = 0xD. The texts are not in it; the receiver reads
// them from the dialog it is handed.
void CFindReplaceDlg::Press(DWORD what)
{
    DWORD flags = what;
    if (SearchDown())
        flags |= FR_DOWN;
    if (MatchCase())
        flags |= FR_MATCHCASE;
    if (m_notify)
        m_notify(*this, flags);
}

void CFindReplaceDlg::closeEvent(QCloseEvent* event)
{
    // For a visible dialog the base class calls reject, so closing the window also ends in the
    // FR_DIALOGTERM notice.
    QDialog::closeEvent(event);
}

void CFindReplaceDlg::reject()
{
    QDialog::reject();
    // m_ended is set before the call, so a receiver that closes the dialog again from inside the
    // notice does not get a second one.
    if (!m_ended && m_notify) {
        m_ended = TRUE;
        m_notify(*this, FR_DIALOGTERM);
    }
}
