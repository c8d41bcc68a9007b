/*
 * Checks how an image panel picks its mouse cursor. The choice takes two steps: ChoosePanelCursor
 * turns facts about the mouse, the mode, the tool and the keys into a kind of cursor, and
 * PanelCursorIndex turns that choice into an index of the application's cursor table, or -1 where
 * the table has no entry for it. The first test drives the first step from a list of facts; the
 * later ones check that the indexes lie in range, are not shared and lead to the intended
 * pictures. Tests that look into the table load the cursors first, because the table belongs to
 * the application and not to the test.
 */
#include "viewer/ImagePanelCursor.h"
#include "app/AppModes.h"
#include "app/AppResources.h"
#include "viewer/GridPage.h"

#include <gtest/gtest.h>

#include <QCursor>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{

// A kind-3 image view under the mouse, showing a full image, nothing running.
CPanelCursorFacts Plain()
{
    // What is not set here keeps the defaults of CPanelCursorFacts. The row "nothing to offer"
    // passes these facts on unchanged and expects None, so another result in the table stems from
    // what its row sets.
    CPanelCursorFacts f;
    f.kind = 3;
    f.overFullImageView = TRUE;
    f.mouseInside = TRUE;
    return f;
}

// One row: set changes the plain facts, expected is the kind of cursor they must give. pair and
// second matter for Mode1 alone; rows with another result leave them at 0 and they are not
// compared.
struct Case {
    const char* name;
    std::function<void(CPanelCursorFacts&)> set;
    PanelCursor expected;
    int pair = 0;
    int second = 0;
};

} // namespace

