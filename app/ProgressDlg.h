// The small modeless progress dialog shown around long tasks of the user-interface thread.
// Until the dialog itself is built no window is made, and every call but Create does
// nothing, as without a window.
#pragma once

#include "platform/WinTypes.h"

#include <string>

class CProgressDlg
{
public:
    CProgressDlg() = default;
    // Returns whether the window exists.
    BOOL Create(const std::string& text, int steps);
    void ShowCentered() { }
    void Reset() { }
    void SetText(const std::string&) { }
    void StepBy(int) { }
    void Complete() { }
    void Hide() { }
};
