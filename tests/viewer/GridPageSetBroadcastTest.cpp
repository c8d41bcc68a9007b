/*
 * Tests how page sets keep each other equal by exchanging text records. A change made on one set
 * of a pair travels to the other as a record, which is applied there and not sent back. PairedSets
 * builds such a pair, the received lists show which records arrived, and comparing the written
 * states shows whether the two layouts agree. The remaining tests cover page slots, pairing, cell
 * paths, iteration, and sets or registries that are deleted while others still use them.
 */
#include "PageSetTestPanels.h"

#include "base/StateText.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/PageCell.h"
#include "viewer/PanelFactory.h"
#include "viewer/QBPanel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using pagetest::ListeningSet;
using pagetest::TextFactory;
using pagetest::TextPanel;

namespace
{

// The displayed set and its miniature set, two pages each, registered and paired as the
// application pairs them. Miniature pages are a third of the size.
struct PairedSets {
    // Both sets get the same number of pages, and each page is made at its own set's size. The
    // received lists are emptied last, after registering and pairing, so a test counts only the
    // records it causes itself.
    explicit PairedSets(int pages = 2)
    {
        displayed.Create(pages, TRUE);
        miniature.Create(pages, FALSE);
        for (int i = 0; i < pages; ++i) {
            EXPECT_TRUE(displayed.CreatePage(
                i, nullptr, RECT { 0, 0, 900, 600 }, 21, 2, 0, 0xFFFFFF, 0xFF00FF, 0, &factory, 0));
            EXPECT_TRUE(miniature.CreatePage(
                i, nullptr, RECT { 0, 0, 300, 200 }, 3, 1, 0, 0xFFFFFF, 0xFF00FF, 0, &factory, 1));
            displayed.GetPage(i)->SetGrid(1, 1); // a frame's page starts with one cell
        }
        registry.AddTail(&displayed);
        registry.AddTail(&miniature);
        displayed.SaveLayout();
        displayed.SetMirror(&miniature);
        displayed.received.clear();
        miniature.received.clear();
    }
    // The text holds grids, cell contents and links, so comparing two texts compares whole
    // layouts. Line positions are written as shares of 10000, not pixels, which lets a 900 wide
    // page and a 300 wide one give the same text.
    static std::string State(const CGridPageSet& set)
    {
        std::string text;
        set.WriteState(text, 1);
        return text;
    }
    // Members are destroyed in reverse order, so both sets go while the registry and the factory
    // they were given still exist. Keep the sets declared last.
    TextFactory factory;
    CGridPageSetList registry;
    ListeningSet displayed;
    ListeningSet miniature;
};

// Builds the body of a set record: a key, then its value, each preceded by its length. Callers
// that apply a record directly put the letter c in front; SendSetRecord takes the body without it.
std::string SetRecord(const std::string& key, const std::string& value)
{
    std::string text;
    AppendStateString(text, key);
    AppendStateString(text, value);
    return text;
}

} // namespace

// Create fixes the number of slots, and a page can only be made in a slot that exists and is
// empty. With three slots the valid indexes are 0 to 2, so 3 is refused.
TEST(CGridPageSet, CreateRefusesNoSlotsAndPagesNeedFreeSlots)
{
    CGridPageSet set;
    EXPECT_FALSE(set.Create(0, TRUE));
    EXPECT_EQ(set.GetPageCount(), 0);
    // Without slots every index, negative ones included, must give null rather than read outside
    // the list.
    for (int i : { -1, 0, 1, 7 })
        EXPECT_EQ(set.GetPage(i), nullptr);
    TextFactory factory;
    const RECT r { 0, 0, 400, 300 };
    EXPECT_FALSE(set.CreatePage(0, nullptr, r, 21, 2, 0, 0, 0, 0, &factory, 0));

    ASSERT_TRUE(set.Create(3, FALSE));
    EXPECT_EQ(set.GetPageCount(), 3);
    EXPECT_TRUE(set.CreatePage(1, nullptr, r, 21, 2, 0, 0, 0, 0, &factory, 0));
    EXPECT_FALSE(set.CreatePage(1, nullptr, r, 21, 2, 0, 0, 0, 0, &factory, 0)); // taken
    EXPECT_FALSE(set.CreatePage(3, nullptr, r, 21, 2, 0, 0, 0, 0, &factory, 0)); // no slot
    ASSERT_NE(set.GetPage(1), nullptr);
    EXPECT_EQ(set.GetPage(1)->GetPageSet(), &set);
    EXPECT_EQ(set.GetPage(1)->GetIndex(), 1);
    set.DestroyPage(1);
    set.DestroyPage(2); // empty: nothing
    EXPECT_EQ(set.GetPage(1), nullptr);
}

