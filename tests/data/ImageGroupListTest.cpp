/*
 * Builds small image series in memory and checks how SplitImagesIntoGroups cuts them into stacks,
 * following the order in which the images are given. Each test describes its images as Spec
 * values, which the fixture turns into records, files in a study and, where asked, gives geometry.
 * The resulting groups are translated back to input positions, so expectations can be written as
 * plain index lists. The later tests also check the flags that say whether a group is parallel or
 * radial.
 */
#include "DcvTestRecords.h"

#include "data/ImageGroupList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

using dcvtest::Slice;

namespace
{

// Row direction first, then column direction. Their cross product is the slice normal: +z for
// kAxial, -x for kSagittal, so the two can never belong to one parallel stack.
const std::array<double, 6> kAxial = { 1, 0, 0, 0, 1, 0 };
const std::array<double, 6> kSagittal = { 0, 1, 0, 0, 0, -1 };

// One image of a test series; z is the position along the axial normal.
struct Spec {
    double z = 0;
    std::array<double, 6> orientation = kAxial;
    // Takes effect only while geometry is true, because it is handed over through AttachGeometry
    // alone.
    const char* imageType = nullptr;
    bool geometry = true;
    int frames = 1;
    const char* object = nullptr; // SOP Instance UID shared by frames of one object
    std::array<double, 3> position = { 0, 0, NAN }; // NAN z: use the z above
};

class CImageGroupListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dcvtest::EnsureLocks();
        study.Attach(nullptr, "1.2.840.99");
    }

    // Numbering restarts at 1 on each call while the study lives for the whole test, so a test
    // that calls this repeatedly must keep using the pointers of the latest call.
    std::vector<CDcvImage*> Make(const std::vector<Spec>& specs)
    {
        std::vector<CDcvImage*> images;
        int instance = 0;
        for (const Spec& spec : specs) {
            CImageRecord r = Slice("1.2.3.1", "1", ++instance, spec.z);
            r.imageOrientation = spec.orientation;
            // Only the third component decides: x and y given with a NAN z are ignored, while a
            // real 0 there counts as a full position.
            if (!std::isnan(spec.position[2]))
                r.imagePosition = spec.position;
            r.frameCount = static_cast<uint16_t>(spec.frames);
            if (spec.object)
                r.sopInstanceUid = spec.object;
            // Every override of the record has to be made before this, since both the filing and
            // the geometry take their values from it.
            CDcvImage* image = dcvtest::File(study, r);
            if (spec.geometry)
                dcvtest::AttachGeometry(image, r, spec.imageType);
            images.push_back(image);
        }
        return images;
    }

    // The groups as 0-based positions in the input.
    static std::vector<std::vector<int>> Positions(
        const std::vector<CDcvImage*>& images, const CImageGroupList& groups)
    {
        std::vector<std::vector<int>> out;
        for (const CImageGroup& group : groups) {
            out.emplace_back();
            // An image that is not in the input would show up as images.size(), one past the last
            // valid position, and so fail the comparison.
            for (CDcvImage* image : group.images)
                out.back().push_back(static_cast<int>(
                    std::find(images.begin(), images.end(), image) - images.begin()));
        }
        return out;
    }

    CDcvStudy study;
};

Spec Z(double z)
{
    return Spec { z };
}

constexpr const char* kAxialType = "ORIGINAL\\PRIMARY\\AXIAL";

Spec Typed(double z, const char* imageType)
{
    return Spec { z, kAxial, imageType };
}

