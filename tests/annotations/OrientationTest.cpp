// Orientation letters and the orientation cube of an image, and the shared small routines.
#include "annotations/AnnotationList.h"
#include "annotations/DrawingRoutines.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <map>

namespace
{

// The letters in the orientation are left unset, so the list derives them from the direction
// cosines.
CAnnotationList& Oriented(CAnnotationList& list, const double row[3], const double column[3])
{
    CPatientOrientation o;
    std::copy(row, row + 3, o.rowCosines);
    std::copy(column, column + 3, o.columnCosines);
    list.SetPatientOrientation(o);
    return list;
}

// Keyed by letter, so the four letters must differ. Looking up a missing one yields (0, 0) and
// fails the comparison.
std::map<std::string, POINT> Letters(const CAnnotationList& list)
{
    std::map<std::string, POINT> at;
    for (const auto& l : list.PlaceOrientationLetters(RECT { 0, 0, 200, 100 }, 300, 200, 1.0))
        at[l.text] = l.at;
    return at;
}

} // namespace

TEST(Orientation, AxialImageLettersAndFigure)
{
    // The row runs towards L and the column towards P, so these stand at the right and bottom
    // edges with R and A opposite, each 10 inside the 200 x 100 area.
    const double row[3] = { 1, 0, 0 }, column[3] = { 0, 1, 0 };
    CAnnotationList list;
    Oriented(list, row, column);
    auto at = Letters(list);
    EXPECT_EQ(at["L"].x, 190);
    EXPECT_EQ(at["R"].x, 10);
    EXPECT_EQ(at["P"].y, 90);
    EXPECT_EQ(at["A"].y, 10);
    EXPECT_EQ(list.GetFigureNumber(), 1);
    EXPECT_EQ(list.GetPlaneKind(), 2);
    // Turned a quarter clockwise the row letters go to the bottom.
    list.m_orientation = 1;
    at = Letters(list);
    EXPECT_EQ(at["L"].y, 90);
    EXPECT_EQ(at["A"].x, 190);
}

