// The calibration wizard: what is known of an image's scale, which values to use and for which
// images.
// Least interface until the calibration wizard is built: it keeps the values the tile passes,
// presets the choice from them, and ends with the button pressed (Finish, Cancel, "Add or change
// calibration rulers", "Clear"); it shows no edits.
#pragma once

#include "platform/WinTypes.h"

#include <QDialog>
#include <string>

class CCalibrationWizard : public QDialog
{
public:
    enum : int { kFinish = 1, kCancel = 2, kAddRulers = 3643, kClear = 3644 };
    // The choice of values.
    enum : int { kDontCalibrate = 0, kUseDicom = 1, kUseManual = 2 };

    explicit CCalibrationWizard(QWidget* parent);
    void SetImage(double dicomX, double dicomY, double fittedX, double fittedY, double fittedIso,
        int oneToOne, int override, int scope, const std::string& text);
    // The shown manual values follow the fit (both the isotropic one with 1:1), and the choice
    // takes manual values when there are any, else DICOM ones when the image has them.
    void UpdateControls();

    double m_dicomX = 0, m_dicomY = 0;
    double m_manualX = 0, m_manualY = 0;
    double m_fittedX = 0, m_fittedY = 0, m_fittedIso = 0;
    int m_oneToOne = 0;
    int m_override = 0;
    int m_choice = -1;
    int m_scope = -1;
    std::string m_text;
};
