// The layout rules dialog (the rules by name in evaluation order, with the selected one's
// explanation) and the editor of one rule.
#pragma once

#include "platform/WinTypes.h"

#include <QDialog>

class CLayoutRule;
class CLayoutRuleList;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;

class CRulesDlg : public QDialog
{
public:
    explicit CRulesDlg(CLayoutRuleList* list, QWidget* parent = nullptr);

    // Every change is saved to the profile as it is made.
    void OnSelChange();
    void OnNewRule();
    void OnEditRule();
    void OnDeleteRule();
    void OnMoveUp();
    void OnMoveDown();

    QListWidget* GetRuleList() const { return m_pRules; }
    QPlainTextEdit* GetExplanation() const { return m_pExplanation; }

private:
    CLayoutRuleList* m_pList;
    QListWidget* m_pRules;
    QPlainTextEdit* m_pExplanation;
};

class CRuleEditDlg : public QDialog
{
public:
    explicit CRuleEditDlg(CLayoutRule* rule, QWidget* parent = nullptr);

    // Stores the texts and ends the dialog, or shows why they cannot be stored and stays.
    BOOL OnOK();

    QLineEdit* GetNameEdit() const { return m_pName; }
    QLineEdit* GetConditionEdit() const { return m_pCondition; }
    QComboBox* GetLayoutBox() const { return m_pLayout; }

private:
    CLayoutRule* m_pRule;
    QLineEdit* m_pName;
    QLineEdit* m_pCondition;
    QComboBox* m_pLayout;
};

// Runs the rules dialog on the list.
void ShowRulesDialog(CLayoutRuleList* list);