// The rows fix an order of precedence. A busy count, a cursor lock, a split line and a hot cursor
// each win over the mouse mode, but the split line not in full screen and the hot cursor not
// during a scroll drag. With a tool, a direction cursor asked for wins over the tool's own, and
// calibration steps 1 and 2 win over it too.
TEST(ImagePanelCursorTest, TheCursorFollowsCountersSplitLinesModesToolsKindsAndKeys)
{
    using P = PanelCursor;
    // Several rows set mouseMode 2 beside another fact. Mode 2 alone gives Annotation, so the
    // result shows which rule won: busyCount 1 with splitLineBits 3 and mode 2 gives Keep, hence
    // the busy count must be asked before the other two.
    const Case cases[] = {
        // Counters and what comes before the mode.
        { "busy keeps the cursor, even over a split line",
            [](auto& f) { f.busyCount = 1, f.splitLineBits = 3, f.mouseMode = 2; }, P::Keep },
        { "a cursor lock leaves it unhandled",
            [](auto& f) { f.cursorLocks = 1, f.mouseMode = 2, f.followingWithoutFloor = TRUE; },
            P::None },
        { "over a split line", [](auto& f) { f.splitLineBits = 4, f.mouseMode = 2; },
            P::SplitLine },
        { "split lines do not count full screen",
            [](auto& f) { f.splitLineBits = 4, f.fullScreen = TRUE, f.mouseMode = 2; },
            P::Annotation },
        { "hot cursor", [](auto& f) { f.hotOverride = TRUE, f.mouseMode = 2; }, P::Hot },
        { "no hot cursor during a scroll drag",
            [](auto& f) { f.hotOverride = TRUE, f.scrollDrag = TRUE, f.mouseMode = 2; },
            P::Annotation },
        // Mode 1: a pair chosen by Ctrl, its second cursor by Shift.
        { "mode 1", [](auto& f) { f.mouseMode = 1; }, P::Mode1, 0, 0 },
        { "mode 1 with Shift", [](auto& f) { f.mouseMode = 1, f.shift = TRUE; }, P::Mode1, 0, 1 },
        { "mode 1 with Ctrl", [](auto& f) { f.mouseMode = 1, f.ctrl = TRUE; }, P::Mode1, 1, 0 },
        { "mode 1 with both", [](auto& f) { f.mouseMode = 1, f.ctrl = TRUE, f.shift = TRUE; },
            P::Mode1, 1, 1 },
        { "mode 1 in a thumbnail ignores Shift and the full image",
            [](auto& f) {
                // Both keys are down, yet only Ctrl counts in kind 1: pair becomes 1 and second
                // stays 0, where kind 3 with the same keys gives 1 and 1.
                f.mouseMode = 1, f.kind = 1, f.shift = TRUE, f.ctrl = TRUE;
                // In kind 3 this alone would turn mode 1 into None, as the next row shows; a
                // thumbnail must not ask for it.
                f.overFullImageView = FALSE;
            },
            P::Mode1, 1, 0 },
        { "mode 1 without a full image",
            [](auto& f) { f.mouseMode = 1, f.overFullImageView = FALSE; }, P::None },
        { "mode 1 outside the panel", [](auto& f) { f.mouseMode = 1, f.mouseInside = FALSE; },
            P::None },
        { "mode 1 in a miniature", [](auto& f) { f.mouseMode = 1, f.kind = 2; }, P::None },
        // Mode 2.
        { "mode 2", [](auto& f) { f.mouseMode = 2; }, P::Annotation },
        { "mode 2 editing", [](auto& f) { f.mouseMode = 2, f.editingAnnotation = TRUE; },
            P::AnnotationEdit },
        { "mode 2 in a miniature", [](auto& f) { f.mouseMode = 2, f.kind = 2; }, P::Annotation },
        { "mode 2 in print", [](auto& f) { f.mouseMode = 2, f.kind = 8; }, P::None },
        { "mode 2 with the cine busy", [](auto& f) { f.mouseMode = 2, f.cineBusy = TRUE; },
            P::None },
        { "mode 2 in a report figure", [](auto& f) { f.mouseMode = 2, f.kind = 5; },
            P::ReportDrag },
        { "mode 2 in a report figure without a full image",
            [](auto& f) { f.mouseMode = 2, f.kind = 5, f.overFullImageView = FALSE; }, P::None },
        // Modes 3 to 6.
        { "mode 3 in a miniature", [](auto& f) { f.mouseMode = 3, f.kind = 2; }, P::Mode3 },
        { "mode 3 during a scroll drag", [](auto& f) { f.mouseMode = 3, f.scrollDrag = TRUE; },
            P::None },
        { "mode 3 in a report figure", [](auto& f) { f.mouseMode = 3, f.kind = 5; }, P::None },
        { "mode 4", [](auto& f) { f.mouseMode = 4; }, P::Mode4 },
        { "mode 4 with the cine busy", [](auto& f) { f.mouseMode = 4, f.cineBusy = TRUE; },
            P::None },
        { "mode 4 in a miniature", [](auto& f) { f.mouseMode = 4, f.kind = 2; }, P::None },
        { "mode 5 in print", [](auto& f) { f.mouseMode = 5, f.kind = 8; }, P::Mode5 },
        { "mode 6 in a transcription figure", [](auto& f) { f.mouseMode = 6, f.kind = 6; },
            P::Mode6 },
        { "mode 5 without a full image",
            [](auto& f) { f.mouseMode = 5, f.overFullImageView = FALSE; }, P::None },
        { "mode 6 in a miniature", [](auto& f) { f.mouseMode = 6, f.kind = 2; }, P::None },
        // No mode: the tile view's offer, or the missing floor control.
        { "the tile view offers a cursor", [](auto& f) { f.viewOffersCursor = TRUE; },
            P::TileView },
        { "nothing to offer", [](auto&) {}, P::None },
        { "following without the floor", [](auto& f) { f.followingWithoutFloor = TRUE; },
            P::NoFloorControl },
        // Tools.
        { "a tool with its own cursor", [](auto& f) { f.tool = 3, f.toolHasCursor = TRUE; },
            P::Tool },
        { "the direction cursor asked for",
            [](auto& f) { f.tool = 3, f.toolHasCursor = TRUE, f.directionAsked = TRUE; },
            P::Direction },
        { "an annotation tool", [](auto& f) { f.tool = 4; }, P::AnnotationTool },
        { "an annotation tool in a report figure", [](auto& f) { f.tool = 4, f.kind = 5; },
            P::AnnotationTool },
        { "an annotation tool in print", [](auto& f) { f.tool = 9, f.kind = 8; },
            P::AnnotationTool },
        { "tool 10 in print", [](auto& f) { f.tool = 10, f.kind = 8; }, P::None },
        { "an annotation tool in a miniature", [](auto& f) { f.tool = 4, f.kind = 2; }, P::None },
        { "an annotation tool without a full image",
            [](auto& f) { f.tool = 4, f.overFullImageView = FALSE; }, P::None },
        { "a tool ignores the tile view's offer",
            [](auto& f) { f.tool = 4, f.kind = 2, f.viewOffersCursor = TRUE; }, P::None },
        { "calibration, first step", [](auto& f) { f.tool = 12, f.calibrationStep = 1; },
            P::Calibration },
        { "calibration, second step takes the mode-1 pair by Shift and Ctrl",
            [](auto& f) { f.tool = 12, f.calibrationStep = 2, f.shift = TRUE, f.ctrl = TRUE; },
            P::Mode1, 1, 1 },
        { "calibration before a step", [](auto& f) { f.tool = 12; }, P::None },
        // The calibration tool's pan and zoom steps keep their own cursors; drawing rulers
        // takes the tool's.
        { "calibration pan step with a tool cursor",
            [](auto& f) { f.tool = 12, f.calibrationStep = 1, f.toolHasCursor = TRUE; },
            P::Calibration },
        { "calibration zoom step with a tool cursor",
            [](auto& f) {
                // Step 2 has to be tested before toolHasCursor, or the answer would be Tool. Ctrl
                // without Shift then selects pair 1 and second 0, just as in mode 1.
                f.tool = 12, f.calibrationStep = 2, f.toolHasCursor = TRUE, f.ctrl = TRUE;
            },
            P::Mode1, 1, 0 },
        { "calibration rulers with a tool cursor",
            [](auto& f) { f.tool = 12, f.toolHasCursor = TRUE; }, P::Tool },
        { "a tool cursor in a miniature",
            [](auto& f) { f.tool = 4, f.kind = 2, f.toolHasCursor = TRUE; }, P::Tool },
    };
    // Each row starts from fresh plain facts, so no row sees what an earlier one has set and rows
    // can be added or moved freely.
    for (const Case& c : cases) {
        CPanelCursorFacts f = Plain();
        c.set(f);
        const CPanelCursorChoice choice = ChoosePanelCursor(f);
        // Compared as int so that a failure prints plain numbers; the row's name tells which case
        // it was.
        EXPECT_EQ(int(choice.cursor), int(c.expected)) << c.name;
        // Only Mode1 has four variants. For the other kinds pair and second carry no meaning here,
        // so their values are left open.
        if (c.expected == PanelCursor::Mode1) {
            EXPECT_EQ(choice.pair, c.pair) << c.name;
            EXPECT_EQ(choice.second, c.second) << c.name;
        }
    }
}

