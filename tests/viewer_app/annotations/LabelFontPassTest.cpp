// A draw pass reads the overlay font size once: labels of one pass share it, and the next pass
// sees a changed setting.
#include "annotations/DrawingRoutines.h"
#include "app/OverlayFontSize.h"

#include <gtest/gtest.h>

TEST(LabelFontPassTest, OnePassKeepsItsSizeAndTheNextSeesTheChange)
{
    StoreOverlayFontSize(9);
    {
        const CLabelFontPass pass;
        EXPECT_EQ(LabelFontTenths(1.0), 90);
        StoreOverlayFontSize(12);
        EXPECT_EQ(LabelFontTenths(1.0), 90);
        {
            const CLabelFontPass inner; // an inner pass ends without ending the outer one
        }
        EXPECT_EQ(LabelFontTenths(1.0), 90);
    }
    EXPECT_EQ(LabelFontTenths(1.0), 120);
    StoreOverlayFontSize(kOverlayFontSizeDefault);
}
