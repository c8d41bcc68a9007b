// The layout manager card set: its frame, the container and the two panels it holds, the study
// panel and the monitor card.
#pragma once

#include "platform/WinTypes.h"

class CCardContainer;
class CLMFrame;
class CMonitorPanel;
class CQBPanel;
class CStudyPanel;

class CCardWindows
{
public:
    CCardWindows() = default;
    ~CCardWindows();
    CCardWindows(const CCardWindows&) = delete;
    CCardWindows& operator=(const CCardWindows&) = delete;

    // Makes the frame with its container and the two panels; FALSE leaves nothing made.
    BOOL Create(BOOL keepOnTop);
    void Destroy();
    // The panel of the set under a screen point (a miniature page's panel); null when none.
    CQBPanel* HitTest(POINT screen) const;

    CLMFrame* m_pFrame = nullptr;
    CCardContainer* m_pContainer = nullptr;
    CStudyPanel* m_pStudyPanel = nullptr;
    CMonitorPanel* m_pMonitorPanel = nullptr;
};
