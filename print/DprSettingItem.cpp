/*
 * Carries each print setting between four forms: the printer's configuration, a stored text, a Qt
 * control and the option tokens of a print job. Load gives the starting value, UpdateControl shows
 * it, ReadControl takes the user's change back, and AppendOptions writes the held value, so a
 * control must be read before its change reaches the job. Controls are optional, and without one
 * the held value simply stays. List items get their choices from ParseListText or from
 * configuration sections, and the items with a default entry keep a flag beside the chosen text to
 * tell the two apart.
 */
#include "print/DprSettingItem.h"

#include "base/StateText.h"
#include "print/DicomPrintFolders.h"
#include "print/DprConfiguration.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace
{

std::string Lowered(std::string text)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // letters above 127 have where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Only the space character is trimmed; tabs and line breaks at the ends stay.
std::string TrimSpaces(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    // Without this return a text of blanks only would make substr throw, as npos lies past its
    // end.
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

QString ToWidget(const std::string& text)
{
    return QString::fromLatin1(text.c_str(), int(text.size()));
}

// Characters outside Latin-1 do not survive this conversion, so a value typed with them comes back
// changed.
std::string FromWidget(const QString& text)
{
    return text.toLatin1().toStdString();
}

void AppendOption(std::string& text, const std::string& option, const std::string& value)
{
    AppendStringToken(text, option);
    AppendStringToken(text, value);
}

void SortChoices(std::vector<std::string>& choices)
{
    // Equal texts end in the reverse of their order in the list text.
    std::reverse(choices.begin(), choices.end());
    // The sort must be stable to keep the reversed order of texts that differ only in case:
    // "b\A\a" is reversed to a, A, b and stays so.
    std::stable_sort(choices.begin(), choices.end(),
        [](const std::string& a, const std::string& b) { return Lowered(a) < Lowered(b); });
}

} // namespace

// Reads "A\\B\C" as the choices A, B and C with B preselected, since two backslashes stand before
// it. The first choice can be preselected too, if the text itself starts with two backslashes.
std::vector<std::string> ParseListText(const std::string& text, std::string* preselected)
{
    std::vector<std::string> choices;
    if (preselected)
        preselected->clear();
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t slashes = 0;
        // After the first pass this position is at a backslash or at the end, so each pass moves
        // forward and the outer loop ends.
        while (at < text.size() && text[at] == '\\') {
            ++slashes;
            ++at;
        }
        const std::size_t end = std::min(text.find('\\', at), text.size());
        std::string choice;
        for (std::size_t i = at; i < end; ++i) {
            // A carriage return with its line feed becomes one blank, not two. A carriage return
            // on its own is kept.
            if (text[i] == '\r' && i + 1 < end && text[i + 1] == '\n') {
                choice += ' ';
                ++i;
            } else {
                choice += text[i] == '\n' ? ' ' : text[i];
            }
        }
        choice = TrimSpaces(choice);
        if (!choice.empty()) {
            // This sits inside the check for empty choices, so backslashes followed only by blanks
            // do not wipe an earlier preselection.
            if (slashes >= 2 && preselected)
                *preselected = choice;
            choices.push_back(choice);
        }
        at = end;
    }
    SortChoices(choices);
    return choices;
}

// Compares lengths first and characters second, which equals numeric order only for plain digits
// without leading zeros. No conversion takes place, so a very long number cannot overflow. With
// bounds 10 and 200, "5" is shorter than "10" and gives "10", "50" passes unchanged, "201" gives
// "200", and an empty text gives the low bound.
std::string ClampNumberText(const std::string& text, unsigned long low, unsigned long high)
{
    char lowText[32], highText[32];
    std::snprintf(lowText, sizeof lowText, "%lu", low);
    std::snprintf(highText, sizeof highText, "%lu", high);
    const std::string lo = lowText, hi = highText;
    if (text.size() < lo.size() || (text.size() == lo.size() && text < lo))
        return lo;
    if (text.size() > hi.size() || (text.size() == hi.size() && text > hi))
        return hi;
    return text;
}

// ---- Common ----

CDprSettingItem::CDprSettingItem(const std::string& key, std::string option)
    : m_key(TrimSpaces(key))
    , m_option(std::move(option))
{
}

// ---- Radio group ----

