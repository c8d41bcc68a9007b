#include "data/WindowLine.h"
#include "data/WindowLut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

struct LineCase {
    const char* name;
    double intercept;
    double slope;
    int width;
    int center;
    BOOL invert;
    int shift;
};

// Windows a reading meets, and the ones where the line's arithmetic could go wrong: odd widths
// (the half step), inverted, negative slopes, shifts, signed samples stored from the smallest
// up, ramps cut by the table's ends, long ramps whose half step wraps the entry, flat tables.
const std::vector<LineCase>& Cases()
{
    static const std::vector<LineCase> cases = {
        { "CT soft tissue", -1024, 1, 400, 40, FALSE, 0 },
        { "CT lung, odd width", -1024, 1, 1501, -600, FALSE, 0 },
        { "width 1", -1024, 1, 1, 40, FALSE, 0 },
        { "width 0", -1024, 1, 0, 40, FALSE, 0 },
        { "width 2", 0, 1, 2, 1000, FALSE, 0 },
        { "odd width inverted", -1024, 1, 255, 100, TRUE, 0 },
        { "inverted", 0, 1, 4000, 2000, TRUE, 0 },
        { "negative slope", 3000, -1, 801, 1000, FALSE, 0 },
        { "negative slope inverted", 3000, -2.5, 1000, 500, TRUE, 0 },
        { "fractional slope", -1000, 0.37, 333, 50, FALSE, 0 },
        { "steep slope", 0, 7.5, 1001, 9000, FALSE, 0 },
        // Two windows whose ramp has a step the single-precision estimate misses by one, once
        // short and once over.
        { "estimate one short", 0, 2.5, 4001, 1333, FALSE, 0 },
        { "estimate one over", 0, 0.011, 2000, 666, FALSE, 0 },
        { "shift up", 0, 1, 999, 3000, FALSE, 2 },
        { "shift down", -100, 1, 511, 900, FALSE, -1 },
        { "signed samples from the smallest", -32768, 1, 2001, 0, FALSE, 0 },
        { "signed samples inverted", -2048, 1, 350, -20, TRUE, 0 },
        { "ramp cut at the table's top", 0, 1, 3000, 4000, FALSE, 0 },
        { "ramp cut at the table's bottom", 0, 1, 3001, 100, TRUE, 0 },
        { "long ramp, wrapping half step", 0, 0.011, 1001, 300, FALSE, 0 },
        { "long ramp inverted", 0, 0.0021, 999, 60, TRUE, 0 },
        { "window above every sample", 0, 1, 100, 200000, FALSE, 0 },
        { "window below every sample", 0, 1, 100, -200000, FALSE, 0 },
        { "window below every sample inverted", 0, 1, 100, -200000, TRUE, 0 },
        { "full range", 0, 1, 65536, 32768, FALSE, 0 },
    };
    return cases;
}

const char* PathName(EGreyLinePath path)
{
    switch (path) {
    case EGreyLinePath::Portable:
        return "portable";
    case EGreyLinePath::Avx2:
        return "AVX2";
    case EGreyLinePath::Avx512:
        return "AVX-512";
    }
    return "?";
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

} // namespace

// Every 16-bit sample through every path the processor has equals the table entry it indexes
// (the last entry for samples above a 12-bit table), for 12- and 16-bit tables of every window.
// The samples start at an odd byte and end in a tail shorter than a vector.
TEST(WindowLine, EverySampleMatchesTheTable)
{
    constexpr int kCount = 65536 + 37;
    std::vector<BYTE> storage(2 * size_t(kCount) + 1);
    BYTE* samples = storage.data() + 1;
    for (int i = 0; i < kCount; ++i) {
        const WORD w = WORD(i < 65536 ? i : (i * 7919) & 0xFFFF);
        std::memcpy(samples + 2 * size_t(i), &w, 2);
    }
    std::vector<EGreyLinePath> paths = { EGreyLinePath::Portable };
    if (BestGreyLinePath() >= EGreyLinePath::Avx2)
        paths.push_back(EGreyLinePath::Avx2);
    if (BestGreyLinePath() >= EGreyLinePath::Avx512)
        paths.push_back(EGreyLinePath::Avx512);

    std::vector<BYTE> got(kCount);
    for (const int bits : { 12, 16 }) {
        for (const LineCase& c : Cases()) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(bits) + " bits");
            std::unique_ptr<BYTE, FreeDeleter> table(static_cast<BYTE*>(BuildWindowLut(
                c.intercept, c.slope, c.width, c.center, c.invert, bits, c.shift, 8, 8)));
            ASSERT_NE(table, nullptr);
            const SGreyLine line = MakeGreyLine(
                MakeWindowLine(c.intercept, c.slope, c.width, c.center, c.invert, bits, c.shift, 8),
                8, 8);
            ASSERT_TRUE(line.usable);
            const int last = (1 << bits) - 1;
            for (const EGreyLinePath path : paths) {
                SCOPED_TRACE(PathName(path));
                std::fill(got.begin(), got.end(), BYTE(0x5A));
                MapGreyLine(samples, kCount, got.data(), line, path);
                int wrong = 0;
                for (int i = 0; i < kCount && wrong < 5; ++i) {
                    WORD w;
                    std::memcpy(&w, samples + 2 * size_t(i), 2);
                    const int expected = table.get()[std::min<int>(w, last)];
                    if (got[i] != expected) {
                        ADD_FAILURE()
                            << "sample " << w << ": " << int(got[i]) << ", table " << expected;
                        ++wrong;
                    }
                }
            }
        }
    }
}

// A line is refused (and drawing keeps the table) where its arithmetic would not be exact or
// its entries are not bytes.
TEST(WindowLine, UnusableWhereTheTableMustServe)
{
    struct Refused {
        const char* name;
        double slope;
        int width;
        int inputBits;
        int entryBits;
        int outputBits;
    } const cases[] = {
        { "ramp of millions of entries", 0.0001, 1000, 16, 8, 8 },
        { "wide entries", 1, 400, 12, 16, 12 },
        { "output above 8 bits", 1, 400, 12, 8, 10 },
        { "more than 16 input bits", 1, 400, 20, 8, 8 },
        { "table that cannot be built", 1, 400, 30, 8, 8 },
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(MakeGreyLine(
            MakeWindowLine(0, c.slope, c.width, 100, FALSE, c.inputBits, 0, c.outputBits),
            c.entryBits, c.outputBits)
                         .usable);
    }
    // The tile's table carries its line.
    CWindowLut usable(-1024, 1, 400, 40, FALSE, 12, 0, 8, 8);
    EXPECT_TRUE(usable.GetGreyLine().usable);
    CWindowLut wide(-1024, 1, 400, 40, FALSE, 12, 0, 16, 12);
    EXPECT_FALSE(wide.GetGreyLine().usable);
}
