// The report editors' spell checker: a hidden child of the report panel that checks the text of
// a target editor against main lexicons (hunspell dictionaries, a ".dic" with its ".aff") and
// user lexicons (word lists, one word a line), asking the user about each unknown word in the
// spell dialog. Changes go through the editor's cursor, so Undo takes them back.
#pragma once

#include "platform/WinTypes.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class Hunspell;
class QTextEdit;

class CWSpell : public QWidget
{
public:
    CWSpell();
    ~CWSpell() override;

    // A hidden child of the parent under the id; the lexicon names are found in the folder.
    BOOL Create(const char* caption, QWidget* parent, int id, const std::string& lexiconFolder);

    // Comma-separated names of main lexicons (the ".dic" files) and user lexicons, each inside
    // the lexicon folder unless it is a full path. A lexicon that cannot be read is left out.
    void SetMainLexicons(const std::string& names);
    void SetUserLexicons(const std::string& names);
    // True: the next check starts at the beginning of the text; false: at the caret.
    void SetCheckFlag(BOOL fromStart) { m_fromStart = fromStart; }
    void SetTargetWindow(QTextEdit* target) { m_pTarget = target; }
    // Walks the target's words, asking about each unknown one. 1 when the walk reached the
    // end, 0 when the user closed the dialog or there was nothing to check.
    short CheckSpelling();

    // ---- The parts of a check ----
    // The first unknown word at or after the position: its start and length; false when none.
    bool FindNextMisspelling(const QString& text, int from, int& start, int& length);
    bool IsKnownWord(QStringView word);
    std::vector<QString> Suggest(const QString& word);
    // Into the first user lexicon (a new "user.tlx" in the lexicon folder when there is none)
    // and known from now on.
    bool AddWord(const QString& word);
    void IgnoreAlways(const QString& word) { m_ignored.insert(word); }
    int GetMainLexiconCount() const { return static_cast<int>(m_dictionaries.size()); }

private:
    struct Dictionary;
    std::string PathOf(const std::string& name) const;
    int m_id = 0;
    std::string m_folder;
    std::vector<std::unique_ptr<Dictionary>> m_dictionaries;
    std::vector<std::string> m_userFiles;
    QSet<QString> m_userWords;
    QSet<QString> m_ignored;
    // The editor may go while the user answers (its block rebuilt): the check then ends.
    QPointer<QTextEdit> m_pTarget;
    BOOL m_fromStart = TRUE;
};
