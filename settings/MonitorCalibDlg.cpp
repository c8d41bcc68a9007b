#include "settings/MonitorCalibDlg.h"

int CMonitorCalibDlg::DoModal()
{
    return IDCANCEL;
}
