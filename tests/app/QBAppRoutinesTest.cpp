// The small routines other subsystems call: the spatial-link mark's colour, the peer colours,
// the small-icon rectangle, and the saved-studies commands of a program without a store.
#include "app/QBApp.h"
#include "app/SystemRoutines.h"
#include "data/DcvImage.h"
#include "frames/CmdUI.h"
#include "platform/DialogService.h"
#include "server/SavedStudies.h"
#include "support/TestFolder.h"
#include "viewer/MagnifierWindow.h"
#include "viewer/RulesDialogs.h"

#include <gtest/gtest.h>

#include <QMenu>

#include <filesystem>
#include <fstream>

namespace
{

TEST(QBAppRoutinesTest, RangeColourFollowsTheTwoLimits)
{
    struct Case {
        const char* name;
        BOOL first;
        int bound1;
        BOOL second;
        int bound2;
        double distance;
        DWORD colour;
    };
    // The two test colours differ from each other and from 0, so a mixed-up result cannot pass. 0
    // is the answer for a distance beyond the second limit.
    const DWORD normal = 0x00111111;
    const DWORD far = 0x00222222;
    // Both bounds are inclusive: with 10 and 100, a distance of 10.0 is still normal, 10.5 is far,
    // 100.0 is still far and 100.01 gives 0. In the last two rows the distance lies past the bound
    // of the limit that is off (50 past 20, 500 past 100), which shows that such a bound is
    // ignored.
    const Case cases[] = {
        { "within both", TRUE, 10, TRUE, 100, 5.0, normal },
        { "on the first bound", TRUE, 10, TRUE, 100, 10.0, normal },
        { "past the first", TRUE, 10, TRUE, 100, 10.5, far },
        { "on the second bound", TRUE, 10, TRUE, 100, 100.0, far },
        { "past the second", TRUE, 10, TRUE, 100, 100.01, 0 },
        { "first limit off", FALSE, 20, TRUE, 100, 50.0, normal },
        { "second limit off", TRUE, 10, FALSE, 100, 500.0, far },
    };
    CQBApp& app = g_app;
    // g_app is shared by the tests, so the six values are copied out first and put back at the
    // end.
    const auto saved = std::make_tuple(app.m_magicXColor, app.m_magicXFarColor, app.m_magicX1,
        app.m_magicXLimit1, app.m_magicX2, app.m_magicXLimit2);
    app.m_magicXColor = normal;
    app.m_magicXFarColor = far;
    for (const Case& c : cases) {
        app.m_magicX1 = c.first;
        app.m_magicXLimit1 = c.bound1;
        app.m_magicX2 = c.second;
        app.m_magicXLimit2 = c.bound2;
        EXPECT_EQ(app.PickRangeColor(c.distance), c.colour) << c.name;
    }
    // std::tie builds a tuple of references, so this assignment writes each member. The order must
    // match the make_tuple call above: the members have types that convert to each other, and a
    // swapped pair would compile without notice.
    std::tie(app.m_magicXColor, app.m_magicXFarColor, app.m_magicX1, app.m_magicXLimit1,
        app.m_magicX2, app.m_magicXLimit2)
        = saved;
}

// "MagicXLimit1" stored as -20 switches the first limit off; its bound has no effect.
TEST(QBAppRoutinesTest, NegativeStoredLimitIsOff)
{
    // The sign of the stored number carries the on/off state, and ReadMagicXLimits turns it into
    // m_magicX1. A distance of 50.0 would be past a first bound of 20, so getting the near colour
    // below shows that the limit is out of play.
    g_app.WriteProfileInt("General", "MagicXLimit1", -20);
    g_app.ReadMagicXLimits();
    EXPECT_FALSE(g_app.m_magicX1);
    EXPECT_EQ(g_app.PickRangeColor(50.0), g_app.m_magicXColor);
    // Reading again after the entry is gone brings back the default, in which the first limit is
    // on. Without the second read, later tests would run with it off.
    g_app.DeleteProfileEntry("General", "MagicXLimit1");
    g_app.ReadMagicXLimits();
    EXPECT_TRUE(g_app.m_magicX1);
}

TEST(QBAppRoutinesTest, PeerColoursClampTheirIndex)
{
    // An index below 0 takes entry 0 and one above 7 takes entry 7, so -3 and 12 read inside the
    // table. The text colours follow the same rule, tested right at the edges with -1 and 8.
    EXPECT_EQ(g_app.GetPeerColor(-3), g_app.m_peerColors[0]);
    EXPECT_EQ(g_app.GetPeerColor(12), g_app.m_peerColors[7]);
    EXPECT_EQ(g_app.GetPeerColor(3), g_app.m_peerColors[3]);
    EXPECT_EQ(g_app.GetPeerTextColor(-1), g_app.m_peerTextColors[0]);
    EXPECT_EQ(g_app.GetPeerTextColor(8), g_app.m_peerTextColors[7]);
}

TEST(QBAppRoutinesTest, SmallIconIsCentredOnThePoint)
{
    POINT corner {};
    SIZE size {};
    // The expected corners hold just for a 16 by 16 icon, hence the asserts on the size. The
    // corner lies 7 pixels left of and above the point, not 8: the icon covers 93 to 108 across,
    // and 100 is its eighth pixel.
    GetSmallIconRect(100, 50, &corner, &size);
    ASSERT_EQ(size.cx, 16); // the offscreen style's small icon
    ASSERT_EQ(size.cy, 16);
    EXPECT_EQ(corner.x, 93);
    EXPECT_EQ(corner.y, 43);
    // This variant takes the point as the corner itself, so nothing is subtracted.
    GetSmallIconRectAt(100, 50, &corner, &size);
    EXPECT_EQ(corner.x, 100);
    EXPECT_EQ(corner.y, 50);
}

TEST(QBAppRoutinesTest, BookmarkAndRestoreStayDisabledWithoutAStore)
{
    ASSERT_EQ(g_app.m_pSavedStudies, nullptr);
    // OnCmdMsg has two uses: with a CCmdUI it reports the state of the command, with a null
    // pointer it carries the command out. Both commands count as handled even while disabled, so
    // the result is TRUE either way.
    for (UINT id : { 3681u, 3682u }) {
        CCmdUI ui(id);
        EXPECT_TRUE(g_app.OnCmdMsg(id, &ui)) << id;
        EXPECT_TRUE(ui.m_handled) << id;
        EXPECT_FALSE(ui.m_enabled) << id;
        EXPECT_TRUE(g_app.OnCmdMsg(id, nullptr)) << id; // sent anyway: nothing happens
    }
}

TEST(QBAppRoutinesTest, MagicGlassShowsAndHidesTheMagnifier)
{
    // The application's own magnifier is taken out without being destroyed and kept in a plain
    // pointer, so that the first query meets a program that has none.
    CMagnifierWindow* before = g_app.m_pMagnifier.release();
    CCmdUI none(1025);
    EXPECT_TRUE(g_app.OnCmdMsg(1025, &none));
    EXPECT_FALSE(none.m_enabled);
    CMagnifierWindow magnifier;
    // The pointer member now holds the address of an object on the stack. It must be released
    // before this test returns, or the member would later try to delete that object.
    g_app.m_pMagnifier.reset(&magnifier);
    // Each command flips the window: the first run shows it (checked is 1), the second hides it
    // (checked is 0). The magnifier is therefore hidden when the loop ends, and the dictation
    // check below relies on that.
    for (int expected : { 1, 0 }) {
        g_app.OnCmdMsg(1025, nullptr);
        CCmdUI ui(1025);
        g_app.OnCmdMsg(1025, &ui);
        EXPECT_TRUE(ui.m_enabled);
        EXPECT_EQ(ui.m_checked, expected);
    }
    g_app.m_dictationMode = TRUE; // blocked in dictation mode
    g_app.OnCmdMsg(1025, nullptr);
    EXPECT_FALSE(magnifier.isVisible());
    g_app.m_dictationMode = FALSE;
    // Release, not a bare reset, lets go of the stack object without deleting it; the application
    // then gets its own magnifier back.
    g_app.m_pMagnifier.release();
    g_app.m_pMagnifier.reset(before);
}

// "Layout rules" runs the rules dialog, but not in dictation or transcription mode.
TEST(QBAppRoutinesTest, LayoutRulesRunTheirDialogOutsideTheReportModes)
{
    struct Case {
        const char* name;
        BOOL dictation;
        BOOL transcription;
        int dialogs;
    };
    const Case cases[] = {
        { "viewing", FALSE, FALSE, 1 },
        { "dictation", TRUE, FALSE, 0 },
        { "transcription", FALSE, TRUE, 0 },
    };
    for (const Case& c : cases) {
        // A new script for each case starts the dialog count at zero.
        CScriptedDialogs dialogs;
        bool rules = false;
        // The callback answers in place of a user. It notes whether the dialog is the rules dialog
        // by its runtime type, and rules stays false when no dialog runs.
        dialogs.AnswerDialog([&](QDialog& dialog) {
            rules = dynamic_cast<CRulesDlg*>(&dialog) != nullptr;
            return static_cast<int>(IDCANCEL);
        });
        g_app.m_dictationMode = c.dictation;
        g_app.m_transcriptionMode = c.transcription;
        // The command returns TRUE in the two report modes as well; what differs is the number of
        // dialogs. The modes are cleared before the checks so that the shared application does not
        // stay in them.
        EXPECT_TRUE(g_app.OnCmdMsg(33050, nullptr)) << c.name;
        g_app.m_dictationMode = FALSE;
        g_app.m_transcriptionMode = FALSE;
        EXPECT_EQ(dialogs.DialogCount(), c.dialogs) << c.name;
        EXPECT_EQ(rules, c.dialogs == 1) << c.name;
    }
}

// The viewer-made list loses the first entry of the image only.
TEST(QBAppRoutinesTest, InsertedImageLeavesTheListOnce)
{
    CDcvImage* a = new CDcvImage;
    CDcvImage* b = new CDcvImage;
    const std::vector<CDcvImage*> saved = g_app.m_viewerImages;
    // The image a is listed twice on purpose: removing it once must leave { b, a }, not { b }.
    g_app.m_viewerImages = { a, b, a };
    g_app.RemoveInsertedImage(a);
    EXPECT_EQ(g_app.m_viewerImages, (std::vector<CDcvImage*> { b, a }));
    CDcvImage* stranger = new CDcvImage;
    // An image that is not on the list leaves it unchanged.
    g_app.RemoveInsertedImage(stranger);
    EXPECT_EQ(g_app.m_viewerImages.size(), 2u);
    g_app.RemoveInsertedImage(b);
    g_app.RemoveInsertedImage(a);
    EXPECT_TRUE(g_app.m_viewerImages.empty());
    g_app.m_viewerImages = saved;
    // The images are released once each, after the saved list is back in place, so the list never
    // holds a released pointer.
    for (CDcvImage* image : { a, b, stranger })
        image->Release();
}

// Walking the viewer-made list gives its images in the order they were made, each once.
TEST(QBAppRoutinesTest, InsertedImagesAreWalkedInTheirOrder)
{
    const std::vector<CDcvImage*> saved = g_app.m_viewerImages;
    g_app.m_viewerImages.clear();
    // Position 0 means the end of the walk. On an empty list the first position is already 0, and
    // asking for the next image from there gives null and leaves the position at 0.
    EXPECT_EQ(g_app.GetFirstInsertedImagePosition(), 0u);
    CQBApp::ListPosition none = 0;
    EXPECT_EQ(g_app.GetNextInsertedImage(none), nullptr);
    EXPECT_EQ(none, 0u);

    CDcvImage* a = new CDcvImage;
    CDcvImage* b = new CDcvImage;
    CDcvImage* c = new CDcvImage;
    for (CDcvImage* image : { a, b, a, c })
        g_app.AddViewerImage(image);
    std::vector<CDcvImage*> walked;
    // The loop has no step of its own: GetNextInsertedImage takes the position by reference, moves
    // it on and sets it to 0 after the last image.
    for (CQBApp::ListPosition p = g_app.GetFirstInsertedImagePosition(); p != 0;)
        walked.push_back(g_app.GetNextInsertedImage(p));
    EXPECT_EQ(walked, (std::vector<CDcvImage*> { a, b, c }));

    // A position kept while the list shrank ends the walk instead of reading past it.
    CQBApp::ListPosition kept = g_app.GetFirstInsertedImagePosition();
    // Two steps pass a and b, so kept now stands for the third entry, c. Removing c and b leaves
    // one entry, and that position then lies past the end.
    g_app.GetNextInsertedImage(kept);
    g_app.GetNextInsertedImage(kept);
    ASSERT_NE(kept, 0u);
    g_app.RemoveInsertedImage(c);
    g_app.RemoveInsertedImage(b);
    EXPECT_EQ(g_app.GetNextInsertedImage(kept), nullptr);
    EXPECT_EQ(kept, 0u);
    CQBApp::ListPosition last = g_app.GetFirstInsertedImagePosition();
    EXPECT_EQ(g_app.GetNextInsertedImage(last), a);
    EXPECT_EQ(last, 0u);

    g_app.m_viewerImages = saved;
    for (CDcvImage* image : { a, b, c })
        image->Release();
}

TEST(SavedStudiesTest, SavedFileNeedsItsWholeHeader)
{
    struct Case {
        const char* name;
        std::string bytes;
        BOOL accepted;
    };
    // The bytes are a four-byte length, lowest byte first, then the header, then the replay. A
    // length of 2 with "abXYZ" needs 6 of 9 bytes and passes; a length of 5 with "abcd" needs 9 of
    // 8 and fails. In 32 bits 4 + 0xFFFFFFFF wraps to 3, which would seem to fit. The sizes are
    // given because the bytes contain zeros, and the literals are split because a to d would be
    // read as part of the hex escape.
    const Case cases[] = {
        { "shorter than the length", std::string("\x01\x00\x00", 3), FALSE },
        { "empty header", std::string("\x00\x00\x00\x00", 4), TRUE },
        { "header runs past the end",
            std::string("\x05\x00\x00\x00"
                        "abcd",
                8),
            FALSE },
        { "header and replay",
            std::string("\x02\x00\x00\x00"
                        "abXYZ",
                9),
            TRUE },
        { "huge length",
            std::string("\xff\xff\xff\xff"
                        "a",
                5),
            FALSE },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSavedStudies::CheckSavedFile(c.bytes, nullptr), c.accepted) << c.name;
}

TEST(SavedStudiesTest, TagPairsRoundTrip)
{
    // The values cover ordinary tags, one with many leading zeros and one with all bits set.
    // ParseTagPair moves the cursor, which must end exactly behind the text, so that a caller can
    // go on reading from there.
    for (DWORD tag : { 0x00100010u, 0x7FE00010u, 0x00000008u, 0xFFFFFFFFu }) {
        const std::string text = FormatTagPair(tag);
        const char* cursor = text.c_str();
        DWORD back = 0;
        ASSERT_TRUE(ParseTagPair(cursor, back)) << text;
        EXPECT_EQ(back, tag) << text;
        EXPECT_EQ(*cursor, '\0') << text;
    }
    // The text ends inside the second number, so there is no complete pair to read.
    const char* cut = "(0010, 00";
    DWORD tag = 0;
    EXPECT_FALSE(ParseTagPair(cut, tag));
}

TEST(SavedStudiesTest, ListNeedsHostAndUser)
{
    CSavedStudies store;
    // The name is added first so that the empty list below shows that reading without a user drops
    // old entries, rather than that nothing was ever there.
    store.AddName("old.qbv");
    g_app.SetUserName("");
    store.ReadRegistryList();
    EXPECT_FALSE(store.HasSavedStudies());
    EXPECT_FALSE(store.SaveCurrentStudy()); // no recorder in this program
    EXPECT_FALSE(store.RestoreStudyFile("/nonexistent"));
}

} // namespace
