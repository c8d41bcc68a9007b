/*
 * Checks the table that maps sample indices to grey levels for a window given by centre and width,
 * both as raw memory from BuildWindowLut and through CWindowLut. The first tests work on tables of
 * their own and compare entries with levels worked out by hand, then cover ordering, refused sizes
 * and parameter matching. The fixture tests then use the list kept in AppStudyDoc, where acquiring
 * equal parameters yields one counted table and the last release removes it. That list is shared
 * by the whole process, so the fixture empties it before and after its tests.
 */
#include "data/WindowLut.h"
#include "app/AppLocks.h"
#include "app/AppStudyDoc.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{

// The defaults are a full 8-bit window, so a case names just what differs. Designated initialisers
// must follow the declaration order, so moving a field breaks the cases below.
struct LutParams {
    double intercept = 0;
    double slope = 1;
    int width = 256;
    int center = 128;
    BOOL invert = FALSE;
    int inputBits = 8;
    // A positive shift divides the window's edges by a power of two and a negative one multiplies
    // them: edges 100 and 200 become 25 and 50 with shift 2, or 200 and 400 with shift -1.
    int shift = 0;
    // More than 8 selects WORD entries instead of BYTE entries; the levels themselves are bounded
    // by outputBits.
    int entryBits = 8;
    // The top level is 2^outputBits - 1, so 12 bits end at 4095.
    int outputBits = 8;
};

// The table comes as an untyped block released with free; unique_ptr has no usable default deleter
// for void.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Table = std::unique_ptr<void, FreeDeleter>;

Table Build(const LutParams& p)
{
    return Table(BuildWindowLut(p.intercept, p.slope, p.width, p.center, p.invert, p.inputBits,
        p.shift, p.entryBits, p.outputBits));
}

// The pointer doesn't carry its entry size, so p must be the parameters the table was built with.
// The index is not checked.
int Entry(const Table& t, const LutParams& p, int i)
{
    if (p.entryBits > 8)
        return static_cast<const WORD*>(t.get())[i];
    return static_cast<const BYTE*>(t.get())[i];
}

struct Expect {
    int index;
    int value;
};

struct LutCase {
    const char* name;
    LutParams params;
    // Expected entry count, 2 to the larger of inputBits and outputBits in these cases: 4 input
    // bits with 8 output bits still give 256.
    int entries;
    std::vector<Expect> expected;
};

} // namespace

