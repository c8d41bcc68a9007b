/*
 * Runs two modal dialogs over a layout rule list: one lists the rules by name and reorders, adds
 * or deletes them, the other edits a single rule. The list widget holds only names, so a command
 * on the selected line passes its text to the rule list as the key; rows and rules must therefore
 * stay in the same order and under the same names. New and edited rules both go through
 * CLayoutRule::Edit, where OK closes the editor only if SetFromEditor takes the fields.
 */
#include "viewer/RulesDialogs.h"

#include "platform/TextCodec.h"
#include "viewer/GridDialogs.h"
#include "viewer/LayoutRules.h"
#include "viewer/ViewerHost.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace
{

// The button has no parent yet; it becomes a child of the dialog, which then deletes it, when its
// column is added to the dialog's main layout.
QPushButton* AddButton(QBoxLayout* layout, const char* text, const char* name)
{
    auto* button = new QPushButton(QString::fromLatin1(text));
    button->setObjectName(QString::fromLatin1(name));
    layout->addWidget(button);
    return button;
}

} // namespace

CRulesDlg::CRulesDlg(CLayoutRuleList* list, QWidget* parent)
    : QDialog(parent)
    , m_pList(list)
{
    setWindowTitle(" Rules");
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_pRules = new QListWidget(this);
    m_pRules->setObjectName("rules");
    m_pExplanation = new QPlainTextEdit(this);
    m_pExplanation->setObjectName("explanation");
    m_pExplanation->setReadOnly(true);
    left->addWidget(m_pRules);
    left->addWidget(m_pExplanation);
    layout->addLayout(left);
    auto* buttons = new QVBoxLayout;
    connect(AddButton(buttons, "New rule", "new"), &QPushButton::clicked, this,
        [this] { OnNewRule(); });
    connect(AddButton(buttons, "Edit rule", "edit"), &QPushButton::clicked, this,
        [this] { OnEditRule(); });
    connect(AddButton(buttons, "Delete rule", "delete"), &QPushButton::clicked, this,
        [this] { OnDeleteRule(); });
    connect(
        AddButton(buttons, "Move up", "up"), &QPushButton::clicked, this, [this] { OnMoveUp(); });
    connect(AddButton(buttons, "Move down", "down"), &QPushButton::clicked, this,
        [this] { OnMoveDown(); });
    buttons->addStretch();
    // Close can reject because nothing is left to commit: the commands work on the list directly,
    // and ShowRulesDialog ignores the result.
    connect(AddButton(buttons, "Close", "close"), &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(buttons);
    connect(m_pRules, &QListWidget::itemSelectionChanged, this, [this] { OnSelChange(); });
    if (m_pList)
        for (const CLayoutRule* rule : m_pList->GetRules())
            m_pRules->addItem(AnsiToQString(rule->GetName()));
}

// Called directly after commands too, since a new text on the line that stays selected raises no
// selection signal. Without a list, a selected line or a rule of that name, the explanation is
// emptied.
void CRulesDlg::OnSelChange()
{
    std::string text;
    QListWidgetItem* line = m_pRules->currentItem();
    if (m_pList && line && line->isSelected()) {
        const CLayoutRule* rule = m_pList->GetByName(QStringToAnsi(line->text()));
        if (!rule || !rule->Explain(text))
            text.clear();
    }
    // The explanation's lines end in CR LF; the text widget wants bare line feeds.
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);
    m_pExplanation->setPlainText(AnsiToQString(text));
}

void CRulesDlg::OnNewRule()
{
    if (!m_pList)
        return;
    CLayoutRule* rule = CLayoutRule::CreateByDialog(m_pList);
    if (!rule)
        return;
    m_pList->AddFirst(rule); // evaluated first
    m_pList->SaveToProfile();
    // Row 0 mirrors AddFirst, so that both orders still match when a line is moved later.
    m_pRules->insertItem(0, AnsiToQString(rule->GetName()));
    m_pRules->setCurrentRow(0);
    OnSelChange();
}

// The rule is found under its old name. Edit may change that name, so the line takes the new one
// afterwards; otherwise later commands would look up a stale name.
void CRulesDlg::OnEditRule()
{
    QListWidgetItem* line = m_pRules->currentItem();
    if (!m_pList || !line || !line->isSelected())
        return;
    CLayoutRule* rule = m_pList->GetByName(QStringToAnsi(line->text()));
    if (!rule || !rule->Edit())
        return;
    const int row = m_pRules->row(line);
    line->setText(AnsiToQString(rule->GetName()));
    m_pRules->setCurrentRow(row);
    OnSelChange();
}