// Walks the kinds of cursor by number and sorts them into two groups: those that must answer -1
// because their cursor is not taken from the table by this index, and the rest, whose index must
// fall between the first two entries and the end of the table.
TEST(ImagePanelCursorTest, EveryCursorTakenFromTheTableIsOneOfItsOwnAndTheFourMode1CursorsDiffer)
{
    // Has to come before the size is read: the upper bound used below is the size of the loaded
    // table.
    AppResources().LoadCursors();
    const std::size_t size = AppResources().m_cursors.size();
    // A set drops duplicates, so four different indexes are the only way to reach a size of 4.
    std::set<int> mode1;
    for (int pair = 0; pair < 2; ++pair)
        for (int second = 0; second < 2; ++second) {
            // pair and second each run over 0 and 1, the values that Ctrl and Shift give in mode
            // 1, which makes 2 x 2 = 4 choices.
            CPanelCursorChoice choice { PanelCursor::Mode1 };
            choice.pair = pair;
            choice.second = second;
            mode1.insert(PanelCursorIndex(choice));
        }
    EXPECT_EQ(mode1.size(), 4u);
    // Relies on the enumerators from SplitLine to NoFloorControl having consecutive values. A kind
    // added between them is checked without further work and must have a table index unless it is
    // excepted below; one added outside these ends is not visited.
    for (int kind = int(PanelCursor::SplitLine); kind <= int(PanelCursor::NoFloorControl); ++kind) {
        const PanelCursor cursor = PanelCursor(kind);
        const int index = PanelCursorIndex(CPanelCursorChoice { cursor });
        // These three have a cursor that depends on more than the kind, for a split line on its
        // direction, so no single index could stand for them.
        if (cursor == PanelCursor::SplitLine || cursor == PanelCursor::Hot
            || cursor == PanelCursor::TileView) {
            EXPECT_EQ(index, -1) << kind;
            continue;
        }
        if (cursor == PanelCursor::Tool || cursor == PanelCursor::Direction) {
            EXPECT_EQ(index, -1) << kind << ": the application's queries answer";
            continue;
        }
        // Entries 0 and 1 are the busy and arrow cursors, so the first index a panel may use for
        // itself is 2.
        EXPECT_GE(index, 2) << kind; // after the busy and arrow cursors
        // The cast is needed to compare with an unsigned size. It turns a negative index into a
        // huge number, so -1 would fail here as well.
        EXPECT_LT(std::size_t(index), size) << kind;
    }
}

