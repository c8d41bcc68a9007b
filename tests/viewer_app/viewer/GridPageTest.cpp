/*
 * Checks grid pages without a frame: how lines and cells are laid out, split, joined and dragged,
 * how a page is written as text and read back, and how panels move between cells and are named by
 * their place. Most tests start with MakePage, set a grid and compare edge rectangles, cell ids or
 * state text. For mirroring, RecordingSet collects the records a page sends and ApplyRecord plays
 * them, in order, into a second page, which must end up equal. The last test covers the paint
 * memory made ready for a page view. Tests that touch the application's layouts, cards or
 * displayed set reset them at the end.
 */
#include "viewer/GridPage.h"
#include "../../viewer/PageSetTestPanels.h"
#include "app/AppCards.h"
#include "app/AppLayouts.h"
#include "app/AppPlugins.h"
#include "app/AppViewer.h"
#include "base/StateText.h"
#include "data/DibSurface.h"
#include "plugins/PluginContainer.h"
#include "print/PrintPanel.h"
#include "report/ReportPanel.h"
#include "viewer/GridPageSet.h"
#include "viewer/GridPageView.h"
#include "viewer/ImagePanel.h"
#include "viewer/PageCell.h"
#include "viewer/PanelFactory.h"
#include "viewer/QBPanel.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <functional>
#include <tuple>
#include <vector>

using pagetest::TextFactory;
using pagetest::TextPanel;

namespace
{

// Stands in for the set that would send records on: it keeps them in the order they were sent, so
// a test can compare them or replay them.
class RecordingSet : public CGridPageSet
{
public:
    using CGridPageSet::CGridPageSet;
    std::vector<std::string> records;

protected:
    void BroadcastRecord(const std::string& record, int /*flags*/) override
    {
        records.push_back(record);
    }
};

// An ASSERT in a helper ends only the helper, so the calling test goes on after a failed Create.
// With a set given, the page is also entered there under its index, the same number its records
// carry.
void MakePage(CGridPage& page, int width, int height, CGridPageSet* set = nullptr,
    CPanelFactory* factory = nullptr, int index = 0)
{
    ASSERT_TRUE(
        page.Create(width, height, 21, 2, 0, 0xFFFFFF, 0xFF00FF, 0, factory, 0, set, index));
    if (set)
        set->SetPage(index, &page);
}

using Rect = std::tuple<int, int, int, int>;

// Takes the cells' edge rectangles, which meet without gaps, not the smaller ones of their panels.
// As tuples a whole page can be compared at once.
std::vector<Rect> CellRects(const CGridPage& page)
{
    std::vector<Rect> rects;
    for (CPageCell* cell : page.GetCells()) {
        RECT r = cell->GetEdgeRect();
        rects.emplace_back(r.left, r.top, r.right, r.bottom);
    }
    return rects;
}

std::vector<int> CellIds(const CGridPage& page)
{
    std::vector<int> ids;
    for (CPageCell* cell : page.GetCells())
        ids.push_back(cell->GetId());
    return ids;
}

// The first two lines of each direction are the page's own edges, so inner lines start at index 2.
// Passing FALSE gives the x positions of the upright lines.
std::vector<int> InnerPositions(const CGridPage& page, BOOL horizontal)
{
    std::vector<int> positions;
    const auto& lines = page.GetLines(horizontal);
    for (std::size_t i = 2; i < lines.size(); ++i)
        positions.push_back(lines[i]->GetPosition());
    return positions;
}

// With full set to 1 the text also carries the active cell; with 0 it leaves that out.
std::string StateOf(const CGridPage& page, int full)
{
    std::string text;
    page.WriteState(text, full);
    return text;
}

// Reports whether the page accepted the text. It does not ask whether anything is left over behind
// the state.
BOOL ReadInto(CGridPage& page, const std::string& text)
{
    CStateReader reader(text);
    return page.ReadState(reader);
}

// Applies one "p", "e" or "b" record to the page that mirrors its sender.
void ApplyRecord(CGridPage& page, const std::string& record)
{
    ASSERT_FALSE(record.empty());
    // A record is a letter, the page index and the rest: "p0 mvo0 t?" splits into p, 0 and "mvo0
    // t?". The index is parsed to get past it, but the target is the page passed in.
    const char* p = record.c_str() + 1;
    int index = 0;
    ASSERT_TRUE(ReadSignedNumber(p, index)) << record;
    if (record[0] == 'p') {
        page.ApplyPageRecord(p);
        return;
    }
    // The "e" and "b" records name a cell after the page, so a second number has to be read before
    // the rest is handed on.
    int cellId = 0;
    ASSERT_TRUE(ReadSignedNumber(p, cellId)) << record;
    if (record[0] == 'e')
        page.ApplyCellRecord(cellId, p);
    else
        page.ExecutePanelCommand(cellId, p);
}

} // namespace

