// The values a DICOM print job is printed with: three pages of setting items, loaded from the
// printer configuration for the chosen printer, edited in the "Dicom Print Settings" sheet and
// written as option tokens for the renderer.
#pragma once

#include "print/DprSettingItem.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class CDprConfiguration;
class QLineEdit;

// A settings page: its controls, and its items in load, option and settings-text order.
class CDprSettingPage : public QWidget
{
public:
    const std::vector<CDprSettingItem*>& GetItems() const { return m_items; }
    void LoadAll(const CDprConfiguration* config, const std::string& printer);
    void AppendAllOptions(std::string& text) const;
    // The page's initialisation: every control shows its item's value.
    void UpdateAllControls();
    // The page's OK step: every control into its item, then the page's fix-ups.
    void ReadAllControls();
    // The control of a dialog id (its object name).
    QWidget* GetControl(int id) const;

protected:
    explicit CDprSettingPage(const char* templateId);
    virtual void FixUp() { }
    void AddItem(CDprSettingItem* item) { m_items.push_back(item); }

private:
    std::vector<CDprSettingItem*> m_items;
};

// " Film": orientation, trim, decimate/crop, illumination, reflection, LUT, identity.
class CDprSetting1 : public CDprSettingPage
{
public:
    CDprSetting1();

    CDprRadioItem m_portrait;
    CDprRadioItem m_trim;
    CDprDecimateItem m_decimate;
    CDprFallbackTextItem m_illumination;
    CDprFallbackTextItem m_reflection;
    CDprLutItem m_plut;
    CDprCheckItem m_identity;

protected:
    void FixUp() override;
};

// " Session": copies, destination, label, owner, priority, medium, annotation and prefixes.
class CDprSetting2 : public CDprSettingPage
{
public:
    CDprSetting2();

    CDprTextItem m_copies;
    CDprTextItem m_destination;
    CDprLabelItem m_label;
    CDprTextItem m_owner;
    CDprTextItem m_priority;
    CDprDefaultChoiceItem m_mediumType;
    CDprTextItem m_annotation;
    CDprCheckItem m_annotationDate;
    CDprCheckItem m_annotationIllumination;
    CDprCheckItem m_annotationPrintName;

protected:
    void FixUp() override;
};

// " Others": configuration information, smoothing, resolution, densities, magnification, size.
class CDprSetting3 : public CDprSettingPage
{
public:
    CDprSetting3();

    CDprConfigInfoItem m_configInfo;
    CDprConfigInfoItem m_imageConfigInfo;
    CDprDefaultChoiceItem m_smoothing;
    CDprDefaultChoiceItem m_resolution;
    CDprDefaultChoiceItem m_minDensity;
    CDprDefaultChoiceItem m_maxDensity;
    CDprDefaultChoiceItem m_magnification;
    CDprDefaultChoiceItem m_imageSmoothing;
    CDprDefaultChoiceItem m_imageMagnification;
    CDprDefaultChoiceItem m_filmSize;
    CDprDefaultChoiceItem m_emptyImage;
    CDprDefaultChoiceItem m_border;
};

class CDicomPrintSettings
{
public:
    CDicomPrintSettings();
    ~CDicomPrintSettings();
    CDicomPrintSettings(const CDicomPrintSettings&) = delete;
    CDicomPrintSettings& operator=(const CDicomPrintSettings&) = delete;

    // Loads every item (and the print card's "Layout:" list) for the printer from the
    // configuration file; "Copies" becomes 1. The pages' controls are not touched.
    void LoadForPrinter(const std::string& configPath, const std::string& printer);
    void LoadForPrinter(const CDprConfiguration* config, const std::string& printer);
    // The option tokens of every item of the three pages, in order.
    std::string GetOptionsText() const;
    // The sheet, modal; Cancel keeps every value.
    void RunSheet();
    // The film session label: the first line of the text.
    void SetLabelText(const std::string& text);
    std::string GetLabelText() const { return m_page2->m_label.GetValueText(); }
    const std::string& GetTitle() const { return m_title; }
    // Key and value-text pairs of the "Layout:" item and every page item.
    std::string GetSettingsText() const;
    void ApplySettingsText(const std::string& text);

    CDprSetting1& Page1() { return *m_page1; }
    CDprSetting2& Page2() { return *m_page2; }
    CDprSetting3& Page3() { return *m_page3; }

private:
    std::vector<CDprSettingPage*> Pages() const;

    std::unique_ptr<CDprSetting1> m_page1;
    std::unique_ptr<CDprSetting2> m_page2;
    std::unique_ptr<CDprSetting3> m_page3;
    std::string m_title = "Dicom Print Settings";
};