// The lower edge is centre minus half the width, and levels climb from there by top level / width,
// cut to whole numbers. Width 4 at centre 100 starts at 98, so entry 99 is 255 / 4 = 63. An odd
// width adds half a step: width 3 starts at 99 with 42 and reaches 127 at 100. Inverting subtracts
// the level from the top one.
TEST(WindowLutBuild, MatchesTheRampLevelsAndEdges)
{
    const std::vector<LutCase> cases = {
        { "full window ends at the table's end", {}, 256,
            { { 0, 0 }, { 100, 99 }, { 128, 127 }, { 255, 254 } } },
        { "inverted", { .invert = TRUE }, 256, { { 0, 255 }, { 128, 128 }, { 255, 1 } } },
        { "width 1", { .width = 1, .center = 100 }, 256,
            { { 0, 0 }, { 99, 0 }, { 100, 127 }, { 101, 255 }, { 255, 255 } } },
        { "width 1 inverted", { .width = 1, .center = 100, .invert = TRUE }, 256,
            { { 99, 255 }, { 100, 128 }, { 101, 0 } } },
        { "odd width gets the half-step", { .width = 3, .center = 100 }, 256,
            { { 98, 0 }, { 99, 42 }, { 100, 127 }, { 101, 212 }, { 102, 255 } } },
        { "even width has none", { .width = 4, .center = 100 }, 256,
            { { 97, 0 }, { 98, 0 }, { 99, 63 }, { 100, 127 }, { 101, 191 }, { 102, 255 } } },
        { "width 0 is a step at the centre", { .width = 0, .center = 100 }, 256,
            { { 99, 0 }, { 100, 255 }, { 255, 255 } } },
        { "window above the range", { .width = 10, .center = 1000 }, 256,
            { { 0, 0 }, { 255, 0 } } },
        { "window below the range", { .width = 10, .center = -1000 }, 256,
            { { 0, 255 }, { 255, 255 } } },
        { "window below the range inverted", { .width = 10, .center = -1000, .invert = TRUE }, 256,
            { { 0, 0 }, { 255, 0 } } },
        { "intercept fraction dropped, 12 bits",
            { .intercept = -1024.7, .width = 400, .center = 40, .inputBits = 12 }, 4096,
            { { 0, 0 }, { 863, 0 }, { 864, 0 }, { 1064, 127 }, { 1263, 254 }, { 1264, 255 },
                { 4095, 255 } } },
        { "fewer input than output bits", { .width = 16, .center = 8, .inputBits = 4 }, 256,
            { { 0, 0 }, { 8, 127 }, { 15, 239 }, { 16, 255 }, { 255, 255 } } },
        { "negative slope still rises in index order",
            { .intercept = 255, .slope = -1, .width = 100, .center = 150 }, 256,
            { { 54, 0 }, { 55, 0 }, { 105, 127 }, { 154, 252 }, { 155, 255 } } },
        { "shift 2 divides the indices by 4", { .width = 100, .center = 150, .shift = 2 }, 256,
            { { 24, 0 }, { 25, 0 }, { 49, 244 }, { 50, 255 } } },
        { "negative shift doubles them",
            { .width = 100, .center = 150, .inputBits = 9, .shift = -1 }, 512,
            { { 199, 0 }, { 200, 0 }, { 300, 127 }, { 399, 253 }, { 400, 255 } } },
        { "slope 2 with odd width", { .slope = 2, .width = 5, .center = 100, .inputBits = 8 }, 256,
            // lower 98 -> 49, upper 103 -> 51; m = (0.25 * 255) / 2 = 31
            { { 48, 0 }, { 49, 31 }, { 50, 158 }, { 51, 255 } } },
        { "16-bit entries, 12 output bits",
            { .width = 4096, .center = 2048, .inputBits = 12, .entryBits = 16, .outputBits = 12 },
            4096, { { 0, 0 }, { 2048, 2047 }, { 4095, 4094 } } },
        { "16-bit entries inverted",
            { .width = 4096,
                .center = 2048,
                .invert = TRUE,
                .inputBits = 12,
                .entryBits = 16,
                .outputBits = 12 },
            4096, { { 0, 4095 }, { 4095, 1 } } },
        { "16 input bits, signed values stored with an offset",
            { .intercept = -32768, .width = 2000, .center = 0, .inputBits = 16 }, 65536,
            { { 0, 0 }, { 31767, 0 }, { 31768, 0 }, { 32768, 127 }, { 33767, 254 }, { 33768, 255 },
                { 65535, 255 } } },
    };
    for (const LutCase& c : cases) {
        SCOPED_TRACE(c.name);
        Table t = Build(c.params);
        // Stops here on failure, because Entry would read through a null pointer.
        ASSERT_NE(t, nullptr);
        // The same parameters go through the class too, so both ways of building must agree with
        // the hand-worked levels.
        CWindowLut lut(c.params.intercept, c.params.slope, c.params.width, c.params.center,
            c.params.invert, c.params.inputBits, c.params.shift, c.params.entryBits,
            c.params.outputBits);
        ASSERT_NE(lut.Build(), nullptr);
        EXPECT_EQ(lut.GetEntryCount(), c.entries);
        for (const Expect& e : c.expected) {
            EXPECT_EQ(Entry(t, c.params, e.index), e.value) << "entry " << e.index;
            const int fromLut
                = c.params.entryBits > 8 ? lut.GetTable16()[e.index] : lut.GetTable8()[e.index];
            EXPECT_EQ(fromLut, e.value) << "entry " << e.index;
        }
    }
}

