/*
 * Checks how linked image panels follow one another: by position in space when their slices form a
 * stack, by a fixed index offset when they do not. A test builds slices with Stack, shows them
 * through Panel or ShowInCells, links the panels and moves one with SetPhase to see where the
 * others land. The group list is shared by the whole process, so the fixture clears it before and
 * after a test. Writing state and automatic linking find their panels through the main page set,
 * which is why ShowInCells installs one and TearDown puts the earlier one back.
 */
#include "../data/DcvTestRecords.h"

#include "support/DecimalCommaLocale.h"

#include "data/DcvImage.h"
#include "support/StubViewerHost.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelFactory.h"
#include "viewer/LinkGroup.h"
#include "viewer/PageCell.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <array>
#include <memory>

using dcvtest::Slice;

namespace
{

const std::array<double, 6> kAxial = { 1, 0, 0, 0, 1, 0 };

// Series placed in patient space, shown by image panels that are not in any page; or, for what
// walks the main pages, by the cells of one displayed page.
class CLinkGroupTest : public ::testing::Test
{
protected:
    // The list is a singleton, so groups left by an earlier test would change the counts and
    // colour numbers seen here.
    void SetUp() override
    {
        dcvtest::EnsureLocks();
        study.Attach(nullptr, "1.2.840.99");
        CLinkGroupList::Instance().Clear();
    }
    void TearDown() override
    {
        CLinkGroupList::Instance().Clear();
        // Restores the earlier set only while this fixture's set is still installed. Without it
        // the stub would keep a pointer to a page set that dies with the fixture.
        if (InstalledViewerStub().displayPageSet == set.get())
            InstalledViewerStub().displayPageSet = savedSet;
        for (CImagePanel* panel : cellPanels)
            panel->SetCineLinkGroup(nullptr);
    }

    // Axial slices at the given heights; a frame of reference of its own when asked.
    std::vector<CDcvImage*> Stack(const std::vector<double>& heights, bool geometry = true,
        const char* frame = "1.2.840.99.7")
    {
        // The member counter gives each call its own series UID and number, so two stacks of equal
        // heights are still two series. Images come back in the order of the heights, which may
        // run downwards or repeat.
        std::vector<CDcvImage*> images;
        const std::string seriesUid = "1.2.3." + std::to_string(++series);
        int instance = 0;
        for (double z : heights) {
            CImageRecord r = Slice(seriesUid, std::to_string(series), ++instance, z);
            r.frameOfReferenceUid = frame;
            CDcvImage* image = dcvtest::File(study, r);
            // Without this call the image has no place in space, and a panel showing it can be
            // linked by index only.
            if (geometry)
                dcvtest::AttachGeometry(image, r);
            images.push_back(image);
        }
        return images;
    }

    // Two rising stacks in one list but in two frames of reference. The heights run on evenly from
    // 5 to 7, so nothing but the frame tells the two parts apart.
    std::vector<CDcvImage*> TwoSpaces()
    {
        std::vector<CDcvImage*> images = Stack({ 1, 3, 5 });
        for (CDcvImage* image : Stack({ 7, 9, 11 }, true, "1.2.840.99.8"))
            images.push_back(image);
        return images;
    }

    // Heights from one end to the other, both included; a negative step runs downwards. The 1e-9
    // margin keeps the last height when repeated addition overshoots it slightly. Steps(0, 80, 5)
    // gives 17 heights, so index 8 is z = 40. The step must not be zero, or the loop would not
    // end.
    static std::vector<double> Steps(double from, double to, double step)
    {
        std::vector<double> heights;
        for (double z = from; step > 0 ? z <= to + 1e-9 : z >= to - 1e-9; z += step)
            heights.push_back(z);
        return heights;
    }

    // The fixture owns the panel through a unique_ptr, so the returned reference stays valid when
    // the vector grows. The images go in before the index is set, since the index refers to them.
    CImagePanel& Panel(const std::vector<CDcvImage*>& images, int current = 0)
    {
        panels.push_back(std::make_unique<CImagePanel>(kPanelImageView));
        for (CDcvImage* image : images)
            panels.back()->AddImage(image);
        panels.back()->SetCurrentIndex(current);
        return *panels.back();
    }

