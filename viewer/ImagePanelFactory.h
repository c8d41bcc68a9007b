// The application's factory of panels for grid pages: image panels from their state texts,
// and what happens when the active cell changes.
#pragma once

#include "viewer/PanelFactory.h"

class CImagePanelFactory : public CPanelFactory
{
public:
    // The base panel first, then an image panel for the type "image".
    CQBPanel* CreatePanel(CGridPage* page, const std::string& typeName, const std::string& state,
        int miniature) override;
    void OnCellActivated(CPageCell* oldCell, CPageCell* newCell) override;
};
