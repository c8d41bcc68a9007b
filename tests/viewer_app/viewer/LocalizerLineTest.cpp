/*
 * Checks where the plane of one image crosses another image's tile, how tile pixels map to patient
 * positions and back, and which of the crossing lines are painted. The fixture places synthetic
 * images in patient space and wraps them in panels whose drawing maps one image pixel to one view
 * pixel, so an expected row can be worked out directly from millimetres. Painting tests render a
 * tile into a QImage and collect the rows that hold the line colour. The settings involved are
 * application-wide, so the fixture stores them before each test and puts them back afterwards.
 */
#include "../../data/DcvTestRecords.h"

#include "app/AppActive.h"
#include "app/AppSettings.h"
#include "app/AppStudyDoc.h"
#include "app/AppViewer.h"
#include "data/DcvImage.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <array>
#include <cmath>
#include <memory>
#include <set>

using dcvtest::Slice;

namespace
{

// The first three values are the direction along a row, the last three the direction down a
// column. Here x grows with the column and y with the row.
const std::array<double, 6> kAxial = { 1, 0, 0, 0, 1, 0 };
// y grows with the column and z falls with the row, so row 0 is the highest z.
const std::array<double, 6> kSagittal = { 0, 1, 0, 0, 0, -1 };

// Images placed in patient space, each shown by a tile of an image view whose tile drawing maps
// image pixels one to one onto the view.
class CLocalizerLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dcvtest::EnsureLocks();
        study.Attach(nullptr, "1.2.840.99");
        // The values are stored before the first change below, in the member order of Saved,
        // because the aggregate is filled by position.
        saved = { AppSettings().m_localizerCosine, AppSettings().m_hashmarkDist,
            AppViewer().m_showLocalizers, AppStudyDoc().m_allLocalizerLines,
            AppStudyDoc().m_allHashMarks, AppSettings().m_colors[CAppSettings::kHashLineCol],
            AppSettings().m_colors[CAppSettings::kHashShadCol] };
        // The line and shadow colours are set apart so that a search for the line colour cannot
        // pick up shadow pixels.
        AppSettings().m_colors[CAppSettings::kHashLineCol] = 0x00FF00;
        AppSettings().m_colors[CAppSettings::kHashShadCol] = 0xCCCC00;
        // The limit is kept as a cosine: 10 degrees gives about 0.985. Planes 5 degrees apart have
        // about 0.996, which is above it, and count as parallel.
        AppSettings().m_localizerCosine = std::cos(10 * M_PI / 180);
        AppSettings().m_hashmarkDist = 0;
        AppViewer().m_showLocalizers = TRUE;
        AppStudyDoc().m_allLocalizerLines = 0;
        AppStudyDoc().m_allHashMarks = 0;
    }
    void TearDown() override
    {
        // The active panel belongs to this fixture and is destroyed with it after TearDown, so the
        // application must let go of it first.
        AppActive().SetActivePanel(nullptr, FALSE);
        AppSettings().m_localizerCosine = saved.cosine;
        AppSettings().m_hashmarkDist = saved.spacing;
        AppViewer().m_showLocalizers = saved.show;
        AppStudyDoc().m_allLocalizerLines = saved.lines;
        AppStudyDoc().m_allHashMarks = saved.marks;
        AppSettings().m_colors[CAppSettings::kHashLineCol] = saved.colourA;
        AppSettings().m_colors[CAppSettings::kHashShadCol] = saved.colourB;
    }

    CDcvImage* Image(std::array<double, 3> position, std::array<double, 6> orientation,
        int columns = 64, int rows = 64, double spacing = 1.0, const char* frame = "1.2.840.99.7",
        const char* imageType = nullptr)
    {
        // The counter gives each image its own identifier, which lets a test file many images in
        // the one study.
        CImageRecord r = Slice("1.2.3." + std::to_string(++series), "1", 1);
        r.imagePosition = position;
        r.imageOrientation = orientation;
        r.columns = static_cast<uint16_t>(columns);
        r.rows = static_cast<uint16_t>(rows);
        r.horizontalSpacing = spacing;
        r.verticalSpacing = spacing;
        r.frameOfReferenceUid = frame;
        if (imageType)
            r.imageType = imageType;
        CDcvImage* image = dcvtest::File(study, r);
        dcvtest::AttachGeometry(image, r, imageType);
        return image;
    }

    // Builds a panel showing the given images in order. The fixture owns it through a unique_ptr,
    // so the returned reference stays valid when later calls make the vector grow.
    CImagePanel& Panel(const std::vector<CDcvImage*>& images)
    {
        panels.push_back(std::make_unique<CImagePanel>(kPanelImageView));
        CImagePanel& panel = *panels.back();
        panel.AttachWindow(nullptr);
        for (CDcvImage* image : images)
            panel.AddImage(image);
        for (CImageTile* tile : panel.GetTiles())
            tile->m_annotations.SetViewMapping(0, 1.0, 1.0, 0, 0);
        return panel;
    }

    CImageTile* Tile(CDcvImage* image) { return Panel({ image }).GetTiles()[0]; }

    CDcvImage* Sagittal()
    {
        // The plane x = 0 from z = 100 downwards: an axial slice at z crosses row 100 - z.
        return Image({ 0, -32, 100 }, kSagittal, 64, 128, 1.0, "1.2.840.99.7",
            "ORIGINAL\\PRIMARY\\LOCALIZER");
    }

    struct Saved {
        double cosine;
        int spacing;
        BOOL show;
        int lines;
        int marks;
        DWORD colourA;
        DWORD colourB;
    } saved {};
    // Declared before the panels and therefore destroyed after them: the tiles go before the
    // images they show.
    CDcvStudy study;
    int series = 0;
    std::vector<std::unique_ptr<CImagePanel>> panels;
};

