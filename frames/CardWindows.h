// The layout manager card tied together: its frame, the monitor row above and the container
// with the study panel below.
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

    // Makes the frame with the monitor row, the container and the study panel, in that order;
    // FALSE leaves nothing made.
    BOOL Create(BOOL keepOnTop);
    void Attach(
        CLMFrame* frame, CMonitorPanel* monitors, CCardContainer* container, CStudyPanel* studies);
    void Clear();
    void Destroy();
    // A main frame's client area moved or changed size: its miniature follows.
    void OnMonitorChanged(int monitor);
    void OnMonitorResized(int monitor);
    // The monitor row at the top of the card, the container below it.
    void RelayoutMonitorPanel();
    // The panel under a screen point: a miniature page's panel or a thumbnail; null when none.
    CQBPanel* HitTest(POINT screen) const;

    CLMFrame* m_pFrame = nullptr;
    CCardContainer* m_pContainer = nullptr;
    CStudyPanel* m_pStudyPanel = nullptr;
    CMonitorPanel* m_pMonitorPanel = nullptr;
    BOOL m_open = FALSE;
};
