// The calibration wizard: what is known of an image's scale (the DICOM pixel spacing and what
// its calibration rulers fit), which values to use and for which images.
#pragma once

#include "platform/WinTypes.h"

#include <QDialog>
#include <string>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;

class CCalibrationWizard : public QDialog
{
public:
    enum : int { kFinish = 1, kCancel = 2, kAddRulers = 3643, kClear = 3644 };
    // The choice of values.
    enum : int { kDontCalibrate = 0, kUseDicom = 1, kUseManual = 2 };
    // The scope: selected image, series, study, image stack.
    enum : int { kScopeImage = 0 };

    explicit CCalibrationWizard(QWidget* parent);
    void SetImage(double dicomX, double dicomY, double fittedX, double fittedY, double fittedIso,
        int oneToOne, int override, int scope, const std::string& text);
    // The shown manual values follow the fit (both the isotropic one with 1:1), and the choice
    // takes manual values when there are any, else DICOM ones when the image has them; the
    // override only matters beyond the selected image.
    void UpdateControls();
    // A manual value typed into the edit of one direction (0 across, 1 down), as when the edit
    // loses the focus.
    void OnManualValue(int direction, double value);
    // Ends with a button's result once the edits hold numbers; FALSE when they do not.
    BOOL EndWith(int result);

    double m_dicomX = 0, m_dicomY = 0;
    double m_manualX = 0, m_manualY = 0;
    double m_fittedX = 0, m_fittedY = 0, m_fittedIso = 0;
    int m_oneToOne = 0;
    int m_override = 0;
    int m_choice = -1;
    int m_scope = -1;
    std::string m_text;

private:
    void ShowValues();
    // The edits back into the values; FALSE when one does not hold a number.
    BOOL ReadEdits();

    QLabel* m_dicomLabels[2] = {};
    QLineEdit* m_manualEdits[2] = {};
    QCheckBox* m_oneToOneCheck = nullptr;
    QCheckBox* m_overrideCheck = nullptr;
    QButtonGroup* m_choiceGroup = nullptr;
    QButtonGroup* m_scopeGroup = nullptr;
    QLabel* m_description = nullptr;
};
