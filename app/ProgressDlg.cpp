#include "app/ProgressDlg.h"

BOOL CProgressDlg::Create(const std::string&, int)
{
    return FALSE;
}