TEST_F(CLocalizerLineTest, WhereAnotherPlaneCutsTheTile)
{
    const double tilt = 5 * M_PI / 180;
    struct Case {
        const char* name;
        bool sagittalTile; // else an axial tile at z = 40
        std::array<double, 3> position;
        std::array<double, 6> orientation;
        int columns;
        // 1 when the images themselves cross, 2 when only their unbounded planes do, 0 when there
        // is no line. In the second case the slice covers x = 10 to 20 and never reaches the
        // localizer at x = 0.
        int result;
        POINT first;
        POINT second;
    };
    const Case cases[] = {
        { "axial slice on the localizer", true, { -32, -32, 40 }, kAxial, 64, 1, { 0, 60 },
            { 64, 60 } },
        { "only the planes cross inside the localizer", true, { 10, -32, 40 }, kAxial, 10, 2,
            { 0, 60 }, { 63, 60 } },
        { "parallel planes", false, { -32, -32, 45 }, kAxial, 64, 0, {}, {} },
        { "planes closer than the angle limit", false, { -32, -32, 45 },
            { 1, 0, 0, 0, std::cos(tilt), std::sin(tilt) }, 64, 0, {}, {} },
        { "localizer on an axial slice", false, { 0, -32, 100 }, kSagittal, 64, 1, { 32, 0 },
            { 32, 64 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDcvImage* self = c.sagittalTile ? Sagittal() : Image({ -32, -32, 40 }, kAxial);
        // On an axial tile the other image gets 128 rows, so it runs from z = 100 down to -28 and
        // includes the tile's z = 40.
        CDcvImage* other = Image(c.position, c.orientation, c.columns, c.sagittalTile ? 64 : 128);
        POINT ends[2] {};
        EXPECT_EQ(Tile(self)->GetLocalizerLine(other, ends), c.result);
        // Without a line the end points carry no expectation.
        if (c.result == 0)
            continue;
        EXPECT_EQ(ends[0].x, c.first.x);
        EXPECT_EQ(ends[0].y, c.first.y);
        EXPECT_EQ(ends[1].x, c.second.x);
        EXPECT_EQ(ends[1].y, c.second.y);
    }
}

TEST_F(CLocalizerLineTest, PatientPositionsMapBackToTheirPixel)
{
    // Makes the oblique row direction a unit vector, halfway between x and y, so that the spacing
    // alone sets the step in millimetres.
    const double s = std::sqrt(0.5);
    const std::array<double, 6> oblique = { s, s, 0, 0, 0, -1 };
    // Spacings such as 0.3 and 0.7 have no exact binary form, so the way back can land a hair
    // below a whole pixel; it must still give the same column and row.
    for (double spacing : { 0.3, 0.7, 1.0, 2.5 }) {
        for (const auto& orientation : { kAxial, oblique }) {
            CImageTile* tile = Tile(Image({ -12.5, 7.25, 3 }, orientation, 512, 512, spacing));
            for (const POINT pixel : { POINT { 0, 0 }, POINT { 1, 0 }, POINT { 2, 1 },
                     POINT { 3, 7 }, POINT { 511, 300 } }) {
                CVector3 position;
                ASSERT_EQ(tile->GetPatientPosition(pixel.x, pixel.y, position), 1);
                int column = -1;
                int row = -1;
                ASSERT_EQ(tile->PatientToImage(position, column, row), 1);
                EXPECT_EQ(column, pixel.x) << spacing << " mm at " << pixel.x << "," << pixel.y;
                EXPECT_EQ(row, pixel.y) << spacing << " mm at " << pixel.x << "," << pixel.y;
            }
        }
    }
    // One column at 0.7 mm is 0.7 mm along the row direction, not a whole millimetre.
    CImageTile* tile = Tile(Image({ 0, 0, 0 }, kAxial, 64, 64, 0.7));
    CVector3 position;
    tile->GetPatientPosition(1, 0, position);
    EXPECT_DOUBLE_EQ(position.x, 0.7);

    CImageRecord bare = Slice("1.2.3.99", "1", 1);
    CImageTile* flat = Tile(dcvtest::File(study, bare)); // no geometry attributes
    int column = 0;
    int row = 0;
    // Without a position and orientation neither direction can be computed, and both calls report
    // 0.
    EXPECT_EQ(flat->PatientToImage(CVector3(), column, row), 0);
    EXPECT_EQ(flat->GetPatientPosition(0, 0, position), 0);
}

// The rows of the picture that hold the colour.
std::set<int> RowsInColour(const QImage& picture, DWORD colour)
{
    // The colour value holds red in its lowest byte, then green, then blue, while qRgb takes them
    // as separate arguments. Only exact matches count.
    const QRgb wanted = qRgb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    std::set<int> rows;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) == wanted)
                rows.insert(y);
    return rows;
}