namespace
{

// The cube as a list of the given directions draws it at scale 1 into a black square.
QImage DrawnCube(CAnnotationList& list)
{
    // A fixed size and a black ground make two pictures comparable pixel by pixel.
    QImage image(120, 120, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter dc(&image);
    list.DrawFigure(&dc, RECT { 0, 0, 120, 120 }, 120, 120, 1.0);
    return image;
}

} // namespace

// The cube's points come from the directions of the image the list was last given, made unit
// length, whatever it was given before.
TEST(Orientation, TheCubeIsDrawnFromTheLatestDirectionsAtUnitLength)
{
    const double axialRow[3] = { 1, 0, 0 }, axialColumn[3] = { 0, 1, 0 };
    const double obliqueRow[3] = { 0.8, 0.6, 0 }, obliqueColumn[3] = { 0, 0.6, -0.8 };
    // These are the oblique directions times 2 and times 3. The factors differ, so row and column
    // each have to be brought to unit length on their own.
    const double longRow[3] = { 1.6, 1.2, 0 }, longColumn[3] = { 0, 1.8, -2.4 };
    const double zero[3] = { 0, 0, 0 };
    struct SCase {
        const char* name;
        const double *beforeRow, *beforeColumn; // given first (none: a new list)
        const double *row, *column;
        const double *sameAsRow, *sameAsColumn; // a new list given these draws the same
    };
    const SCase cases[] = {
        { "longer directions", nullptr, nullptr, longRow, longColumn, obliqueRow, obliqueColumn },
        { "oblique after axial", axialRow, axialColumn, obliqueRow, obliqueColumn, obliqueRow,
            obliqueColumn },
        { "axial after oblique", obliqueRow, obliqueColumn, axialRow, axialColumn, axialRow,
            axialColumn },
        { "undetermined after oblique", obliqueRow, obliqueColumn, zero, zero, zero, zero },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CAnnotationList list;
        if (c.beforeRow)
            Oriented(list, c.beforeRow, c.beforeColumn);
        Oriented(list, c.row, c.column);
        CAnnotationList fresh;
        Oriented(fresh, c.sameAsRow, c.sameAsColumn);
        const QImage drawn = DrawnCube(list);
        EXPECT_TRUE(drawn == DrawnCube(fresh));
        // Two empty pictures would also be equal, so the cube must have left some ink, even for
        // undetermined directions.
        QImage black(120, 120, QImage::Format_RGB32);
        black.fill(Qt::black);
        EXPECT_FALSE(drawn == black);
    }
    // The cube follows the directions: other planes, other pictures.
    CAnnotationList axial, oblique, undetermined;
    Oriented(axial, axialRow, axialColumn);
    Oriented(oblique, obliqueRow, obliqueColumn);
    Oriented(undetermined, zero, zero);
    // Without these checks a cube that ignored its directions would pass the comparisons above.
    EXPECT_FALSE(DrawnCube(axial) == DrawnCube(oblique));
    EXPECT_FALSE(DrawnCube(axial) == DrawnCube(undetermined));
}

TEST(Orientation, LettersOfADirection)
{
    struct Case {
        double v[3];
        const char* letters;
    };
    // Letters come in order of size: 0.9 gives L and -0.43 gives F, while 0.05 is too small to
    // count. In the third case 0.7 gives H first, and the equal sizes of x and y keep that order,
    // R before P. A zero vector has no direction and gives a question mark.
    for (const Case& c : { Case { { 0.9, 0.05, -0.43 }, "LF" }, Case { { 0, 0, 0 }, "?" },
             Case { { -0.5, 0.5, 0.7 }, "HRP" }, Case { { 0, -1, 0 }, "A" } })
        EXPECT_EQ(DirectionToLetters(c.v), c.letters);
    std::string text = "LPH-RAF";
    // Each letter is replaced by its opposite in place; the order and the hyphen stay.
    MirrorLetters(text);
    EXPECT_EQ(text, "RAF-LPH");
}

TEST(Orientation, NoOrientationIsUndetermined)
{
    const double zero[3] = { 0, 0, 0 };
    CAnnotationList list;
    Oriented(list, zero, zero);
    EXPECT_STREQ(list.GetPatientOrientation().row, "?");
    EXPECT_EQ(list.GetFigureNumber(), 8);
}

TEST(Orientation, GivenLettersAreKept)
{
    CPatientOrientation o;
    // The row cosines alone would give L, so keeping AB shows that given letters win. The column
    // has none and is filled from its cosines.
    std::strcpy(o.row, "AB");
    o.rowCosines[0] = 1;
    o.columnCosines[1] = 1;
    CAnnotationList list;
    list.SetPatientOrientation(o);
    EXPECT_STREQ(list.GetPatientOrientation().row, "AB");
    EXPECT_STREQ(list.GetPatientOrientation().column, "P");
}

TEST(Orientation, PlugInLettersArePlacedInTheCentredBox)
{
    // The row points to P and the column to F, so A belongs on the left and H at the top.
    const double row[3] = { 0, 1, 0 }, column[3] = { 0, 0, -1 }; // sagittal
    struct Case {
        int x, y;
        POINT a, p, f, h; // where each letter goes
    };
    // A box of the area's size centred on (x, y), cut to the area; letters keep a margin of 10
    // inside the area.
    for (const Case& c : { Case { 100, 50, { 10, 50 }, { 189, 50 }, { 100, 89 }, { 100, 10 } },
             Case { 150, 50, { 60, 50 }, { 189, 50 }, { 125, 89 }, { 125, 10 } },
             Case { 100, 0, { 10, 25 }, { 189, 25 }, { 100, 40 }, { 100, 10 } } }) {
        std::map<std::string, POINT> at;
        for (const auto& l : PlaceOrientationLabels(row, column, c.x, c.y, 200, 100))
            at[l.text] = l.at;
        // The count is checked first, because reading an absent letter from the map would add it.
        ASSERT_EQ(at.size(), 4u) << c.x << "," << c.y;
        for (const auto& [letter, want] : { std::pair { "A", c.a }, std::pair { "P", c.p },
                 std::pair { "F", c.f }, std::pair { "H", c.h } }) {
            EXPECT_EQ(at[letter].x, want.x) << letter << " for " << c.x << "," << c.y;
            EXPECT_EQ(at[letter].y, want.y) << letter << " for " << c.x << "," << c.y;
        }
    }
    // A missing direction or an area without width yields no labels.
    EXPECT_TRUE(PlaceOrientationLabels(nullptr, column, 100, 50, 200, 100).empty());
    EXPECT_TRUE(PlaceOrientationLabels(row, column, 100, 50, 0, 100).empty());
}

TEST(DrawingRoutines, ColoursAndLengths)
{
    EXPECT_EQ(TextColorForBackground(0x000000), 0xFFFFFFu);
    EXPECT_EQ(TextColorForBackground(0x00FF00), 0u); // brightness 510
    EXPECT_EQ(ActiveColor(0x0000FF), 0xFFFFFFu ^ 0xFFFFFFu); // 255: dark
    EXPECT_EQ(ActiveColor(0xFFFFFF), 0xFFFFFFu);
    EXPECT_EQ(ContrastColor(0x000000), 0x7F7F7Fu);
    EXPECT_EQ(ContrastColor(0xFFFFFF), 0x7F7F7Fu);
    // The result fits adding a half and cutting towards zero: -4 x 1.5 + 0.5 = -5.5 becomes -5. A
    // length other than 0 that would vanish becomes 1, whatever its sign, so a scaled line stays
    // visible.
    EXPECT_EQ(ScaleLength(-4, 1.5), -5);
    EXPECT_EQ(ScaleLength(1, 0.1), 1);
    EXPECT_EQ(ScaleLength(-1, 0.1), 1);
    EXPECT_EQ(ScaleLength(7, 1.0), 7);
    EXPECT_EQ(ScaleLength(0, 0.1), 0);
    // x is raised to the margin of 6. A height of 10 has no room for that margin on both sides, so
    // y goes to the middle, 5. In the last check x is limited to 50 - 1 - 6 = 43.
    const POINT p = ClampPointToTile(POINT { -5, 100 }, 50, 10, 6);
    EXPECT_EQ(p.x, 6);
    EXPECT_EQ(p.y, 5);
    EXPECT_EQ(ClampPointToTile(POINT { 50, 0 }, 50, 50, 6).x, 43);
}