void CRulesDlg::OnDeleteRule()
{
    QListWidgetItem* line = m_pRules->currentItem();
    if (!m_pList || !line || !line->isSelected())
        return;
    // Copied first, because deleting the item frees the text that names the rule.
    const std::string name = QStringToAnsi(line->text());
    delete m_pRules->takeItem(m_pRules->row(line));
    // Removal may leave a neighbour selected. The commands ask for a selected line, not just a
    // current one, so clearing keeps a second click from deleting the next rule.
    m_pRules->clearSelection();
    OnSelChange();
    m_pList->Remove(name);
    m_pList->SaveToProfile();
}

void CRulesDlg::OnMoveUp()
{
    QListWidgetItem* line = m_pRules->currentItem();
    const int row = line && line->isSelected() ? m_pRules->row(line) : -1;
    if (row <= 0)
        return;
    // With A, B, C and row 2, C is taken out and put in at 1, giving A, C, B; selecting row 1 lets
    // a repeated click move it on.
    m_pRules->insertItem(row - 1, m_pRules->takeItem(row));
    m_pRules->setCurrentRow(row - 1);
    if (m_pList) {
        // The item is still valid here: takeItem gives it up without deleting it, and insertItem
        // hands it back to the widget.
        m_pList->MoveUp(QStringToAnsi(line->text()));
        m_pList->SaveToProfile();
    }
}

void CRulesDlg::OnMoveDown()
{
    QListWidgetItem* line = m_pRules->currentItem();
    const int row = line && line->isSelected() ? m_pRules->row(line) : -1;
    if (row < 0 || row + 1 >= m_pRules->count())
        return;
    // With A, B, C and row 1, taking B out leaves two items, so inserting at 2 puts it after C;
    // the index needs no correction for the gap.
    m_pRules->insertItem(row + 1, m_pRules->takeItem(row));
    m_pRules->setCurrentRow(row + 1);
    if (m_pList) {
        m_pList->MoveDown(QStringToAnsi(line->text()));
        m_pList->SaveToProfile();
    }
}

CRuleEditDlg::CRuleEditDlg(CLayoutRule* rule, QWidget* parent)
    : QDialog(parent)
    , m_pRule(rule)
{
    setWindowTitle(" Rule editor");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_pName = new QLineEdit(this);
    m_pName->setObjectName("name");
    m_pCondition = new QLineEdit(this);
    m_pCondition->setObjectName("rule");
    m_pLayout = new QComboBox(this);
    m_pLayout->setObjectName("layout");
    form->addRow("Rule name:", m_pName);
    form->addRow("Rule:", m_pCondition);
    form->addRow("Layout:", m_pLayout);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    if (rule) {
        m_pName->setText(AnsiToQString(rule->GetName()));
        m_pCondition->setText(AnsiToQString(rule->GetCondition()));
    }
    const std::string current = rule ? rule->GetLayoutName() : std::string();
    for (const std::string& name : ViewerSettings().LayoutNames())
        m_pLayout->addItem(AnsiToQString(name));
    // A layout that is no longer saved is still offered, so that OK keeps it.
    if (!current.empty() && m_pLayout->findText(AnsiToQString(current), Qt::MatchExactly) < 0)
        m_pLayout->addItem(AnsiToQString(current));
    // Must follow the extra entry above, or a layout no longer saved would not be found. Without a
    // match the index is -1: nothing is chosen, and OnOK passes an empty layout name.
    m_pLayout->setCurrentIndex(m_pLayout->findText(AnsiToQString(current), Qt::MatchExactly));
}

BOOL CRuleEditDlg::OnOK()
{
    if (!m_pRule) {
        accept();
        return TRUE;
    }
    const std::string layout
        = m_pLayout->currentIndex() >= 0 ? QStringToAnsi(m_pLayout->currentText()) : std::string();
    std::string message;
    // On refusal accept is not reached, so the editor stays open with the typed texts and the user
    // can correct them.
    if (!m_pRule->SetFromEditor(
            QStringToAnsi(m_pName->text()), QStringToAnsi(m_pCondition->text()), layout, message)) {
        ViewerFrames().MessageBoxOwned(this, message.c_str(), nullptr, MB_OK);
        return FALSE;
    }
    accept();
    return TRUE;
}

// The dialog writes into this rule itself, so TRUE means that the fields are already stored.
BOOL CLayoutRule::Edit()
{
    CRuleEditDlg dialog(this);
    return ViewerFrames().DoModalDialog(&dialog) == IDOK ? TRUE : FALSE;
}

// A cancelled editor makes the unique_ptr delete the rule. After OK the caller gets the raw
// pointer and has to put the rule into the list, as OnNewRule does.
CLayoutRule* CLayoutRule::CreateByDialog(CLayoutRuleList* list)
{
    auto rule = std::make_unique<CLayoutRule>(list);
    return rule->Edit() ? rule.release() : nullptr;
}

void ShowRulesDialog(CLayoutRuleList* list)
{
    CRulesDlg dialog(list);
    ViewerFrames().DoModalDialog(&dialog);
}

void ShowRulesDialog()
{
    ShowRulesDialog(&CLayoutRuleList::Instance());
}
