/*
 * Checks the plane and the four corners worked out from an image's geometry, and how two planes or
 * two quads compare. The fixture tests file a record in a study, take back the stored image and
 * set a plane or quad from it; the distance test fills planes by hand instead. Sizes come out in
 * whole millimetres and directions as unit vectors, and directions that span no plane leave the
 * result invalid.
 */
#include "DcvTestRecords.h"

#include "data/ImagePlane.h"

#include <gtest/gtest.h>

#include <cmath>

using dcvtest::Slice;

namespace
{

class CImagePlaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dcvtest::EnsureLocks();
        study.Attach(nullptr, "1.2.840.99");
    }

    // Takes the record by value, so the caller's copy keeps its own numbers. The running number
    // gives each image of a test its own SOP Instance UID, so several can be filed in the one
    // study. With geometry false the image is filed, but AttachGeometry is left out.
    CDcvImage* Image(CImageRecord r, bool geometry = true)
    {
        r.instanceNumber = ++instance;
        r.instanceNumberText = std::to_string(instance);
        r.sopInstanceUid = "1.2.3." + std::to_string(instance);
        CDcvImage* image = dcvtest::File(study, r);
        if (geometry)
            dcvtest::AttachGeometry(image, r);
        return image;
    }

    CDcvStudy study;
    // Raised before use, so the first image of a test is number 1; gtest builds a new fixture for
    // each test, so the count starts again.
    int instance = 0;
};

TEST_F(CImagePlaneTest, PlaneOfAnAxialImage)
{
    CImageRecord r = Slice("1.2.3.1", "1", 1, 12.5);
    r.columns = 512;
    r.rows = 256;
    r.horizontalSpacing = 0.7;
    r.verticalSpacing = 0.7;
    r.imageOrientation = { 2, 0, 0, 0, 3, 0 }; // directions are normalised
    CImagePlane plane;
    plane.SetFromImageWithFrame(Image(r));
    ASSERT_FALSE(plane.IsInvalid());
    EXPECT_EQ(plane.m_width, 358); // 358.4 truncated
    // 256 rows of 0.7 mm make 179.2, cut to 179.
    EXPECT_EQ(plane.m_height, 179);
    // Row direction crossed with column direction: (1,0,0) x (0,1,0) = (0,0,1).
    EXPECT_TRUE(plane.m_normal.Equals(CVector3(0, 0, 1)));
    EXPECT_TRUE(plane.m_rowDirection.Equals(CVector3(1, 0, 0)));
    EXPECT_TRUE(plane.m_position.Equals(CVector3(0, 0, 12.5)));
    EXPECT_EQ(plane.m_frameOfReference, "1.2.840.99.7");
}