TEST(ImagePanelCursorTest, ThePanelsOwnCursorsAreNoneOfTheEntriesTheApplicationHandsOut)
{
    // Pan 3, window/level 5, the hot kinds 14, 15 and 18, the tools 19 to 31, the annotation
    // handles 32 to 37, the drag cursors 41, 42, 44 and 45 and the split lines 46 to 48; mode 2
    // alone shares 14, while an annotation is edited, and the missing floor control the
    // refusal sign 43 of a drop.
    std::set<int> reserved { 0, 1, 3, 5, 14, 15, 18, 41, 42, 44, 45, 46, 47, 48 };
    // Adds the tools and the annotation handles in one run, 19 to 31 and 32 to 37. Index 43 stays
    // out of the set on purpose, since NoFloorControl may share it.
    for (int i = 19; i <= 37; ++i)
        reserved.insert(i);
    // Collects 13 choices: the four of mode 1 and the nine single ones listed below.
    // AnnotationEdit is missing because its index 14 is reserved and would fail the first check;
    // it has its own line at the end.
    std::vector<CPanelCursorChoice> own;
    for (int pair = 0; pair < 2; ++pair)
        for (int second = 0; second < 2; ++second) {
            CPanelCursorChoice choice { PanelCursor::Mode1 };
            choice.pair = pair;
            choice.second = second;
            own.push_back(choice);
        }
    for (PanelCursor cursor : { PanelCursor::ReportDrag, PanelCursor::Annotation,
             PanelCursor::Mode3, PanelCursor::Mode4, PanelCursor::Mode5, PanelCursor::Mode6,
             PanelCursor::Calibration, PanelCursor::AnnotationTool, PanelCursor::NoFloorControl })
        own.push_back(CPanelCursorChoice { cursor });
    // Holds the indexes met so far, so that two of the panel's own cursors cannot use the same
    // entry unnoticed.
    std::set<int> seen;
    for (const CPanelCursorChoice& choice : own) {
        const int index = PanelCursorIndex(choice);
        EXPECT_EQ(reserved.count(index), 0u) << int(choice.cursor) << " uses " << index;
        // insert gives second == false when the index is already there, which means that an
        // earlier choice uses the same entry.
        EXPECT_TRUE(seen.insert(index).second) << int(choice.cursor) << " shares " << index;
    }
    EXPECT_EQ(PanelCursorIndex(CPanelCursorChoice { PanelCursor::AnnotationEdit }), 14);
}

