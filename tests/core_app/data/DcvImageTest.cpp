/*
 * Tests one image object of the viewer through its public calls: set-up from a record, tiles and
 * view state, load progress, download priorities, report figures, and values read from its pixels
 * and its file. A test builds a lone image with MakeImage, or files a Slice into a study where the
 * group, the report or sibling images matter. Pixel objects are created, bound to the image and
 * then released, so that the image's reference keeps them alive. Several tests change
 * application-wide state through AppStudyDoc, AppActive or AppDocument. The fixture's TearDown
 * resets part of that state, and a test that changes more has to put it back itself.
 */
#include "tests/data/DcvTestRecords.h"

#include "DcvImageTestShared.h"
#include "app/AppActive.h"
#include "app/AppDocument.h"
#include "app/AppStudyDoc.h"
#include "data/DicomDoc.h"
#include "data/DicomFile.h"
#include "data/MonoImage8.h"
#include "report/Report.h"
#include "server/CacheBlock.h"
#include "support/IdleRequest.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/ImageViewState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using dcvtest::File;
using dcvtest::Slice;

using namespace dcv_image_test;

namespace
{

using RequestPtr = IdleRequestPtr;

TEST_F(CDcvImageTest, LocalizerTexts)
{
    struct Case {
        const char* text;
        bool localizer;
    };
    // The rows pin matching by whole words: "BLOCK" and "LOCATION" contain LOC and still do not
    // count, while a backslash parts words as a blank does. "scoutimage" counts, in lower case
    // too, although "SCOUTS" does not.
    const Case cases[] = {
        { "LOCALIZER", true },
        { "3 PLANE LOC", true },
        { "SCOUT", true },
        { "SCOUT VIEW", true },
        { "scoutimage", true },
        { "ORIGINAL\\PRIMARY\\LOCALIZER", true },
        { "LOC", true },
        { "BLOCK", false },
        { "LOCATION", false },
        { "SCOUTS", false },
        { "", false },
        { "AXIAL", false },
        { "LOCATION SCOUT", true }, // "LOC" does not count, "SCOUT" does
        { "BLOCK SCOUTING", false },
        { "LOCX", false },
        { "ALOCALIZER", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsLocalizerText(c.text), c.localizer) << c.text;
    // A null text is a valid argument and means no localizer.
    EXPECT_FALSE(IsLocalizerText(nullptr));
}

TEST_F(CDcvImageTest, LoadFromRecordFillsIdentityAndGeometry)
{
    struct Case {
        const char* description;
        bool lines;
    };
    for (const Case& c : { Case { "SCOUT VIEW", true }, Case { "LOCATION", false } }) {
        CImageRecord r = Plain();
        r.seriesDescription = c.description;
        // With no frame of reference in the record, the image falls back to the study's UID, which
        // the check below compares.
        r.frameOfReferenceUid.clear();
        CDcvImageRef image = MakeImage(r, 3);
        EXPECT_EQ(image->ShowsLocalizerLines() != FALSE, c.lines) << c.description;
        EXPECT_EQ(image->GetFrameOfReference(), r.studyInstanceUid);
        // MakeImage passes "id" as the identifier and 3 as the frame number; the image joins them
        // with an underscore.
        EXPECT_EQ(image->GetImageID(), "id_3");
        EXPECT_EQ(image->GetSpacingSource(), 1);
        EXPECT_DOUBLE_EQ(image->GetPixelSpacingX(), 0.5);
        EXPECT_FALSE(image->ShowsHashMarks());
        EXPECT_STREQ(image->GetRowOrientationText(), "L");
    }
}

TEST_F(CDcvImageTest, ViewStateIsMadeAtTheFirstCaptureAndKeptAfter)
{
    CDcvImageRef image = MakeImage(Plain());
    // Set up, windowed and reset, the image holds no state until a tile leaves one.
    image->ApplyBestWindow();
    // Resetting an image that has no state must not create one, so the pointer checked next is
    // still null.
    image->ResetViewState();
    EXPECT_EQ(image->GetViewState(), nullptr);

    CImagePanel view(kPanelImageView);
    CImageTile* tile = image->CreateTile(&view);
    int changed = 0;
    // The turn gives the tile an orientation other than 0. Without it, the check for a captured
    // orientation could pass on a state that was never filled.
    tile->RotateRight(&changed, FALSE);
    image->CaptureViewState(tile);
    CImageViewState* state = image->GetViewState();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->m_fromDisplay);
    EXPECT_EQ(state->GetImage(), image.Get());
    EXPECT_EQ(state->m_orientation, tile->m_orientation);
    EXPECT_NE(state->m_orientation, 0);

    // The next capture and a reset use the same state; a reset returns it to the defaults.
    tile->RotateRight(&changed, FALSE);
    image->CaptureViewState(tile);
    // The pointer itself is compared: code that keeps the state's address across captures and
    // resets relies on the object not being replaced.
    EXPECT_EQ(image->GetViewState(), state);
    EXPECT_EQ(state->m_orientation, tile->m_orientation);
    image->ResetViewState();
    EXPECT_EQ(image->GetViewState(), state);
    EXPECT_FALSE(state->m_fromDisplay);
    delete tile;
}

TEST_F(CDcvImageTest, UltrasoundRegionsCalibrateOnlyWhenTheyAgree)
{
    auto region = [](double dx, double dy) {
        CUltrasoundRegion u;
        // Region flags with the low twelve bits set let a region count for calibration; the
        // variant below with 0x7FF lacks bit 11 and is passed over.
        u.flags = 0xFFF;
        u.minX0 = 10;
        u.minY0 = 20;
        u.referencePixelX0 = 5;
        u.referencePixelY0 = 6;
        u.physicalUnitsX = u.physicalUnitsY = 3;
        u.referencePhysicalValueX = 1.0;
        u.referencePhysicalValueY = 2.0;
        u.physicalDeltaX = dx;
        u.physicalDeltaY = dy;
        return u;
    };
    struct Case {
        const char* name;
        std::vector<CUltrasoundRegion> regions;
        bool calibrated;
    };
    CUltrasoundRegion mm = region(0.01, 0.02);
    mm.physicalUnitsX = 4; // not centimetres: does not count
    // Its deltas differ from those of the good regions, so if it were counted by mistake, the last
    // row would lose its calibration.
    CUltrasoundRegion partial = region(0.05, 0.05);
    partial.flags = 0x7FF;
    // The default-made region in the first row does not count either, so two agreeing regions
    // still calibrate beside it. In the third row nothing is left to count, and the record's own
    // spacing stays.
    const std::vector<Case> cases = {
        { "equal deltas", { region(0.01, 0.02), region(0.01, 0.02), CUltrasoundRegion() }, true },
        { "different deltas", { region(0.01, 0.02), region(0.03, 0.02) }, false },
        { "only non-counting regions", { mm, partial }, false },
        { "a non-counting region does not spoil", { region(0.01, 0.02), mm, partial }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImageRecord r = Plain();
        // An orientation that is not axial, and a position that no calibrated case yields, show
        // whether the calibration replaced the record's geometry or left it alone.
        r.imageOrientation = { 0, 1, 0, 0, 0, -1 };
        r.imagePosition = { 7, 8, 9 };
        r.ultrasoundRegions.assign(c.regions.begin(), c.regions.end());
        CDcvImageRef image = MakeImage(r);
        if (c.calibrated) {
            // Deltas are in centimetres per pixel and the spacing is in millimetres: 0.01 becomes
            // 0.1, and 0.02 becomes 0.2.
            EXPECT_DOUBLE_EQ(image->GetFilePixelSpacingX(), 0.1);
            EXPECT_DOUBLE_EQ(image->GetFilePixelSpacingY(), 0.2);
            // The position is that of the image's first pixel. The reference pixel counts from the
            // region's corner, so it lies at column 10 + 5 = 15 and row 20 + 6 = 26. Its physical
            // value of 1 cm is 10 mm, and going back 15 pixels of 0.1 mm gives 8.5; for y, 20 - 26
            // * 0.2 gives 14.8.
            EXPECT_DOUBLE_EQ(image->GetPosition()[0], 10.0 - 0.1 * 15);
            EXPECT_DOUBLE_EQ(image->GetPosition()[1], 20.0 - 0.2 * 26);
            EXPECT_DOUBLE_EQ(image->GetPosition()[2], 0.0);
            const double axial[6] = { 1, 0, 0, 0, 1, 0 };
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(image->GetOrientation()[i], axial[i]);
        } else {
            // Without calibration the record's spacing, position and orientation come through
            // unchanged.
            EXPECT_DOUBLE_EQ(image->GetFilePixelSpacingX(), 0.5);
            EXPECT_DOUBLE_EQ(image->GetPosition()[0], 7.0);
            EXPECT_EQ(image->GetOrientation()[1], 1.0);
        }
    }
}

TEST_F(CDcvImageTest, LoadPercent)
{
    struct Case {
        int kind;
        DWORD transferred, full;
        double percent;
    };
    // A full size of 0 gives 0 percent instead of a division by zero. Kind 0 shows no partial
    // progress, so 50 of 100 bytes is still 0, while kinds 1 and 2 give the share: 25 of 200 is
    // 12.5.
    const Case cases[] = {
        { 1, 10, 0, 0 },
        { 0, 50, 100, 0 },
        { 0, 100, 100, 100 },
        { 1, 50, 100, 50 },
        { 2, 25, 200, 12.5 },
    };
    for (const Case& c : cases) {
        CDcvImageRef image = MakeImage(Plain());
        image->UpdateProgress(c.kind, 1.0, c.transferred, c.full, "JPEG", 1);
        EXPECT_DOUBLE_EQ(image->GetLoadPercent(), c.percent) << c.kind << " " << c.transferred;
    }
    // A compressed frame whose pixels are all there is loaded, however few bytes its transfer
    // took; one whose pixels are still coming counts its bytes.
    for (const int decoded : { 2560, 1200 }) {
        CDcvImageRef image = MakeImage(Plain());
        CDicomImage* full = new CDicomImage;
        full->m_progress2 = 2560;
        // The pixel object's own count decides first. With 2560 of 2560 the image is at 100
        // percent although 339 bytes were transferred; with 1200 the transfer counts, and 339 of
        // 2560 is about 13.2.
        full->m_progress1 = decoded;
        image->SetPixelImage(full);
        full->Release();
        image->UpdateProgress(2, 7.6, 339, 2560, "Wavelet", 0);
        EXPECT_DOUBLE_EQ(image->GetLoadPercent(), decoded == 2560 ? 100 : 339 * 100.0 / 2560)
            << decoded;
    }
    CDcvImageRef image = MakeImage(Plain());
    image->SetLoadPercent(140);
    EXPECT_EQ(image->GetStoredLoadPercent(), 100);
    // The limits apply when the value is stored, not when it is read. Had 140 been kept, this step
    // would leave 10 instead of 0; had -30 been kept, the next step would give 0 instead of 30.
    image->AddLoadPercent(-130);
    EXPECT_EQ(image->GetStoredLoadPercent(), 0);
    image->AddLoadPercent(30);
    EXPECT_EQ(image->GetStoredLoadPercent(), 30);
}

TEST_F(CDcvImageTest, DisplayPixelsPerPanelKind)
{
    auto pixels = [](int received, int expected) {
        CDicomImage* p = new CDicomImage;
        p->m_progress1 = received;
        p->m_progress2 = expected;
        return p;
    };
    struct Case {
        int kind;
        bool fullPresent; // the full image counts as present (transfer mark 0)
        int thumbReceived, fullReceived;
        const char* expected; // "thumb", "full" or "none"
    };
    // An image view prefers the full image when it is marked present, and otherwise a complete
    // thumbnail, even if the full image's bytes are all there. The mark alone is not enough: with
    // no bytes received, nothing is shown. Without the mark, a full image with 4 of 10 bytes is
    // not shown either.
    const Case cases[] = {
        { kPanelImageView, true, 10, 10, "full" },
        { kPanelThumbnail, true, 10, 10, "thumb" }, // thumbnails first, even with a full image
        { kPanelMiniature, true, 5, 10, "full" }, // thumbnail incomplete
        { kPanelInsertedImages, true, 0, 0, "none" },
        { kPanelImageView, false, 10, 10, "thumb" },
        { kPanelImageView, false, 0, 10, "full" },
        { kPanelReport, false, 0, 4, "none" },
    };
    for (const Case& c : cases) {
        CDcvImageRef image = MakeImage(Plain());
        CDicomImage* thumb = pixels(c.thumbReceived, 10);
        CDicomImage* full = pixels(c.fullReceived, 10);
        image->SetThumbnailImage(thumb);
        image->SetPixelImage(full);
        // The image holds its own references, so both pointers stay valid for the comparison
        // below.
        thumb->Release();
        full->Release();
        // The last argument is the transfer mark: 0 for present, 1 for not yet there.
        image->UpdateProgress(0, -1, 0, 0, "Empty", c.fullPresent ? 0 : 1);
        CDicomImage* shown = image->GetDisplayPixels(c.kind);
        const char* got = shown == thumb ? "thumb" : shown == full ? "full" : "none";
        EXPECT_STREQ(got, c.expected) << c.kind << " " << c.thumbReceived;
    }
}

// A decode worker records how much of a frame it took while the interface thread asks which
// pixels to show: the frame counts as whole only once every byte is taken.
TEST_F(CDcvImageTest, DisplayPixelsWhileAWorkerRecordsTheFramesProgress)
{
    CDcvImageRef image = MakeImage(Plain());
    CDicomImage* full = new CDicomImage;
    full->m_progress2 = 1000;
    image->SetPixelImage(full);
    image->UpdateProgress(0, -1, 0, 0, "Empty", 1); // the full image not yet present
    // The thread uses the raw pointer, which is sound because the test keeps its own reference
    // until after the join.
    std::thread decoder([full] {
        for (int taken = 1; taken <= 1000; ++taken)
            full->m_progress1 = taken;
    });
    bool early = false;
    // The count only grows, so a value below 1000 read after the call proves that the frame was
    // handed out too soon. The opposite order of reading would prove nothing.
    for (int turn = 0; turn < 1000; ++turn)
        if (image->GetDisplayPixels(kPanelImageView) == full)
            early = early || full->m_progress1 < 1000;
    // Only after the join is the count certain to be 1000, so the check that the frame is shown
    // has to wait for it.
    decoder.join();
    EXPECT_FALSE(early);
    EXPECT_EQ(image->GetDisplayPixels(kPanelImageView), full);
    full->Release();
}

TEST_F(CDcvImageTest, BoundPixelsLearnTheirOwnerAndShift)
{
    CImageRecord r = Plain(12);
    CDcvImageRef image(new CDcvImage, false);
    image->LoadFromRecord(nullptr, "x", 1, 1, &r, FALSE);
    // The shift is what 12 stored bits leave free in a 16-bit word: 16 - 12 = 4. Binding passes it
    // on to both pixel objects.
    EXPECT_EQ(image->GetShift(), 4);
    CDicomImage* full = new CDicomImage;
    CDicomImage* thumb = new CDicomImage;
    image->SetPixelImage(full);
    image->SetThumbnailImage(thumb);
    EXPECT_EQ(full->GetOwner(), image.Get());
    EXPECT_EQ(full->GetValueBits(), 12);
    EXPECT_EQ(full->GetShift(), 4);
    EXPECT_EQ(thumb->GetShift(), 4);
    // One reference is the test's own from creation, the other the image's. Binding null gives the
    // image's one back, so the count returns to 1 and the object is still there to be asked.
    EXPECT_EQ(full->GetRefCount(), 2);
    image->SetPixelImage(nullptr);
    EXPECT_EQ(full->GetRefCount(), 1);
    full->Release();
    thumb->Release();
}

// Download priorities of images shown in an image view: near images before far ones, the
// current image of the active view first.
TEST_F(CDcvImageTest, DownloadPriorities)
{
    struct Case {
        const char* name;
        int image; // index in the group of six
        int current; // the panel's current index; -1: the image is in no panel
        bool active; // the panel's view is the active one
        bool opened;
        bool currentImage;
        bool visible;
        BOOL urgent;
        int thumb, full, level, fullLevel, tilePriority;
    };
    // The rows without other marks fit 170 - 20d for the thumbnail and 310 - 40d for the full
    // image, where d is the distance from the current image and 5 counts as 4. So d = 1 gives 150
    // and 270, d = 3 gives 110 and 190, and d = 5 gives 90 and 150. The first image of a group
    // gets 5 more on the full image; being opened adds 20 to the current image and 12 to the
    // visible one.
    const Case cases[] = {
        { "three away", 3, 0, false, false, false, false, FALSE, 110, 190, 345, 472, 8 },
        { "three away, first of group", 0, 3, false, false, false, false, FALSE, 110, 195, 345, 472,
            8 },
        { "next to current", 1, 0, false, false, false, false, FALSE, 150, 270, 385, 512, 8 },
        { "far", 5, 0, false, false, false, false, FALSE, 90, 150, 325, 452, 8 },
        { "current of active view", 2, 2, true, false, false, false, FALSE, 280, 280, 400, 405,
            390 },
        { "current, view inactive", 2, 2, false, true, false, false, FALSE, 10, 10, 95, 392, 5 },
        { "opened current image", 3, 0, false, true, true, false, FALSE, 130, 210, 345, 472, 8 },
        { "opened", 3, 0, false, true, false, true, FALSE, 122, 202, 345, 472, 8 },
        { "urgent, in no panel", 4, -1, false, false, false, false, TRUE, 155, 155, 332, 398, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDcvStudy study;
        study.Attach(nullptr, "k");
        for (int i = 1; i <= 6; ++i)
            File(study, Slice("1.2.3.1", "1", i));
        CDcvGroup* group = study.GetGroup(0);
        CImagePanel panel(kPanelImageView);
        if (c.current >= 0) {
            for (CDcvImage* image : group->GetImages())
                panel.AddImage(image)->SetViewActive(c.active);
            // Sets the panel's current index, from which the distances in the table are counted.
            panel.SetCinePhase(c.current, 0, 0, 0);
        }
        CDcvImage* image = group->GetImage(c.image);
        RequestPtr thumbRequest(new CIdleRequest);
        RequestPtr fullRequest(new CIdleRequest);
        image->SetRequest(thumbRequest.get(), FALSE);
        image->SetRequest(fullRequest.get(), TRUE);
        if (c.currentImage)
            AppActive().m_pCurrentImage = image;
        if (c.visible) {
            CImageTile* tile = image->FindTile(&panel);
            ASSERT_NE(tile, nullptr);
            tile->SetOwnerView(&panel);
            image->SetTileFlags(&panel, 1);
        }
        image->SetOpened(c.opened ? TRUE : FALSE);
        // Works the figures out from the panel position, the current image, the tile flags and the
        // opened mark, so all of these are set up before it.
        image->UpdatePriority(c.urgent);
        EXPECT_EQ(image->GetLastThumbnailPriority(), c.thumb);
        EXPECT_EQ(image->GetLastFullPriority(), c.full);
        // These requests have no priority of their own, so they carry the image's figure
        // unchanged.
        EXPECT_EQ(static_cast<int>(thumbRequest->GetPriority()), c.thumb);
        EXPECT_EQ(static_cast<int>(fullRequest->GetPriority()), c.full);
        EXPECT_EQ(image->GetLastThumbnailLevel(), c.level);
        EXPECT_EQ(image->GetFullLevelGiven(), c.fullLevel);
        // The image in no panel has no tile there, so asking it for a tile priority would go
        // through a null pointer.
        if (c.tilePriority >= 0) {
            EXPECT_EQ(image->FindTile(&panel)->GetDownloadPriority(), c.tilePriority);
        }
        // The count of opened images is application-wide, so the mark is taken back before the
        // image goes.
        image->SetOpened(FALSE);
        // The study and its images end with this turn of the loop, and TearDown runs only after
        // the last one; the pointer would outlive its image.
        AppActive().m_pCurrentImage = nullptr;
        // The request pointers are declared after the study and so are released first. The image
        // has to let go of them before that.
        image->ForgetRequest(thumbRequest.get());
        image->ForgetRequest(fullRequest.get());
    }
}

TEST_F(CDcvImageTest, PrioritiesStayWhileAStudyCloses)
{
    CDcvStudy study;
    study.Attach(nullptr, "k");
    CDcvImage* image = File(study, Slice("1.2.3.1", "1", 1));
    RequestPtr request(new CIdleRequest);
    image->SetRequest(request.get(), TRUE);
    EXPECT_EQ(request->GetPriority(), 5u); // first image of its group
    // While a study is closing, UpdatePriority leaves the requests as they are, even when the call
    // is urgent.
    AppStudyDoc().m_closingStudies = 1;
    image->UpdatePriority(TRUE);
    EXPECT_EQ(request->GetPriority(), 5u);
    AppStudyDoc().m_closingStudies = 0;
    image->UpdatePriority(TRUE);
    EXPECT_EQ(request->GetPriority(), 155u + 5u);

    // A request that ends is forgotten; another one is left.
    RequestPtr other(new CIdleRequest);
    // A request that is not the image's own must not clear the slot.
    image->ForgetRequest(other.get());
    EXPECT_EQ(image->GetFullRequest(), request.get());
    image->ForgetRequest(request.get());
    EXPECT_EQ(image->GetFullRequest(), nullptr);
}

// A request keeps the priority of its kind (a frame's, as its start sets it); the image's is
// added to it.
TEST_F(CDcvImageTest, TheImagesPriorityIsAddedToTheRequestsOwn)
{
    CDcvStudy study;
    study.Attach(nullptr, "k");
    CDcvImage* image = File(study, Slice("1.2.3.1", "1", 1));
    RequestPtr request(new CIdleRequest);
    // The base is set before binding, since SetRequest already works out the sum checked below.
    request->m_basePriority = 250; // a frame's, as its start sets it
    image->SetRequest(request.get(), TRUE);
    EXPECT_EQ(request->GetPriority(), 250u + 5u); // first image of its group
    image->UpdatePriority(TRUE);
    // The image's part is replaced and not piled up: the result is 410, not the earlier 255 plus
    // another 160.
    EXPECT_EQ(request->GetPriority(), 250u + 155u + 5u);
    image->ForgetRequest(request.get());
}

// Filing an image in front of a series hands the front image's priority on; the images
// behind keep theirs, whatever tiles they have: filing moves none of them in any panel.
TEST_F(CDcvImageTest, FilingReprioritisesOnlyTheImageItTookTheFrontFrom)
{
    CDcvStudy study;
    study.Attach(nullptr, "k");
    // Instances start at 5, which leaves room to file number 3 in front of them later.
    for (int i = 5; i <= 40; ++i)
        File(study, Slice("1.2.3.1", "1", i));
    CDcvGroup* group = study.GetGroup(0);
    CDcvImage* first = group->GetImage(0);
    ASSERT_EQ(first->GetInstanceNumber(), 5);
    RequestPtr request(new CIdleRequest);
    first->SetRequest(request.get(), TRUE);
    EXPECT_EQ(request->GetPriority(), 5u);
    CDcvImage* shown = group->GetImage(20);
    CImagePanel panel(kPanelThumbnail);
    CImageTile* tile = panel.AddImage(shown);
    ASSERT_NE(tile, nullptr);
    // A value set by hand shows any recalculation: if filing touched this tile, 77 would be
    // overwritten.
    tile->SetDownloadPriority(77);

    File(study, Slice("1.2.3.1", "1", 3));
    ASSERT_EQ(group->GetImage(0)->GetInstanceNumber(), 3);
    // The 5 belongs to the front place, not to the image, so it is gone once instance 3 stands
    // there.
    EXPECT_EQ(request->GetPriority(), 0u);
    EXPECT_EQ(tile->GetDownloadPriority(), 77);
    first->ForgetRequest(request.get());
}

TEST_F(CDcvImageTest, OpenedImagesAreCounted)
{
    CDcvImageRef image = MakeImage(Plain());
    // The counter is shared by the whole application, so the test compares with its starting value
    // and not with 0.
    const int before = AppStudyDoc().m_openedImageCount;
    image->SetOpened(TRUE);
    // Opening twice counts once, so a single close is enough to bring the counter back.
    image->SetOpened(TRUE);
    EXPECT_EQ(AppStudyDoc().m_openedImageCount, before + 1);
    image->SetOpened(FALSE);
    EXPECT_EQ(AppStudyDoc().m_openedImageCount, before);
}

TEST_F(CDcvImageTest, TilesComeAndGo)
{
    CDcvImageRef image = MakeImage(Plain());
    CImagePanel view(kPanelImageView);
    CImagePanel thumbs(kPanelThumbnail);
    // Without a panel there is nothing to make a tile for, and the result is null.
    EXPECT_EQ(image->CreateTile(nullptr), nullptr);
    CImageTile* big = image->CreateTile(&view);
    CImageTile* small = image->CreateTile(&thumbs);
    EXPECT_EQ(image->FindTile(&thumbs), small);
    EXPECT_EQ(image->FindTileOfKind(kPanelImageView), big);
    EXPECT_TRUE(image->IsShownInImageView());
    image->NotifyTiles(256);
    EXPECT_EQ(small->m_lastChangeFlags, 256u);
    image->InvalidateImageTiles();
    // The counts cover the tile's whole life: neither its creation nor the notification before
    // repainted it, and the invalidation reaches the image view but not the thumbnail.
    EXPECT_EQ(big->m_repaints, 1);
    EXPECT_EQ(small->m_repaints, 0);
    // Deleting a tile takes it off the image's list, so the image no longer counts as shown.
    delete big;
    EXPECT_FALSE(image->IsShownInImageView());
    EXPECT_EQ(image->GetTiles().size(), 1u);
}

TEST_F(CDcvImageTest, GeometryRecordIs32LittleEndianBytes)
{
    CDcvImageRef image = MakeImage(Plain());
    image->SetCalibration(0.25, 0.5, 0, TRUE, 7, TRUE);
    // The buffer is 8 bytes longer than the record; the writer moves the caller's pointer forward
    // by exactly what it wrote.
    BYTE buffer[40] = {};
    BYTE* position = buffer;
    image->WriteGeometry(&position);
    EXPECT_EQ(position - buffer, 32);
    double x = 0;
    std::memcpy(&x, buffer, 8);
    EXPECT_DOUBLE_EQ(x, 0.25);
    double single = 0;
    std::memcpy(&single, buffer + 16, 8);
    // The single spacing value is the diagonal of the two: the root of 0.0625 + 0.25, about 0.559.
    EXPECT_DOUBLE_EQ(single, std::sqrt(0.25 * 0.25 + 0.5 * 0.5));
    EXPECT_EQ(buffer[24], 1);
    // A value of 7 with its low byte first puts 7 at offset 28 and 0 at offset 29.
    EXPECT_EQ(buffer[28], 7);
    EXPECT_EQ(buffer[29], 0);
}

TEST_F(CDcvImageTest, AttributesFromTheFile)
{
    CDcvImageRef image = MakeImage(Plain());
    // Starting with some text shows that a failed read empties the string and does not leave the
    // old value in it.
    std::string text = "x";
    LONG number = 0;
    WORD word = 0;
    // The tag is one number, with the group in the high 16 bits and the element in the low 16.
    EXPECT_FALSE(image->GetAttributeText(0x00100010, text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(image->HasPatientGeometry());

    std::unique_ptr<CDicomFile> file = CDicomFile::CreateNew(nullptr, "test");
    ASSERT_TRUE(file);
    file->PutString(0x0010, 0x0010, "Doe^Jane", EVR_PN, TRUE);
    file->PutString(0x0020, 0x0013, "42", EVR_IS, TRUE);
    const Uint16 rows = 512;
    file->PutUint16(0x0028, 0x0010, &rows, 1);
    file->PutString(0x0020, 0x0032, "1\\2\\3", EVR_DS, TRUE);
    file->PutString(0x0020, 0x0037, "1\\0\\0\\0\\1\\0", EVR_DS, TRUE);
    // The release hands the file over to the image.
    image->SetDicomFile(file.release());

    EXPECT_TRUE(image->GetAttributeText(0x00100010, text));
    EXPECT_NE(text.find("Doe"), std::string::npos);
    EXPECT_NE(text, "Doe^Jane"); // the display form
    EXPECT_TRUE(image->GetAttributeSint32(0x00200013, number));
    EXPECT_EQ(number, 42);
    EXPECT_TRUE(image->GetAttributeUint16(0x00280010, word));
    EXPECT_EQ(word, 512);
    EXPECT_FALSE(image->GetAttributeSint32(0x00200011, number));
    EXPECT_FALSE(image->GetAttributeText(0x00081030, text));
    EXPECT_EQ(image->GetAttributeTextOr(0x00081030, "none"), "none");
    EXPECT_TRUE(image->HasPatientGeometry());

    // Patient geometry needs both position and orientation. This file has the position alone and
    // takes the place of the first one.
    std::unique_ptr<CDicomFile> positionOnly = CDicomFile::CreateNew(nullptr, "test");
    positionOnly->PutString(0x0020, 0x0032, "1\\2\\3", EVR_DS, TRUE);
    image->SetDicomFile(positionOnly.release());
    EXPECT_FALSE(image->HasPatientGeometry());
}

TEST_F(CDcvImageTest, ReportFigures)
{
    CDcvStudy study;
    study.Attach(nullptr, "k");
    CDcvImage* image = File(study, Slice("1.2.3.1", "1", 1));
    CImagePanel panel(kPanelImageView);
    CImageTile* tile = panel.AddImage(image);
    EXPECT_FALSE(image->AddViewStateToReport(nullptr, 0, 0, 0, 0, 0));
    EXPECT_TRUE(image->AddViewStateToReport(tile, 0, 0, 0, 0, 0));
    EXPECT_EQ(image->GetReportReferences(), 1);
    EXPECT_EQ(study.GetReport()->GetTotalFigureCount(), 1);
    // The count left 0: the views show the mark, and the tile's display is now a figure.
    EXPECT_EQ(tile->m_figureMark, 1);
    EXPECT_EQ(tile->m_repaints, 2);

    // From here on the report refuses figures, and a refused call must not raise the image's
    // reference count.
    study.GetReport()->SetInterpretationState("APPROVED", 0); // no interpretation takes figures
    EXPECT_FALSE(image->AddViewStateToReport(tile, 0, 0, 0, 0, 0));
    EXPECT_EQ(image->GetReportReferences(), 1);

    image->ReleaseReportReference();
    EXPECT_EQ(image->GetReportReferences(), 0);
    EXPECT_EQ(tile->m_figureMark, 0);
    // The count runs on from the 2 above, so removing the last reference repaints the tile again.
    EXPECT_EQ(tile->m_repaints, 4);
}

TEST_F(CDcvImageTest, LinkedOverlaysRepaintImagesOfTheSameSpace)
{
    CDicomDoc document;
    CDcvStudy study;
    study.Attach(&document, "k");
    document.AddStudy(&study);
    AppDocument().m_pStudyDoc = &document;
    struct Slot {
        const char* frameOfReference;
        bool lines;
    };
    // The third image lies in another space, and the fourth shares the space but shows no lines
    // itself. Each tells one condition apart from the other.
    const Slot images[] = { { "1.9", true }, { "1.9", true }, { "1.8", true }, { "1.9", false } };
    CImagePanel panel(kPanelImageView);
    std::vector<CImageTile*> tiles;
    int instance = 0;
    for (const Slot& slot : images) {
        CImageRecord r = Slice("1.2.3.1", "1", ++instance);
        r.frameOfReferenceUid = slot.frameOfReference;
        CDcvImage* image = File(study, r);
        image->SetShowLocalizerLines(slot.lines ? TRUE : FALSE);
        tiles.push_back(panel.AddImage(image));
    }
    // Reads the counts and sets them back to 0, so the call before each redraw drops whatever
    // earlier steps left.
    auto repaints = [&] {
        std::vector<int> counts;
        for (CImageTile* tile : tiles) {
            counts.push_back(tile->m_repaints);
            tile->m_repaints = 0;
        }
        return counts;
    };
    struct Case {
        int mode;
        std::vector<int> expected;
    };
    // Mode 0 repaints images of the same space that show lines, the starting image included; mode
    // 1 adds those without lines; mode 2 repaints none. The other space stays untouched
    // throughout.
    for (const Case& c :
        { Case { 0, { 1, 1, 0, 0 } }, Case { 1, { 1, 1, 0, 1 } }, Case { 2, { 0, 0, 0, 0 } } }) {
        AppStudyDoc().m_allLocalizerLines = c.mode;
        repaints();
        RedrawLinkedOverlays(tiles[0]->GetImage());
        EXPECT_EQ(repaints(), c.expected) << c.mode;
    }
    AppStudyDoc().m_allLocalizerLines = 0;
    // The document is local to this test and TearDown does not clear this pointer, so it is reset
    // here. The study is destroyed before the document and is taken out of it first.
    AppDocument().m_pStudyDoc = nullptr;
    document.RemoveStudy(&study);
}

TEST_F(CDcvImageTest, PointAndRegionValuesInModalityUnits)
{
    CImageRecord r = Plain(8);
    r.rescaleSlope = 2;
    r.rescaleIntercept = -10;
    CDcvImageRef image = MakeImage(r);
    // Without pixels the answer is a plain 0, not the intercept of -10.
    EXPECT_EQ(image->GetPointValue(0, 0), 0);

    CMonoImage8* pixels = new CMonoImage8;
    ASSERT_TRUE(pixels->SetGeometry(2, 2));
    // The block holds a header in front of the samples, so its size is the pixel buffer's plus
    // that header.
    auto* block
        = new CCacheBlock(static_cast<std::uint64_t>(pixels->GetBufferSize()) + kCacheHeaderSize);
    pixels->SetPixelBuffer(block);
    block->Release();
    const BYTE samples[4] = { 5, 7, 9, 11 };
    pixels->PutBytes(samples, 4);
    image->SetPixelImage(pixels);
    pixels->Release();
    // The arguments are column, then row: (1, 0) is the sample 7, giving 4, and (0, 1) is the
    // sample 9, giving 8.
    EXPECT_EQ(image->GetPointValue(1, 0), 2 * 7 - 10);
    EXPECT_EQ(image->GetPointValue(0, 1), 2 * 9 - 10);
    RECT all;
    all.left = 0;
    all.top = 0;
    all.right = 1;
    all.bottom = 1;
    // The right and bottom edges belong to the region, so all four samples count: their mean is 8,
    // which gives 6. With the edges left out, just the sample 5 would remain and the result would
    // be 0.
    EXPECT_EQ(image->GetRegionValue(all), 2 * 8 - 10);
}

TEST_F(CDcvImageTest, DescriptorTextsOfTheStudy)
{
    CDcvStudy study;
    CImageRecord r;
    r.patientName = "Doe^Jane";
    r.studyDate = "20240131";
    r.modality = "MR";
    // An identifier of blanks alone counts as empty.
    r.patientId = "  ";
    r.orderNumber = "ORD-7";
    r.patientSex = "F";
    r.patientBirthDate = "19700102";
    study.SetStudyTexts(&r);
    EXPECT_EQ(study.GetHeaderText(CDcvStudy::kPatientId), "");
    EXPECT_EQ(study.GetHeaderText(CDcvStudy::kOrderNumber), "ORD-7");
    EXPECT_EQ(study.GetHeaderText(CDcvStudy::kSex), "F");
    // The header shows the birth date in a display form, while the raw study date below keeps the
    // digits of the record.
    EXPECT_NE(study.GetHeaderText(CDcvStudy::kBirthDate), "19700102");
    EXPECT_EQ(study.GetFirstRawStudyDate(), "20240131");
    EXPECT_EQ(study.GetModalities(), "MR");
    EXPECT_EQ(study.GetPatientNameList().size(), 1u);
}

} // namespace