TEST(CGridPageLayout, SixUpOnWidePage)
{
    CGridPage page;
    MakePage(page, 900, 600);
    ASSERT_TRUE(page.SetGrid(3, 2));
    // 900 / 3 puts the upright lines at 300 and 600. Their ids start at 2 because 0 and 1 belong
    // to the page's edges.
    EXPECT_EQ(InnerPositions(page, FALSE), (std::vector<int> { 300, 600 }));
    EXPECT_EQ(page.GetLines(FALSE)[2]->GetId(), 2);
    EXPECT_EQ(page.GetLines(FALSE)[3]->GetId(), 3);
    EXPECT_EQ(InnerPositions(page, TRUE), (std::vector<int> { 300 }));
    EXPECT_EQ(CellRects(page),
        (std::vector<Rect> { { 0, 0, 300, 300 }, { 300, 0, 600, 300 }, { 600, 0, 900, 300 },
            { 0, 300, 300, 600 }, { 300, 300, 600, 600 }, { 600, 300, 900, 600 } }));
    EXPECT_EQ(CellIds(page), (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
    // The panel's rectangle lies 2 inside the cell's edges, so 0 to 300 becomes 2 to 298.
    RECT window = page.GetCells()[0]->GetPlaceholder()->GetRect();
    EXPECT_EQ(std::make_tuple(window.left, window.top, window.right, window.bottom),
        std::make_tuple(2, 2, 298, 298));
}

TEST(CGridPageLayout, GridsShrinkToTheMinimumCellSize)
{
    struct Case {
        int width, height, columns, rows;
        std::size_t cells;
    };
    // A cell needs 25 in each direction. A height of 50 holds two rows, so 2 x 3 becomes 2 x 2
    // with four cells; on a 10 x 10 page one undersized cell remains.
    const Case cases[] = {
        { 300, 600, 16, 1, 12 }, // 300 / 25
        { 900, 600, 0, -4, 1 }, // below one becomes one
        { 10, 10, 4, 4, 1 }, // smaller than one minimum cell
        { 900, 50, 2, 3, 4 }, // rows shrink to 2
    };
    for (const Case& c : cases) {
        CGridPage page;
        MakePage(page, c.width, c.height);
        // Shrinking the grid is not a failure: SetGrid still answers TRUE.
        EXPECT_TRUE(page.SetGrid(c.columns, c.rows));
        EXPECT_EQ(page.GetCells().size(), c.cells) << c.width << "x" << c.height;
    }
}

TEST(CGridPageLayout, SplitGrids)
{
    CGridPage page;
    MakePage(page, 900, 600);
    // 'h' stacks the parts and 'v' sets them side by side. The number says how many cells the
    // second part has, so 'h' with 2 gives one wide cell above two halves. Each call replaces the
    // grid before it, and a capital letter works too.
    ASSERT_TRUE(page.SetSplitGrid('h', 1));
    EXPECT_EQ(CellRects(page), (std::vector<Rect> { { 0, 0, 900, 300 }, { 0, 300, 900, 600 } }));
    ASSERT_TRUE(page.SetSplitGrid('v', 1));
    EXPECT_EQ(CellRects(page), (std::vector<Rect> { { 0, 0, 450, 600 }, { 450, 0, 900, 600 } }));
    ASSERT_TRUE(page.SetSplitGrid('h', 2));
    EXPECT_EQ(CellRects(page),
        (std::vector<Rect> { { 0, 0, 900, 300 }, { 0, 300, 450, 600 }, { 450, 300, 900, 600 } }));
    ASSERT_TRUE(page.SetSplitGrid('V', 2));
    EXPECT_EQ(CellRects(page),
        (std::vector<Rect> { { 0, 0, 450, 600 }, { 450, 0, 900, 300 }, { 450, 300, 900, 600 } }));
}

TEST(CGridPageLayout, SplitKeepsOrderAndIds)
{
    CGridPage page;
    MakePage(page, 900, 600);
    ASSERT_TRUE(page.SetGrid(2, 1));
    CPageCell* first = page.GetCells()[0];
    CPageCell* second = page.GetCells()[1];
    // The direction names the side the existing cell keeps: 0 left, 1 right, 2 top, 3 bottom. Here
    // 0 to 450 is halved at 225, the new empty cell lies on the right, and the neighbour's id
    // moves from 1 to 2 to keep ids in order.
    ASSERT_TRUE(first->Split(0));
    ASSERT_EQ(page.GetCells().size(), 3u);
    EXPECT_EQ(first->GetId(), 0);
    EXPECT_EQ(page.GetCells()[1]->GetContent(), nullptr);
    EXPECT_EQ(second->GetId(), 2);
    EXPECT_EQ(CellRects(page),
        (std::vector<Rect> { { 0, 0, 225, 600 }, { 225, 0, 450, 600 }, { 450, 0, 900, 600 } }));

    ASSERT_TRUE(page.SetGrid(2, 1));
    first = page.GetCells()[0];
    // Now the existing cell keeps the right half, so the new cell comes before it and takes id 0.
    ASSERT_TRUE(first->Split(1));
    EXPECT_EQ(first->GetId(), 1);
    EXPECT_EQ(page.GetCells()[0]->GetEdgeRect().right, 225);
    EXPECT_EQ(first->GetEdgeRect().left, 225);

    ASSERT_TRUE(page.SetGrid(1, 1));
    first = page.GetCells()[0];
    // Keeping the bottom half puts the new cell above, with the border at 600 / 2 = 300.
    ASSERT_TRUE(first->Split(3));
    EXPECT_EQ(first->GetId(), 1);
    EXPECT_EQ(first->GetEdgeRect().top, 300);
}

TEST(CGridPageLayout, SplitAndJoinRefusals)
{
    CGridPage narrow;
    MakePage(narrow, 40, 600);
    ASSERT_TRUE(narrow.SetGrid(1, 1));
    CPageCell* cell = narrow.GetCells()[0];
    // Half of 40 is 20, below the minimum of 25, so both sideways splits are refused. The height
    // of 600 leaves room for the split to the top.
    for (int direction : { 0, 1 }) {
        EXPECT_FALSE(cell->CanSplit(direction));
        EXPECT_FALSE(cell->Split(direction));
    }
    EXPECT_TRUE(cell->CanSplit(2));
    EXPECT_EQ(narrow.GetLines(FALSE).size(), 2u); // the refused line was dropped

    CGridPage page;
    MakePage(page, 900, 600);
    ASSERT_TRUE(page.SetGrid(2, 1));
    CPageCell* left = page.GetCells()[0];
    CPageCell* right = page.GetCells()[1];
    ASSERT_TRUE(right->Split(2));
    // The right neighbour no longer spans the whole side.
    EXPECT_FALSE(left->CanJoin(1));
    // Joining needs a neighbour with the same full side. The right column is two cells here, so
    // neither could be absorbed without leaving a hole.
    EXPECT_FALSE(left->Join(1));
    ASSERT_TRUE(right->Join(3));
    EXPECT_EQ(page.GetLines(TRUE).size(), 2u); // the unused line went with the cell

    // While two cells are linked, neither splitting one nor joining the other is allowed; Unlink
    // lifts that.
    left->SetLinkPartner(right);
    EXPECT_FALSE(left->CanSplit(0));
    EXPECT_FALSE(right->CanJoin(0));
    left->Unlink();
    ASSERT_TRUE(left->CanJoin(1));
    ASSERT_TRUE(left->Join(1));
    ASSERT_EQ(page.GetCells().size(), 1u);
    // The line between the two cells is gone as well, leaving just the page's left and right
    // edges.
    EXPECT_EQ(page.GetLines(FALSE).size(), 2u);
    EXPECT_EQ(CellRects(page), (std::vector<Rect> { { 0, 0, 900, 600 } }));
}

TEST(CGridPageLayout, JoinKeepsTheLinkChainAcrossTheRemovedCell)
{
    CGridPage page;
    MakePage(page, 900, 600);
    ASSERT_TRUE(page.SetGrid(3, 1));
    CPageCell* a = page.GetCells()[0];
    CPageCell* b = page.GetCells()[1];
    CPageCell* c = page.GetCells()[2];
    a->SetLinkPartner(b);
    b->SetLinkPartner(c);
    // The chain runs from a to b to c. Linking c back to a is ignored, so c stays the end of the
    // chain.
    c->SetLinkPartner(a); // would close a ring: refused
    EXPECT_EQ(c->GetLinkNext(), nullptr);
    // Join from a cell outside the chain's middle: make a 2-row page so b has a free neighbour.
    ASSERT_TRUE(page.SetGrid(3, 2));
    a = page.GetCells()[0];
    b = page.GetCells()[1];
    c = page.GetCells()[2];
    // With three columns, index 4 is the middle cell of the second row, directly below b. It is
    // not linked, so it may join.
    CPageCell* below = page.GetCells()[4];
    a->SetLinkPartner(b);
    b->SetLinkPartner(c);
    ASSERT_TRUE(below->Join(2)); // takes b's place
    // When b disappears, its two neighbours in the chain are tied together, in both directions.
    EXPECT_EQ(a->GetLinkNext(), c);
    EXPECT_EQ(c->GetLinkPrev(), a);
}

TEST(CGridPageLines, DragStopsAtTheNeighboursMinimum)
{
    CGridPage page;
    MakePage(page, 900, 600);
    ASSERT_TRUE(page.SetGrid(3, 1));
    EXPECT_FALSE(page.BeginLineDrag(1, 300)); // outer left line
    EXPECT_FALSE(page.BeginLineDrag(898, 300)); // outer right line
    EXPECT_FALSE(page.BeginLineDrag(150, 300)); // no line near
    // The line at 300 is grabbed 3 to its right, and this offset stays for the whole drag: a mouse
    // at x asks for a line at x - 3.
    ASSERT_TRUE(page.BeginLineDrag(303, 300));
    // The mouse asks for 800, but the middle cell ends at 600 and keeps 25, so the line stops at
    // 575.
    page.DragLines(803, 300);
    EXPECT_EQ(CellRects(page),
        (std::vector<Rect> { { 0, 0, 575, 600 }, { 575, 0, 600, 600 }, { 600, 0, 900, 600 } }));
    // Further out nothing moves; coming back moves the line from where it stopped.
    page.DragLines(793, 300);
    EXPECT_EQ(page.GetCells()[0]->GetEdgeRect().right, 575);
    // 568 - 3 = 565 is within the limits again, so the line follows the mouse.
    page.DragLines(568, 300);
    EXPECT_EQ(page.GetCells()[0]->GetEdgeRect().right, 565);
    // To the left the first cell keeps its 25, which stops the line at 25.
    page.DragLines(-500, 300);
    EXPECT_EQ(page.GetCells()[0]->GetEdgeRect().right, 25);
    page.EndLineDrag(-500, 300);
    EXPECT_FALSE(page.IsDraggingLine());
    // The hit test tells the two sides of a line at 25 apart: 2 just left of it, 1 just right of
    // it, and 0 away from any line.
    EXPECT_EQ(page.HitTestLines(24, 300), 2);
    EXPECT_EQ(page.HitTestLines(26, 300), 1);
    EXPECT_EQ(page.HitTestLines(400, 300), 0);
}

TEST(CGridPageLines, ResizeKeepsRelativePositions)
{
    CGridPage page;
    MakePage(page, 900, 600);
    ASSERT_TRUE(page.SetGrid(3, 2));
    // Halving the page halves the positions: 300 and 600 become 150 and 300. Going back to the
    // first size must restore them without drift.
    page.Resize(450, 300);
    EXPECT_EQ(InnerPositions(page, FALSE), (std::vector<int> { 150, 300 }));
    EXPECT_EQ(InnerPositions(page, TRUE), (std::vector<int> { 150 }));
    page.Resize(900, 600);
    EXPECT_EQ(CellRects(page)[4], Rect(300, 300, 600, 600));
}

TEST(CGridPageLines, DraggingShowsPlaceholdersAndRecordsTheMove)
{
    RecordingSet set(TRUE);
    CGridPage page;
    MakePage(page, 900, 600, &set);
    ASSERT_TRUE(page.SetGrid(2, 1));
    auto* panel = new TextPanel("s");
    page.GetCells()[0]->SetPanel(panel);
    // Drops the records of the set-up, so that the comparison below sees the drag alone.
    set.records.clear();
    ASSERT_TRUE(page.BeginLineDrag(450, 10));
    // During the drag the cell shows its placeholder and the panel is parked; the release brings
    // the panel back.
    EXPECT_EQ(page.GetCells()[0]->GetShown(), page.GetCells()[0]->GetPlaceholder());
    EXPECT_TRUE(panel->IsParked());
    page.DragLines(540, 10);
    page.EndLineDrag(540, 10);
    EXPECT_EQ(page.GetCells()[0]->GetShown(), panel);
    EXPECT_EQ(
        set.records, (std::vector<std::string> { "p0 mvo0 t?", "p0 lmov 2 6000?", "p0 mvo0 f?" }));
}

TEST(CGridPageLines, ALineMovedByHandForgetsTheSavedLayout)
{
    struct Case {
        const char* name;
        int endX;
        BOOL forgets;
    };
    const Case cases[] = {
        { "moved", 540, TRUE },
        { "moved and brought back", 450, FALSE }, // released where it was grabbed
        { "clamped but moved", 5000, TRUE },
    };
    for (const Case& c : cases) {
        CGridPage page;
        MakePage(page, 900, 600);
        ASSERT_TRUE(page.SetGrid(2, 1));
        AppLayouts().m_savedLayoutName = "Chest";
        // The counter is shared by the whole application, so the test compares differences and not
        // absolute values.
        int resets = AppLayouts().m_savedLayoutResets;
        ASSERT_TRUE(page.BeginLineDrag(450, 10));
        // Every case first moves the line away to 600. The second case thus really moves it and
        // brings it back, and must still keep the saved layout.
        page.DragLines(600, 10);
        page.DragLines(c.endX, 10);
        page.EndLineDrag(c.endX, 10);
        // What counts is where the line ends compared with where it was grabbed. A release at 5000
        // is clamped to 900 - 25 = 875, which still differs from 450.
        EXPECT_EQ(AppLayouts().m_savedLayoutResets - resets, c.forgets ? 1 : 0) << c.name;
        EXPECT_EQ(AppLayouts().m_savedLayoutName.empty(), c.forgets) << c.name;
    }
    // A release with nothing grabbed changes nothing.
    CGridPage page;
    MakePage(page, 900, 600);
    int resets = AppLayouts().m_savedLayoutResets;
    page.EndLineDrag(10, 10);
    EXPECT_EQ(AppLayouts().m_savedLayoutResets, resets);
    AppLayouts().m_savedLayoutName.clear();
}

namespace
{

// A name for failure messages and a function that builds the layout, answering FALSE when the page
// refuses.
struct LayoutCase {
    const char* name;
    std::function<BOOL(CGridPage&)> build;
};

// The list is built once and shared. Its order matters, because one test picks "6 up" by its index
// 6.
const std::vector<LayoutCase>& Layouts()
{
    static const std::vector<LayoutCase> layouts = {
        { "1 up", [](CGridPage& p) { return p.ApplyGrid(1, 1); } },
        { "2 up", [](CGridPage& p) { return p.ApplyGrid(2, 1); } },
        { "2 up portrait", [](CGridPage& p) { return p.ApplyGrid(1, 2); } },
        { "3 up horizontally", [](CGridPage& p) { return p.ApplySplitGrid('h', 2); } },
        { "3 up vertically", [](CGridPage& p) { return p.ApplySplitGrid('v', 2); } },
        { "4 up", [](CGridPage& p) { return p.ApplyGrid(2, 2); } },
        { "6 up", [](CGridPage& p) { return p.ApplyGrid(3, 2); } },
        { "6 up portrait", [](CGridPage& p) { return p.ApplyGrid(2, 3); } },
        { "9 up", [](CGridPage& p) { return p.ApplyGrid(3, 3); } },
        { "12 up", [](CGridPage& p) { return p.ApplyGrid(4, 3); } },
        { "12 up portrait", [](CGridPage& p) { return p.ApplyGrid(3, 4); } },
        { "16 up", [](CGridPage& p) { return p.ApplyGrid(4, 4); } },
        { "custom 5 x 3", [](CGridPage& p) { return p.ApplyGrid(5, 3); } },
        { "custom 7 x 1", [](CGridPage& p) { return p.ApplyGrid(7, 1); } },
    };
    return layouts;
}

// A layout, cell 0 split to the left, the new line dragged, a panel with an awkward state in
// the last cell and an active cell.
void BuildScenario(CGridPage& page, const LayoutCase& layout)
{
    ASSERT_TRUE(layout.build(page)) << layout.name;
    CPageCell* cell = page.GetCells()[0];
    // The split makes a new upright line at the first cell's right edge. For "6 up" it lies at
    // 150, and the drag below takes it to 167, a place no plain grid would give.
    ASSERT_TRUE(cell->Split(0)) << layout.name;
    RECT r = cell->GetEdgeRect();
    // Grabbing halfway down the cell keeps the horizontal lines out of reach.
    ASSERT_TRUE(page.BeginLineDrag(r.right, (r.top + r.bottom) / 2)) << layout.name;
    page.DragLines(r.right + 17, (r.top + r.bottom) / 2);
    page.EndLineDrag(r.right + 17, (r.top + r.bottom) / 2);
    // The state holds a question mark and unbalanced parentheses, the characters that also
    // structure records and page texts. It survives only if strings are read by their length.
    page.GetCells().back()->ReplacePanel(new TextPanel("w?(1 (x)?"));
    page.ActivateCell(page.GetCells()[1]);
}

} // namespace

TEST(CGridPageState, LayoutsReadBackIdentically)
{
    TextFactory factory;
    for (const LayoutCase& layout : Layouts()) {
        CGridPage page;
        MakePage(page, 900, 600, nullptr, &factory);
        BuildScenario(page, layout);
        // Both forms of the text are tried. Reading and writing again must give the same text, and
        // the cells must have the same edges.
        for (int full : { 0, 1 }) {
            std::string text = StateOf(page, full);
            CGridPage fresh;
            MakePage(fresh, 900, 600, nullptr, &factory);
            ASSERT_TRUE(ReadInto(fresh, text)) << layout.name << ": " << text;
            EXPECT_EQ(StateOf(fresh, full), text) << layout.name;
            EXPECT_EQ(CellRects(fresh), CellRects(page)) << layout.name;
            auto* panel = dynamic_cast<TextPanel*>(fresh.GetCells().back()->GetContent());
            ASSERT_NE(panel, nullptr) << layout.name;
            EXPECT_EQ(panel->State(), "w?(1 (x)?");
            // The active cell comes back from the full text alone.
            EXPECT_EQ(fresh.GetActiveCell() != nullptr, full == 1) << layout.name;
        }
    }
}

TEST(CGridPageState, RecordsRebuildTheSamePageElsewhere)
{
    TextFactory factory;
    for (const LayoutCase& layout : Layouts()) {
        RecordingSet set(TRUE);
        CGridPage page;
        MakePage(page, 900, 600, &set, &factory);
        // The mirror starts without a grid and without a set, so everything it ends up with comes
        // from the records.
        CGridPage mirror;
        MakePage(mirror, 900, 600, nullptr, &factory);
        BuildScenario(page, layout);
        page.GetCells()[0]->ReplacePanel(new TextPanel("first"));
        // A command to a panel has to reach the mirror too, after the record that put the panel
        // there; replaying in order ensures that.
        page.GetCells()[0]->GetContent()->DistributeCommand("col255", 3);
        for (const std::string& record : set.records)
            ApplyRecord(mirror, record);
        // The full texts are compared, so the active cell and the panels' states must match as
        // well as the lines.
        EXPECT_EQ(StateOf(mirror, 1), StateOf(page, 1)) << layout.name;
        EXPECT_EQ(CellRects(mirror), CellRects(page)) << layout.name;
    }
}

TEST(CGridPageState, EmptyPageAndPlainCells)
{
    CGridPage page;
    MakePage(page, 900, 600);
    // A page without a grid is written as a single star. Reading the star back gives a page with
    // one cell.
    EXPECT_EQ(StateOf(page, 1), "*");
    ASSERT_TRUE(ReadInto(page, "*"));
    EXPECT_EQ(page.GetCells().size(), 1u);
    // The text holds a version, the inner horizontal lines, the inner upright lines, the cells and
    // a closing length. Each cell gives its id, then its left, right, top and bottom line, then
    // its content, where v means empty. So "0 0 1 0 1 v" is cell 0 between the page's own edges.
    ASSERT_TRUE(ReadInto(page, "(0 (0 )(0 )(1 0 0 1 0 1 v)0 )"));
    EXPECT_EQ(CellRects(page), (std::vector<Rect> { { 0, 0, 900, 600 } }));
    EXPECT_EQ(StateOf(page, 0), "(0 (0 )(0 )(1 0 0 1 0 1 v)0 )");
    // A base panel state and an unknown type read as an empty cell.
    ASSERT_TRUE(
        ReadInto(page, "(0 (0 )(1 2 5000 )(2 0 0 2 0 1 i4 base3 12 1 2 1 0 1 i3 zzz0 )0 )"));
    // Strings carry their length in front: "4 base" is the type and "3 12 " a three-character
    // state with its trailing blank. The number after it already belongs to the next cell, whose
    // type is "zzz" with an empty state.
    ASSERT_EQ(page.GetCells().size(), 2u);
    EXPECT_EQ(page.GetCells()[0]->GetContent(), nullptr);
    EXPECT_EQ(page.GetCells()[1]->GetContent(), nullptr);
}

// No plug-in is loaded here: a saved container comes back keeping its text, and writes the
// saved state again, through the page text and through a mirrored record, with or without
// a panel factory.
TEST(CGridPageState, PluginContainersKeepTheirSavedState)
{
    // This is itself made of strings with lengths: "viewer" and "((x)?)", six characters each. The
    // parentheses and question mark must pass through untouched.
    const std::string state = "6 viewer6 ((x)?)";
    TextFactory factory;
    for (CPanelFactory* pageFactory :
        { static_cast<CPanelFactory*>(&factory), static_cast<CPanelFactory*>(nullptr) }) {
        CGridPage page;
        MakePage(page, 900, 600, nullptr, pageFactory);
        // The state has 16 characters, so cell 0 reads "i9 container16 " followed by the state,
        // and the next cell's numbers follow directly.
        std::string text = "(0 (0 )(1 2 5000 )(2 0 0 2 0 1 i9 container"
            + std::to_string(state.size()) + " " + state + "1 2 1 0 1 v)0 )";
        ASSERT_TRUE(ReadInto(page, text));
        auto* placeholder = dynamic_cast<CPluginContainer*>(page.GetCells()[0]->GetContent());
        ASSERT_NE(placeholder, nullptr);
        EXPECT_EQ(placeholder->GetSavedState(), state);
        EXPECT_EQ(page.GetCells()[1]->GetContent(), nullptr);
        // Writing the page again must give the very text it was read from, even though no plug-in
        // could interpret the state.
        EXPECT_EQ(StateOf(page, 0), text);

        RecordingSet set(TRUE);
        CGridPage sender;
        MakePage(sender, 900, 600, &set, &factory);
        ASSERT_TRUE(sender.SetGrid(2, 1));
        // A container made on a page of its own, then put into a recorded cell.
        CGridPage scratch;
        MakePage(scratch, 900, 600, nullptr, pageFactory);
        ASSERT_TRUE(scratch.SetGrid(1, 1));
        CQBPanel* made = CreatePluginContainer(scratch.GetCells()[0], state);
        ASSERT_NE(made, nullptr);
        // The container is taken out of the scratch cell first, so that it belongs to no cell when
        // the sender's cell receives it.
        scratch.GetCells()[0]->SetPanel(nullptr);
        sender.GetCells()[1]->ReplacePanel(made);
        CGridPage mirror;
        MakePage(mirror, 900, 600, nullptr, pageFactory);
        // The mirror gets the same two cells beforehand, so the records find cell 1.
        ASSERT_TRUE(mirror.SetGrid(2, 1));
        ASSERT_FALSE(set.records.empty());
        for (const std::string& record : set.records)
            ApplyRecord(mirror, record);
        ASSERT_EQ(mirror.GetCells().size(), 2u);
        auto* mirrored = dynamic_cast<CPluginContainer*>(mirror.GetCells()[1]->GetContent());
        ASSERT_NE(mirrored, nullptr);
        EXPECT_EQ(mirrored->GetSavedState(), state);
    }
    // Without a cell to live in, no container is made.
    EXPECT_EQ(CreatePluginContainer(nullptr, state), nullptr);
}

// A line that no cell holds on one side (a layout text can make one) stops at the page's
// edge when a record moves it further; its place then still reads back.
TEST(CGridPageLines, ARecordedMoveStopsAtThePageEdge)
{
    // Places are ten-thousandths of the page height, so -60 and 10060 lie just outside and the
    // other two far outside, where a wrong conversion would show.
    for (int relative : { -60, -10000000, 10060, 10000000 }) {
        CGridPage page;
        MakePage(page, 900, 600);
        ASSERT_TRUE(ReadInto(page, "(0 (1 2 4000 )(0 )(1 0 0 1 2 1 v)0 )"));
        CStateText records;
        records.AppendRecord("lmo", "h 2 " + std::to_string(relative));
        page.ApplyPageRecord(records.GetText().c_str());
        const CGridLine* line = page.GetLines(TRUE).back();
        // Downwards the cell below keeps its minimum height; upwards nothing holds it.
        EXPECT_EQ(line->GetPosition(), relative < 0 ? 0 : 575) << relative;
        CGridPage again;
        MakePage(again, 900, 600);
        // A place outside the page would make the page's own text unreadable, so the text is read
        // back for each value.
        EXPECT_TRUE(ReadInto(again, StateOf(page, 0))) << relative;
        EXPECT_EQ(StateOf(again, 0), StateOf(page, 0)) << relative;
    }
}

TEST(CGridPageState, DamagedTextsAreRefused)
{
    // Most entries change one detail of a valid text such as "(0 (0 )(0 )(1 0 0 1 0 1 v)0 )", so
    // each check of the reader is met separately.
    const char* damaged[] = {
        "",
        "(",
        "(0 ",
        "x",
        "(1 (0 )(0 )(1 0 0 1 0 1 v)0 )", // unknown version
        "(0 (0 )(0 )(2 0 0 1 0 1 v)0 )", // fewer cells than counted
        "(0 (0 )(0 )(0 0 0 1 0 1 v)0 )", // more cells than counted
        "(0 (-1 )(0 )(1 0 0 1 0 1 v)0 )", // negative count
        "(0 (4294967295 2 5000 )(0 )(1 0 0 1 0 1 v)0 )", // count far past the text
        "(0 (0 )(0 )(1 0 0 1 0 1 x)0 )", // unknown content mark
        "(0 (0 )(0 )(1 0 0 7 0 1 v)0 )", // edge names no line
        "(0 (0 )(0 )(1 0 0 0 0 1 v)0 )", // left edge is right edge
        "(0 (0 )(1 2 3000 2 6000 )(1 0 0 1 0 1 v)0 )", // line id twice
        "(0 (0 )(1 1 3000 )(1 0 0 1 0 1 v)0 )", // inner line with an outer id
        "(0 (0 )(1 2 5000 )(2 0 0 2 0 1 v0 2 1 0 1 v)0 )", // cell id twice
        "(0 (0 )(1 2 5000 )(2 0 2 0 0 1 v1 0 2 0 1 v)0 )", // cell turned inside out
        "(0 (0 )(0 )(1 0 0 1 0 1 i5 image99 x)0 )", // string cut short
        "(0 (0 )(0 )(1 0 0 1 0 1 v)9999999999999 )", // huge record length
        "(0 (0 )(0 )(1 0 0 1 0 1 v)0 ", // no closing parenthesis
        "(0 (0 )(0 )(1 4294967295 0 1 0 1 v)0 )", // cell id past int
        "(0 (0 )(0 )(0 )0 )", // lines without a single cell
        "(0 (1 3 4000 )(1 3 6 )(0 )0 )",
    };
    TextFactory factory;
    for (const char* text : damaged) {
        CGridPage page;
        MakePage(page, 900, 600, nullptr, &factory);
        // The page starts with four cells, so the checks below show that a refused text also
        // clears what was there.
        ASSERT_TRUE(page.SetGrid(2, 2));
        EXPECT_FALSE(ReadInto(page, text)) << text;
        EXPECT_TRUE(page.IsEmpty()) << text;
        // Just the two outer lines of each direction remain, with nothing left from the old grid
        // or from the part already read.
        EXPECT_EQ(page.GetLines(FALSE).size(), 2u) << text;
        EXPECT_EQ(page.GetLines(TRUE).size(), 2u) << text;
    }
}

TEST(CGridPageState, EveryCutOfAValidTextFails)
{
    TextFactory factory;
    CGridPage page;
    MakePage(page, 900, 600, nullptr, &factory);
    // Index 6 is "6 up". The scenario adds a split, a moved line, a panel state and an active
    // cell, so cuts fall into every kind of entry.
    BuildScenario(page, Layouts()[6]);
    std::string text = StateOf(page, 1);
    // The loop stops one short of the full length, so each text tried lacks at least its last
    // character. n = 0 tries the empty text.
    for (std::size_t n = 0; n < text.size(); ++n) {
        CGridPage fresh;
        MakePage(fresh, 900, 600, nullptr, &factory);
        std::string cut = text.substr(0, n);
        EXPECT_FALSE(ReadInto(fresh, cut)) << cut;
        // Skipping must be as strict as reading, although it builds no page.
        CStateReader skip(cut);
        EXPECT_FALSE(SkipPageState(skip)) << cut;
    }
}

TEST(CGridPageState, SkippingParsesStringsWithParentheses)
{
    TextFactory factory;
    CGridPage page;
    MakePage(page, 900, 600, nullptr, &factory);
    ASSERT_TRUE(page.SetGrid(2, 1));
    // Counting parentheses would go wrong on this state; the skip has to follow the string's
    // length.
    page.GetCells()[0]->SetPanel(new TextPanel(")))((("));
    // Three states stand back to back: a two-cell page, an empty page and a one-cell page.
    // Reaching the end after three skips shows that each stopped exactly where the next begins.
    std::string text = StateOf(page, 1) + "*" + "(0 (0 )(0 )(1 0 0 1 0 1 v)0 )";
    CStateReader reader(text);
    ASSERT_TRUE(SkipPageState(reader));
    ASSERT_TRUE(SkipPageState(reader));
    ASSERT_TRUE(SkipPageState(reader));
    EXPECT_TRUE(reader.AtEnd());
}

TEST(CGridPageCells, ActiveAndSelectedCells)
{
    RecordingSet set(TRUE);
    CGridPage first;
    CGridPage second;
    MakePage(first, 900, 600, &set, nullptr, 0);
    MakePage(second, 900, 600, &set, nullptr, 1);
    ASSERT_TRUE(first.SetGrid(2, 1));
    ASSERT_TRUE(second.SetGrid(2, 1));
    auto* panel = new CQBPanel(5);
    second.GetCells()[1]->SetPanel(panel);
    // The second page starts with a selected cell, so that selecting in the first page has
    // something to take away.
    second.SelectCell(second.GetCells()[0]);
    set.records.clear();
    EXPECT_EQ(first.ActivatePanelCell(panel), nullptr); // a panel of another page
    first.SelectCell(first.GetCells()[1]);
    EXPECT_EQ(second.GetSelectedCell(), nullptr); // one selected cell per set
    // Activating through the panel makes its cell both active and selected, and the selection of
    // the other page goes.
    panel->ActivateInPage();
    EXPECT_EQ(second.GetActiveCell(), second.GetCells()[1]);
    EXPECT_EQ(second.GetSelectedCell(), second.GetCells()[1]);
    EXPECT_EQ(first.GetSelectedCell(), nullptr);
    EXPECT_TRUE(panel->IsActiveInPage());
    // In "ccey1" the y is followed by the cell id, and "ccen" says no cell is selected. Selecting
    // in page 0 gives the first two records. Activating gives the last three: "scey1" for the
    // active cell, then the new selection and the cleared one.
    EXPECT_EQ(set.records,
        (std::vector<std::string> {
            "p0 ccey1 ?", "p1 ccen?", "p1 scey1 ?", "p1 ccey1 ?", "p0 ccen?" }));
    // A cell that goes takes the page's pointers to it along.
    delete second.GetCells()[1];
    EXPECT_EQ(second.GetActiveCell(), nullptr);
    EXPECT_EQ(second.GetSelectedCell(), nullptr);
}

TEST(CQBPanelBase, ColourCommandsAndState)
{
    struct Case {
        const char* command;
        BOOL ok;
        COLORREF colour;
    };
    // A command needs the full word and a number behind it. Anything else is refused and leaves
    // the colour at 7.
    const Case cases[] = { { "col255", TRUE, 255 }, { "col", FALSE, 7 }, { "co12", FALSE, 7 },
        { "colx", FALSE, 7 }, { "col0", TRUE, 0 }, { "", FALSE, 7 } };
    for (const Case& c : cases) {
        CQBPanel panel(7);
        EXPECT_EQ(panel.ExecuteCommand(c.command), c.ok) << c.command;
        EXPECT_EQ(panel.GetColor(), c.colour) << c.command;
    }
    CQBPanel panel(16711680);
    // The old content shows that WriteState replaces the text and does not append to it.
    std::string state = "old";
    panel.WriteState(state, 1);
    EXPECT_EQ(state, "16711680 ");
    // The written state makes an equal panel, which is not shown yet and belongs to the caller. A
    // state that is no number gives nothing.
    CQBPanel* made = CQBPanel::CreateByType("base", state);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetColor(), 16711680u);
    EXPECT_FALSE(made->IsShown());
    delete made;
    EXPECT_EQ(CQBPanel::CreateByType("base", "x"), nullptr);
    EXPECT_EQ(CQBPanel::CreateByType("image", "1 "), nullptr);
    EXPECT_FALSE(panel.ShowFullScreen()); // on no monitor
    EXPECT_FALSE(panel.EndFullScreen());
}

TEST(CQBPanelBase, PlaceholdersAndCellMembership)
{
    CGridPage page;
    MakePage(page, 900, 600);
    ASSERT_TRUE(page.SetGrid(2, 1));
    CPageCell* cell = page.GetCells()[1];
    EXPECT_TRUE(cell->GetPlaceholder()->IsPlaceholder());
    EXPECT_FALSE(cell->GetPlaceholder()->ShowFullScreen());
    auto* panel = new CQBPanel(3);
    // A panel in no cell reports -1 as its cell id.
    EXPECT_EQ(panel->GetCellId(), -1);
    // SetPanel returns the panel that was there before, here none, since a placeholder does not
    // count as content.
    EXPECT_EQ(cell->SetPanel(panel), nullptr);
    EXPECT_FALSE(panel->IsPlaceholder());
    EXPECT_EQ(panel->GetCellId(), 1);
    EXPECT_EQ(panel->GetPageIndex(), 0);
    EXPECT_EQ(panel->GetOwner(), &page);
    // The placeholder stays with the cell and is merely parked while a panel covers it. It comes
    // back when the panel leaves.
    EXPECT_TRUE(cell->GetPlaceholder()->IsParked());
    // Moving a panel to another cell empties the first.
    page.GetCells()[0]->SetPanel(panel);
    EXPECT_EQ(cell->GetContent(), nullptr);
    EXPECT_EQ(cell->GetShown(), cell->GetPlaceholder());
    EXPECT_FALSE(cell->GetPlaceholder()->IsParked());
    // A panel that is deleted takes itself out of its cell, so the cell is not left with a dead
    // pointer.
    delete panel;
    EXPECT_EQ(page.GetCells()[0]->GetContent(), nullptr);
}

TEST(CQBPanelBase, DragWithoutTargetReturnsToItsCell)
{
    RecordingSet set(TRUE);
    CGridPage page;
    MakePage(page, 900, 600, &set);
    ASSERT_TRUE(page.SetGrid(2, 1));
    auto* panel = new CQBPanel(1);
    page.GetCells()[1]->SetPanel(panel);
    ASSERT_TRUE(panel->BeginDrag(600, 300));
    // While being dragged the panel belongs to no container, which is why its old cell counts as
    // empty.
    EXPECT_EQ(panel->GetOwner(), nullptr);
    EXPECT_EQ(page.GetCells()[1]->GetContent(), nullptr);
    EXPECT_FALSE(panel->BeginDrag(600, 300)); // already dragging
    panel->DragTo(5000, 5000);
    // Set to something other than null, so the check below proves that EndDrag clears it even when
    // the drop fails.
    CQBPanel* displaced = panel;
    EXPECT_FALSE(panel->EndDrag(5000, 5000, &displaced, nullptr, FALSE));
    EXPECT_EQ(displaced, nullptr);
    EXPECT_TRUE(panel->IsDragging());
    // Same point, but with TRUE the panel returns to the cell it was taken from.
    ASSERT_TRUE(panel->EndDrag(5000, 5000, &displaced, nullptr, TRUE));
    EXPECT_EQ(page.GetCells()[1]->GetContent(), panel);
    EXPECT_FALSE(panel->IsDragging());

    // A drop on the other cell displaces its panel.
    auto* other = new CQBPanel(2);
    page.GetCells()[0]->SetPanel(other);
    ASSERT_TRUE(panel->BeginDrag(600, 300));
    // The target page is passed in, so no search by screen position is needed. The point 100, 100
    // lies in cell 0, which spans 0 to 450.
    ASSERT_TRUE(panel->EndDrag(100, 100, &displaced, &page, FALSE));
    EXPECT_EQ(displaced, other);
    EXPECT_EQ(page.GetCells()[0]->GetContent(), panel);
    // The displaced panel has no cell any more, so the test has to delete it.
    EXPECT_EQ(other->GetCell(), nullptr);
    delete other;

    // A container that declines keeps the drag from starting.
    CPanelContainer declining;
    // Declared after its container, so the panel is destroyed first and its owner outlives it.
    CQBPanel loose(0);
    loose.SetOwner(&declining);
    EXPECT_FALSE(loose.BeginDrag(0, 0));
}

TEST(CQBPanelBase, PlaceNames)
{
    CGridPageSet displayed(TRUE);
    CGridPageSet miniature(FALSE);
    // The miniature set is found through the displayed one, so its panels can be looked up
    // although the application points only at the displayed set.
    displayed.SetMirror(&miniature);
    CGridPage page;
    CGridPage mini;
    MakePage(page, 900, 600, &displayed, nullptr, 1);
    MakePage(mini, 300, 200, &miniature, nullptr, 2);
    ASSERT_TRUE(page.SetGrid(2, 2));
    ASSERT_TRUE(mini.SetGrid(1, 1));
    auto* shown = new CQBPanel(0);
    auto* small = new CQBPanel(0);
    page.GetCells()[3]->SetPanel(shown);
    mini.GetCells()[0]->SetPanel(small);
    CQBPanel loose(0);

    EXPECT_EQ(GetPanelPlaceName(nullptr), "4 none");
    // A panel outside any cell and a placeholder get the same name, which leads to no panel.
    EXPECT_EQ(GetPanelPlaceName(&loose), "5 undef");
    EXPECT_EQ(GetPanelPlaceName(page.GetCells()[0]->GetPlaceholder()), "5 undef");
    // The name is a string with its length, then the page index and the cell id: "8 maincoll"
    // followed by page 1 and cell 3. Miniature pages use "9 thumbcoll" in the same way.
    EXPECT_EQ(GetPanelPlaceName(shown), "8 maincoll1 3 ");
    EXPECT_EQ(GetPanelPlaceName(small), "9 thumbcoll2 0 ");

    // Naming worked without this, but finding starts at the application's displayed set, so the
    // test's own set is put there for a while.
    CGridPageSet* saved = AppViewer().m_pDisplayPageSet;
    AppViewer().m_pDisplayPageSet = &displayed;
    EXPECT_EQ(FindPanelByPlaceName(GetPanelPlaceName(shown)), shown);
    EXPECT_EQ(FindPanelByPlaceName(GetPanelPlaceName(small)), small);
    EXPECT_EQ(FindPanelByPlaceName("8 maincoll9 0 "), nullptr); // no page 9
    EXPECT_EQ(FindPanelByPlaceName("8 maincoll1 0 "), nullptr); // an empty cell
    // A name cut off before the cell id is refused and not taken for cell 0.
    EXPECT_EQ(FindPanelByPlaceName("8 maincoll1 "), nullptr);
    EXPECT_EQ(FindPanelByPlaceName("5 undef"), nullptr);
    EXPECT_EQ(FindPanelByPlaceName(""), nullptr);
    // Only image panels are found as such.
    EXPECT_EQ(FindImagePanelByPlace(GetPanelPlaceName(shown)), nullptr);
    auto* image = new CImagePanel(3);
    page.GetCells()[1]->SetPanel(image);
    EXPECT_EQ(FindImagePanelByPlace(GetPanelPlaceName(image)), image);
    EXPECT_EQ(FindImagePanelByPlace("8 maincoll9 0 "), nullptr);
    AppViewer().m_pDisplayPageSet = saved;
}

TEST(CQBPanelBase, PlaceNamesOfReportFiguresAndPrintPages)
{
    // Passes for an image panel by its type name alone, which is what the naming by card goes by.
    class ImagePanel : public CQBPanel
    {
    public:
        ImagePanel()
            : CQBPanel(0)
        {
        }
        std::string GetTypeName() const override { return "image"; }
    };
    ImagePanel first;
    ImagePanel figure;
    ImagePanel printed;
    ImagePanel elsewhere;
    CQBPanel plain(0);
    CReportPanel report;
    // The position in this list becomes the number in the name, so figure at index 1 is "11
    // reportpanel1 ".
    report.m_figurePanels = { &first, &figure };
    CPrintPanel print;
    // The plain panel is in the print list too, at index 1, yet must stay unnamed because of its
    // type.
    print.m_imagePanels = { &printed, &plain };

    // Without the cards nothing is named or found.
    EXPECT_EQ(GetPanelPlaceName(&figure), "5 undef");
    EXPECT_EQ(FindPanelByPlaceName("11 reportpanel1 "), nullptr);

    // Finding and naming go through these application-wide pointers. They are set back to null at
    // the end because the cards are local to this test.
    AppCards().m_pReportPanel = &report;
    AppPlugins().m_pPrintPanel = &print;
    struct Case {
        const CQBPanel* panel;
        const char* place;
    };
    const Case cases[] = {
        { &first, "11 reportpanel0 " }, { &figure, "11 reportpanel1 " },
        { &printed, "10 printpanel0 " }, { &elsewhere, "5 undef" },
        { &plain, "5 undef" }, // only image panels are named by their card
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetPanelPlaceName(c.panel), c.place);
        // The undefined name cannot lead back to a panel, so the way back is tried for the others
        // alone.
        if (std::string(c.place) != "5 undef") {
            EXPECT_EQ(FindPanelByPlaceName(c.place), c.panel) << c.place;
        }
    }
    // One past the two figures, a negative index, one past the two print panels, and a name
    // without any index.
    for (const char* missing :
        { "11 reportpanel2 ", "11 reportpanel-1 ", "10 printpanel7 ", "10 printpanel" })
        EXPECT_EQ(FindPanelByPlaceName(missing), nullptr) << missing;
    AppCards().m_pReportPanel = nullptr;
    AppPlugins().m_pPrintPanel = nullptr;
}

