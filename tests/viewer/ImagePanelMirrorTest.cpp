// Image commands travel from a displayed panel to the panels of its linked cells and to the
// same cells of the paired page set, once each.
#include "PageSetTestPanels.h"
#include "PanelTestStudy.h"

#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelFactory.h"
#include "viewer/ImageTile.h"
#include "viewer/PageCell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using pagetest::ListeningSet;
using paneltest::CPanelTestStudy;

namespace
{

std::vector<int> Orientations(const CGridPageSet& set)
{
    std::vector<int> values;
    CImagePanelIterator it(&set);
    while (it.HasMore())
        for (CImageTile* tile : it.Next()->GetTiles())
            values.push_back(tile->m_orientation);
    return values;
}

} // namespace

TEST(CImagePanelMirror, FlipXReachesLinkedAndMirroredPanelsOnceEach)
{
    CPanelTestStudy open("study", { 3, 2 });
    CImagePanelFactory factory;
    CGridPageSetList registry;
    ListeningSet displayed;
    ListeningSet miniature;
    displayed.Create(1, TRUE);
    miniature.Create(1, FALSE);
    ASSERT_TRUE(displayed.CreatePage(
        0, nullptr, RECT { 0, 0, 800, 400 }, 21, 2, 0, 0xFFFFFF, 0xFF00FF, 0, &factory, 0));
    ASSERT_TRUE(miniature.CreatePage(
        0, nullptr, RECT { 0, 0, 200, 100 }, 3, 1, 0, 0xFFFFFF, 0xFF00FF, 0, &factory, 1));
    registry.AddTail(&displayed);
    registry.AddTail(&miniature);
    displayed.SetMirror(&miniature);

    CGridPage* page = displayed.GetPage(0);
    ASSERT_TRUE(page->ApplyGrid(3, 1));
    for (int cell = 0; cell < 3; ++cell)
        page->GetCells()[cell]->ReplacePanel(
            CImagePanel::CreateWithViewStates(page, nullptr, open.Images(cell == 2 ? 1 : 0), 0, 0));
    displayed.LinkCells(page->GetCells()[0], page->GetCells()[1]);
    // The miniature page built the same panels from the records.
    ASSERT_EQ(Orientations(miniature).size(), 8u);
    ASSERT_EQ(Orientations(displayed), Orientations(miniature));
    displayed.received.clear();
    miniature.received.clear();

    auto* active = dynamic_cast<CImagePanel*>(page->GetCells()[0]->GetContent());
    ASSERT_NE(active, nullptr);
    active->FlipX(TRUE, TRUE, TRUE);

    const int flipped = active->GetTiles().front()->m_orientation;
    EXPECT_NE(flipped, 0);
    // The three tiles of cells 0 and 1 flipped in both sets (a second flip would have turned
    // them back); the two of the unlinked cell 2 stayed.
    const std::vector<int> expected { flipped, flipped, flipped, flipped, flipped, flipped, 0, 0 };
    EXPECT_EQ(Orientations(displayed), expected);
    EXPECT_EQ(Orientations(miniature), expected);
    // One command per flipped panel reached the miniatures; nothing came back.
    EXPECT_EQ(miniature.received, (std::vector<std::string> { "b0 0 FlipX 1", "b0 1 FlipX 1" }));
    EXPECT_TRUE(displayed.received.empty());

    // A command that starts on a miniature reaches the displayed panel the same way.
    auto* small = dynamic_cast<CImagePanel*>(miniature.FindCell(0, 2)->GetContent());
    ASSERT_NE(small, nullptr);
    small->FlipY(TRUE, TRUE, TRUE);
    EXPECT_EQ(displayed.received, (std::vector<std::string> { "b0 2 FlipY 1" }));
    EXPECT_EQ(Orientations(displayed), Orientations(miniature));
}
