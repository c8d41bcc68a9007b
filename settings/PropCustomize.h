// The Customize sheet: the pages of a page mask over one settings record. The pages edit the
// record's own copies; the caller applies the record when the sheet ends with OK. Apply is
// "Reset All": it puts the shown page back to its defaults and applies nothing.
#pragma once

#include "frames/QBDialog.h"
#include "platform/WinTypes.h"

#include <memory>
#include <string>
#include <vector>

class CCustomizeSettings;
class CPropAdvanced;
class CPropCacheDir;
class CPropColors;
class CPropDcmFields;
class CPropHashMarks;
class CPropImages;
class CPropLayout;
class CPropMonitors;
class CPropPage;
class CPropPrefetch;
class CPropSettings;
class CPropSpine;
class QPushButton;
class QShowEvent;
class QTabWidget;

class CPropCustomize : public CQBDialog
{
public:
    // A bit no caller of the program passes: it adds the Cache page, which the sheet builds but
    // otherwise never shows (tests look at it this way).
    static constexpr UINT kTestCachePage = 0x10000;
    // The same for the Prefetch page.
    static constexpr UINT kTestPrefetchPage = 0x20000;
    static constexpr int kResetAllId = 12321;

    CPropCustomize(const std::string& caption, CCustomizeSettings* record, int modality, UINT mask,
        QWidget* parent = nullptr, int initialPage = 0);
    ~CPropCustomize() override;

    CCustomizeSettings* GetRecord() const { return m_pRecord; }
    int GetModality() const { return m_modality; }
    UINT GetMask() const { return m_mask; }
    UINT GetActivePageBit() const { return m_activeBit; }
    // The page names of the mask, in the order the sheet adds them.
    static std::vector<std::string> PageNames(UINT mask);

    void AddPages(UINT mask);
    void SetActivePage(UINT bit);
    void OnResetAll();

    // The added pages in tab order, and the page shown.
    int GetPageCount() const;
    CPropPage* GetPage(int index) const;
    CPropPage* GetActivePage() const;
    QTabWidget* GetTabWidget() const { return m_pTabs; }
    QPushButton* GetResetAllButton() const { return m_pResetAll; }

    CPropAdvanced* GetAdvancedPage() const { return m_pAdvanced.get(); }
    CPropColors* GetColorsPage() const { return m_pColors.get(); }
    CPropCacheDir* GetCacheDirPage() const { return m_pCacheDir.get(); }

    void OnOK() override;
    void OnCancel() override;
    // A sheet without any page does not open: it ends as cancelled.
    int exec() override;

protected:
    BOOL OnInitDialog();
    void showEvent(QShowEvent* event) override;

private:
    void OnTabChanged(int index);

    std::unique_ptr<CPropSettings> m_pSettings;
    std::unique_ptr<CPropMonitors> m_pMonitors;
    std::unique_ptr<CPropLayout> m_pLayout;
    std::unique_ptr<CPropImages> m_pImages;
    std::unique_ptr<CPropDcmFields> m_pDcmFields;
    std::unique_ptr<CPropHashMarks> m_pHashMarks;
    std::unique_ptr<CPropPrefetch> m_pPrefetch;
    std::unique_ptr<CPropCacheDir> m_pCacheDir;
    std::unique_ptr<CPropColors> m_pColors;
    std::unique_ptr<CPropAdvanced> m_pAdvanced;
    std::unique_ptr<CPropSpine> m_pSpine;

    CCustomizeSettings* m_pRecord;
    int m_modality;
    UINT m_mask = 0;
    UINT m_activeBit = 0;
    int m_initialPage;
    QTabWidget* m_pTabs;
    QPushButton* m_pResetAll;
    std::vector<CPropPage*> m_added;
    CPropPage* m_pShown = nullptr;
    bool m_initialised = false;
    bool m_switchingBack = false;
};
