// The bars whose buttons only send commands: the Grid Layouts bar (how many cells a monitor's
// page has), the Tile Layouts bar (how many images a cell shows) and the Annotation bar.
#pragma once

#include "frames/DialogBar.h"

class CGridLayoutsBar : public CT3DialogBar
{
public:
    // target: the monitor whose page the buttons change (15: not a monitor's frame).
    CGridLayoutsBar(CBarHolder* holder, int orientation, int target);
    int GetTarget() const { return m_target; }

private:
    int m_target = 15;
};

class CTileLayoutsBar : public CT3DialogBar
{
public:
    CTileLayoutsBar(CBarHolder* holder, int orientation);
};

class CAnnotationBar : public CT3DialogBar
{
public:
    CAnnotationBar(CBarHolder* holder, int orientation);
};