TEST_F(CImagePlaneTest, InvalidPlanes)
{
    struct Case {
        const char* name;
        std::array<double, 6> orientation;
        bool geometry;
    };
    // The first case has a usable orientation, so only the missing geometry can make it invalid.
    // In the last the directions point opposite ways: their cross product is zero, which leaves no
    // normal.
    const Case cases[] = {
        { "no geometry attributes", { 1, 0, 0, 0, 1, 0 }, false },
        { "zero row direction", { 0, 0, 0, 0, 1, 0 }, true },
        { "zero column direction", { 1, 0, 0, 0, 0, 0 }, true },
        { "parallel directions", { 1, 0, 0, -1, 0, 0 }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImageRecord r = Slice("1.2.3.1", "1", 1);
        r.imageOrientation = c.orientation;
        CImagePlane plane;
        plane.SetFromImage(Image(r, c.geometry));
        EXPECT_TRUE(plane.IsInvalid());
    }
    CImagePlane none;
    none.SetFromImage(nullptr);
    EXPECT_TRUE(none.IsInvalid());
}

TEST_F(CImagePlaneTest, SamePlane)
{
    const double turn = 2.0 * M_PI / 180.0; // a direction differs by about 0.035
    struct Case {
        const char* name;
        std::array<double, 6> orientation;
        std::array<double, 3> position;
        int columns;
        bool same;
    };
    const Case cases[] = {
        { "identical", { 1, 0, 0, 0, 1, 0 }, { 0, 0, 0 }, 4, true },
        { "position within 0.0001", { 1, 0, 0, 0, 1, 0 }, { 0, 0, 0.00005 }, 4, true },
        { "moved 0.001 mm", { 1, 0, 0, 0, 1, 0 }, { 0, 0, 0.001 }, 4, false },
        { "turned two degrees",
            { std::cos(turn), std::sin(turn), 0, -std::sin(turn), std::cos(turn), 0 }, { 0, 0, 0 },
            4, false },
        { "other size", { 1, 0, 0, 0, 1, 0 }, { 0, 0, 0 }, 8, false },
    };
    CImagePlane reference;
    reference.SetFromImage(Image(Slice("1.2.3.1", "1", 1)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImageRecord r = Slice("1.2.3.1", "1", 1);
        r.imageOrientation = c.orientation;
        r.imagePosition = c.position;
        r.columns = static_cast<uint16_t>(c.columns);
        CImagePlane plane;
        plane.SetFromImage(Image(r));
        // Asked both ways round, since the answer must not depend on which plane is the reference.
        EXPECT_EQ(plane.SamePlane(reference), c.same);
        EXPECT_EQ(reference.SamePlane(plane), c.same);
    }
}

// A quad of 200 x 100 mm in the x-y plane, so its normal runs along z. The shift moves all four
// corners alike.
CImageQuad Quad(const CVector3& shift)
{
    CImagePlane plane;
    plane.m_rowDirection = CVector3(1, 0, 0);
    plane.m_columnDirection = CVector3(0, 1, 0);
    plane.m_position = shift;
    plane.m_width = 200;
    plane.m_height = 100;
    CImageQuad quad;
    quad.SetFromPlane(plane);
    return quad;
}

TEST(QuadDistance, AcrossThePlaneWeighsTwentyTimes)
{
    struct Case {
        const char* name;
        CVector3 shift;
        double distance;
    };
    // The expected value is the distance one corner moves, not a sum over four: 3 and 4 mm within
    // the plane give 5.
    const Case cases[] = {
        { "identical", { 0, 0, 0 }, 0 },
        { "1 mm along the normal", { 0, 0, 1 }, 20 },
        { "1 mm back along the normal", { 0, 0, -1 }, 20 },
        { "1 mm within the plane", { 1, 0, 0 }, 1 },
        { "3 and 4 mm within the plane", { 3, 4, 0 }, 5 },
    };
    const CImageQuad reference = Quad(CVector3());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(QuadDistance(reference, Quad(c.shift)), c.distance, 1e-9);
    }
}

TEST_F(CImagePlaneTest, QuadCornersUseWholeMillimetres)
{
    CImageRecord r = Slice("1.2.3.1", "1", 1, 3);
    r.columns = 512;
    r.rows = 100;
    r.horizontalSpacing = 0.7;
    r.verticalSpacing = 0.7;
    CImageQuad quad;
    quad.SetFromImage(Image(r));
    // Corners run origin, along the row, along the column, then both. 512 x 0.7 = 358.4 is cut to
    // 358 before the corners are placed.
    EXPECT_TRUE(quad.m_corners[0].Equals(CVector3(0, 0, 3)));
    EXPECT_TRUE(quad.m_corners[1].Equals(CVector3(358, 0, 3)));
    EXPECT_TRUE(quad.m_corners[2].Equals(CVector3(0, 70, 3)));
    EXPECT_TRUE(quad.m_corners[3].Equals(CVector3(358, 70, 3)));
    // The same quad is used again, so a null image has to clear the corners set above.
    quad.SetFromImage(nullptr);
    for (const CVector3& corner : quad.m_corners)
        EXPECT_TRUE(corner.IsZero());
}

} // namespace
