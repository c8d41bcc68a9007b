// The "Settings" page: the viewer's general switches, the magnifier's zoom factor and the
// proposed report states.
#pragma once

#include "settings/PropPage.h"

#include <array>
#include <string>

class CSpinButton;
class QCheckBox;
class QLineEdit;

class CPropSettings : public CPropPage
{
public:
    static constexpr int kDialogId = 700;
    static constexpr int kSwitchCount = 17;
    enum ControlId {
        kStandbyId = 3039,
        kProxyId = 3030,
        kToolTipsId = 3040,
        kSpeechMikeClickId = 3048,
        kSpeechMikeTickId = 3049,
        kZoomId = 3373,
        kZoomSpinId = 3374,
        kProposedStatesId = 4979
    };
    // The switches in record order, and their boxes.
    static const int kSwitchIds[kSwitchCount];
    // Same order as kSwitchIds, one value of 0 or 1 for each switch.
    static const std::array<int, kSwitchCount> kDefaults;
    static constexpr double kMinZoom = 1.0;
    static constexpr double kMaxZoom = 20.0;
    static constexpr double kDefaultZoom = 2.0;

    CPropSettings();

    void OnOK() override;
    void ResetToDefaults() override;

    void OnSpeechMikeClick();
    void OnSpeechMikeTick();
    void OnZoomEdited();
    void OnLeaveZoom();
    void OnZoomDeltaPos(int step);

protected:
    void CreateControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    void ShowZoom();
    void EnableTick();

    // Working copy of the record's switches as 0 or 1, written back by OnOK.
    std::array<int, kSwitchCount> m_switches {};
    // What the pause tick's box shows. It is 0 while the button click is off, even if the switch
    // in m_switches is 1.
    int m_tickBox = 0;
    // Taken from the magnifier at set-up and kept within kMinZoom and kMaxZoom when the edit is
    // left or the spin is used.
    double m_zoom = kDefaultZoom;
    std::string m_zoomText;
    // Set once in OnInitDialog; it decides whether the zoom controls are enabled.
    bool m_hasMagnifier = false;

    std::array<QCheckBox*, kSwitchCount> m_boxes {};
    QCheckBox* m_pTickBox = nullptr;
    QLineEdit* m_pZoom = nullptr;
    CSpinButton* m_pZoomSpin = nullptr;
};
