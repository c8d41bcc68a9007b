/*
 * Shows a grid of radio buttons, the user's actions by report state, and turns the picks into a
 * text of state letters and back. The constructor builds the grid and shows the choices, which
 * start at 0, "No change". SetFromText fills m_choices and pushes them to the buttons. A click
 * changes the buttons alone, so DoDataExchange(true) has to run before GetText, which reads
 * m_choices.
 */
#include "report/ProposedStatesDlg.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>

#include <cstring>

namespace
{

// A letter's position is both the choice number and the grid column, so the order must match
// kColumnNames: 'D' is 3, "Dictated".
constexpr char kLetters[] = "NVRDPF";

} // namespace

CProposedStatesDlg::CProposedStatesDlg(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("710"));
    setWindowTitle(QStringLiteral("Proposed report states"));
    static const char* const kRowNames[kRows]
        = { "Open study", "Add image", "Dictate report", "Type report" };
    static const char* const kColumnNames[kColumns]
        = { "No change", "Viewed", "Read", "Dictated", "Preliminary", "Final" };
    auto* layout = new QGridLayout(this);
    for (int column = 0; column < kColumns; ++column)
        layout->addWidget(new QLabel(kColumnNames[column], this), 0, column + 1, Qt::AlignCenter);
    for (int row = 0; row < kRows; ++row) {
        layout->addWidget(new QLabel(kRowNames[row], this), row + 1, 0);
        m_groups[row] = new QButtonGroup(this);
        for (int column = 0; column < kColumns; ++column) {
            auto* button = new QRadioButton(this);
            // Row 2, column 3 gives 4940 + 20 + 3 = 4963 as object name; within its group the
            // button's id is the bare column.
            const int id = kFirstButtonId + 10 * row + column;
            button->setObjectName(QString::number(id));
            m_groups[row]->addButton(button, column);
            layout->addWidget(button, row + 1, column + 1, Qt::AlignCenter);
        }
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons, kRows + 1, 0, 1, kColumns + 1);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    OnInitDialog();
    DoDataExchange(false);
}

void CProposedStatesDlg::SetFromText(const std::string& text)
{
    for (std::size_t n = 0; n < 16 && n < text.size(); ++n) {
        const char* at = std::strchr(kLetters, text[n]);
        // strchr also finds the terminating zero, so a zero character in the text would otherwise
        // be stored as choice 6.
        if (!at || text[n] == '\0')
            break;
        m_choices[n] = static_cast<int>(at - kLetters);
    }
    DoDataExchange(false);
}

std::string CProposedStatesDlg::GetText() const
{
    std::string text;
    // Choice 0, the -1 that checkedId gives for a row with nothing checked, and values above 5
    // come out as 'N'.
    for (int n = 0; n < kRows; ++n)
        text += m_choices[n] >= 1 && m_choices[n] <= 5 ? kLetters[m_choices[n]] : 'N';
    return text;
}

void CProposedStatesDlg::DoDataExchange(bool save)
{
    for (int row = 0; row < kRows; ++row) {
        if (save) {
            m_choices[row] = m_groups[row]->checkedId();
        } else if (QAbstractButton* button = m_groups[row]->button(m_choices[row])) {
            button->setChecked(true);
        }
    }
}

QRadioButton* CProposedStatesDlg::GetButton(int row, int column) const
{
    if (row < 0 || row >= kRows || column < 0 || column >= kColumns)
        return nullptr;
    return static_cast<QRadioButton*>(m_groups[row]->button(column));
}