    // One displayed page of as many cells as series, each showing one; it becomes the main set.
    void ShowInCells(const std::vector<std::vector<CDcvImage*>>& series)
    {
        // The set is built in the order its parts depend on: host widget, set, page, grid, then a
        // panel for each cell. The function returns void because the ASSERT macros leave it with a
        // plain return.
        host = std::make_unique<QWidget>();
        host->resize(1200, 300);
        set = std::make_unique<CGridPageSet>(TRUE);
        set->Create(1, TRUE);
        ASSERT_TRUE(set->CreatePage(
            0, host.get(), RECT { 0, 0, 1200, 300 }, 21, 2, 0, 0xFFFFFF, 0xFF00FF, 0, &factory, 0));
        CGridPage* page = set->GetPage(0);
        ASSERT_TRUE(page->SetGrid(static_cast<int>(series.size()), 1));
        for (size_t i = 0; i < series.size(); ++i) {
            auto* panel = CImagePanel::CreateWithViewStates(page, host.get(), series[i], 0, 0);
            ASSERT_NE(panel, nullptr);
            page->GetCells()[i]->SetPanel(panel);
            // A borrowed pointer: the cell was handed the panel just above, and nothing in the
            // fixture deletes it.
            cellPanels.push_back(panel);
        }
        // The earlier set is remembered before it is replaced, so that TearDown can restore it.
        savedSet = InstalledViewerStub().displayPageSet;
        InstalledViewerStub().displayPageSet = set.get();
    }

