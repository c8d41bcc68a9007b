// The drawing export: which pixel routine a source and destination pair takes, and that the
// pixels it leaves are the routine's own.
#include "data/Blitters.h"
#include "plugins/QBPlugin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{

using Worker
    = void (*)(const void*, int, int, int, int, const void*, BOOL, double, const SBlitPlan&);
using Clip = BOOL (*)(const SImageDrawRequest&, SBlitPlan*);

// The test hands this value both to the export and to the hand-run reference, so the filled bytes
// can be compared. Its three channels differ, so a fill with swapped channels would not match.
constexpr uint32_t kBackground = 0x00204060; // blue 0x20, green 0x40, red 0x60

// Samples 0..n-1 spread over the type's range; RGB samples differ per channel.
std::vector<uint8_t> Source(int type, int width, int height)
{
    // Types 2 and 3 both take three bytes per pixel; only 0 and 1 are narrower.
    const int bytes = type == 0 ? 1 : type == 1 ? 2 : 3;
    std::vector<uint8_t> samples(size_t(width) * height * bytes);
    // 37 is odd, so the bytes repeat only after 256 steps: 11, 48, 85 and so on. An 8 by 6 RGB
    // image has 144 bytes, all different, so a pixel read from the wrong place changes the result.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint8_t((i * 37 + 11) & 0xFF);
    // The second byte of each pair is the high one, so masking it caps a sample at 0x0FFF, or
    // 4095. The first pair, 11 and 48 (0x30), becomes 0x000B.
    if (type == 1)
        for (size_t i = 0; i + 1 < samples.size(); i += 2)
            samples[i + 1] &= 0x0F; // 12-bit samples
    return samples;
}

// One entry per 16-bit sample value, as the 16-bit routines read it whole.
std::vector<uint8_t> Table()
{
    // With 65536 entries no 16-bit sample can index past the end. The step of 7 makes neighbouring
    // entries differ: entry 0 is 255, entry 1 is 248, and entry 37 wraps to 252, since 259 % 256
    // is 3.
    std::vector<uint8_t> table(65536);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = uint8_t(255 - (i * 7) % 256);
    return table;
}

// One row is an export call together with the clip step and worker it should come down to. The
// position may be negative or beyond the destination, and the orientation may lie outside 0 to 7.
struct Case {
    const char* name;
    int srcType, srcW, srcH, dstType, dstW, dstH, x, y, w, h, orientation;
    bool table, interpolate;
    int expected; // the export's result
    Clip clip; // null: nothing drawn, the destination is untouched
    Worker worker; // null with a clip: only the background fill
};

// What the export should leave: the clip step and the routine run by hand.
std::vector<uint8_t> Reference(const Case& c, const SImageDrawRequest& request, size_t size)
{
    // This is the same filler the test puts into the export's buffer, so pixels that neither side
    // writes compare equal, and a stray write by the export shows up.
    std::vector<uint8_t> out(size, 0xEE);
    if (!c.clip)
        return out;
    // A copy is needed because the caller's request is const and has no destination yet. The
    // buffer is not resized after this, so the pointer stays valid.
    SImageDrawRequest own = request;
    own.dst = out.data();
    // Repeats the rule the export is held to: 9 becomes 0, where taking the low three bits would
    // give 1.
    if (own.orientation < 0 || own.orientation > 7)
        own.orientation = 0;
    SBlitPlan plan;
    // The clip step stands first because it must run even when the worker is null: it lays the
    // background and fills in the plan the worker needs. If it returns false, nothing more is
    // drawn.
    if (c.clip(own, &plan) && c.worker)
        c.worker(own.src, own.srcW, own.srcH, plan.wP, plan.hP, own.table, own.greyscale, plan.zoom,
            plan);
    return out;
}

BOOL Clip16(const SImageDrawRequest& r, SBlitPlan* plan)
{
    return ClipImageDraw16(r, plan);
}

} // namespace

