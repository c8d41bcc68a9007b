// The DICOM print setting items: one value each, tied to one control, loaded from the printer
// configuration, written as print-job option tokens and kept as a settings text.
#pragma once

#include <string>
#include <vector>

class CDprConfiguration;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CDprSettingItem
{
public:
    CDprSettingItem(const std::string& key, std::string option);
    virtual ~CDprSettingItem() = default;
    CDprSettingItem(const CDprSettingItem&) = delete;
    CDprSettingItem& operator=(const CDprSettingItem&) = delete;

    // Takes the value from the configuration for the printer.
    virtual void Load(const CDprConfiguration* config, const std::string& printer) = 0;
    // Appends the option tokens (string tokens) of the value.
    virtual void AppendOptions(std::string& text) const = 0;
    virtual void UpdateControl() = 0;
    virtual void ReadControl() = 0;
    virtual std::string GetValueText() const = 0;
    virtual void SetValueText(const std::string& text) = 0;

    const std::string& GetKey() const { return m_key; }
    const std::string& GetOption() const { return m_option; }

protected:
    std::string m_key;
    std::string m_option;
};

// Three buttons: the first option, the second, or the printer's default (nothing written).
class CDprRadioItem : public CDprSettingItem
{
public:
    // texts: the value texts of the first two buttons; options: their options.
    CDprRadioItem(const std::string& key, std::string firstText, std::string secondText,
        std::string firstOption, std::string secondOption);
    void Attach(QAbstractButton* first, QAbstractButton* second, QAbstractButton* byDefault);

    void Load(const CDprConfiguration*, const std::string&) override { m_value = kDefault; }
    void AppendOptions(std::string& text) const override;
    void UpdateControl() override;
    void ReadControl() override;
    std::string GetValueText() const override;
    void SetValueText(const std::string& text) override;

    enum { kFirst, kSecond, kDefault };
    int GetValue() const { return m_value; }

private:
    std::string m_texts[2];
    std::string m_options[2];
    QAbstractButton* m_buttons[3] = {};
    int m_value = kDefault;
};

class CDprCheckItem : public CDprSettingItem
{
public:
    CDprCheckItem(const std::string& key, std::string option);
    void Attach(QCheckBox* box) { m_pBox = box; }

    void Load(const CDprConfiguration*, const std::string&) override { m_on = false; }
    void AppendOptions(std::string& text) const override;
    void UpdateControl() override;
    void ReadControl() override;
    std::string GetValueText() const override { return m_on ? "1" : "0"; }
    void SetValueText(const std::string& text) override { m_on = text == "1"; }

    bool IsOn() const { return m_on; }

private:
    QCheckBox* m_pBox = nullptr;
    bool m_on = false;
};

// A text; the option is written with the text trimmed of blanks unless that is empty.
class CDprTextItem : public CDprSettingItem
{
public:
    CDprTextItem(const std::string& key, std::string option);
    void Attach(QLineEdit* edit) { m_pEdit = edit; }

    void Load(const CDprConfiguration*, const std::string&) override { m_text.clear(); }
    void AppendOptions(std::string& text) const override;
    void UpdateControl() override;
    void ReadControl() override;
    std::string GetValueText() const override { return m_text; }
    void SetValueText(const std::string& text) override { m_text = text; }

protected:
    QLineEdit* m_pEdit = nullptr;
    std::string m_text;
};

// Loads the printer's entry, else the "GENERAL"/"PRINT" one, else its default text.
class CDprFallbackTextItem : public CDprTextItem
{
public:
    CDprFallbackTextItem(const std::string& key, std::string option, std::string defaultText);
    void Load(const CDprConfiguration* config, const std::string& printer) override;

private:
    std::string m_default;
};

// A text set from outside; loading leaves it.
class CDprLabelItem : public CDprTextItem
{
public:
    using CDprTextItem::CDprTextItem;
    void Load(const CDprConfiguration*, const std::string&) override { }
    // The text up to the first carriage return or line feed.
    void SetValueFirstLine(const std::string& text);
};

// Choices of a list text, one of them chosen.
class CDprChoiceItem : public CDprSettingItem
{
public:
    CDprChoiceItem(const std::string& key, std::string option);
    void Attach(QComboBox* list) { m_pList = list; }

    void Load(const CDprConfiguration* config, const std::string& printer) override;
    void AppendOptions(std::string& text) const override;
    void UpdateControl() override;
    void ReadControl() override;
    std::string GetValueText() const override { return m_chosen; }
    void SetValueText(const std::string& text) override { SetChosen(text); }

    const std::vector<std::string>& GetChoices() const { return m_choices; }
    // Reads the control, then the chosen text as "c,r": both 1 unless a number reads before
    // and after a comma.
    void ParseLayout(int* columns, int* rows);
    // No choices, nothing chosen, an empty control.
    void Clear();

protected:
    // A choice equal to the text, else the first choice, else empty.
    void SetChosen(const std::string& text);

    QComboBox* m_pList = nullptr;
    std::vector<std::string> m_choices;
    std::string m_chosen;
};

// A choice list whose first entry is a default text meaning "leave it to the printer".
class CDprDefaultChoiceItem : public CDprChoiceItem
{
public:
    CDprDefaultChoiceItem(const std::string& key, std::string option, std::string defaultText);

    void Load(const CDprConfiguration* config, const std::string& printer) override;
    void AppendOptions(std::string& text) const override;
    void UpdateControl() override;
    void ReadControl() override;
    std::string GetValueText() const override;
    void SetValueText(const std::string& text) override;

    bool IsDefault() const { return m_isDefault; }
    const std::string& GetChosen() const { return m_chosen; }

protected:
    void ChooseDefault();

    std::string m_default;
    bool m_isDefault = true;
};

// Decimate/crop behaviour: three fixed choices, each its own option.
class CDprDecimateItem : public CDprDefaultChoiceItem
{
public:
    explicit CDprDecimateItem(const std::string& key);
    void Load(const CDprConfiguration* config, const std::string& printer) override;
    void AppendOptions(std::string& text) const override;
};

// The descriptions of the configuration's LUTs whose files are in the LUT folder.
class CDprLutItem : public CDprDefaultChoiceItem
{
public:
    using CDprDefaultChoiceItem::CDprDefaultChoiceItem;
    void Load(const CDprConfiguration* config, const std::string& printer) override;
};

// The printer's "Configuration_<digits>" entries.
class CDprConfigInfoItem : public CDprDefaultChoiceItem
{
public:
    using CDprDefaultChoiceItem::CDprDefaultChoiceItem;
    void Load(const CDprConfiguration* config, const std::string& printer) override;
};

// The choices of a list text: split at backslashes, trimmed, line breaks made blanks, empty
// ones dropped, sorted by lower-cased text (equal ones end reversed); the last choice after two
// or more backslashes is the preselected one (empty when none).
std::vector<std::string> ParseListText(const std::string& text, std::string* preselected);

// A numeric text held between two bounds compared as "%lu" texts: shorter, or as long and
// sorting before, gives the low bound; longer, or as long and sorting after, the high one.
std::string ClampNumberText(const std::string& text, unsigned long low, unsigned long high);