CDprRadioItem::CDprRadioItem(const std::string& key, std::string firstText, std::string secondText,
    std::string firstOption, std::string secondOption)
    : CDprSettingItem(key, std::string())
    , m_texts { std::move(firstText), std::move(secondText) }
    , m_options { std::move(firstOption), std::move(secondOption) }
{
}

// The buttons are kept as plain pointers in the order of the enum, because UpdateControl and
// ReadControl use the index as the value. Each of them may be null.
void CDprRadioItem::Attach(
    QAbstractButton* first, QAbstractButton* second, QAbstractButton* byDefault)
{
    m_buttons[kFirst] = first;
    m_buttons[kSecond] = second;
    m_buttons[kDefault] = byDefault;
}

void CDprRadioItem::AppendOptions(std::string& text) const
{
    // The check also guards the index: m_options has two entries, and kDefault would point past
    // them.
    if (m_value != kDefault)
        AppendStringToken(text, m_options[m_value]);
}

void CDprRadioItem::UpdateControl()
{
    for (int i = 0; i < 3; ++i)
        if (m_buttons[i])
            m_buttons[i]->setChecked(i == m_value);
}

// If no attached button is checked, the former value stays.
void CDprRadioItem::ReadControl()
{
    for (int i = 0; i < 3; ++i)
        if (m_buttons[i] && m_buttons[i]->isChecked()) {
            m_value = i;
            return;
        }
}

std::string CDprRadioItem::GetValueText() const
{
    return m_value == kDefault ? "default" : m_texts[m_value];
}

// Whatever matches neither text, an empty one included, selects the default, so the "default"
// written by GetValueText needs no test of its own.
void CDprRadioItem::SetValueText(const std::string& text)
{
    m_value = text == m_texts[kFirst] ? kFirst : text == m_texts[kSecond] ? kSecond : kDefault;
}

// ---- Check box ----

CDprCheckItem::CDprCheckItem(const std::string& key, std::string option)
    : CDprSettingItem(key, std::move(option))
{
}

void CDprCheckItem::AppendOptions(std::string& text) const
{
    if (m_on)
        AppendStringToken(text, m_option);
}

void CDprCheckItem::UpdateControl()
{
    if (m_pBox)
        m_pBox->setChecked(m_on);
}

void CDprCheckItem::ReadControl()
{
    if (m_pBox)
        m_on = m_pBox->isChecked();
}

// ---- Text fields ----

CDprTextItem::CDprTextItem(const std::string& key, std::string option)
    : CDprSettingItem(key, std::move(option))
{
}

void CDprTextItem::AppendOptions(std::string& text) const
{
    // Only the written token is trimmed; m_text keeps its outer blanks, and so do the settings
    // text and the control.
    const std::string value = TrimSpaces(m_text);
    if (!value.empty())
        AppendOption(text, m_option, value);
}

void CDprTextItem::UpdateControl()
{
    if (m_pEdit)
        m_pEdit->setText(ToWidget(m_text));
}

void CDprTextItem::ReadControl()
{
    if (m_pEdit)
        m_text = FromWidget(m_pEdit->text());
}

CDprFallbackTextItem::CDprFallbackTextItem(
    const std::string& key, std::string option, std::string defaultText)
    : CDprTextItem(key, std::move(option))
    , m_default(std::move(defaultText))
{
}

// An empty result counts as a missing entry, so the search moves on to the next source.
void CDprFallbackTextItem::Load(const CDprConfiguration* config, const std::string& printer)
{
    m_text = LookUpPrinterEntry(config, printer, m_key);
    if (m_text.empty())
        m_text = LookUpGeneralEntry(config, m_key);
    if (m_text.empty())
        m_text = m_default;
}

void CDprLabelItem::SetValueFirstLine(const std::string& text)
{
    // The minimum turns npos into the full length when there is no line break. "Ward 1\r\nWard 2"
    // gives "Ward 1". The edit does not change until UpdateControl runs.
    m_text = text.substr(0, std::min(text.find_first_of("\r\n"), text.size()));
}

// ---- Choice lists ----

CDprChoiceItem::CDprChoiceItem(const std::string& key, std::string option)
    : CDprSettingItem(key, std::move(option))
{
}