// A page view given its size has the memory of its first tiles' paint made ready off the
// painting thread, also before any grid exists (the frames lay out before the first study
// opens; its grid is built and its first tile paints in the same few turns).
TEST(CGridPageViewMemory, APageGivenItsSizeHasItsFirstTilesMemoryMadeReady)
{
    struct Case {
        const char* name;
        int columns; // 0: no grid yet
        int width, height; // larger than anything painted before in this process
    };
    // The second case is larger than the first in both directions, so memory left over from the
    // first cannot satisfy it.
    const Case cases[] = {
        { "before any grid", 0, 2300, 1700 },
        { "one cell", 1, 2320, 1720 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGridPage page;
        MakePage(page, 200, 200);
        if (c.columns) {
            ASSERT_TRUE(page.SetGrid(c.columns, 1));
        }
        CGridPageView view(&page, nullptr);
        view.resize(c.width, c.height);
        view.show();
        QApplication::processEvents();
        // The memory is made ready on another thread, so the test waits for it before it counts.
        CDibSurface::WaitForPreparedMemory();

        // Counts over the whole process, so only the difference tells what this surface took.
        const long long prepared = CDibSurface::GetPreparedTaken();
        CDibSurface surface;
        // A tile slightly smaller than the view, 8 less each way, as a first tile would be inside
        // its cell.
        const RECT cell { 0, 0, c.width - 8, c.height - 8 };
        ASSERT_EQ(surface.Prepare(FALSE, 0, cell), CDibSurface::kDibSection);
        // Exactly one prepared block was used, so the surface did not have to get its memory while
        // painting.
        EXPECT_EQ(CDibSurface::GetPreparedTaken() - prepared, 1);
        // The block may be larger than needed but has to hold every pixel of the tile.
        EXPECT_GE(surface.GetCapacity(), CDibSurface::BitsSize(FALSE, cell));
    }
}