// Runs the export for each row and compares the whole destination with the reference. The choice
// of routine cannot be observed directly, so a wrong one is found through its pixels and through
// the returned result.
TEST(CImageDrawExport, PicksTheRoutineOfEachPairAndDrawsItsPixels)
{
    // The sizes steer the choice. Going from 8 by 6 to 16 by 3, one shrinking axis is enough for
    // the reduce routine although the other grows. The rotated row turns 8 by 6 into 6 by 8 and
    // doubles it to 12 by 16.
    const Case cases[] = {
        { "8 to 8, same size: copy", 0, 8, 6, 0, 10, 10, 1, 2, 8, 6, 0, true, true, 1,
            ClipImageDraw, BlitSrc8Copy },
        { "16 to 8, same size with interpolation: still the copy", 1, 8, 6, 0, 12, 12, 0, 0, 8, 6,
            0, true, true, 1, ClipImageDraw, BlitSrc16Copy },
        { "16 to 8, twice as wide and half as high: reduce", 1, 8, 6, 0, 20, 10, 0, 0, 16, 3, 0,
            true, true, 1, ClipImageDraw, BlitSrc16Reduce },
        { "16 to 8, larger both ways: enlarge", 1, 8, 6, 0, 20, 20, 2, 1, 16, 12, 0, true, true, 1,
            ClipImageDraw, BlitSrc16Enlarge },
        { "16 to 8 without interpolation: nearest", 1, 8, 6, 0, 20, 20, 0, 0, 16, 12, 0, true,
            false, 1, ClipImageDraw, BlitSrc16Nearest },
        { "RGB to 8 through the table", 2, 8, 6, 0, 10, 10, 0, 0, 8, 6, 0, true, true, 1,
            ClipImageDraw, BlitSrc24Copy },
        { "8 to grey 24, rotated: enlarge", 0, 8, 6, 3, 30, 30, 0, 0, 12, 16, 1, true, true, 1,
            ClipImageDraw24, BlitSrc8To24Enlarge },
        { "16 to grey 24 without interpolation", 1, 8, 6, 3, 9, 9, 0, 0, 4, 3, 0, true, false, 1,
            ClipImageDraw24, BlitSrc16To24Nearest },
        // Carried out, though nothing of the image shows: the destination holds the background.
        { "outside the destination: the fill alone", 1, 8, 6, 0, 10, 10, 40, 40, 8, 6, 0, true,
            true, 1, ClipImageDraw, nullptr },
        { "left of the destination: the fill alone", 0, 8, 6, 3, 10, 10, -20, 0, 8, 6, 0, true,
            false, 1, ClipImageDraw24, nullptr },
        // Codes other than 0 to 7 draw as 0, not as their low three bits.
        { "orientation 9 draws as 0", 0, 8, 6, 0, 20, 20, 1, 1, 6, 8, 9, true, false, 1,
            ClipImageDraw, BlitSrc8Nearest },
        { "orientation -1 draws as 0", 0, 8, 6, 3, 20, 20, 0, 0, 16, 12, -1, true, true, 1,
            ClipImageDraw24, BlitSrc8To24Enlarge },
        { "16 to 8 without a table: refused", 1, 8, 6, 0, 10, 10, 0, 0, 8, 6, 0, false, true, 0,
            nullptr, nullptr },
        { "8 to 16: no routine", 0, 8, 6, 1, 10, 10, 0, 0, 8, 6, 0, true, true, 0, nullptr,
            nullptr },
        { "RGB to 16: no routine", 2, 8, 6, 1, 10, 10, 0, 0, 8, 6, 0, true, true, 0, nullptr,
            nullptr },
        { "16 to 16 needs no table", 1, 8, 6, 1, 10, 10, 1, 1, 8, 6, 0, false, true, 1, Clip16,
            nullptr },
    };
    const std::vector<uint8_t> table = Table();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> source = Source(c.srcType, c.srcW, c.srcH);
        const int dstBytes = c.dstType == 0 ? 1 : c.dstType == 1 ? 2 : 3;
        // Rows are packed without padding, so the size is simply width times height times bytes
        // per pixel.
        std::vector<uint8_t> drawn(size_t(c.dstW) * c.dstH * dstBytes, 0xEE);
        SImageDrawRequest request;
        // The request repeats the export's arguments. Its destination stays unset here, because
        // each way of building the expected pixels supplies its own buffer.
        request.src = source.data();
        request.srcW = c.srcW;
        request.srcH = c.srcH;
        request.srcType = c.srcType;
        request.dstW = c.dstW;
        request.dstH = c.dstH;
        request.dstType = c.dstType;
        request.x = c.x;
        request.y = c.y;
        request.w = c.w;
        request.h = c.h;
        request.orientation = c.orientation;
        request.background = kBackground;
        request.table = c.table ? table.data() : nullptr;
        request.interpolate = c.interpolate;

        // Interpolation is passed as 7, not 1, so any reading of the flag that accepts only 1
        // would fail the interpolated rows. The orientation goes in unmapped, which leaves the
        // range rule to the export.
        const int32_t result = QBImageDraw(source.data(), c.srcW, c.srcH, c.srcType, drawn.data(),
            c.dstW, c.dstH, c.dstType, c.x, c.y, c.w, c.h, c.orientation, kBackground, 0,
            request.table, c.interpolate ? 7 : 0);
        EXPECT_EQ(result, c.expected);
        std::vector<uint8_t> expected;
        // The 16 to 16 pair has no worker to run by hand, so its own drawing function provides
        // both the pixels and the result.
        if (c.dstType == 1 && c.srcType == 1) {
            // The same-type routine itself, drawn into a second buffer.
            expected.assign(drawn.size(), 0xEE);
            request.dst = expected.data();
            EXPECT_EQ(DrawImage16(request), result);
        } else {
            expected = Reference(c, request, drawn.size());
        }
        // Covers the area outside the drawn rectangle too, and for refused rows demands that every
        // byte is still 0xEE.
        EXPECT_EQ(drawn, expected);
    }
}