// A set has one partner at most, and the pointers on both sides have to change together. A
// one-sided change would leave a set pointing at a partner that no longer knows it.
TEST(CGridPageSet, MirrorPairingIsSymmetric)
{
    CGridPageSet a;
    CGridPageSet b;
    CGridPageSet c;
    // Pairing a set with itself is ignored; otherwise it would be its own receiver.
    a.SetMirror(&a);
    EXPECT_EQ(a.GetMirrorSet(), nullptr);
    a.SetMirror(&b);
    EXPECT_EQ(b.GetMirrorSet(), &a);
    c.SetMirror(&b); // b leaves a for c
    EXPECT_EQ(a.GetMirrorSet(), nullptr);
    EXPECT_EQ(b.GetMirrorSet(), &c);
    b.ClearMirror();
    EXPECT_EQ(c.GetMirrorSet(), nullptr);
    {
        // This set dies at the end of the block while still paired with a, so its destructor has
        // to clear a's pointer.
        CGridPageSet gone;
        gone.SetMirror(&a);
    }
    EXPECT_EQ(a.GetMirrorSet(), nullptr); // a freed set leaves no pairing behind
}

TEST(CGridPageSet, ChangesReachTheOtherSetOnceAndNeverComeBack)
{
    PairedSets sets;
    CGridPage* shown = sets.displayed.GetPage(0);
    ASSERT_TRUE(shown->ApplyGrid(2, 1));
    ASSERT_TRUE(shown->GetCells()[1]->Split(2));
    // One record for the grid and one for the split. The 2 by 1 grid gives two cells and the split
    // adds a third, which is the count expected on the miniature.
    ASSERT_EQ(sets.miniature.received.size(), 2u);
    EXPECT_TRUE(sets.displayed.received.empty());
    EXPECT_EQ(sets.miniature.GetPage(0)->GetCells().size(), 3u);

    // The other direction: a change on a miniature reaches the displayed page.
    sets.miniature.GetPage(1)->ApplyGrid(1, 2);
    EXPECT_EQ(sets.displayed.GetPage(1)->GetCells().size(), 2u);
    // Still the two records from before: the displayed page applied the miniature's change without
    // echoing it.
    EXPECT_EQ(sets.miniature.received.size(), 2u);
    EXPECT_EQ(PairedSets::State(sets.displayed), PairedSets::State(sets.miniature));
}

// A record that cannot be applied must leave the whole layout as it was, so the state text is
// compared after each one instead of a single property.
TEST(CGridPageSet, RecordsThatDoNotApply)
{
    PairedSets sets(1);
    const std::string before = PairedSets::State(sets.miniature);
    std::string spn;
    // The two numbers are the columns and rows of a 3 by 3 grid, which would show at once if a bad
    // record were applied.
    AppendStateNumber(spn, 3);
    AppendStateNumber(spn, 3);
    CStateText grid;
    grid.AppendRecord("spn", spn);
    struct Case {
        const char* name;
        std::string record;
        int flags;
    };
    // The set has a single page, so slot 5 does not exist, and its page has no cell 9. The last
    // link record carries three numbers where a link needs four: page and cell of both ends.
    const Case cases[] = {
        { "empty slot", "p5 " + grid.GetText(), 3 },
        { "collaboration only", "p0 " + grid.GetText(), 2 },
        { "no blank after the number", "p0" + grid.GetText(), 3 },
        { "not a number", "px " + grid.GetText(), 3 },
        { "unknown kind", "z0 " + grid.GetText(), 3 },
        { "empty", "", 3 },
        { "panel command for a missing cell", "b0 9 col255", 3 },
        { "unknown set key", "c" + SetRecord("xyz", "1 2"), 3 },
        { "short link", "c" + SetRecord("lnk", "0 0 1"), 3 },
    };
    for (const Case& c : cases) {
        sets.miniature.ApplyRecord(c.record, c.flags);
        EXPECT_EQ(PairedSets::State(sets.miniature), before) << c.name;
    }
    // The same grid text is now applied with a good prefix and flags 1, giving nine cells. This
    // proves that the refusals above came from the prefix or the flags, not from the grid text.
    sets.miniature.ApplyRecord("p0 " + grid.GetText(), 1);
    EXPECT_EQ(sets.miniature.GetPage(0)->GetCells().size(), 9u);
}