// Keeps the rule that the chosen text is one of the choices, or empty when there are none. The
// comparison is exact, including case.
void CDprChoiceItem::SetChosen(const std::string& text)
{
    if (std::find(m_choices.begin(), m_choices.end(), text) != m_choices.end())
        m_chosen = text;
    else
        m_chosen = m_choices.empty() ? std::string() : m_choices.front();
}

void CDprChoiceItem::Load(const CDprConfiguration* config, const std::string& printer)
{
    std::string preselected;
    m_choices = ParseListText(LookUpPrinterEntry(config, printer, m_key), &preselected);
    // With nothing preselected this passes an empty text, which never equals a choice because
    // empty ones are dropped, so the first choice in sorted order is taken.
    SetChosen(preselected);
}

void CDprChoiceItem::AppendOptions(std::string& text) const
{
    // An item without an option name can still offer a choice on screen but writes nothing to the
    // job.
    if (!m_choices.empty() && !m_option.empty())
        AppendOption(text, m_option, m_chosen);
}

void CDprChoiceItem::UpdateControl()
{
    if (!m_pList)
        return;
    m_pList->clear();
    for (const std::string& choice : m_choices)
        m_pList->addItem(ToWidget(choice));
    // The list box's own search: the first entry that begins with the text.
    m_pList->setCurrentIndex(m_pList->findText(ToWidget(m_chosen), Qt::MatchStartsWith));
}

void CDprChoiceItem::ReadControl()
{
    // An empty list or one without a current entry leaves the chosen text alone.
    if (m_pList && m_pList->count() > 0 && m_pList->currentIndex() >= 0)
        m_chosen = FromWidget(m_pList->currentText());
}

// Reads "2,3" as 2 columns and 3 rows. The results are stored only after both numbers have been
// read, so "2,x" gives 1 and 1, not 2 and 1.
void CDprChoiceItem::ParseLayout(int* columns, int* rows)
{
    ReadControl();
    *columns = *rows = 1;
    const std::size_t comma = m_chosen.find(',');
    if (comma == std::string::npos)
        return;
    int c = 0, r = 0;
    // A comma at the very end is no problem here: the pointer then stands on the terminating null
    // and sscanf finds no number.
    if (std::sscanf(m_chosen.substr(0, comma).c_str(), "%d", &c) != 1
        || std::sscanf(m_chosen.c_str() + comma + 1, "%d", &r) != 1)
        return;
    *columns = c;
    *rows = r;
}

void CDprChoiceItem::Clear()
{
    m_choices.clear();
    m_chosen.clear();
    if (m_pList)
        m_pList->clear();
}

CDprDefaultChoiceItem::CDprDefaultChoiceItem(
    const std::string& key, std::string option, std::string defaultText)
    : CDprChoiceItem(key, std::move(option))
    , m_default(std::move(defaultText))
{
    ChooseDefault();
}

// The default text goes into m_chosen as well, so GetChosen returns what the list shows;
// m_isDefault alone decides whether an option is written.
void CDprDefaultChoiceItem::ChooseDefault()
{
    m_chosen = m_default;
    m_isDefault = true;
}

void CDprDefaultChoiceItem::Load(const CDprConfiguration* config, const std::string& printer)
{
    std::string preselected;
    m_choices = ParseListText(LookUpPrinterEntry(config, printer, m_key), &preselected);
    // Unlike the base class, a list without a preselected choice falls back to the default entry
    // and not to the first choice.
    if (preselected.empty()) {
        ChooseDefault();
    } else {
        m_chosen = preselected;
        m_isDefault = false;
    }
}

void CDprDefaultChoiceItem::AppendOptions(std::string& text) const
{
    // Tests the flag and not the text, so a listed choice worded like the default would still be
    // written.
    if (!m_isDefault)
        AppendOption(text, m_option, m_chosen);
}

void CDprDefaultChoiceItem::UpdateControl()
{
    if (!m_pList)
        return;
    m_pList->clear();
    // The default must be the first row, because ReadControl recognises it by index 0.
    m_pList->addItem(ToWidget(m_default));
    for (const std::string& choice : m_choices)
        m_pList->addItem(ToWidget(choice));
    const int index = m_isDefault ? 0 : m_pList->findText(ToWidget(m_chosen), Qt::MatchStartsWith);
    m_pList->setCurrentIndex(index);
}

void CDprDefaultChoiceItem::ReadControl()
{
    if (!m_pList || m_pList->count() == 0 || m_pList->currentIndex() < 0)
        return;
    m_chosen = FromWidget(m_pList->currentText());
    m_isDefault = m_pList->currentIndex() == 0;
}

