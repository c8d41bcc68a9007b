#include "viewer/ImagePanelFactory.h"

#include "app/ImagePanelMaker.h"
#include "app/QBApp.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"
#include "viewer/PageCell.h"

CQBPanel* CImagePanelFactory::CreatePanel(
    CGridPage* page, const std::string& typeName, const std::string& state, int miniature)
{
    if (CImagePanelMaker* maker = g_app.m_pImagePanelMaker)
        return maker->CreateFromState(page, nullptr, typeName, state, miniature);
    if (CQBPanel* panel = CQBPanel::CreateByType(typeName, state))
        return panel;
    return CImagePanel::CreateFromState(page, nullptr, typeName, state, miniature);
}

void CImagePanelFactory::OnCellActivated(CPageCell* oldCell, CPageCell* newCell)
{
    (void)oldCell; // annotation selections are not kept in this build
    if (!newCell)
        return;
    // Full-screen panels of the other cells of the set give way.
    if (CGridPage* page = newCell->GetPage()) {
        CGridPageSetIterator it;
        for (it.Begin(page->GetPageSet()); it.HasMore();) {
            CPageCell* cell = it.Next();
            if (cell != newCell && cell->GetContent() && cell->GetContent()->IsFullScreen())
                cell->GetContent()->EndFullScreen();
        }
    }
    if (!newCell->GetContent())
        g_app.SetActivePanel(nullptr);
}