    // Members are destroyed in reverse order, so this order matters: the page set goes before its
    // host and factory, and the loose panels go before the study in which their images are filed.
    CDcvStudy study;
    int series = 0;
    std::vector<std::unique_ptr<CImagePanel>> panels;
    CImagePanelFactory factory;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<CGridPageSet> set;
    CGridPageSet* savedSet = nullptr;
    std::vector<CImagePanel*> cellPanels;
};

TEST_F(CLinkGroupTest, StacksOfOneSpaceMatchByPosition)
{
    CImagePanel& coarse = Panel(Stack(Steps(0, 80, 5)));
    CImagePanel& fine = Panel(Stack(Steps(0, 80, 2.5)));
    ASSERT_TRUE(IsLinkableStack(&coarse));
    CLinkGroup* group = CLinkGroupList::Instance().NewGroup(&coarse);
    group->AddPanel(&fine);
    EXPECT_EQ(group->GetSpatial().m_members.size(), 2u);
    EXPECT_TRUE(group->GetIndexed().m_members.empty());

    // Index 8 of the coarse stack is 8 * 5 = 40, and the fine stack reaches 40 at index 40 / 2.5 =
    // 16.
    group->SetPhase(&coarse, 8, FALSE, FALSE, FALSE); // z = 40
    EXPECT_EQ(fine.GetCurrentIndex(), 16);
    // z = 2.5 lies as near to 0 as to 5: the first one wins.
    group->SetPhase(&fine, 1, FALSE, FALSE, FALSE);
    EXPECT_EQ(coarse.GetCurrentIndex(), 0);
    // Another tie, between 15 (index 3) and 20 (index 4); again the earlier index is taken.
    group->SetPhase(&fine, 7, FALSE, FALSE, FALSE); // z = 17.5
    EXPECT_EQ(coarse.GetCurrentIndex(), 3);
}

TEST_F(CLinkGroupTest, PanelsOfOnePlaneMatchByIndex)
{
    // Every image of a series at one position: not a stack, so matched by index.
    CImagePanel& first = Panel(Stack(std::vector<double>(20, 0.0)), 10);
    CImagePanel& second = Panel(Stack(std::vector<double>(8, 0.0)), 3);
    EXPECT_FALSE(IsLinkableStack(&first));
    CLinkGroup* group = CLinkGroupList::Instance().NewGroup(&first);
    group->AddPanel(&second);
    ASSERT_NE(group->FindMember(&second), nullptr);
    // The offset is fixed by where the panels stood when linked: 10 - 3 = 7. Index 12 of the first
    // then gives 5 in the second, 19 gives 12, which is past its last index 7, and 2 gives -5.
    EXPECT_EQ(group->FindMember(&second)->m_indexOffset, 7);

    group->SetPhase(&first, 12, FALSE, FALSE, FALSE);
    EXPECT_EQ(second.GetCurrentIndex(), 5);
    group->SetPhase(&first, 19, FALSE, FALSE, FALSE);
    EXPECT_EQ(second.GetCurrentIndex(), 7); // clamped to its last image
    group->SetPhase(&first, 2, FALSE, FALSE, FALSE);
    EXPECT_EQ(second.GetCurrentIndex(), 0); // and to its first
}

TEST_F(CLinkGroupTest, TheFirstStackBridgesToIndexMatchedPanels)
{
    // The stack stands at 2 and the flat series at 5 when they are linked, so a difference of 3 is
    // kept in both directions: flat 7 gives stack 4, and stack 1 gives flat 4.
    CImagePanel& stack = Panel(Stack(Steps(0, 45, 5)), 2);
    CImagePanel& flat = Panel(Stack(std::vector<double>(10, 0.0), false), 5);
    CLinkGroup* group = CLinkGroupList::Instance().NewGroup(&flat);
    group->AddPanel(&stack);
    CLinkMember* bridge = group->FindMember(&stack);
    ASSERT_NE(bridge, nullptr);
    // The stack is a member of both lists at once. Its index entry is what lets a panel without
    // positions drive it, and be driven by it.
    EXPECT_NE(bridge->m_pSpatial, nullptr);
    EXPECT_NE(bridge->m_pIndex, nullptr);

    group->SetPhase(&flat, 7, FALSE, FALSE, FALSE);
    EXPECT_EQ(stack.GetCurrentIndex(), 4);
    group->SetPhase(&stack, 1, FALSE, FALSE, FALSE);
    EXPECT_EQ(flat.GetCurrentIndex(), 4);

    // The bridge leaves: no other stack is left to take its place.
    group->RemovePanel(&stack);
    EXPECT_EQ(stack.GetCineLinkGroup(), nullptr);
    EXPECT_TRUE(group->GetSpatial().m_members.empty());
    EXPECT_EQ(group->GetIndexed().m_members.size(), 1u);
    EXPECT_EQ(CLinkGroupList::Instance().GetCount(), 1);
    group->RemovePanel(&flat);
    EXPECT_EQ(CLinkGroupList::Instance().GetCount(), 1); // an emptied group stays listed
}

TEST_F(CLinkGroupTest, StackLinkingNeedsStacks)
{
    struct Case {
        const char* name;
        std::vector<CDcvImage*> images;
        bool linkable;
    };
    // These two lists join the results of separate Stack calls, so they are built before the
    // table. The heights of the first rise evenly; only the change of frame breaks the stack.
    std::vector<CDcvImage*> mixed = Stack({ 0, 5 });
    std::vector<CDcvImage*> other = Stack({ 10, 15 }, true, "1.2.840.99.8");
    mixed.insert(mixed.end(), other.begin(), other.end());
    std::vector<CDcvImage*> halfBare = Stack({ 0, 5 });
    halfBare.push_back(Stack({ 10 }, false)[0]);
    const Case cases[] = {
        { "a stack", Stack({ 0, 5, 10 }), true },
        { "no image", {}, false },
        { "one plane", Stack({ 3, 3, 3 }), false },
        { "two frames of reference", mixed, false },
        { "an image without geometry", halfBare, false },
        { "two stacks", Stack({ 0, 5, 10, 5, 0 }), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsLinkableStack(&Panel(c.images)), c.linkable);
    }
}

TEST_F(CLinkGroupTest, NumbersAndBarEntries)
{
    // A list of its own, apart from the shared one. Its groups are made without a panel, since
    // only their numbers matter here.
    CLinkGroupList list;
    auto numbers = [&](std::vector<int> taken) {
        list.DeleteAll();
        for (int n : taken) {
            list.NewGroup(nullptr);
            list.GetGroup(list.GetCount() - 1)->SetColorNumber(n);
        }
        // The number carried by the fewest groups wins, and the lowest of equals. With 0, 1, 1
        // taken, 2 is the first unused; with 0 to 7 taken once and then 0 and 2 again, 1 is the
        // first used only once.
        return list.LeastUsedNumber();
    };
    EXPECT_EQ(numbers({}), 0);
    EXPECT_EQ(numbers({ 0, 1, 1 }), 2);
    EXPECT_EQ(numbers({ 0, 1, 2, 3, 4, 5, 6, 7 }), 0);
    EXPECT_EQ(numbers({ 0, 1, 2, 3, 4, 5, 6, 7, 0, 2 }), 1);

    // Called for the three groups it leaves in the list. The entry texts below count by place in
    // the list, while the colours follow the groups' own numbers 5, 2 and 7.
    numbers({ 5, 2, 7 });
    list.Publish();
    ASSERT_EQ(list.GetBarEntries().size(), 3u);
    const char* texts[] = { "Link 1", "Link 2", "Link 3" };
    const int shown[] = { 5, 2, 7 };
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(list.GetBarEntries()[i].text, texts[i]);
        EXPECT_EQ(list.GetBarEntries()[i].colour, LinkGroupColor(shown[i]));
    }
    // Renumbering gives a group its place in the list as colour number, so the third one changes
    // from 7 to 2.
    list.Renumber();
    EXPECT_EQ(list.GetGroup(2)->GetColorNumber(), 2);
    EXPECT_EQ(list.GetGroup(2)->GetNumber(), 2);
    list.DeleteAll();
    list.Publish();
    EXPECT_TRUE(list.GetBarEntries().empty());
    // Colours have red in the lowest byte, as in a Windows COLORREF, so 0x0000FF is red and not
    // blue.
    EXPECT_EQ(LinkGroupColor(1), 0x0000FFu); // red
    EXPECT_EQ(LinkGroupColor(8), 0xFFFFFFu);
}

