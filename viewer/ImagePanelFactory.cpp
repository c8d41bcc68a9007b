#include "viewer/ImagePanelFactory.h"

#include "viewer/GridPage.h"
#include "viewer/ImagePanel.h"
#include "viewer/PageCell.h"
#include "viewer/ViewerHost.h"

CQBPanel* CImagePanelFactory::CreatePanel(
    CGridPage* page, const std::string& typeName, const std::string& state, int miniature)
{
    if (ViewerObjects().MakesPanels())
        return ViewerObjects().CreatePanelFromState(page, nullptr, typeName, state, miniature);
    if (CQBPanel* panel = CQBPanel::CreateByType(typeName, state))
        return panel;
    return CImagePanel::CreateFromState(page, nullptr, typeName, state, miniature);
}

void CImagePanelFactory::OnCellActivated(CPageCell* oldCell, CPageCell* newCell)
{
    CQBPanel* arriving = newCell ? newCell->GetContent() : nullptr;
    if (newCell && !arriving) {
        ViewerObjects().EndOtherFullScreens(newCell);
        ViewerObjects().SetActivePanel(nullptr);
    }
    // The application clears every page's active cell before it activates a panel's cell, so
    // the cell of a panel that stays active is left and taken again: its selection stays.
    if (oldCell && oldCell->GetContent() && oldCell->GetContent() == ViewerObjects().ActivePanel())
        oldCell = nullptr;
    ViewerObjects().OnCellPanel(oldCell, arriving);
}
