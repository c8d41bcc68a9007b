// A displayed page set of three image cells (the first series twice, then the second), the
// first two cells linked, mirrored by a miniature page set; both sets in one registry.
#pragma once

#include "PageSetTestPanels.h"
#include "PanelTestStudy.h"

#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelFactory.h"
#include "viewer/PageCell.h"

namespace pagetest
{

struct MirroredImagePages {
    // False when a page could not be made.
    bool Build(paneltest::CPanelTestStudy& open)
    {
        displayed.Create(1, TRUE);
        miniature.Create(1, FALSE);
        if (!displayed.CreatePage(
                0, nullptr, RECT { 0, 0, 800, 400 }, 21, 2, 0, 0xFFFFFF, 0xFF00FF, 0, &factory, 0)
            || !miniature.CreatePage(
                0, nullptr, RECT { 0, 0, 200, 100 }, 3, 1, 0, 0xFFFFFF, 0xFF00FF, 0, &factory, 1))
            return false;
        registry.AddTail(&displayed);
        registry.AddTail(&miniature);
        displayed.SetMirror(&miniature);
        CGridPage* page = displayed.GetPage(0);
        if (!page->ApplyGrid(3, 1))
            return false;
        for (int cell = 0; cell < 3; ++cell)
            page->GetCells()[cell]->ReplacePanel(CImagePanel::CreateWithViewStates(
                page, nullptr, open.Images(cell == 2 ? 1 : 0), 0, 0));
        displayed.LinkCells(page->GetCells()[0], page->GetCells()[1]);
        return true;
    }
    CImagePanel* Displayed(int cell) const
    {
        return dynamic_cast<CImagePanel*>(displayed.GetPage(0)->GetCells()[cell]->GetContent());
    }

    CImagePanelFactory factory;
    CGridPageSetList registry;
    ListeningSet displayed;
    ListeningSet miniature;
};

} // namespace pagetest
