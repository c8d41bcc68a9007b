// The size of the texts drawn over the images, asked for from a tile's context menu.
#pragma once

#include "frames/QBDialog.h"

class CIntRangeEdit;
class QToolButton;

class COverlayFontSizeDlg : public CQBDialog
{
public:
    static constexpr int kDialogId = 758;
    static constexpr int kEditId = 3603;
    static constexpr int kSpinId = 3604;

    explicit COverlayFontSizeDlg(QWidget* parent = nullptr);
    ~COverlayFontSizeDlg() override;

    BOOL OnInitDialog();
    // The spin control's step; 0 lets it happen.
    LRESULT OnDeltaPos(int delta);
    void OnOK() override;

    CIntRangeEdit* GetEdit() const { return m_pEdit; }
    QToolButton* GetUpButton() const { return m_pUp; }
    QToolButton* GetDownButton() const { return m_pDown; }

private:
    CIntRangeEdit* m_pEdit = nullptr;
    QToolButton* m_pUp = nullptr;
    QToolButton* m_pDown = nullptr;
};