TEST(CGridPageSet, LinkCellsSendsTheLinkAndLinksBothSets)
{
    PairedSets sets;
    ASSERT_TRUE(sets.displayed.GetPage(0)->ApplyGrid(3, 2));
    // Drops the grid's own record, so that the link record is the only one counted.
    sets.miniature.received.clear();
    sets.displayed.LinkCells(sets.displayed.FindCell(0, 4), sets.displayed.FindCell(1, 0));
    ASSERT_EQ(sets.miniature.received.size(), 1u);
    // Read it as c, then 3 and the key lnk, then 7 and the seven characters 0 4 1 0: page 0 cell 4
    // is linked to page 1 cell 0.
    EXPECT_EQ(sets.miniature.received[0], "c3 lnk7 0 4 1 0");
    for (CGridPageSet* set : { static_cast<CGridPageSet*>(&sets.displayed),
             static_cast<CGridPageSet*>(&sets.miniature) }) {
        EXPECT_EQ(set->FindCell(0, 4)->GetLinkNext(), set->FindCell(1, 0));
        EXPECT_EQ(set->FormatLinks(), "0 4 1 0 ");
    }

    // Unlink records drop one side of a link.
    sets.miniature.ApplyRecord("c" + SetRecord("ukr", "0 4"), 3);
    // The key ukr clears the next pointer of the cell it names, and ukl the previous pointer.
    EXPECT_EQ(sets.miniature.FindCell(0, 4)->GetLinkNext(), nullptr);
    sets.displayed.ApplyRecord("c" + SetRecord("ukl", "1 0"), 3);
    EXPECT_EQ(sets.displayed.FindCell(1, 0)->GetLinkPrev(), nullptr);
    EXPECT_EQ(sets.displayed.FormatLinks(), "");
}

TEST(CGridPageSet, LayoutsReadFromTheMirrorAreNotSentBack)
{
    PairedSets sets;
    sets.displayed.GetPage(0)->ApplyGrid(2, 2);
    const std::string layout = PairedSets::State(sets.displayed);
    // The page goes back to one cell after its layout was taken, so that loading has something to
    // change.
    sets.displayed.GetPage(0)->ApplyGrid(1, 1);
    sets.displayed.received.clear();
    sets.miniature.received.clear();

    ASSERT_TRUE(sets.displayed.LoadLayout(layout));
    ASSERT_EQ(sets.miniature.received.size(), 1u); // one "lay" record, nothing else
    EXPECT_EQ(sets.miniature.received[0], "c" + SetRecord("lay", layout));
    EXPECT_TRUE(sets.displayed.received.empty());
    EXPECT_EQ(PairedSets::State(sets.miniature), layout);
    // A load must leave both sets recording, or later changes would no longer travel.
    EXPECT_TRUE(sets.displayed.IsRecording());
    EXPECT_TRUE(sets.miniature.IsRecording());

    // A text that does not read: the pages fall back to one cell and the mirror copies that.
    EXPECT_FALSE(sets.displayed.LoadLayout("(9 "));
    EXPECT_EQ(sets.miniature.GetPage(0)->GetCells().size(), 1u);
    EXPECT_EQ(PairedSets::State(sets.miniature), PairedSets::State(sets.displayed));
}

