/*
 * Files image records into a study and checks how its groups keep, order, divide and release them.
 * A test builds records with Slice, passes them to File, then works on the group that filing
 * created, mostly the one at index 0. Results are read back as instance numbers, through Layout
 * for a whole study or image by image for one group. Group pointers are held across later filing,
 * splitting and reordering, so a group has to stay the same object through these. Some removals
 * leave the group's reference to the image with the caller, who then has to release it.
 */
#include "tests/data/DcvTestRecords.h"

#include "server/DicomImageRequest.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"

#include <gtest/gtest.h>

#include <array>

using dcvtest::File;
using dcvtest::Layout;
using dcvtest::Slice;
using Groups = std::vector<std::vector<int>>;

namespace
{

// Gives each test a fresh study, already attached, with the locks set up before the study is first
// used. The table-driven tests attach a study of their own for each case, so that no images carry
// over.
class CDcvGroupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dcvtest::EnsureLocks();
        study.Attach(nullptr, "1.2.840.99");
    }
    CDcvStudy study;
};

TEST_F(CDcvGroupTest, LocalizerSeparation)
{
    // Row direction, then column direction. Their cross products are the plane normals: (0, 0, 1)
    // for axial, (0, 1, 0) for coronal and (0, 0.6, 0.8) for tilted, which is therefore
    // perpendicular to neither of the others.
    const std::array<double, 6> axial = { 1, 0, 0, 0, 1, 0 };
    const std::array<double, 6> coronal = { 1, 0, 0, 0, 0, -1 };
    const std::array<double, 6> tilted = { 1, 0, 0, 0, 0.8, -0.6 };
    struct Slot {
        std::array<double, 6> orientation;
        const char* imageType;
        const char* frameOfReference;
    };
    // The expected groups list image instance numbers, counted from 1 in the order of the slots.
    // firstMarked is separate from the split: a first image typed LOCALIZER is marked even where
    // its group stays whole.
    struct Case {
        const char* name;
        std::vector<Slot> images;
        Groups expected;
        bool firstMarked;
    };
    const Slot coronalScout = { coronal, "", "F" };
    const Slot slice = { axial, "", "F" };
    const Slot typedScout = { axial, "LOCALIZER", "F" };
    // An untyped scout leaves the group when three slices of its own frame of reference stand
    // perpendicular to it; with two, and a tilted or foreign third, it stays. Typed scouts leave
    // as a leading run: two before three slices do, three before one slice don't. Six zeros give
    // no normal to compare.
    const std::vector<Case> cases = {
        { "perpendicular scout with 3 slices", { coronalScout, slice, slice, slice },
            { { 1 }, { 2, 3, 4 } }, true },
        { "perpendicular scout with 2 slices and a tilted one",
            { coronalScout, slice, slice, { tilted, "", "F" } }, { { 1, 2, 3, 4 } }, false },
        { "slices of another frame of reference do not count",
            { coronalScout, slice, slice, { axial, "", "G" } }, { { 1, 2, 3, 4 } }, false },
        { "a group of 3 is never examined", { typedScout, slice, slice }, { { 1, 2, 3 } }, true },
        { "leading run of typed localizers", { typedScout, typedScout, slice, slice, slice },
            { { 1, 2 }, { 3, 4, 5 } }, true },
        { "too many localizers stay", { typedScout, typedScout, typedScout, slice },
            { { 1, 2, 3, 4 } }, true },
        { "first image no plane", { { { 0, 0, 0, 0, 0, 0 }, "", "F" }, slice, slice, slice },
            { { 1, 2, 3, 4 } }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDcvStudy s;
        s.Attach(nullptr, "k");
        int instance = 0;
        for (const Slot& slot : c.images) {
            CImageRecord r = Slice("1.2.3.1", "1", ++instance);
            r.imageOrientation = slot.orientation;
            r.imageType = slot.imageType;
            r.frameOfReferenceUid = slot.frameOfReference;
            File(s, r);
        }
        s.GetGroup(0)->FindLocalizers();
        EXPECT_EQ(Layout(s), c.expected);
        // After a separation the scouts are in group 0 and the slices follow, so this looks at the
        // scout in either outcome.
        EXPECT_EQ(s.GetGroup(0)->GetImage(0)->ShowsLocalizerLines() != FALSE, c.firstMarked);
        // Differs from a split by geometry, whose first part is expected to be joinable.
        for (CDcvGroup* group : s.GetGroups())
            EXPECT_FALSE(group->IsJoinable());
    }
}

TEST_F(CDcvGroupTest, SplitByGeometry)
{
    // Five axial slices 5 mm apart, then three coronal ones.
    for (int i = 1; i <= 8; ++i) {
        // The orientation has to be changed before the last line of the loop, which uses the
        // record both to file the image and to give it its geometry.
        CImageRecord r = Slice("1.2.3.1", "1", i, i * 5.0);
        if (i > 5)
            r.imageOrientation = { 1, 0, 0, 0, 0, -1 };
        dcvtest::AttachGeometry(File(study, r), r);
    }
    CDcvGroup* source = study.GetGroup(0);
    // The result counts the groups added. A second call finds just the three coronal slices in the
    // source, a single run, and gives 0, as does a null group.
    EXPECT_EQ(study.SplitGroup(source), 1);
    EXPECT_EQ(Layout(study), (Groups { { 1, 2, 3, 4, 5 }, { 6, 7, 8 } }));
    EXPECT_EQ(study.GetGroup(1), source); // the last run stays in the source group
    EXPECT_TRUE(study.GetGroup(0)->IsJoinable());
    EXPECT_EQ(study.SplitGroup(source), 0);
    EXPECT_EQ(study.SplitGroup(nullptr), 0);
}

TEST_F(CDcvGroupTest, ImageAtOffsetAndScrollPosition)
{
    for (int i = 1; i <= 5; ++i)
        File(study, Slice("1.2.3.1", "1", i));
    CDcvGroup* group = study.GetGroup(0);
    EXPECT_EQ(group->GetImageAtOffset(0), nullptr); // no view yet

    // The panel gets the images in the group's order, because offsets are counted from the panel's
    // current index.
    CImagePanel panel(kPanelImageView);
    for (CDcvImage* image : group->GetImages())
        panel.AddImage(image);
    CGroupView view { &panel, &panel };
    group->AddView(view);
    panel.SetCinePhase(2, 0, 0, 0);
    struct Case {
        int offset;
        int instance;
    };
    // From index 2 the target is held within the list: 2 - 5 gives index 0, instance 1, and 2 +
    // 100 gives index 4, instance 5.
    for (const Case& c : { Case { -5, 1 }, Case { 0, 3 }, Case { 1, 4 }, Case { 100, 5 } })
        EXPECT_EQ(group->GetImageAtOffset(c.offset)->GetInstanceNumber(), c.instance) << c.offset;

    group->SaveScrollPosition();
    EXPECT_EQ(group->GetSavedScrollPosition(), 2);
    panel.SetCinePhase(4, 0, 0, 0);
    // Restoring uses the saved position up: the panel goes from 4 back to 2 and the saved value
    // becomes -1.
    group->RestoreScrollPosition();
    EXPECT_EQ(panel.GetCurrentIndex(), 2);
    EXPECT_EQ(group->GetSavedScrollPosition(), -1);

    // Re-ordering the group re-orders the panel and keeps its current image.
    CDcvImage* current = panel.GetCurrentImage();
    // The current image is the middle one of five, at index 2 in both orders, so it is the front
    // tile's instance 5 that shows the new order.
    group->ReverseOrder();
    EXPECT_EQ(panel.GetCurrentImage(), current);
    EXPECT_EQ(panel.GetTiles().front()->GetImage()->GetInstanceNumber(), 5);

    ASSERT_NE(group->FindView(&panel), nullptr);
    // The panel is local to this test while the group lives in the fixture's study, which outlives
    // it, so the view must go first.
    group->RemoveView(view);
    EXPECT_EQ(group->FindView(&panel), nullptr);
}

// The minimum comes from one image and the maximum from the other: a stored 0 with intercept -100
// gives -100, and 12 bits reach 4095.
TEST_F(CDcvGroupTest, ValueRangeSpansTheImages)
{
    CImageRecord low = Slice("1.2.3.1", "1", 1);
    low.bitsStored = 8;
    low.rescaleIntercept = -100;
    CImageRecord high = Slice("1.2.3.1", "1", 2);
    high.bitsStored = 12;
    File(study, low);
    File(study, high);
    CDcvGroup* group = study.GetGroup(0);
    group->UpdateValueRange();
    EXPECT_EQ(group->GetValueMin(), -100);
    EXPECT_EQ(group->GetValueMax(), 4095);

    CDcvGroup empty;
    // With no images the range stays inverted, the largest int as minimum and the smallest as
    // maximum, so callers can't take it for a real range.
    empty.UpdateValueRange();
    EXPECT_EQ(empty.GetValueMin(), 2147483647);
    EXPECT_EQ(empty.GetValueMax(), -2147483647 - 1);
}

TEST_F(CDcvGroupTest, RemovingImages)
{
    for (int i = 1; i <= 3; ++i)
        File(study, Slice("1.2.3.1", "1", i));
    CDcvGroup* group = study.GetGroup(0);
    CDcvImage* middle = group->GetImage(1);
    CDcvImageRef stranger(new CDcvImage, false);
    group->RemoveImage(stranger.Get(), TRUE); // not in the group: nothing changes
    group->RemoveImage(nullptr, TRUE);
    EXPECT_EQ(group->GetImageCount(), 3);

    group->RemoveImage(middle, FALSE); // the entry stays, without its image
    EXPECT_EQ(group->GetImageCount(), 3);
    EXPECT_EQ(group->GetImage(1), nullptr);
    EXPECT_EQ(group->IndexOfImage(middle), -1);
    // The gap still counts as an entry, so the tail is index 3. Unlinking then takes the entry out
    // altogether, and adding at the head brings the count back to 4.
    group->AddImageAtTail(middle);
    group->AddImageAtTail(middle); // already there: once only
    EXPECT_EQ(group->IndexOfImage(middle), 3);
    group->UnlinkImage(middle);
    group->AddImageAtHead(middle);
    EXPECT_EQ(group->IndexOfImage(middle), 0);
    EXPECT_EQ(group->GetImageCount(), 4);
}

// An image is filed before the first image of its series that files after it, however the
// series was arranged before: in order, with gaps of removed images, reversed, or with images
// put at its head.
TEST_F(CDcvGroupTest, FilingPlacesEachImageBeforeTheFirstThatFilesAfterIt)
{
    enum class Step { None, Reverse, Gap, AtHead };
    struct Case {
        const char* name;
        std::vector<int> first; // filed before the step
        Step step;
        std::vector<int> then; // filed after it
        std::vector<int> expected; // instance numbers, 0 for a gap
    };
    // The rule looks for the first larger number, not for a sorted place. Reversed, the list is 8,
    // 6, 4, 2: 5 goes before 8, and 9 finds nothing larger and goes last. Gaps are passed over and
    // never filled, so 3 lands between the gap and 4.
    const Case cases[] = {
        { "in order", { 1, 2, 3 }, Step::None, { 4, 5 }, { 1, 2, 3, 4, 5 } },
        { "backwards", { 5, 4 }, Step::None, { 3, 2, 1 }, { 1, 2, 3, 4, 5 } },
        { "shuffled", { 3, 1 }, Step::None, { 5, 2, 4 }, { 1, 2, 3, 4, 5 } },
        { "equal numbers", { 2, 2 }, Step::None, { 1, 2 }, { 1, 2, 2, 2 } },
        { "into a gap", { 1, 2, 3, 4 }, Step::Gap, { 3 }, { 1, 2, 0, 3, 4 } },
        { "after a gap", { 1, 2, 3 }, Step::Gap, { 5, 4 }, { 1, 2, 0, 4, 5 } },
        { "reversed", { 2, 4, 6, 8 }, Step::Reverse, { 5, 9 }, { 5, 8, 6, 4, 2, 9 } },
        { "put at the head", { 2, 4, 6 }, Step::AtHead, { 5, 7 }, { 5, 6, 2, 4, 7 } },
    };
    for (const Case& c : cases) {
        CDcvStudy series;
        series.Attach(nullptr, "1.2.840.98");
        const std::string uid = "1.2.3.9";
        // Same instance numbers stay apart by their UIDs.
        int filed = 0;
        auto file = [&](int instance) {
            CImageRecord r = Slice(uid, "1", instance);
            r.sopInstanceUid = uid + "." + std::to_string(instance) + "." + std::to_string(++filed);
            return File(series, r);
        };
        for (int instance : c.first)
            file(instance);
        // Can be fetched only now, since filing the first image creates the group.
        CDcvGroup* group = series.GetGroup(0);
        ASSERT_NE(group, nullptr) << c.name;
        CDcvImage* removed = nullptr;
        if (c.step == Step::Reverse) {
            group->ReverseOrder();
        } else if (c.step == Step::Gap) {
            // Index 2 holds instance 3 in both gap cases.
            removed = group->GetImage(2);
            group->RemoveImage(removed, FALSE);
        } else if (c.step == Step::AtHead) {
            CDcvImage* last = group->GetImage(group->GetImageCount() - 1);
            group->UnlinkImage(last);
            group->AddImageAtHead(last);
        }
        for (int instance : c.then)
            file(instance);
        std::vector<int> order;
        for (CDcvImage* image : group->GetImages())
            order.push_back(image ? image->GetInstanceNumber() : 0);
        EXPECT_EQ(order, c.expected) << c.name;
        if (removed)
            removed->Release(); // the group's reference, which the gap left behind
    }
}

// The front image of a series downloads a little ahead of the others; an image filed in front
// of it, or the front image's removal, hands that on.
TEST_F(CDcvGroupTest, TheFrontOfTheSeriesHoldsTheFirstImagesPriority)
{
    CDcvImage* second = File(study, Slice("1.2.3.1", "1", 2));
    CDcvImage* third = File(study, Slice("1.2.3.1", "1", 3));
    CDcvGroup* group = study.GetGroup(0);
    auto* secondRequest = new CDicomImageRequest("1.2", nullptr, nullptr, 8, 8, 1, FALSE);
    auto* thirdRequest = new CDicomImageRequest("1.3", nullptr, nullptr, 8, 8, 1, FALSE);
    second->SetRequest(secondRequest, TRUE);
    third->SetRequest(thirdRequest, TRUE);
    // Kept to check that the same value returns once second is at the front again.
    const int front = second->GetLastFullPriority();
    EXPECT_GT(front, third->GetLastFullPriority());
    EXPECT_EQ(secondRequest->m_priorityOffset.load(), front);

    // Filing alone moves the priority: second falls back to third's value, and its request's
    // offset must follow.
    CDcvImage* first = File(study, Slice("1.2.3.1", "1", 1));
    ASSERT_EQ(group->GetImage(0), first);
    EXPECT_EQ(second->GetLastFullPriority(), third->GetLastFullPriority());
    EXPECT_EQ(secondRequest->m_priorityOffset.load(), second->GetLastFullPriority());

    group->RemoveImage(first, TRUE);
    ASSERT_EQ(group->GetImage(0), second);
    EXPECT_EQ(second->GetLastFullPriority(), front);
    EXPECT_EQ(secondRequest->m_priorityOffset.load(), front);

    // The images let go of the requests before the test gives up the references it has held since
    // creating them.
    second->SetRequest(nullptr, TRUE);
    third->SetRequest(nullptr, TRUE);
    secondRequest->Release();
    thirdRequest->Release();
    first->Release(); // the group's reference, which the unlinking left to the caller
}

} // namespace