TEST_F(CLocalizerLineTest, ActivePanelLinesKeepTheMinimumSpacing)
{
    // Slices 1 mm apart from z = 40 to 59 in the active panel, a localizer in another view.
    std::vector<CDcvImage*> stack;
    for (int i = 0; i < 20; ++i) {
        stack.push_back(Image({ -32, -32, 40.0 + i }, kAxial));
        stack.back()->SetOpened(TRUE);
    }
    CImagePanel& active = Panel(stack);
    // 4 x 5 tiles make room for all 20 slices.
    active.SetTileLayout(4, 5, 0);
    active.SetCurrentIndex(12);
    AppActive().SetActivePanel(&active, FALSE);
    ASSERT_EQ(AppActive().GetActiveImage(), stack[12]); // z = 52, row 48
    AppSettings().m_hashmarkDist = 5;

    CImageTile* localizer = Tile(Sagittal());
    QImage picture(64, 128, QImage::Format_RGB32);
    picture.fill(Qt::black);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter dc(&picture);
        localizer->DrawReferenceLines(&dc);
    }
    // z = 40, 45, 50 and 55 (the active slice between them does not count), then the active
    // slice's own line, drawn wider.
    std::set<int> rows = RowsInColour(picture, AppSettings().m_colors[CAppSettings::kHashLineCol]);
    EXPECT_TRUE(rows.count(48));
    // The active line at row 48 also covers its neighbours, so rows 47 to 49 are taken out. Row
    // 50, from the slice at z = 50, stays and is checked below.
    for (int y = 47; y <= 49; ++y)
        rows.erase(y);
    EXPECT_EQ(rows, (std::set<int> { 60, 55, 50, 45 }));
    for (CDcvImage* image : stack)
        image->SetOpened(FALSE);
}

TEST_F(CLocalizerLineTest, AnotherFrameOfReferenceDrawsNoLine)
{
    // Same position as the slice drawn later, but with a different frame of reference.
    CDcvImage* axial = Image({ -32, -32, 40 }, kAxial, 64, 64, 1.0, "1.2.840.99.8");
    CImageTile* localizer = Tile(Sagittal());
    POINT ends[2];
    // The geometry alone finds a crossing, so the empty picture below must come from the frame
    // check in the drawing.
    ASSERT_EQ(localizer->GetLocalizerLine(axial, ends), 1); // the planes cross
    QImage picture(64, 128, QImage::Format_RGB32);
    picture.fill(Qt::black);
    {
        QPainter dc(&picture);
        localizer->DrawLocalizerLine(&dc, axial, FALSE);
    }
    EXPECT_TRUE(RowsInColour(picture, AppSettings().m_colors[CAppSettings::kHashLineCol]).empty());

    // The counterpart in the localizer's own frame: z = 40 lies 60 mm below the top at z = 100,
    // which gives row 60, one pixel thick.
    axial = Image({ -32, -32, 40 }, kAxial);
    {
        QPainter dc(&picture);
        localizer->DrawLocalizerLine(&dc, axial, FALSE);
    }
    EXPECT_EQ(RowsInColour(picture, AppSettings().m_colors[CAppSettings::kHashLineCol]),
        (std::set<int> { 60 }));
}

} // namespace
