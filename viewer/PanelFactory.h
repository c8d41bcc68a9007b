// How a grid page makes panels from a type name and a state text, and tells about active cells.
#pragma once

#include <string>

class CGridPage;
class CPageCell;
class CQBPanel;

class CPanelFactory
{
public:
    virtual ~CPanelFactory() = default;
    // Null when the type is unknown or the state does not read.
    virtual CQBPanel* CreatePanel(
        CGridPage* page, const std::string& typeName, const std::string& state, int miniature)
        = 0;
    virtual void OnCellActivated(CPageCell* /*oldCell*/, CPageCell* /*newCell*/) { }
    virtual void OnCellPanelNotice(CQBPanel* /*panel*/) { }
};
