/*
 * Finds unknown words in a text editor, asks about them one after another and applies the answers.
 * CheckSpelling takes a plain-text copy of the target, lets FindNextMisspelling walk it, and makes
 * each replacement in both the document and the copy so that offsets keep matching. A word is
 * known when the user words, the ignored words or one of the hunspell dictionaries accept it.
 * Words travel as QString and are put into a dictionary's own encoding just before the lookup.
 */
#include "report/WSpell.h"

#include "app/AppDialogs.h"
#include "platform/Folders.h"
#include "report/SpellDialog.h"

#include <hunspell/hunspell.hxx>

#include <QTextCursor>
#include <QTextEdit>

#include <filesystem>
#include <fstream>

namespace
{

// Both the straight and the typographic apostrophe count, so "don't" stays one word in either
// form.
bool IsApostrophe(QChar c) { return c == u'\'' || c == QChar(0x2019); }
bool IsWordChar(QChar c) { return c.isLetterOrNumber() || IsApostrophe(c); }

// Splits at commas, trims spaces and drops empty names: "a.dic, ,b.dic" gives "a.dic" and "b.dic".
// The last name has no comma after it, so end becomes the size and from moves past it, which ends
// the loop.
std::vector<std::string> SplitNames(const std::string& names)
{
    std::vector<std::string> list;
    std::size_t from = 0;
    while (from <= names.size()) {
        std::size_t end = names.find(',', from);
        if (end == std::string::npos)
            end = names.size();
        std::string name = names.substr(from, end - from);
        while (!name.empty() && name.front() == ' ')
            name.erase(name.begin());
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        if (!name.empty())
            list.push_back(name);
        from = end + 1;
    }
    return list;
}

} // namespace

// One hunspell checker with the encoding its words must be in. Encode overwrites buffer on each
// call, so its content counts only after a true result and until the next call.
struct CWSpell::Dictionary {
    std::unique_ptr<Hunspell> checker;
    bool utf8 = true;
    std::string buffer; // the word in the dictionary's encoding

    // The word as the dictionary reads it; false when its encoding cannot hold it.
    bool Encode(QStringView word)
    {
        buffer.clear();
        bool ascii = true;
        for (const QChar c : word)
            ascii = ascii && c.unicode() < 0x80;
        // ASCII characters are the same single bytes in UTF-8 and Latin-1, so such a word needs no
        // conversion.
        if (ascii) {
            for (const QChar c : word)
                buffer += static_cast<char>(c.unicode());
            return true;
        }
        QString normal = word.toString();
        // U+2019 lies above 0xFF; left in place, it would make the one-byte branch below refuse
        // the word.
        normal.replace(QChar(0x2019), u'\'');
        if (utf8) {
            const QByteArray bytes = normal.toUtf8();
            buffer.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            return true;
        }
        for (const QChar c : normal) {
            if (c.unicode() > 0xFF)
                return false;
            buffer += static_cast<char>(c.unicode());
        }
        return true;
    }

    QString Decode(const std::string& text) const
    {
        return utf8 ? QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                    : QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    }
};

CWSpell::CWSpell() { hide(); }

CWSpell::~CWSpell() = default;

BOOL CWSpell::Create(const char* caption, QWidget* parent, int id, const std::string& lexiconFolder)
{
    setParent(parent);
    setWindowTitle(caption);
    setGeometry(0, 0, 10, 14);
    hide();
    m_id = id;
    m_folder = lexiconFolder;
    return TRUE;
}

// Needs a non-empty name because of front(); SplitNames never returns an empty one.
std::string CWSpell::PathOf(const std::string& name) const
{
    if (name.front() == '/' || m_folder.empty())
        return name;
    return Folders::JoinPath(m_folder, name);
}

void CWSpell::SetMainLexicons(const std::string& names)
{
    m_dictionaries.clear();
    for (const std::string& name : SplitNames(names)) {
        const std::filesystem::path dic = PathOf(name);
        std::filesystem::path aff = dic;
        // The two files share a stem: "en.dic" is loaded with "en.aff".
        aff.replace_extension(".aff");
        std::error_code error;
        // The error_code overloads do not throw, so a path that cannot be examined is passed over
        // like a missing one.
        if (!std::filesystem::is_regular_file(dic, error)
            || !std::filesystem::is_regular_file(aff, error))
            continue;
        auto dictionary = std::make_unique<Dictionary>();
        dictionary->checker = std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
        const std::string encoding = dictionary->checker->get_dict_encoding();
        dictionary->utf8 = encoding == "UTF-8" || encoding == "utf-8";
        m_dictionaries.push_back(std::move(dictionary));
    }
}

