/*
 * Checks the vector's text form, its length handling and the cross product. Comparisons mostly go
 * through Equals, while the exact ones show where a value must not change at all.
 */
#include "base/Vector3.h"

#include "support/DecimalCommaLocale.h"

#include <gtest/gtest.h>

namespace
{

TEST(CVector3, TextRoundTripIgnoresTheLocale)
{
    // The object must exist before Format runs. Whether a comma locale was found is not asked, as
    // the expected text is the same either way.
    DecimalCommaLocale comma;
    // These fractions are exact in binary and fit in six decimals, so the round trip loses
    // nothing.
    const CVector3 v(1.5, -0.25, 1234.125);
    EXPECT_EQ(v.Format(), "1.500000 -0.250000 1234.125000");
    CVector3 back;
    ASSERT_TRUE(back.Parse(v.Format()));
    EXPECT_TRUE(back.Equals(v));
}

TEST(CVector3, ParseNeedsThreeNumbers)
{
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        { "1 2 3", true },
        { "  1e2\t-2.5 +3", true },
        { "1 2", false },
        { "1 x 3", false },
        { "", false },
        { "a b c", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No case contains three sevens, so a partly stored result would show after a failure,
        // such as the 1 of "1 x 3".
        CVector3 v(7, 7, 7);
        EXPECT_EQ(v.Parse(c.text), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(v.Equals(CVector3(7, 7, 7))); // a failed read leaves the vector
        }
    }
}

TEST(CVector3, NormalizeLeavesTinyVectors)
{
    // The length is 5, so x becomes 3 / 5 = 0.6.
    CVector3 v(3, 0, 4);
    v.Normalize();
    EXPECT_DOUBLE_EQ(v.Length(), 1.0);
    EXPECT_DOUBLE_EQ(v.x, 0.6);

    // A vector this short counts as zero and keeps its exact components, so callers cannot assume
    // length 1 after Normalize.
    CVector3 tiny(0.000001, 0, 0);
    EXPECT_TRUE(tiny.IsZero());
    tiny.Normalize();
    EXPECT_EQ(tiny.x, 0.000001);
}

TEST(CVector3, CrossProductFollowsTheRightHand)
{
    const CVector3 n = CrossProduct(CVector3(1, 0, 0), CVector3(0, 1, 0));
    EXPECT_TRUE(n.Equals(CVector3(0, 0, 1)));
    // Swapping the operands flips the sign, so their order matters to callers.
    EXPECT_TRUE(CrossProduct(CVector3(0, 1, 0), CVector3(1, 0, 0)).Equals(CVector3(0, 0, -1)));
    // The sign is ignored, and 0.00001 itself is already outside the limit.
    EXPECT_TRUE(IsNearZero(0.000009));
    EXPECT_FALSE(IsNearZero(-0.00001));
}

} // namespace