// The leading digit is the default flag: "1" alone means the default, while the choice "Blue film"
// is stored as "0Blue film".
std::string CDprDefaultChoiceItem::GetValueText() const
{
    return m_isDefault ? "1" : "0" + m_chosen;
}

// The choices must be loaded before this call, since SetChosen looks the stored text up among them
// and takes the first one if it is not found.
void CDprDefaultChoiceItem::SetValueText(const std::string& text)
{
    if (text == "1") {
        ChooseDefault();
        return;
    }
    // The test for an empty text is needed because substr(1) would throw on it.
    SetChosen(text.empty() ? text : text.substr(1));
    m_isDefault = false;
}

CDprDecimateItem::CDprDecimateItem(const std::string& key)
    : CDprDefaultChoiceItem(key, std::string(), "Default request")
{
}

// Needs neither configuration nor printer. ParseListText sorts the texts, so they are listed as
// crop, decimate, fail.
void CDprDecimateItem::Load(const CDprConfiguration*, const std::string&)
{
    m_choices = ParseListText("Request decimate\\Request crop\\Request fail", nullptr);
    ChooseDefault();
}

// Unlike the base class, this writes a token for the default as well. The texts compared must stay
// the same as those in Load; one that matches none is written as the default request.
void CDprDecimateItem::AppendOptions(std::string& text) const
{
    const char* option = "--default-request";
    if (!m_isDefault) {
        if (m_chosen == "Request decimate")
            option = "--request-decimate";
        else if (m_chosen == "Request crop")
            option = "--request-crop";
        else if (m_chosen == "Request fail")
            option = "--request-fail";
    }
    AppendStringToken(text, option);
}

// The printer name is not used, so the LUTs offered are the same for each printer. They stay in
// configuration order, as no sort follows.
void CDprLutItem::Load(const CDprConfiguration* config, const std::string&)
{
    m_choices.clear();
    const CDicomPrintFolders folders;
    const std::string lutFolder = folders.GetLutFolder();
    if (const CDprConfigGroup* luts = config ? config->FindGroup("LUT") : nullptr)
        for (const CDprConfigSection& section : luts->sections) {
            std::string file, description;
            for (const auto& [key, value] : section.entries) {
                // The first non-empty value wins if a name occurs more than once in a section.
                if (file.empty() && SameName(key, "FILENAME"))
                    file = value;
                if (description.empty() && SameName(key, "DESCRIPTION"))
                    description = value;
            }
            // Only a plain name in the LUT folder counts.
            if (file.empty() || file.find_first_of("/\\") != std::string::npos || file == "."
                || file == ".." || description.empty())
                continue;
            std::error_code ignored;
            // With the error code argument a file that cannot be examined counts as absent instead
            // of throwing.
            if (std::filesystem::is_regular_file(lutFolder + "/" + file, ignored))
                m_choices.push_back(description);
        }
    ChooseDefault();
}

void CDprConfigInfoItem::Load(const CDprConfiguration* config, const std::string& printer)
{
    ChooseDefault();
    m_choices.clear();
    const CDprConfigGroup* group = config ? config->FindGroup("COMMUNICATION") : nullptr;
    if (!group)
        return;
    static const std::string prefix = "configuration_";
    for (const CDprConfigSection& section : group->sections) {
        std::string type;
        for (const auto& [key, value] : section.entries)
            if (SameName(key, "TYPE")) {
                type = value;
                break;
            }
        for (char& c : type)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The name must match the printer exactly, while the type matches in any case and with
        // blanks around it.
        if (section.name != printer || TrimBlanks(type) != "PRINTER")
            continue;
        for (const auto& [key, value] : section.entries) {
            // The length test demands at least one character after the prefix; all_of is true for
            // an empty range and would otherwise accept the bare prefix.
            if (key.size() <= prefix.size() || !SameName(key.substr(0, prefix.size()), prefix))
                continue;
            const std::string digits = key.substr(prefix.size());
            if (std::all_of(digits.begin(), digits.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
                m_choices.push_back(value);
        }
        // Only the first section that matches both name and type is used.
        break;
    }
    // Sorted by the entry values, so the numbers in the keys have no influence on the order shown.
    SortChoices(m_choices);
}
