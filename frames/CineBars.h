// The Link bar (previous and next frame, the frame number and count, the panel's cine link
// group) and the Cine bar (play or stop, cyclic or reverse, speed) of the active image panel.
#pragma once

#include "frames/DialogBar.h"

#include <QComboBox>

class CCineBarHolder;
class CLinkBarHolder;
class CT3Edit;
class CT3Slider;
class QLabel;
class QPushButton;

// The link groups with their colours; item 0 is "Not linked", every other item carries the
// group's number.
class CLinkCombo : public QComboBox
{
public:
    explicit CLinkCombo(QWidget* parent = nullptr);
    // Empties the list to its "Not linked" item.
    void Reset();
    void AddGroup(int number, QRgb colour, const std::string& text);
    // The group number of an item; 0 for "Not linked" or no item.
    int GroupOf(int index) const;
    BOOL IsUpdating() const { return m_updating; }
    void SetUpdating(BOOL updating) { m_updating = updating; }

private:
    BOOL m_updating = FALSE;
};

class CLinkBar : public CT3DialogBar
{
public:
    CLinkBar(CLinkBarHolder* holder, int orientation);
    BOOL OnBarCommand(UINT id, UINT notification) override;
    CLinkCombo* GetCombo() const { return m_pCombo; }
    CT3Edit* GetFrameEdit() const { return m_pFrame; }
    QLabel* GetFrameCount() const { return m_pCount; }

private:
    CLinkBarHolder* m_pLink;
    CT3Edit* m_pFrame;
    QLabel* m_pCount;
    CLinkCombo* m_pCombo;
};

class CCineBar : public CT3DialogBar
{
public:
    CCineBar(CCineBarHolder* holder, int orientation);
    BOOL OnBarCommand(UINT id, UINT notification) override;
    void OnBarScroll(UINT id, int code) override;
    CT3Slider* GetSpeedSlider() const { return m_pSpeed; }

private:
    CCineBarHolder* m_pCine;
    CT3Slider* m_pSpeed;
};
