// One page of the Customize sheet. The page object lives as long as the sheet; its controls
// are made the first time the page is shown, and only a page made so takes part in OK.
#pragma once

#include "platform/WinTypes.h"

#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QLineEdit;

class CCustomizeSettings;
class CDataExchange;
class CPropCustomize;

class CPropPage : public QWidget
{
public:
    CPropPage(int dialogId, const char* caption);
    ~CPropPage() override;

    // Called when the sheet adds its pages, before any control exists.
    virtual void AttachToSheet(CPropCustomize* sheet, UINT bit);
    CPropCustomize* GetSheet() const { return m_pSheet; }
    UINT GetPageBit() const { return m_bit; }
    int GetDialogId() const { return m_dialogId; }
    const std::string& GetCaption() const { return m_caption; }
    CCustomizeSettings* GetRecord() const;

    // The page's window: made once, then initialised. True when it exists.
    bool Create();
    bool IsCreated() const { return m_created; }

    // Exchanges the controls and the members; false when a value was refused (its message
    // shown). Nothing is exchanged before the controls exist.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    virtual BOOL OnSetActive();
    // Leaving the page: its values must pass their checks.
    virtual BOOL OnKillActive();
    virtual void OnOK() { }
    virtual void OnCancel() { }
    virtual void ResetToDefaults() { }
    void SetModified(BOOL changed = TRUE) { m_modified = changed; }
    BOOL IsModified() const { return m_modified; }

protected:
    // Makes the page's controls (its dialog template).
    virtual void CreateControls() { }
    // The controls exist: exchanges the members into them.
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange& /*dx*/) { }

    // Calls back each time the edit loses the keyboard focus. The page itself hears it, so a
    // focus that leaves while the page is being destroyed no longer reaches the page's handler.
    void CallOnLeavingEdit(QLineEdit* edit, std::function<void()> onLeave);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<std::pair<QObject*, std::function<void()>>> m_leaving;
    int m_dialogId;
    std::string m_caption;
    CPropCustomize* m_pSheet = nullptr;
    UINT m_bit = 0;
    bool m_created = false;
    BOOL m_modified = FALSE;
};
