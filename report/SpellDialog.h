// The spell dialog: one unknown word at a time, with suggestions and the choice of ignoring it
// (once or always), changing it, adding it to the user lexicon, or ending the check.
#pragma once

#include <QDialog>
#include <QString>

#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class CSpellDialog : public QDialog
{
public:
    // What the dialog ends with.
    enum EResult { kClose = 0, kIgnore = 10, kIgnoreAll, kChange, kAdd };

    CSpellDialog(const QString& word, const std::vector<QString>& suggestions, bool canChange,
        QWidget* parent = nullptr);

    QString GetWord() const { return m_word; }
    std::vector<QString> GetSuggestions() const;
    // What "Change" puts in place of the word: the first suggestion until the user picks or
    // types another.
    QString GetReplacement() const;
    void SetReplacement(const QString& text);
    bool CanChange() const { return m_canChange; }

private:
    QString m_word;
    bool m_canChange;
    QLabel* m_pWordLabel = nullptr;
    QLineEdit* m_pReplacement = nullptr;
    QListWidget* m_pSuggestions = nullptr;
    QPushButton* m_pChange = nullptr;
};
