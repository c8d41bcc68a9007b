#include "data/FramePixels.h"

#include "LoaderTestImages.h"
#include "support/StubServerHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

TEST(CFramePixelsRange, SignednessAndRange)
{
    auto stats = [](std::initializer_list<int> signedValues) {
        CSampleStatistics s;
        for (int v : signedValues)
            s.Add(uint16_t(v), v);
        return s;
    };
    struct Case {
        const char* name;
        CSampleStatistics stats;
        uint16_t declared;
        CFrameRange expected;
    };
    const Case cases[] = {
        { "unsigned stays unsigned", stats({ 10, 4000 }), 0, { 10, 4000, 0 } },
        { "declared unsigned, two's complement -1000 .. 2000", stats({ -1000, 0, 2000 }), 0,
            { -1000, 2000, 1 } },
        { "declared signed without negative samples", stats({ 5, 300 }), 1, { 5, 300, 0 } },
        { "declared signed with negative samples", stats({ -5, 300 }), 1, { -5, 300, 1 } },
        { "one value with bit 15 set: no division by zero", stats({ -3, -3 }), 0,
            { 65533, 65533, 0 } },
        { "bit 15 set but wide signed range stays unsigned", stats({ 0x7000, -0x7000 }), 0,
            { 0x7000, 0x9000, 0 } },
        { "nothing measured", CSampleStatistics(), 1, { 0, 0, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFrameRange r = ChooseFrameRange(c.stats, c.declared);
        EXPECT_EQ(r.lo, c.expected.lo);
        EXPECT_EQ(r.hi, c.expected.hi);
        EXPECT_EQ(r.pixelRepresentation, c.expected.pixelRepresentation);
    }
}

TEST(CFramePixelsRange, BitsForRange)
{
    struct Case {
        int32_t lo, hi;
        int bits;
    };
    const Case cases[] = { { 0, 0, 0 }, { 0, 1, 1 }, { 0, 4095, 12 }, { 0, 4096, 13 },
        { -1000, 2000, 12 }, { 0, 65535, 16 }, { -32768, 65535, 16 } };
    for (const Case& c : cases)
        EXPECT_EQ(BitsForRange(c.lo, c.hi), c.bits) << c.lo << " .. " << c.hi;
}

TEST(CFramePixelsShift, ShiftAndInvertWrapInTheSampleWidth)
{
    std::vector<WORD> words = { 24, 3000, 100 };
    ShiftSamples16(words.data(), words.size(), 24, false);
    EXPECT_EQ(words, (std::vector<WORD> { 0, 2976, 76 }));
    words = { 10, 20, 30 };
    ShiftSamples16(words.data(), words.size(), 30, true);
    EXPECT_EQ(words, (std::vector<WORD> { 20, 10, 0 }));
    // Signed samples: -1000 shifted by the signed minimum becomes 0.
    words = { WORD(int16_t(-1000)), 2000 };
    ShiftSamples16(words.data(), words.size(), -1000, false);
    EXPECT_EQ(words, (std::vector<WORD> { 0, 3000 }));
    std::vector<BYTE> bytes = { 5, 200, 255 };
    ShiftSamples8(bytes.data(), bytes.size(), 255, true);
    EXPECT_EQ(bytes, (std::vector<BYTE> { 250, 55, 0 }));
}

// Whole steps of several samples and the samples after them: every length up to a few steps,
// from an odd start, in place and copied, plain and inverted, with a wrapping base.
template <class Sample>
void CheckEveryLengthAndStart(const std::vector<Sample>& source,
    std::initializer_list<int32_t> bases, void (*shift)(Sample*, size_t, int32_t, bool),
    void (*copyShifted)(Sample*, const Sample*, size_t, int32_t, bool))
{
    for (const int32_t base : bases) {
        for (const bool invert : { false, true }) {
            for (size_t start : { size_t(0), size_t(1) }) {
                for (size_t n = 0; n + start <= 40; ++n) {
                    SCOPED_TRACE(::testing::Message() << "base " << base << " invert " << invert
                                                      << " start " << start << " length " << n);
                    std::vector<Sample> expected(source);
                    for (size_t i = start; i < start + n; ++i)
                        expected[i] = invert ? Sample(Sample(base) - source[i])
                                             : Sample(source[i] - Sample(base));
                    std::vector<Sample> inPlace(source);
                    shift(inPlace.data() + start, n, base, invert);
                    EXPECT_EQ(inPlace, expected);
                    std::vector<Sample> copied(source);
                    copyShifted(copied.data() + start, source.data() + start, n, base, invert);
                    EXPECT_EQ(copied, expected);
                }
            }
        }
    }
}

TEST(CFramePixelsShift, EveryLengthAndStartShiftsEachSample)
{
    std::vector<WORD> source(70);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = WORD(i * 2477u + 13u);
    CheckEveryLengthAndStart<WORD>(
        source, { 24, -1000, 65535 }, ShiftSamples16, CopyShiftedSamples16);
}

// The byte samples likewise, over steps of sixteen and the samples after them.
TEST(CFramePixelsShift, EveryLengthAndStartShiftsEachByte)
{
    std::vector<BYTE> source(70);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = BYTE(i * 37u + 13u);
    CheckEveryLengthAndStart<BYTE>(source, { 24, -100, 255 }, ShiftSamples8, CopyShiftedSamples8);
}

// Byte counts of short pieces and of pieces long enough to be counted in turns, from an odd
// start, with a tail; counts already held are added to.
TEST(CFramePixelsCount, ByteSamplesAreAddedToTheirCounts)
{
    std::vector<BYTE> samples(5000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = i < 3000 ? BYTE(i % 16 == 0 ? 255 : 40 + i % 7) : BYTE(i * 13u);
    for (size_t length : { size_t(0), size_t(17), size_t(1023), size_t(1024), size_t(4998) }) {
        for (size_t start : { size_t(0), size_t(1) }) {
            SCOPED_TRACE(::testing::Message() << "length " << length << " start " << start);
            std::vector<uint32_t> counts(256, 0), expected(256, 0);
            counts[40] = expected[40] = 100;
            for (size_t i = start; i < start + length; ++i)
                ++expected[samples[i]];
            CountSamples8(counts.data(), samples.data() + start, length);
            EXPECT_EQ(counts, expected);
        }
    }
}

// Counts of even runs (taken a step at a time), of runs broken by one sample, of mixed samples
// and of a tail; counts already held are added to.
TEST(CFramePixelsCount, SamplesAreAddedToTheirCounts)
{
    std::vector<WORD> samples;
    samples.insert(samples.end(), 24, 7); // even: three whole steps
    samples.insert(samples.end(), 7, 65535);
    samples.push_back(7); // a step of seven equal samples and one other
    for (int i = 0; i < 29; ++i)
        samples.push_back(WORD(i % 3 == 0 ? 65535 : 1000 + i));
    samples.insert(samples.end(), 5, 0); // the tail
    for (size_t start : { size_t(0), size_t(3) }) {
        SCOPED_TRACE(start);
        std::vector<uint32_t> counts(65536, 0), expected(65536, 0);
        counts[7] = expected[7] = 100;
        for (size_t i = start; i < samples.size(); ++i)
            ++expected[samples[i]];
        CountSamples16(counts.data(), samples.data() + start, samples.size() - start);
        EXPECT_EQ(counts, expected);
    }
}

// The range taken while counting: the least and greatest sample read unsigned and signed, from
// the steps and from the tail, added to what the range held.
TEST(CFramePixelsCount, TheRangeOfTheCountedSamplesComesWithTheCounts)
{
    struct Case {
        const char* name;
        std::vector<int> values; // 16-bit samples written signed
        uint32_t unsignedMin, unsignedMax;
        int32_t signedMin, signedMax;
    };
    std::vector<int> steps(40, 1040);
    steps[17] = 24;
    steps[33] = 1079;
    const Case cases[] = {
        { "positive, in steps", steps, 24, 1079, 24, 1079 },
        { "tail only", { 9, 3, 5 }, 3, 9, 3, 9 },
        { "both signs", { -1024, 0, 3071, -1, 5, 6, 7, 8, 9 }, 0, 65535, -1024, 3071 },
        { "negative only, extremes in the tail", { -2, -2, -2, -2, -2, -2, -2, -2, -32768, -3 },
            32768, 65534, -32768, -2 },
        { "top bit values read both ways", { 32767, -32768, 1, 1, 1, 1, 1, 1 }, 1, 32768, -32768,
            32767 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<WORD> samples;
        for (int v : c.values)
            samples.push_back(WORD(uint16_t(v)));
        std::vector<uint32_t> counts(65536, 0);
        CSampleStatistics range;
        CountSamples16(counts.data(), samples.data(), samples.size(), &range);
        EXPECT_EQ(range.unsignedMin, c.unsignedMin);
        EXPECT_EQ(range.unsignedMax, c.unsignedMax);
        EXPECT_EQ(range.signedMin, c.signedMin);
        EXPECT_EQ(range.signedMax, c.signedMax);
        // Added to what was there; nothing counted adds nothing.
        CSampleStatistics held;
        held.Add(70000, -40000);
        CountSamples16(counts.data(), samples.data(), samples.size(), &held);
        EXPECT_EQ(held.unsignedMin, c.unsignedMin);
        EXPECT_EQ(held.unsignedMax, 70000u);
        EXPECT_EQ(held.signedMin, -40000);
        EXPECT_EQ(held.signedMax, c.signedMax);
        CSampleStatistics none;
        CountSamples16(counts.data(), samples.data(), 0, &none);
        EXPECT_TRUE(none.IsEmpty());
    }
}

// Where a table's counts can be: one stretch for samples of one sign, the two ends of the
// table for both signs; the whole table without a range or for 8-bit tables, and one stretch
// when the signed values are not those of 16 bits.
TEST(CFramePixelsHistogram, CountedStretchesHoldEveryCountedValue)
{
    auto range = [](std::initializer_list<std::pair<uint32_t, int32_t>> values) {
        CSampleStatistics s;
        for (auto [u, v] : values)
            s.Add(u, v);
        return s;
    };
    struct Case {
        const char* name;
        CSampleStatistics range;
        bool withRange;
        int64_t n;
        std::vector<std::pair<int64_t, int64_t>> stretches;
    };
    const Case cases[] = {
        { "no range", {}, false, 65536, { { 0, 65536 } } },
        { "nothing counted", {}, true, 65536, {} },
        { "positive", range({ { 24, 24 }, { 1079, 1079 } }), true, 65536, { { 24, 1080 } } },
        { "negative", range({ { 65535, -1 }, { 64512, -1024 } }), true, 65536,
            { { 64512, 65536 } } },
        { "both signs", range({ { 0, 0 }, { 3071, 3071 }, { 64512, -1024 }, { 65535, -1 } }),
            true, 65536, { { 0, 3072 }, { 64512, 65536 } } },
        { "signed values of bytes", range({ { 10, 10 }, { 200, -56 } }), true, 65536,
            { { 10, 201 } } },
        { "8-bit table", range({ { 10, 10 }, { 20, 20 } }), true, 256, { { 0, 256 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CCountedStretches s = CountedStretches(c.withRange ? &c.range : nullptr, c.n);
        ASSERT_EQ(size_t(s.count), c.stretches.size());
        for (int k = 0; k < s.count; ++k) {
            EXPECT_EQ(s.from[k], c.stretches[size_t(k)].first) << k;
            EXPECT_EQ(s.to[k], c.stretches[size_t(k)].second) << k;
        }
    }
}

TEST(CFramePixelsColour, YbrFullToRgb)
{
    struct Case {
        BYTE in[3];
        BYTE out[3];
    };
    const Case cases[] = {
        { { 128, 128, 128 }, { 128, 128, 128 } },
        { { 0, 128, 128 }, { 0, 0, 0 } },
        // Pure red in YCbCr; the results are clamped to 0 .. 255.
        { { 76, 85, 255 }, { 254, 0, 0 } },
        { { 255, 255, 255 }, { 255, 120, 255 } },
    };
    for (const Case& c : cases) {
        BYTE p[4] = { c.in[0], c.in[1], c.in[2], 77 };
        ConvertYbrFullToRgb(p, 1, 4);
        EXPECT_EQ(p[0], c.out[0]);
        EXPECT_EQ(p[1], c.out[1]);
        EXPECT_EQ(p[2], c.out[2]);
        EXPECT_EQ(p[3], 77) << "bytes past the three samples are left alone";
    }
}

TEST(CFramePixelsHistogram, SearchesFindTheFirstAndLastCountedEntries)
{
    std::vector<uint32_t> h(65536, 0);
    EXPECT_EQ(FirstCounted(h.data(), 0, 65536), -1);
    EXPECT_EQ(LastCounted(h.data(), 0, 65536), -1);
    struct Case {
        std::vector<int64_t> counted;
        int64_t from;
        int64_t to;
        int64_t first;
        int64_t last;
    };
    // Entries at block edges, inside blocks, at the table's ends, and ranges that start or
    // end inside a block.
    const Case cases[] = {
        { { 0, 65535 }, 0, 65536, 0, 65535 },
        { { 15, 16, 31 }, 0, 65536, 15, 31 },
        { { 17, 40000 }, 18, 40000, -1, -1 },
        { { 17, 40000 }, 17, 40001, 17, 40000 },
        { { 5, 7 }, 6, 7, -1, -1 },
        { { 32767, 32768 }, 32768, 65536, 32768, 32768 },
        { { 32767, 32768 }, 0, 32768, 32767, 32767 },
    };
    for (const Case& c : cases) {
        std::fill(h.begin(), h.end(), 0);
        for (int64_t v : c.counted)
            h[size_t(v)] = 3;
        EXPECT_EQ(FirstCounted(h.data(), c.from, c.to), c.first) << c.from << ".." << c.to;
        EXPECT_EQ(LastCounted(h.data(), c.from, c.to), c.last) << c.from << ".." << c.to;
    }
}

TEST(CFramePixelsHistogram, ATableTakenAgainHasNoCountsLeft)
{
    std::vector<uint32_t> table;
    TakeHistogramTable(table, 65536);
    ASSERT_EQ(table.size(), 65536u);
    for (size_t v : { size_t(0), size_t(1), size_t(4095), size_t(40000), size_t(65535) })
        table[v] = 7;
    // Taken again by the same holder for its next frame, then given back and taken by the
    // next load, and in the other width: every entry is 0 each time.
    TakeHistogramTable(table, 65536);
    EXPECT_TRUE(std::all_of(table.begin(), table.end(), [](uint32_t c) { return c == 0; }));
    table[65535] = 1;
    table[3] = 2;
    GiveBackHistogramTable(table);
    EXPECT_TRUE(table.empty());
    std::vector<uint32_t> next;
    TakeHistogramTable(next, 65536);
    ASSERT_EQ(next.size(), 65536u);
    EXPECT_TRUE(std::all_of(next.begin(), next.end(), [](uint32_t c) { return c == 0; }));
    next[255] = 9;
    TakeHistogramTable(next, 256);
    ASSERT_EQ(next.size(), 256u);
    EXPECT_TRUE(std::all_of(next.begin(), next.end(), [](uint32_t c) { return c == 0; }));
    GiveBackHistogramTable(next);
}

// A holder that tells which values it counted has only their entries cleared, at both ends of
// the table for samples of both signs.
TEST(CFramePixelsHistogram, ATableOfKnownCountsIsClearedWhereTheyAre)
{
    std::vector<uint32_t> table;
    TakeHistogramTable(table, 65536);
    const std::vector<WORD> samples = { WORD(uint16_t(-1024)), 0, 3071, WORD(uint16_t(-1)), 40 };
    CSampleStatistics counted;
    CountSamples16(table.data(), samples.data(), samples.size(), &counted);
    TakeHistogramTable(table, 65536, &counted);
    EXPECT_TRUE(std::all_of(table.begin(), table.end(), [](uint32_t c) { return c == 0; }));
    CSampleStatistics again;
    CountSamples16(table.data(), samples.data(), samples.size(), &again);
    GiveBackHistogramTable(table, &again);
    std::vector<uint32_t> next;
    TakeHistogramTable(next, 65536);
    EXPECT_TRUE(std::all_of(next.begin(), next.end(), [](uint32_t c) { return c == 0; }));
    GiveBackHistogramTable(next);
}

// Every load runs on a thread of its own: a table given back when one load ends serves the
// next load on another thread, cleared, instead of a new table.
TEST(CFramePixelsHistogram, ATableGivenBackServesALoadOnAnotherThread)
{
    constexpr size_t kSize = 65536;
    const uint32_t* given = nullptr;
    std::promise<void> takenElsewhere;
    std::promise<void> givenBack;
    // The thread that gave the table back is still there when the other one takes one.
    std::thread first([&] {
        std::vector<uint32_t> table;
        TakeHistogramTable(table, kSize);
        table[1040] = 12;
        table[65535] = 1;
        given = table.data();
        GiveBackHistogramTable(table);
        givenBack.set_value();
        takenElsewhere.get_future().wait();
    });
    givenBack.get_future().wait();
    std::vector<uint32_t> taken;
    std::thread second([&] { TakeHistogramTable(taken, kSize); });
    second.join();
    takenElsewhere.set_value();
    first.join();
    ASSERT_EQ(taken.size(), kSize);
    EXPECT_EQ(taken.data(), given);
    EXPECT_TRUE(std::all_of(taken.begin(), taken.end(), [](uint32_t c) { return c == 0; }));
    GiveBackHistogramTable(taken);
}