TEST(WindowLutBuild, RampIsMonotonicAndWithinTheOutputRange)
{
    // A negative slope is how inverted (MONOCHROME1) samples come: the values just beyond
    // the window's top must stay at the level below the ramp, not wrap to the other level.
    for (double slope : { 1.0, -1.0, 0.5, -0.5 }) {
        for (int width : { 1, 2, 3, 7, 255, 256, 257, 401, 1000 }) {
            for (BOOL invert : { FALSE, TRUE }) {
                // With slope -1 the intercept 1023 turns indices 0 to 1023 into values 1023 to 0,
                // which puts the centre 500 at index 523, inside the table.
                LutParams p { .intercept = slope < 0 ? 1023.0 : 0.0,
                    .slope = slope,
                    .width = width,
                    .center = 500,
                    .invert = invert,
                    .inputBits = 10 };
                Table t = Build(p);
                ASSERT_NE(t, nullptr);
                // Entry 0 is at or below the ramp's start even for the widest window: width 1000
                // at centre 500 with slope 1 starts exactly at 0, and an even width adds no
                // half-step.
                EXPECT_EQ(Entry(t, p, 0), invert ? 255 : 0);
                for (int i = 1; i < 1024; ++i) {
                    const int prev = Entry(t, p, i - 1), cur = Entry(t, p, i);
                    ASSERT_LE(cur, 255);
                    if (invert)
                        ASSERT_LE(cur, prev)
                            << "slope " << slope << " width " << width << " entry " << i;
                    else
                        ASSERT_GE(cur, prev)
                            << "slope " << slope << " width " << width << " entry " << i;
                }
            }
        }
    }
}

TEST(WindowLutBuild, NegativeWidthActsAsItsAbsoluteValue)
{
    LutParams pos { .width = 301, .center = 90 };
    LutParams neg { .width = -301, .center = 90 };
    Table a = Build(pos), b = Build(neg);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // 8 input and 8 output bits make 256 one-byte entries, so this compares the whole table.
    EXPECT_EQ(0, std::memcmp(a.get(), b.get(), 256));
}

TEST(WindowLutBuild, RefusesTablesBeyondAnySampleFormat)
{
    EXPECT_EQ(Build({ .inputBits = 31 }), nullptr);
    // Both sizes are negative because the larger one sets the entry count; an output size of 8
    // would still ask for 256 entries.
    EXPECT_EQ(Build({ .inputBits = -1, .outputBits = -1 }), nullptr);
    EXPECT_EQ(Build({ .outputBits = 17 }), nullptr);
    // Degenerate slopes must not make the edge conversion undefined.
    EXPECT_NE(Build({ .slope = 1e-300, .width = 100, .center = 100 }), nullptr);
    EXPECT_NE(Build({ .slope = 1e300, .width = 100, .center = 100, .shift = 100 }), nullptr);
    // INT_MIN has no positive counterpart in an int, so taking the absolute width or subtracting
    // half of it from the centre must not be done in plain int arithmetic.
    EXPECT_NE(Build({ .width = INT_MIN, .center = INT_MIN }), nullptr);
}

TEST(WindowLutMatches, EveryParameterCounts)
{
    const LutParams base { .intercept = -1024,
        .slope = 1,
        .width = 400,
        .center = 40,
        .inputBits = 12,
        .shift = 0,
        .entryBits = 8,
        .outputBits = 8 };
    // Build is not called: matching compares parameters and needs no table.
    const CWindowLut lut(base.intercept, base.slope, base.width, base.center, base.invert,
        base.inputBits, base.shift, base.entryBits, base.outputBits);
    auto matches = [&](const LutParams& p) {
        return lut.Matches(p.intercept, p.slope, p.width, p.center, p.invert, p.inputBits, p.shift,
            p.entryBits, p.outputBits);
    };
    EXPECT_TRUE(matches(base));
    // One copy per parameter with a single field changed, so the index in a failure message tells
    // which one was ignored.
    std::vector<LutParams> changed(9, base);
    // Counts as different although the builder drops the intercept's fraction, so a match is
    // stricter than having equal entries.
    changed[0].intercept = -1024.5;
    changed[1].slope = 1.0000001;
    changed[2].width = 401;
    changed[3].center = 41;
    changed[4].invert = TRUE;
    changed[5].inputBits = 16;
    changed[6].shift = 4;
    changed[7].entryBits = 16;
    changed[8].outputBits = 12;
    for (size_t i = 0; i < changed.size(); ++i)
        EXPECT_FALSE(matches(changed[i])) << "parameter " << i;
}

class WindowLutShared : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The locks belong to the process and may exist from an earlier test, so they are created
        // just once.
        if (!AppLocks().m_pLightCharListMutex)
            AppLocks().CreateLocks();
        ASSERT_NE(AppLocks().m_pLightCharListMutex.get(), nullptr);
        AppStudyDoc().DeleteWindowLuts();
    }
    void TearDown() override { AppStudyDoc().DeleteWindowLuts(); }
};