// Runs grid, split, join, line drag, panel and link changes one after another on the same pair, so
// a change that the mirror applies differently shows up in the final comparison.
TEST(CGridPageSet, BothSetsWriteTheSameAfterEveryKindOfChange)
{
    PairedSets sets;
    CGridPage* first = sets.displayed.GetPage(0);
    CGridPage* second = sets.displayed.GetPage(1);
    ASSERT_TRUE(first->ApplyGrid(3, 2));
    ASSERT_TRUE(second->ApplySplitGrid('v', 2));
    ASSERT_TRUE(first->GetCells()[0]->Split(1));
    bool joined = false;
    // Walks a copy of the cell list, because a join changes the page's own list. Both loops stop
    // at the first join that succeeds, since a cell in the copy may be gone by then.
    for (CPageCell* cell : std::vector<CPageCell*>(first->GetCells())) {
        for (int direction = 0; direction < 4 && !joined; ++direction)
            joined = cell->CanJoin(direction) && cell->Join(direction);
        if (joined)
            break;
    }
    ASSERT_TRUE(joined);
    // A line drag.
    const int x = first->GetLines(FALSE)[2]->GetPosition();
    // The drag starts at the line's own position so that it takes hold of that line, and ends 40
    // pixels further on.
    ASSERT_TRUE(first->BeginLineDrag(x, 10));
    first->DragLines(x + 40, 10);
    first->EndLineDrag(x + 40, 10);
    // Panels put in and dropped from one cell onto another.
    first->GetCells()[1]->ReplacePanel(new TextPanel("one"));
    second->GetCells()[0]->ReplacePanel(new TextPanel("two"));
    CQBPanel* moving = first->GetCells()[1]->GetContent();
    ASSERT_TRUE(moving->BeginDrag(5, 5));
    // The middle of the cell's rectangle is the drop point, well away from the lines around it.
    const RECT target = first->GetCells()[2]->GetEdgeRect();
    CQBPanel* displaced = nullptr;
    ASSERT_TRUE(moving->EndDrag((target.left + target.right) / 2, (target.top + target.bottom) / 2,
        &displaced, first, FALSE));
    // A panel pushed out by the drop is handed back through displaced and belongs to the test. If
    // there was none the pointer is still null and delete does nothing.
    delete displaced;
    // Links across the pages.
    sets.displayed.LinkCells(first->GetCells()[2], second->GetCells()[1]);
    // This link starts on the miniature, so links are sent in both directions.
    sets.miniature.LinkCells(sets.miniature.FindCell(1, 1), sets.miniature.FindCell(0, 0));

    const std::string written = PairedSets::State(sets.displayed);
    EXPECT_EQ(PairedSets::State(sets.miniature), written);
    EXPECT_NE(written.find("(2 "), std::string::npos);

    // A fresh pair loading the text writes it again.
    PairedSets fresh;
    ASSERT_TRUE(fresh.displayed.LoadLayout(written));
    EXPECT_EQ(PairedSets::State(fresh.displayed), written);
    // Only the displayed set read the text; its partner has to have received it as a record.
    EXPECT_EQ(PairedSets::State(fresh.miniature), written);
}

// A path is the page index and the cell number, each followed by a blank: page 0, cell 3 gives "0
// 3 ".
TEST(CGridPageSet, PlacePathsNameTheContentOfACell)
{
    PairedSets sets;
    ASSERT_TRUE(sets.displayed.GetPage(0)->ApplyGrid(2, 2));
    auto* panel = new TextPanel("x");
    sets.displayed.FindCell(0, 3)->SetPanel(panel);
    EXPECT_EQ(sets.displayed.FormatPlacePath(panel), "0 3 ");
    EXPECT_EQ(sets.displayed.FindPanelByPath("0 3 "), panel);
    // In order: an empty cell, a missing cell, a missing page, a path without its cell, no text,
    // and no numbers. None may give a panel.
    for (const char* text : { "0 2 ", "0 9 ", "5 0 ", "0 ", "", "a b " })
        EXPECT_EQ(sets.displayed.FindPanelByPath(text), nullptr) << text;
}