// Follows the way from a choice to a picture: PanelCursorIndex gives the index, GetCursorAt the
// cursor at that index, and this must be the very object that GetResourceCursor holds for the
// resource number. A shifted or reordered table is caught here even if its indexes stay unique and
// in range.
TEST(ImagePanelCursorTest, EachOfThePanelsCursorsShowsThePictureMadeForIt)
{
    AppResources().LoadCursors();
    // Pairs a choice with the number of the resource whose picture it must show.
    struct Picture {
        CPanelCursorChoice choice;
        int resource;
    };
    // Mode1 is the one kind that needs more than its name, so its two extra members are filled in
    // here; the other rows give the kind alone.
    auto mode1 = [](int pair, int second) {
        CPanelCursorChoice choice { PanelCursor::Mode1 };
        choice.pair = pair;
        choice.second = second;
        return choice;
    };
    const Picture pictures[] = {
        { mode1(0, 0), 303 }, // zoom in
        { mode1(0, 1), 304 },
        { mode1(1, 0), 305 }, // zoom out, with Ctrl
        { mode1(1, 1), 306 },
        { { PanelCursor::ReportDrag }, 307 },
        { { PanelCursor::Annotation }, 310 },
        { { PanelCursor::AnnotationEdit }, 311 },
        { { PanelCursor::Mode3 }, 363 }, // cine link
        { { PanelCursor::Mode4 }, 313 }, // Magic X
        { { PanelCursor::Mode5 }, 340 }, // cropping
        { { PanelCursor::Mode6 }, 341 }, // region with window/level
        { { PanelCursor::Calibration }, 350 },
        { { PanelCursor::AnnotationTool }, 300 }, // the image cross
        { { PanelCursor::NoFloorControl }, 353 },
    };
    for (const Picture& p : pictures) {
        const QCursor* shown = AppModes().GetCursorAt(PanelCursorIndex(p.choice));
        // Stops the test on null. Without this, a missing table entry and a missing resource would
        // both be null and the comparison below would pass.
        ASSERT_NE(shown, nullptr) << p.resource;
        // Compares addresses, not pictures: both ways must lead to the same cursor object.
        EXPECT_EQ(shown, AppResources().GetResourceCursor(p.resource)) << p.resource;
    }
}

// The bits may be combined, and the result depends on the directions present, not on the number of
// edges. Bits 3 = 1 + 2 are two vertical edges and stay with 360, 12 = 4 + 8 stay with 361, while
// 5 = 1 + 4 mixes both directions and gives 362.
TEST(ImagePanelCursorTest, ASplitLineShowsTheSplitLineCursorOfItsDirection)
{
    AppResources().LoadCursors();
    // Bits of the cell edges under the mouse: 1 left, 2 right (a vertical line), 4 top,
    // 8 bottom (a horizontal one).
    const std::pair<int, int> cases[] = { { 0, 0 }, { 1, 360 }, { 2, 360 }, { 3, 360 }, { 4, 361 },
        { 8, 361 }, { 12, 361 }, { 5, 362 }, { 10, 362 }, { 15, 362 } };
    for (auto [bits, resource] : cases) {
        EXPECT_EQ(CGridPage::SplitLineCursorId(bits), resource) << bits;
        // Without an edge, bits 0, the resource number is 0 and the cursor must be null, so the
        // resource table is not asked for number 0.
        EXPECT_EQ(CGridPage::SplitLineCursor(bits),
            resource ? AppResources().GetResourceCursor(resource) : nullptr)
            << bits;
    }
}