TEST_F(CImageGroupListTest, CutsSeriesIntoStacks)
{
    Spec sagittal { 0, kSagittal };
    Spec scout { 0, kAxial, "ORIGINAL\\PRIMARY\\LOCALIZER" };
    Spec bare { 0, kAxial, nullptr, false };
    struct Case {
        const char* name;
        std::vector<Spec> images;
        std::vector<std::vector<int>> expected;
    };
    // Steps between neighbours explain most cases. For 0, 5, 10, 5, 0 the step turns from +5 to
    // -5, so the fourth image opens a new group. For 0, 5, 5, 0 the zero step is tolerated, but
    // the earlier direction still counts and the last image is cut off. Doubling at every position
    // instead deals the images alternately into two stacks. After the scout, the slice at 10 does
    // not rejoin the first two.
    std::vector<Case> cases = {
        { "one stack", { Z(0), Z(5), Z(10), Z(15) }, { { 0, 1, 2, 3 } } },
        { "uneven spacing stays one stack", { Z(0), Z(1), Z(5), Z(20) }, { { 0, 1, 2, 3 } } },
        { "sagittal after axial", { Z(0), Z(5), Z(10), sagittal }, { { 0, 1, 2 }, { 3 } } },
        { "direction reverses", { Z(0), Z(5), Z(10), Z(5), Z(0) }, { { 0, 1, 2 }, { 3, 4 } } },
        { "two images at every position", { Z(0), Z(0), Z(5), Z(5), Z(10), Z(10) },
            { { 0, 2, 4 }, { 1, 3, 5 } } },
        { "one repeated position", { Z(0), Z(5), Z(5), Z(10), Z(15) }, { { 0, 1, 2, 3, 4 } } },
        { "repeat does not hide a reversal", { Z(0), Z(5), Z(5), Z(0) }, { { 0, 1, 2 }, { 3 } } },
        { "scout among typed axial slices",
            { Typed(0, kAxialType), Typed(5, kAxialType), scout, Typed(10, kAxialType) },
            { { 0, 1 }, { 2 }, { 3 } } },
        { "untyped slices apart from typed ones", { Z(0), Z(5), Typed(10, kAxialType) },
            { { 0, 1 }, { 2 } } },
        { "images without geometry stay together", { bare, bare, bare }, { { 0, 1, 2 } } },
        { "geometry starts a new run", { bare, bare, Z(0), Z(5) }, { { 0, 1 }, { 2, 3 } } },
        { "single image", { Z(0) }, { { 0 } } },
        { "nothing", {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CDcvImage*> images = Make(c.images);
        CImageGroupList groups;
        // The result is 1 for the empty series too, which leaves the list empty.
        EXPECT_EQ(SplitImagesIntoGroups(images, groups), 1);
        EXPECT_EQ(Positions(images, groups), c.expected);
    }
}

TEST_F(CImageGroupListTest, MultiFrameObjectsAreCutApart)
{
    // Two objects of three parallel, evenly spaced frames each, then a single-frame image.
    std::vector<Spec> specs;
    for (int f = 0; f < 6; ++f) {
        // Positions run 0, 5 .. 25 and the single image follows at 30, so spacing and direction
        // give no reason to cut; only the object and its frame count differ.
        Spec s = Z(f * 5.0);
        s.frames = 3;
        s.object = f < 3 ? "1.2.3.100" : "1.2.3.200";
        specs.push_back(s);
    }
    specs.push_back(Z(30));
    std::vector<CDcvImage*> images = Make(specs);
    CImageGroupList groups;
    SplitImagesIntoGroups(images, groups);
    EXPECT_EQ(Positions(images, groups),
        (std::vector<std::vector<int>> { { 0, 1, 2 }, { 3, 4, 5 }, { 6 } }));
}

TEST_F(CImageGroupListTest, ParallelStacksRecordTheirKind)
{
    std::vector<CDcvImage*> images = Make({ Z(0), Z(5), Z(10) });
    CImageGroupList groups;
    SplitImagesIntoGroups(images, groups);
    // Stops the test here if the count is wrong, as the checks below index the first group.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_TRUE(groups[0].parallel);
    EXPECT_FALSE(groups[0].radialAboutRows);
    EXPECT_FALSE(groups[0].radialAboutColumns);
}

TEST_F(CImageGroupListTest, RadialSlicesTurningAboutOneAxisFormOneStack)
{
    // Slices that all contain the patient's z axis, turned about it in 20 degree steps: the
    // column direction is the axis, the row direction turns. Each slice's first pixel lies 100 mm
    // from the axis, so each position lies on its own row line at that radius.
    std::vector<Spec> specs;
    for (int k = 0; k < 5; ++k) {
        const double angle = k * 20.0 * M_PI / 180.0;
        const double rx = std::cos(angle);
        const double ry = std::sin(angle);
        Spec s;
        s.orientation = { rx, ry, 0, 0, 0, 1 };
        // Going 100 mm along the row direction from here reaches the origin, so every slice plane
        // contains the z axis. For k = 1 the row is about (0.94, 0.34, 0) and the position (-94,
        // -34.2, 0).
        s.position = { -100 * rx, -100 * ry, 0 };
        specs.push_back(s);
    }
    std::vector<CDcvImage*> images = Make(specs);
    CImageGroupList groups;
    SplitImagesIntoGroups(images, groups);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].images.size(), 5u);
    EXPECT_FALSE(groups[0].parallel);
    EXPECT_TRUE(groups[0].radialAboutColumns);

    // A slice far off the axis breaks the radial stack.
    Spec off = specs[0];
    // With the row direction (1, 0, 0) of the first slice this is the plane y = 40, which runs
    // parallel to the z axis and misses it by 40 mm. The -300 only slides the slice within that
    // plane.
    off.position = { -300, 40, 0 };
    specs.push_back(off);
    // This makes new images for all six specs, so the positions below must be looked up in this
    // vector and not in the earlier one.
    images = Make(specs);
    groups.clear();
    SplitImagesIntoGroups(images, groups);
    EXPECT_EQ(
        Positions(images, groups), (std::vector<std::vector<int>> { { 0, 1, 2, 3, 4 }, { 5 } }));
}

} // namespace
