// The layout manager card's frame: the monitor row and the study panel in its client area and
// three bars of its own, the Templates, Grid Layouts and Tile Layouts bars, whose sides and
// visibility it keeps in its profile section. Its zoom, flip and rotate commands go to the
// master frame. The new-layout dialog asks for the name of a layout to be saved.
#pragma once

#include "frames/CardFrame.h"
#include "frames/QBDialog.h"

#include <array>
#include <memory>
#include <string>

class CBarHolder;
class QLineEdit;

class CLMFrame : public CCardFrame
{
public:
    enum Bar { kTemplates, kGridLayouts, kTileLayouts, kBarCount };

    CLMFrame();
    ~CLMFrame() override;

    void EnableBarReorientation(BOOL enable) override;
    void LoadBarSettings() override;
    void SaveBarState() override;
    void LoadBarState() override;
    // Floating bars are windows of their own: they hide with the card.
    void OnHideCard() override;
    void OnShowCard() override;
    void RefreshBars(int value) override;
    void UpdateBars() override;
    void SetToolTips(BOOL on) override;
    BOOL OnCmdMsg(UINT id, CCmdUI* ui) override;

    // When the holder exists and show differs from the remembered visibility.
    void ShowBar(int bar, BOOL show);
    BOOL IsBarShown(int bar) const;
    CBarHolder* GetHolder(int bar) const;
    int GetAlignment(int bar) const { return m_alignments[static_cast<std::size_t>(bar)]; }

protected:
    BOOL OnCreate() override;

private:
    std::array<BOOL, kBarCount> m_shown {};
    std::array<int, kBarCount> m_alignments { 1, 1, 1 };
    std::array<std::unique_ptr<CBarHolder>, kBarCount> m_holders;
};

// "Enter the name of the new layout:"; a name of blanks only is refused.
class CNewLayoutDlg : public QDialog
{
public:
    explicit CNewLayoutDlg(QWidget* parent = nullptr);
    QLineEdit* GetEdit() const { return m_pEdit; }
    // The name typed, without leading and trailing blanks; set when OK took it.
    const std::string& GetName() const { return m_name; }
    BOOL IsAccepted() const { return m_accepted; }

private:
    void OnOK();

    QLineEdit* m_pEdit = nullptr;
    std::string m_name;
    BOOL m_accepted = FALSE;
};