// Starts afresh: words that AddWord kept only in memory are forgotten, while the ignored words
// stay.
void CWSpell::SetUserLexicons(const std::string& names)
{
    m_userFiles.clear();
    m_userWords.clear();
    for (const std::string& name : SplitNames(names)) {
        const std::string path = PathOf(name);
        std::ifstream in(path, std::ios::binary);
        if (!in)
            continue;
        // Only files that opened are listed. AddWord appends to the first of them, so the order of
        // the names matters.
        m_userFiles.push_back(path);
        for (std::string line; std::getline(in, line);) {
            // The file is read in binary mode, so a line with a Windows ending still carries its
            // '\r'; left on, the word would never match.
            while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                line.pop_back();
            if (!line.empty())
                m_userWords.insert(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
        }
    }
}

bool CWSpell::IsKnownWord(QStringView word)
{
    // With no dictionary loaded there is nothing to judge by, and flagging each word would be
    // useless.
    if (m_dictionaries.empty())
        return true;
    if (!m_userWords.isEmpty() || !m_ignored.isEmpty()) {
        const QString text = word.toString();
        // A user word in lower case also covers its capitalised forms: "stent" accepts "Stent" and
        // "STENT", but "Stent" does not accept "stent". Ignored words match only exactly.
        if (m_userWords.contains(text) || m_ignored.contains(text)
            || m_userWords.contains(text.toLower()))
            return true;
    }
    // Encode must come first, as it fills the buffer that spell reads. A dictionary that cannot
    // encode the word has no say, and one that accepts it settles the matter.
    for (const auto& dictionary : m_dictionaries)
        if (dictionary->Encode(word) && dictionary->checker->spell(dictionary->buffer))
            return true;
    return false;
}

// Sets start and length only when it returns true. In "the 'tset'" with "the" known, it skips the
// quote at 4 and returns start 5, length 4.
bool CWSpell::FindNextMisspelling(const QString& text, int from, int& start, int& length)
{
    const int n = static_cast<int>(text.size());
    int i = std::max(0, std::min(from, n));
    // A start inside a word begins after it.
    while (i > 0 && i < n && IsWordChar(text[i - 1]) && IsWordChar(text[i]))
        ++i;
    while (i < n) {
        while (i < n && !IsWordChar(text[i]))
            ++i;
        int s = i;
        bool digit = false;
        while (i < n && IsWordChar(text[i])) {
            digit = digit || text[i].isDigit();
            ++i;
        }
        int e = i;
        // Apostrophes at the edges are taken as quotation marks and inner ones as part of the
        // word. A run of apostrophes alone shrinks to nothing and is skipped below.
        while (s < e && IsApostrophe(text[s]))
            ++s;
        while (e > s && IsApostrophe(text[e - 1]))
            --e;
        // Numbers, measures and codes ("12mm", "T2") are no words to check.
        if (e == s || digit)
            continue;
        if (!IsKnownWord(QStringView(text).mid(s, e - s))) {
            start = s;
            length = e - s;
            return true;
        }
    }
    return false;
}

// Collects up to ten different suggestions in the order the dictionaries were loaded, so the first
// dictionary can fill the list before the later ones add any.
std::vector<QString> CWSpell::Suggest(const QString& word)
{
    constexpr std::size_t kMostSuggestions = 10;
    std::vector<QString> list;
    for (const auto& dictionary : m_dictionaries) {
        if (!dictionary->Encode(word))
            continue;
        for (const std::string& suggestion : dictionary->checker->suggest(dictionary->buffer)) {
            const QString text = dictionary->Decode(suggestion);
            if (list.size() < kMostSuggestions
                && std::find(list.begin(), list.end(), text) == list.end())
                list.push_back(text);
        }
    }
    return list;
}

bool CWSpell::AddWord(const QString& word)
{
    // Added in memory first, so the word is known even when false is returned because it could not
    // be stored.
    m_userWords.insert(word);
    if (m_userFiles.empty()) {
        if (m_folder.empty() || !Folders::CreatePrivateFolders(m_folder))
            return false;
        m_userFiles.push_back(Folders::JoinPath(m_folder, "user.tlx"));
    }
    std::ofstream out(m_userFiles.front(), std::ios::binary | std::ios::app);
    const QByteArray bytes = word.toUtf8();
    out.write(bytes.constData(), bytes.size());
    out.put('\n');
    return out.good();
}

short CWSpell::CheckSpelling()
{
    if (!m_pTarget || m_dictionaries.empty())
        return 0;
    // Offsets in this copy serve directly as cursor positions in the document, so the two must
    // stay the same length throughout the loop.
    QString text = m_pTarget->toPlainText();
    int position = m_fromStart ? 0 : m_pTarget->textCursor().position();
    int start = 0;
    int length = 0;
    while (FindNextMisspelling(text, position, start, length)) {
        const QString word = text.mid(start, length);
        QTextCursor selection(m_pTarget->document());
        selection.setPosition(start);
        selection.setPosition(start + length, QTextCursor::KeepAnchor);
        m_pTarget->setTextCursor(selection);
        m_pTarget->ensureCursorVisible();
        CSpellDialog dialog(word, Suggest(word), !m_pTarget->isReadOnly(), m_pTarget->window());
        const int result = AppDialogs().DoModalDialog(&dialog);
        // This test has to come before the target is touched again, including the read-only test
        // below.
        if (!m_pTarget)
            return 0;
        position = start + length;
        switch (result) {
        case CSpellDialog::kIgnore:
            break;
        case CSpellDialog::kIgnoreAll:
            IgnoreAlways(word);
            break;
        case CSpellDialog::kAdd:
            AddWord(word);
            break;
        case CSpellDialog::kChange: {
            const QString replacement = dialog.GetReplacement();
            // Asked again because the editor may have become read-only while the dialog was open.
            if (m_pTarget->isReadOnly() || replacement.isEmpty())
                break;
            // One edit block: one Undo takes the change back.
            selection.beginEditBlock();
            selection.insertText(replacement);
            selection.endEditBlock();
            // After the insertion the cursor stands behind the new text with nothing selected, so
            // this also removes the highlight.
            m_pTarget->setTextCursor(selection);
            // Keeps the copy in step with the document. Changing "teh" at 10 to "there" moves
            // position to 15, so the replacement itself is not checked and later words are found
            // at their new offsets.
            text.replace(start, length, replacement);
            position = start + static_cast<int>(replacement.size());
            break;
        }
        // Close and Escape both end here, since kClose has the value 0 that QDialog gives a
        // rejected dialog.
        default:
            return 0;
        }
    }
    return 1;
}
