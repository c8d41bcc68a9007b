// Image commands travel from a displayed panel to the panels of its linked cells and to the
// same cells of the paired page set, once each.
#include "MirroredImagePages.h"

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
using pagetest::MirroredImagePages;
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
    MirroredImagePages pages;
    ASSERT_TRUE(pages.Build(open));
    ListeningSet& displayed = pages.displayed;
    ListeningSet& miniature = pages.miniature;
    // The miniature page built the same panels from the records.
    ASSERT_EQ(Orientations(miniature).size(), 8u);
    ASSERT_EQ(Orientations(displayed), Orientations(miniature));
    displayed.received.clear();
    miniature.received.clear();

    CImagePanel* active = pages.Displayed(0);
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