TEST(CGridPageSet, IteratorsWalkPagesInOrderAndSkipEmptyOnes)
{
    CGridPageSet set;
    set.Create(4, TRUE);
    TextFactory factory;
    const RECT r { 0, 0, 900, 600 };
    // Slots 0 and 2 stay empty, so the walk has to step over a gap before and between the pages.
    set.CreatePage(1, nullptr, r, 21, 2, 0, 0, 0, 0, &factory, 0);
    set.CreatePage(3, nullptr, r, 21, 2, 0, 0, 0, 0, &factory, 0);
    set.GetPage(1)->SetGrid(2, 1);
    set.GetPage(3)->SetGrid(1, 1);
    auto* a = new TextPanel("a");
    auto* b = new CQBPanel(0);
    set.FindCell(1, 1)->SetPanel(a);
    set.FindCell(3, 0)->SetPanel(b);

    std::vector<std::pair<int, int>> cells;
    CGridPageSetIterator it;
    for (it.Begin(&set); it.HasMore();) {
        CPageCell* cell = it.GetCell();
        // GetCell looks at the current cell without moving on; Next returns that same cell and
        // then advances.
        EXPECT_EQ(it.Next(), cell);
        cells.emplace_back(cell->GetPage()->GetIndex(), cell->GetId());
    }
    EXPECT_EQ(cells, (std::vector<std::pair<int, int>> { { 1, 0 }, { 1, 1 }, { 3, 0 } }));

    std::vector<CQBPanel*> panels;
    for (it.BeginPanels(&set); it.HasMorePanels();)
        panels.push_back(it.NextPanel());
    // Cell 0 of page 1 holds no panel and is passed over, unlike in the walk over cells.
    EXPECT_EQ(panels, (std::vector<CQBPanel*> { a, b }));

    CImagePanelIterator images(&set); // text panels are not image panels
    EXPECT_FALSE(images.HasMore());
    CGridPageSet empty;
    it.Begin(&empty);
    EXPECT_FALSE(it.HasMore());
}

// A set that deletes another set of the registry when a record reaches it.
class DeletingSet : public CGridPageSet
{
public:
    // The base class handles the record first, then the victim is freed while the sender is still
    // going through the registry. On later records the pointer is already empty and reset does
    // nothing.
    void ApplyRecord(const std::string& record, int flags) override
    {
        CGridPageSet::ApplyRecord(record, flags);
        victim.reset();
    }
    std::unique_ptr<CGridPageSet> victim;
};

// The victim stands right behind the deleter in the registry, so it would be the next set reached.
// The sender must notice that it is gone instead of using a position remembered before the call.
TEST(CGridPageSet, ASetDeletedWhileAnotherBroadcastsIsNotReached)
{
    CGridPageSetList registry;
    CGridPageSet sender;
    sender.Create(1, TRUE);
    DeletingSet deleter;
    deleter.Create(1, FALSE);
    deleter.victim = std::make_unique<CGridPageSet>();
    deleter.victim->Create(1, FALSE);
    registry.AddTail(&sender);
    registry.AddTail(&deleter);
    registry.AddTail(deleter.victim.get());
    ASSERT_EQ(registry.GetCount(), 3);

    sender.SendSetRecord(SetRecord("ukl", "0 0"), 3);
    EXPECT_EQ(deleter.victim, nullptr);
    // The victim's destructor took it out of the registry, so three sets became two.
    EXPECT_EQ(registry.GetCount(), 2);
    sender.SendSetRecord(SetRecord("ukl", "0 0"), 3); // the freed set is gone from the list

    // A registry that goes first leaves its sets without one.
    auto early = std::make_unique<CGridPageSetList>();
    CGridPageSet left;
    early->AddTail(&left);
    early.reset();
    EXPECT_EQ(left.GetRegistry(), nullptr);
    // Without a registry there is nobody to reach, and sending must simply return.
    left.SendSetRecord(SetRecord("ukl", "0 0"), 3);
}
