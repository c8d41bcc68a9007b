// The values a DICOM print job is printed with, loaded from the printer configuration for the
// chosen printer, and the setting items they are made of.
#pragma once

#include <string>
#include <vector>

class QComboBox;

// Least interface until the DICOM print settings are built: the one kind the print card needs,
// a choice list read from the printer's entry and shown in a drop-down list.
class CDprSettingItem
{
public:
    explicit CDprSettingItem(const char* key)
        : m_key(key)
    {
    }

    const std::string& GetKey() const { return m_key; }
    void Attach(QComboBox* list) { m_pList = list; }
    // The choices of the printer's entry: split at backslashes, trimmed, empty ones dropped; the
    // last choice after two or more backslashes is preselected, else the first.
    void Load(const std::string& configPath, const std::string& printer);
    // The list shows the choices with the value selected.
    void UpdateList();
    // The value becomes the list's selected text.
    void ReadControl();
    const std::string& GetValueText() const { return m_value; }
    void SetValueText(const std::string& value) { m_value = value; }
    const std::vector<std::string>& GetChoices() const { return m_choices; }
    void Clear();

private:
    std::string m_key;
    QComboBox* m_pList = nullptr;
    std::vector<std::string> m_choices;
    std::string m_value;
};

// Least interface until the DICOM print settings are built: no settings pages; the film session
// label follows the page and the print panel's "Layout:" list loads for each printer.
class CDicomPrintSettings
{
public:
    // Loads the print panel's "Layout:" item for the printer from the configuration file.
    void LoadForPrinter(const std::string& configPath, const std::string& printer);
    // The option tokens for the renderer: the film session label when there is one.
    std::string GetOptionsText() const;
    // The settings sheet; none yet.
    void RunSheet() { }
    // The film session label: the first line of the text.
    void SetLabelText(const std::string& text);
    const std::string& GetLabelText() const { return m_label; }
    const std::string& GetTitle() const { return m_title; }
    // Key and value pairs of the "Layout:" item and the label.
    std::string GetSettingsText() const;
    void ApplySettingsText(const std::string& text);

private:
    std::string m_label;
    std::string m_title;
};
