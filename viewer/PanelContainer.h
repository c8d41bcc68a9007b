// A container of panels (a grid page or a card container) and the drag protocol's container half.
#pragma once

#include "platform/WinTypes.h"

class CQBPanel;

class CPanelContainer
{
public:
    virtual ~CPanelContainer() = default;

    // Lets a held panel go at the start of a drag.
    virtual BOOL ReleasePanel(CQBPanel* /*panel*/) { return FALSE; }
    // Screen points.
    virtual BOOL CanDropPanel(int /*x*/, int /*y*/, CQBPanel* /*panel*/) { return FALSE; }
    virtual BOOL DropPanel(int /*x*/, int /*y*/, CQBPanel* /*panel*/, CQBPanel** /*displaced*/)
    {
        return FALSE;
    }
    virtual BOOL NeedsSourceRelease(CPanelContainer* /*source*/) { return FALSE; }
    // The image-panel kind that panels placed here take; -1 for none.
    virtual int GetPanelKind() const { return -1; }
};