TEST_F(CLinkGroupTest, GroupStateTravelsAndReadsBack)
{
    ShowInCells({ Stack(Steps(0, 40, 5)), Stack(Steps(0, 40, 2.5)),
        Stack(std::vector<double>(5, 0.0), false), Stack(Steps(0, 20, 5)) });
    CLinkGroupList& list = CLinkGroupList::Instance();
    // Ids follow the order of the cells, starting at 0. The state text names panels by these ids,
    // so they are assigned before any state is written or read.
    NumberImagePanelsForLinks();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(FindImagePanelByLinkId(i), cellPanels[i]);
    EXPECT_EQ(FindImagePanelByLinkId(4), nullptr);

    CLinkGroup* group = list.NewGroup(cellPanels[0]);
    group->AddPanel(cellPanels[1]);
    group->AddPanel(cellPanels[2]);
    list.NewGroup(cellPanels[3]);
    const std::string text = list.WriteState();
    // Two groups; the first with two panels matched by position (the first also by index, as
    // the bridge) and one matched by index.
    EXPECT_EQ(text.substr(0, 8), "2 0 0 3 ");
    {
        // Under a locale with a decimal comma the text must come out unchanged and still be
        // readable, or a state written on one machine could not be read on another.
        DecimalCommaLocale comma;
        const std::string again = list.WriteState();
        EXPECT_EQ(again, text);
        ASSERT_TRUE(list.ReadState(text));
        EXPECT_EQ(list.WriteState(), text);
    }
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(cellPanels[0]->GetCineLinkGroup(), cellPanels[2]->GetCineLinkGroup());
    EXPECT_NE(cellPanels[0]->GetCineLinkGroup(), cellPanels[3]->GetCineLinkGroup());
    EXPECT_EQ(list.GetGroup(1)->GetColorNumber(), 1);

    struct Case {
        const char* name;
        std::string text;
        bool ok;
    };
    // The count of groups comes first; then, for a group, its version, colour number and count of
    // panels; then, for a panel, its id and two flag digits. An entry ends at its second digit, so
    // "3 003 00" is panel 3 twice. Id 3 exists here, so a case using it fails for the reason it
    // names.
    const Case cases[] = {
        { "no group", "0 ", true },
        { "a group of version 1", "1 1 0 1 0 00", false },
        { "one group of two counted", "2 0 0 1 3 00", false },
        { "a panel that is not there", "1 0 0 1 9 00", false },
        { "a panel named twice", "1 0 0 2 3 003 00", false },
        { "a bad flag", "1 0 0 1 3 20", false },
        { "an offset that is no vector", "1 0 0 1 3 11 x0", false },
        { "a negative number", "1 0 -1 1 3 00", false },
        { "a negative count", "-1 ", false },
        { "nothing", "", false },
        { "a number above 7 is cut", "1 0 12 1 3 00", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a good state with linked panels, so a failed read is shown to leave no
        // groups and no panel pointing to one, not just to add nothing.
        ASSERT_TRUE(list.ReadState(text));
        EXPECT_EQ(list.ReadState(c.text) != FALSE, c.ok);
        if (!c.ok) {
            EXPECT_EQ(list.GetCount(), 0);
            for (CImagePanel* panel : cellPanels)
                EXPECT_EQ(panel->GetCineLinkGroup(), nullptr);
        }
    }
    // Looks at what the last case of the table left behind, 12 cut to 7, so that case must stay
    // last.
    EXPECT_EQ(list.GetGroup(0)->GetColorNumber(), 7);
}

TEST_F(CLinkGroupTest, OverlappingStacks)
{
    struct Case {
        const char* name;
        std::vector<double> a;
        std::vector<double> b;
        bool overlap;
    };
    const Case cases[] = {
        { "interleaved slices of one slab", Steps(0, 40, 2), Steps(1, 41, 2), true },
        { "one stored downwards", Steps(0, 40, 2), Steps(41, 1, -2), true },
        { "adjacent slabs", Steps(0, 40, 2), Steps(50, 90, 2), false },
        { "the same slices", Steps(0, 40, 5), Steps(0, 40, 5), true },
        { "a thin stack inside a long one", Steps(0, 100, 2), Steps(40, 50, 5), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLinkStackCandidate a;
        CLinkStackCandidate b;
        a.SetFromPanel(&Panel(Stack(c.a)));
        b.SetFromPanel(&Panel(Stack(c.b)));
        EXPECT_EQ(StacksOverlap(a, b), c.overlap);
    }

    // Stored downwards, the first merge leaves one-sided runs at both ends.
    CLinkStackCandidate up;
    CLinkStackCandidate down;
    up.SetFromPanel(&Panel(Stack(Steps(0, 40, 2))));
    down.SetFromPanel(&Panel(Stack(Steps(41, 1, -2))));
    std::vector<CStackQuad> a = up.m_quads;
    std::vector<CStackQuad> b = down.m_quads;
    // Marks the second stack's entries, so that the merged list can tell which stack an entry came
    // from.
    for (CStackQuad& quad : b)
        quad.stack = 1;
    // The same pair counts as overlapping in the table above, so StacksOverlap cannot rest on this
    // one merge of the lists as they stand.
    EXPECT_FALSE(StacksInterleave(MergeStacksByDistance(a, b)));
}

TEST_F(CLinkGroupTest, LinkImageStacksGroupsInterleavingStacks)
{
    ShowInCells({
        Stack(Steps(0, 40, 2)), // A
        Stack(Steps(100, 140, 2)), // B, apart from A
        Stack(Steps(50, 90, 2)), // C, between them but touching neither
        Stack(Steps(101, 141, 2)), // D, interleaves with B
        Stack({ 7 }), // one image
        TwoSpaces(), // images of two frames of reference
    });
    CLinkGroupList& list = CLinkGroupList::Instance();
    list.NewGroup(cellPanels[4]); // groups made before are dropped
    list.LinkImageStacks();
    // One group proves two things: the group made by hand is gone, and stacks without a partner
    // are not given a group of their own.
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(cellPanels[1]->GetCineLinkGroup(), list.GetGroup(0));
    EXPECT_EQ(cellPanels[3]->GetCineLinkGroup(), list.GetGroup(0));
    for (int i : { 0, 2, 4, 5 })
        EXPECT_EQ(cellPanels[i]->GetCineLinkGroup(), nullptr) << i;

    // Linked by position: D follows B.
    list.GetGroup(0)->SetPhase(cellPanels[1], 10, FALSE, FALSE, FALSE); // z = 120
    EXPECT_EQ(cellPanels[3]->GetCurrentIndex(), 9); // z = 119, the first of 119 and 121
}

TEST_F(CLinkGroupTest, AThirdStackMergesTwoGroups)
{
    // The first two stacks interleave, and so do the next two, but 41 and 100 lie far apart. The
    // last stack runs from 0 to 141 and touches both pairs, so all five must end in one group.
    ShowInCells({ Stack(Steps(0, 40, 2)), Stack(Steps(1, 41, 2)), Stack(Steps(100, 140, 2)),
        Stack(Steps(101, 141, 2)), Stack(Steps(0, 141, 1)) });
    CLinkGroupList& list = CLinkGroupList::Instance();
    list.LinkImageStacks();
    ASSERT_EQ(list.GetCount(), 1);
    for (CImagePanel* panel : cellPanels)
        EXPECT_EQ(panel->GetCineLinkGroup(), list.GetGroup(0));
    // Five members for five panels: joining the groups neither loses a panel nor lists one twice.
    EXPECT_EQ(list.GetGroup(0)->GetMembers().size(), 5u);
}

} // namespace
