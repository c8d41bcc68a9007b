/*
 * Passes requests for panels on to the creators of the panel classes and tidies up when the active
 * cell or panel changes. Only the "base" kind depends on the document held here. A change of cell
 * runs through OnCellPanel, which uses EndOtherFullScreens for the rest of the page set.
 */
#include "app/ImagePanelMaker.h"

#include "app/AppActive.h"
#include "app/AppViewer.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/PageCell.h"

CImagePanelMaker& GetImagePanelMaker()
{
    // One shared fallback, made on the first call; its null document makes it answer null for the
    // "base" kind.
    static CImagePanelMaker withoutFrames(nullptr);
    return AppViewer().m_pImagePanelMaker ? *AppViewer().m_pImagePanelMaker : withoutFrames;
}

CQBPanel* CImagePanelMaker::CreateFromState(CPanelContainer* owner, QWidget* parentWindow,
    const std::string& typeName, const std::string& state, int miniature)
{
    if (typeName == "base")
        return m_pDocument ? CQBPanel::CreateByType(typeName, state) : nullptr;
    return CImagePanel::CreateFromState(owner, parentWindow, typeName, state, miniature);
}

void EndOtherFullScreens(CPageCell* keep)
{
    // A null cell, or one without a page, gives no page set to walk, so no full screen ends.
    CGridPage* page = keep ? keep->GetPage() : nullptr;
    if (!page)
        return;
    CGridPageSetIterator it;
    for (it.Begin(page->GetPageSet()); it.HasMore();) {
        CPageCell* cell = it.Next();
        if (cell != keep && cell->GetContent() && cell->GetContent()->IsFullScreen())
            cell->GetContent()->EndFullScreen();
    }
}

void CImagePanelMaker::OnCellPanel(CPageCell* cell, CQBPanel* panel)
{
    // This comes before the test of the panel, because the old cell must drop its selection even
    // when no panel becomes active.
    if (auto* shown = cell ? dynamic_cast<CImagePanel*>(cell->GetContent()) : nullptr)
        if (CImageTile* tile = shown->GetCurrentTile())
            tile->DeselectAnnotations();
    if (!panel)
        return;
    EndOtherFullScreens(panel->GetCell());
    auto* imagePanel = dynamic_cast<CImagePanel*>(panel);
    // The comparison leaves the application's active panel alone when it is a different one.
    if (imagePanel && !imagePanel->GetWindow() && AppActive().m_pActivePanel == panel)
        AppActive().SetActivePanel(nullptr);
}

CImagePanel* CImagePanelMaker::CreateWithImage(
    CPanelContainer* owner, QWidget* parentWindow, CImageViewState* state, int miniature)
{
    return CImagePanel::CreateWithImage(owner, parentWindow, state, miniature);
}

CImagePanel* CImagePanelMaker::CreateWithImages(CPanelContainer* owner, QWidget* parentWindow,
    const std::vector<CImageViewState*>& states, int firstIndex, int miniature)
{
    return CImagePanel::CreateWithImages(owner, parentWindow, states, firstIndex, miniature);
}

CImagePanel* CImagePanelMaker::CreateWithImageRef(
    CPanelContainer* owner, QWidget* parentWindow, CImageTile* tile, int miniature)
{
    return CImagePanel::CreateWithImageRef(owner, parentWindow, tile, miniature);
}

CImagePanel* CImagePanelMaker::CreateWithViewStates(CPanelContainer* owner, QWidget* parentWindow,
    const std::vector<CDcvImage*>& images, int firstIndex, int miniature)
{
    return CImagePanel::CreateWithViewStates(owner, parentWindow, images, firstIndex, miniature);
}
