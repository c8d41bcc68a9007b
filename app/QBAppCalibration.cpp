// Shortcuts into image calibration: the tile's calibration wizard, and the calibration tool's
// window with its sub-modes (move the image, set the scale by hand).
#include "annotations/CalibrationWindow.h"
#include "annotations/CalibrationWizard.h"
#include "app/QBApp.h"
#include "viewer/ImageTile.h"

int CQBApp::ShowImageCalibrationInfo(CImageTile* tile)
{
    if (!tile)
        return IDCANCEL;
    const int answer = tile->EditCalibration();
    if (answer == CCalibrationWizard::kAddRulers || answer == CCalibrationWizard::kClear) {
        // Back to the normal mouse first: that ends any tool, so the calibration tool is
        // chosen afresh even when it was the one in use.
        SetCursorMode(0);
        SelectAnnotationTool(kCalibrationRulerTool);
    }
    return answer;
}

void CQBApp::SetCalibrationDialogTool(int tool)
{
    if (CImageCalibrationDialog* dialog = CImageCalibrationDialog::GetOpen()) {
        m_calibrationStep = tool;
        dialog->UpdateToolButtons();
    } else {
        m_calibrationStep = 0;
    }
    RefreshCursor(1);
}

void CQBApp::CloseCalibrationDialog()
{
    if (CImageCalibrationDialog::GetOpen())
        CImageCalibrationDialog::CloseOpen();
}
