// The dialog in which the user measures a monitor's scale.
// Least interface until the calibration dialog is built: it measures nothing and ends as
// cancelled, so a monitor offered for calibration stays uncalibrated rather than being
// reported as measured.
#pragma once

#include "platform/WinTypes.h"

class CMonitorInfo;

class CMonitorCalibDlg
{
public:
    explicit CMonitorCalibDlg(CMonitorInfo* info)
        : m_pInfo(info)
    {
    }

    // IDOK with the measured scales, IDCANCEL otherwise.
    int DoModal() { return IDCANCEL; }

    CMonitorInfo* m_pInfo;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
};