TEST_F(WindowLutShared, EqualParametersShareOneTable)
{
    // AcquireWindowLut takes the slope before the intercept, while BuildWindowLut and the
    // CWindowLut constructor take the intercept first. Both are doubles, so a swap compiles; the
    // two getters below would show it.
    CWindowLut* a = AppStudyDoc().AcquireWindowLut(1.0, -1024.0, 400, 40, FALSE, 12, 0, 8, 8);
    CWindowLut* b = AppStudyDoc().AcquireWindowLut(1.0, -1024.0, 400, 40, FALSE, 12, 0, 8, 8);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetUseCount(), 2);
    EXPECT_EQ(a->GetSlope(), 1.0);
    EXPECT_EQ(a->GetIntercept(), -1024.0);
    EXPECT_NE(a->GetTable(), nullptr);

    CWindowLut* other = AppStudyDoc().AcquireWindowLut(1.0, -1024.0, 400, 41, FALSE, 12, 0, 8, 8);
    EXPECT_NE(other, a);
    EXPECT_EQ(AppStudyDoc().m_windowLuts.size(), 2u);

    // a and b are the same object, so this gives back one of its two uses and the table stays
    // listed for b.
    AppStudyDoc().ReleaseWindowLut(a);
    EXPECT_EQ(AppStudyDoc().m_windowLuts.size(), 2u);
    EXPECT_EQ(b->GetUseCount(), 1);
    AppStudyDoc().ReleaseWindowLut(b);
    EXPECT_EQ(AppStudyDoc().m_windowLuts.size(), 1u);
    AppStudyDoc().ReleaseWindowLut(other);
    EXPECT_TRUE(AppStudyDoc().m_windowLuts.empty());
}

TEST_F(WindowLutShared, ForeignTableIsLeftAlone)
{
    CWindowLut* listed = AppStudyDoc().AcquireWindowLut(1.0, 0.0, 256, 128, FALSE, 8, 0, 8, 8);
    // Has the same parameters as the listed table, with the intercept first here. Releasing must
    // therefore go by the object and not by equal parameters, or the listed table would lose its
    // use.
    CWindowLut foreign(0.0, 1.0, 256, 128, FALSE, 8, 0, 8, 8);
    AppStudyDoc().ReleaseWindowLut(&foreign);
    AppStudyDoc().ReleaseWindowLut(nullptr);
    ASSERT_EQ(AppStudyDoc().m_windowLuts.size(), 1u);
    EXPECT_EQ(listed->GetUseCount(), 1);
    EXPECT_EQ(foreign.GetUseCount(), 1);
}

TEST_F(WindowLutShared, TableThatCannotBeBuiltIsNotListed)
{
    // A refused size, 40 input bits, must give null and leave no entry behind for a later request
    // to find.
    EXPECT_EQ(AppStudyDoc().AcquireWindowLut(1.0, 0.0, 256, 128, FALSE, 40, 0, 8, 8), nullptr);
    EXPECT_TRUE(AppStudyDoc().m_windowLuts.empty());
}

TEST_F(WindowLutShared, ConcurrentRequestsAllReceiveTheBuiltTable)
{
    constexpr int kThreads = 8;
    // Each thread writes its own slot, so the vectors need no lock; they are read after the joins.
    std::vector<CWindowLut*> got(kThreads, nullptr);
    std::vector<const void*> tables(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            got[i] = AppStudyDoc().AcquireWindowLut(1.0, 0.0, 4000, 30000, FALSE, 16, 0, 8, 8);
            // Read the table at once: a listed table has to be complete.
            if (got[i])
                tables[i] = got[i]->GetTable();
        });
    }
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_EQ(got[i], got[0]);
        // A slot is filled only when the thread got a table, so this also rules out that all
        // threads agreed on null.
        ASSERT_NE(tables[i], nullptr);
    }
    // Each request adds one use, whether it built the table or found it, so eight releases are
    // needed to empty the list.
    EXPECT_EQ(got[0]->GetUseCount(), kThreads);
    // The window starts at 30000 - 2000 = 28000, so the centre lies at 2000 * 255 / 4000 = 127.5,
    // cut to 127.
    EXPECT_EQ(got[0]->GetTable8()[30000], 127);
    for (int i = 0; i < kThreads; ++i)
        AppStudyDoc().ReleaseWindowLut(got[i]);
    EXPECT_TRUE(AppStudyDoc().m_windowLuts.empty());
}