// Doubles a 6 by 4 colour image to 12 by 8 and checks that a null table is accepted for this pair.
TEST(CImageDrawExport, ColourIntoGreyTwentyFourBitIsTheColourRoutineWithoutATable)
{
    const std::vector<uint8_t> source = Source(2, 6, 4);
    std::vector<uint8_t> drawn(12 * 8 * 3, 0xEE);
    std::vector<uint8_t> expected(drawn.size(), 0xEE);
    SImageDrawRequest request;
    // Position, orientation and table are left at the request's defaults, while the export call
    // below spells them out as zeros and null.
    request.src = source.data();
    request.srcW = 6;
    request.srcH = 4;
    request.srcType = 2;
    request.dst = expected.data();
    request.dstW = 12;
    request.dstH = 8;
    request.dstType = 3;
    request.w = 12;
    request.h = 8;
    request.background = kBackground;
    request.interpolate = TRUE;
    // This has to stop the test on failure: two untouched buffers would otherwise compare equal
    // and prove nothing.
    ASSERT_EQ(DrawImage24(request), 1);
    EXPECT_EQ(QBImageDraw(source.data(), 6, 4, 2, drawn.data(), 12, 8, 3, 0, 0, 12, 8, 0,
                  kBackground, 0, nullptr, 1),
        1);
    EXPECT_EQ(drawn, expected);
}

// Each call has one null buffer and otherwise usable arguments, so the null alone must cause the
// refusal.
TEST(CImageDrawExport, NullBuffersAreRefusedWithoutTouchingTheDestination)
{
    const std::vector<uint8_t> source = Source(0, 4, 4);
    const std::vector<uint8_t> table = Table();
    std::vector<uint8_t> drawn(16, 0xEE);
    EXPECT_EQ(
        QBImageDraw(nullptr, 4, 4, 0, drawn.data(), 4, 4, 0, 0, 0, 4, 4, 0, 0, 0, table.data(), 0),
        0);
    EXPECT_EQ(
        QBImageDraw(source.data(), 4, 4, 0, nullptr, 4, 4, 0, 0, 0, 4, 4, 0, 0, 0, table.data(), 0),
        0);
    EXPECT_EQ(drawn, std::vector<uint8_t>(16, 0xEE));
}
