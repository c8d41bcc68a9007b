#include "print/DicomPrintSettings.h"

#include "app/QBApp.h"
#include "base/StateText.h"
#include "print/PrintPanel.h"

#include <dcmtk/ofstd/ofconfig.h>

#include <QComboBox>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

namespace
{

std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string Lowered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The raw value of a key in a printer's section of "COMMUNICATION"; empty when absent.
std::string ReadPrinterEntry(
    const std::string& configPath, const std::string& printer, const char* key)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(configPath.c_str(), "rb"), std::fclose);
    if (!file || printer.empty())
        return std::string();
    OFConfigFile config(file.get());
    // The reader keeps section names and keys upper-cased.
    std::string section = printer;
    for (char& c : section)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string upperKey = key;
    for (char& c : upperKey)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    config.select_section(section.c_str(), "COMMUNICATION");
    if (!config.section_valid(1))
        return std::string();
    const char* value = config.get_entry(upperKey.c_str());
    return value ? value : std::string();
}

} // namespace

void CDprSettingItem::Load(const std::string& configPath, const std::string& printer)
{
    m_choices.clear();
    m_value.clear();
    const std::string text = ReadPrinterEntry(configPath, printer, m_key.c_str());
    std::string preselected;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t slashes = 0;
        while (at < text.size() && text[at] == '\\') {
            ++slashes;
            ++at;
        }
        const std::size_t end = std::min(text.find('\\', at), text.size());
        std::string choice = text.substr(at, end - at);
        for (char& c : choice)
            if (c == '\r' || c == '\n')
                c = ' ';
        choice = Trimmed(choice);
        if (!choice.empty()) {
            m_choices.push_back(choice);
            if (slashes >= 2)
                preselected = choice;
        }
        if (end >= text.size())
            break;
        at = end;
    }
    std::stable_sort(m_choices.begin(), m_choices.end(),
        [](const std::string& a, const std::string& b) { return Lowered(a) < Lowered(b); });
    m_value = !preselected.empty() ? preselected : m_choices.empty() ? std::string() : m_choices[0];
}

void CDprSettingItem::UpdateList()
{
    if (!m_pList)
        return;
    m_pList->clear();
    for (const std::string& choice : m_choices)
        m_pList->addItem(QString::fromLatin1(choice.c_str()));
    m_pList->setCurrentIndex(m_pList->findText(QString::fromLatin1(m_value.c_str())));
}

void CDprSettingItem::ReadControl()
{
    if (m_pList)
        m_value = m_pList->currentIndex() < 0 ? std::string()
                                              : m_pList->currentText().toLatin1().toStdString();
}

void CDprSettingItem::Clear()
{
    m_choices.clear();
    m_value.clear();
    if (m_pList)
        m_pList->clear();
}

void CDicomPrintSettings::LoadForPrinter(const std::string& configPath, const std::string& printer)
{
    if (!printer.empty())
        m_title = "Settings for printer " + printer;
    if (g_app.m_pPrintPanel)
        if (CDprSettingItem* layout = g_app.m_pPrintPanel->GetLayoutSetting()) {
            layout->Load(configPath, printer);
            layout->UpdateList();
        }
}

std::string CDicomPrintSettings::GetOptionsText() const
{
    std::string text;
    if (!m_label.empty()) {
        AppendStringToken(text, "--label");
        AppendStringToken(text, m_label);
    }
    return text;
}

void CDicomPrintSettings::SetLabelText(const std::string& text)
{
    m_label = text.substr(0, std::min(text.find_first_of("\r\n"), text.size()));
}

std::string CDicomPrintSettings::GetSettingsText() const
{
    std::string text;
    if (g_app.m_pPrintPanel)
        if (CDprSettingItem* layout = g_app.m_pPrintPanel->GetLayoutSetting()) {
            layout->ReadControl();
            AppendStringToken(text, layout->GetKey());
            AppendStringToken(text, layout->GetValueText());
        }
    AppendStringToken(text, "Label");
    AppendStringToken(text, m_label);
    return text;
}

void CDicomPrintSettings::ApplySettingsText(const std::string& text)
{
    CDprSettingItem* layout
        = g_app.m_pPrintPanel ? g_app.m_pPrintPanel->GetLayoutSetting() : nullptr;
    const char* cursor = text.c_str();
    std::string key, value;
    while (*cursor && ParseStringToken(cursor, key) && ParseStringToken(cursor, value)) {
        if (layout && key == layout->GetKey())
            layout->SetValueText(value);
        else if (key == "Label")
            m_label = value;
    }
    if (layout)
        layout->UpdateList();
}
