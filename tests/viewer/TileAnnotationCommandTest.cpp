// Annotation actions on one tile reach every tile of the same image, linked panels and the
// paired page set once each, and ask the user where the action needs it.
#include "MirroredImagePages.h"

#include "annotations/FreehandAnnotation.h"
#include "annotations/RulerAnnotation.h"
#include "platform/DialogService.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelFactory.h"
#include "viewer/ImageTile.h"
#include "viewer/PageCell.h"

#include <gtest/gtest.h>

#include <QColorDialog>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

using pagetest::MirroredImagePages;
using paneltest::CPanelTestStudy;

namespace
{

struct DeletePanel {
    void operator()(CImagePanel* panel) const { delete panel; }
};
using PanelPtr = std::unique_ptr<CImagePanel, DeletePanel>;

// Two image views of the same series, as two cells showing it would be.
struct TwoViews {
    // Both panels are made from the same image list, so tiles at the same index show the same
    // image object while each keeps its own annotation list.
    explicit TwoViews(CPanelTestStudy& study)
    {
        host.resize(300, 300);
        for (PanelPtr* panel : { &first, &second }) {
            panel->reset(CImagePanel::CreateWithViewStates(nullptr, &host, study.Images(0), 0, 0));
            (*panel)->SetKind(3);
        }
    }
    CImageTile* A() const { return first->GetTiles()[0]; }
    CImageTile* B() const { return second->GetTiles()[0]; }
    // Declared before the panels: members are destroyed in reverse order, so both panels are gone
    // before their host is.
    QWidget host;
    PanelPtr first;
    PanelPtr second;
};

// Puts a tile's whole annotation list into one string, so a single comparison covers each
// annotation and its order.
std::string Records(CImageTile* tile)
{
    return tile->GetAnnotationList().FormatAll(FALSE);
}

} // namespace

// Runs one ruler through creation, selection, colour, toggles, a move and deletion, acting on tile
// a alone and checking tile b after each step. The steps build on each other, so their order
// matters.
TEST(CTileAnnotationCommands, EachStepOnOneTileLeavesBothCopiesEqual)
{
    CPanelTestStudy open("study", { 2 });
    TwoViews views(open);
    CScriptedDialogs dialogs;
    CImageTile* a = views.A();
    CImageTile* b = views.B();
    // Without a shared image the commands would have no reason to reach b, and the comparisons
    // below would mean nothing.
    ASSERT_EQ(a->GetImage(), b->GetImage());
    // The other image of the series is not touched.
    CImageTile* neighbour = views.second->GetTiles()[1];

    CAnnotation* ruler = a->CreateAnnotation(kRulerAnnotation, 10, 20);
    ASSERT_NE(ruler, nullptr);
    ASSERT_EQ(b->GetAnnotationList().GetCount(), 1);
    EXPECT_EQ(Records(a), Records(b));
    EXPECT_EQ(neighbour->GetAnnotationList().GetCount(), 0);

    a->SelectAnnotation(ruler, kGrabWhole);
    EXPECT_EQ(a->GetSelectedAnnotation(), ruler);
    // The other tile selects its own copy of the ruler, so the pointer differs from a's and only
    // its presence can be checked.
    EXPECT_NE(b->GetSelectedAnnotation(), nullptr);

    const QColor chosen(10, 200, 30);
    // Runs inside ChangeSelectedAnnotationColor, when the dialog would be shown. The cast relies
    // on that command opening a QColorDialog.
    dialogs.AnswerDialog([&](QDialog& dialog) {
        static_cast<QColorDialog&>(dialog).setCurrentColor(chosen);
        return int(QDialog::Accepted);
    });
    a->ChangeSelectedAnnotationColor();
    // A COLORREF holds red in the lowest byte, then green, then blue: 10, 200 and 30 give
    // 0x001EC80A.
    EXPECT_EQ(b->GetAnnotationList().GetAt(0)->m_color, COLORREF(10 | (200 << 8) | (30 << 16)));
    EXPECT_EQ(Records(a), Records(b));
    // The colour change ends the selection on both.
    EXPECT_EQ(a->GetSelectedAnnotation(), nullptr);
    EXPECT_EQ(b->GetSelectedAnnotation(), nullptr);

    // The colour change ended the selection, and the toggles below act on the selected annotation,
    // so it has to be selected again.
    a->SelectAnnotation(a->GetAnnotationList().GetAt(0), kGrabWhole);
    const std::string beforeToggle = Records(b);
    a->ToggleSelectedShowIndex();
    // Equal records alone would also pass if the toggle did nothing, so b is first compared with
    // its own earlier record.
    EXPECT_NE(Records(b), beforeToggle);
    EXPECT_EQ(Records(a), Records(b));
    auto* copyRuler = static_cast<CRulerAnnotation*>(b->GetAnnotationList().GetAt(0));
    const BOOL ticks = copyRuler->m_tickMarks;
    a->ToggleSelectedTickMarks();
    // Read through the pointer taken before the toggle, so b's ruler has to be changed in place
    // and not replaced by a new object.
    EXPECT_NE(copyRuler->m_tickMarks, ticks);
    EXPECT_EQ(Records(a), Records(b));

    // A move on one tile goes out as the annotation's record.
    auto* moved = static_cast<CRulerAnnotation*>(a->GetSelectedAnnotation());
    // Writing the field changes a's ruler only. The other tile learns of it through
    // CommitSelectedAnnotation.
    moved->m_endPoint = POINT { 90, 60 };
    a->CommitSelectedAnnotation();
    // b's ruler is fetched anew, so this check does not depend on the old object outliving the
    // arrival of the record.
    EXPECT_EQ(static_cast<CRulerAnnotation*>(b->GetAnnotationList().GetAt(0))->m_endPoint.x, 90);
    EXPECT_EQ(Records(a), Records(b));

    a->DeleteSelectedAnnotation();
    EXPECT_EQ(a->GetAnnotationList().GetCount(), 0);
    EXPECT_EQ(b->GetAnnotationList().GetCount(), 0);
    // Deleting one selected annotation asks nothing, unlike deleting all of them.
    EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST(CTileAnnotationCommands, DeleteAllAsksOnceAndNoChangesNothing)
{
    CPanelTestStudy open("study", { 1 });
    TwoViews views(open);
    CScriptedDialogs dialogs;
    CImageTile* a = views.A();
    CImageTile* b = views.B();

    // Nothing of the kind: no question.
    EXPECT_EQ(a->DeleteAllAnnotations(1), 0);
    // The result 0 is neither IDYES nor IDNO, so a caller can tell that there was nothing to
    // delete from either answer.
    EXPECT_TRUE(dialogs.Boxes().empty());

    ASSERT_NE(a->CreateAnnotation(kRulerAnnotation, 10, 20), nullptr);
    ASSERT_NE(a->CreateAnnotation(kAngleAnnotation, 40, 40), nullptr);
    const std::string before = Records(b);

    // Answers are set up before the command, since the box is answered while the command runs.
    dialogs.AnswerBox(IDNO);
    EXPECT_EQ(a->DeleteAllAnnotations(0), IDNO);
    // One question covers both annotations and both tiles.
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, "Are you sure?");
    EXPECT_EQ(dialogs.Boxes()[0].caption, "Delete all annotations");
    // The mask keeps the low 16 bits, which hold the buttons and the icon, and ignores higher bits
    // such as MB_SETFOREGROUND.
    EXPECT_EQ(dialogs.Boxes()[0].flags & 0xFFFF, UINT(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(Records(a), before);
    EXPECT_EQ(Records(b), before);

    dialogs.AnswerBox(IDYES);
    EXPECT_EQ(a->DeleteAllAnnotations(0), IDYES);
    // The boxes add up over the test: one from the refused run and one from this run. The second
    // tile deletes without a question of its own.
    EXPECT_EQ(dialogs.Boxes().size(), 2u);
    EXPECT_EQ(a->GetAnnotationList().GetCount(), 0);
    EXPECT_EQ(b->GetAnnotationList().GetCount(), 0);
}

// Covers commands that cannot act: those without a selection, an edit of a type that has no edit
// command, and a cancelled dialog.
TEST(CTileAnnotationCommands, ActionsWithoutASelectionOnlyTellTheUser)
{
    CPanelTestStudy open("study", { 1 });
    TwoViews views(open);
    CScriptedDialogs dialogs;
    CImageTile* a = views.A();
    ASSERT_NE(a->CreateAnnotation(kRulerAnnotation, 10, 20), nullptr);
    const std::string before = Records(views.B());

    const std::vector<void (CImageTile::*)()> actions { &CImageTile::DeleteSelectedAnnotation,
        &CImageTile::ChangeSelectedAnnotationColor, &CImageTile::ToggleSelectedShowIndex,
        &CImageTile::ToggleSelectedShowValue, &CImageTile::ToggleSelectedTickMarks,
        &CImageTile::EditSelectedAnnotation };
    for (auto action : actions)
        (a->*action)();
    // Equal sizes, together with the text check below, mean one message for each command.
    ASSERT_EQ(dialogs.Boxes().size(), actions.size());
    for (const CMessageBoxRequest& box : dialogs.Boxes())
        EXPECT_EQ(box.text, "No annotation selected");
    // The colour command has to give up before it opens its dialog.
    EXPECT_EQ(dialogs.DialogCount(), 0);
    EXPECT_EQ(Records(views.B()), before);

    // A ruler has no edit command.
    a->SelectAnnotation(a->GetAnnotationList().GetAt(0), kGrabWhole);
    a->EditSelectedAnnotation();
    EXPECT_EQ(dialogs.Boxes().back().text, "No editable annotation selected");
    EXPECT_EQ(dialogs.Boxes().back().flags & 0xFFFF, UINT(MB_ICONERROR));

    // Cancelling the colour dialog keeps the colour and the selection.
    dialogs.AnswerDialog(int(QDialog::Rejected));
    a->ChangeSelectedAnnotationColor();
    EXPECT_EQ(Records(views.B()), before);
    // An accepted colour ends the selection; a cancelled one leaves it, so the user can go on with
    // the same annotation.
    EXPECT_NE(a->GetSelectedAnnotation(), nullptr);
}

// A tile can be reached both through linked panels and through the paired page set. Applying a
// command twice would show as two rulers after creation, or as a toggle that has undone itself.
TEST(CTileAnnotationCommands, ReachesLinkedAndMirroredTilesOnceEach)
{
    CPanelTestStudy open("study", { 3, 2 });
    MirroredImagePages pages;
    ASSERT_TRUE(pages.Build(open));
    CImagePanel* active = pages.Displayed(0);
    ASSERT_NE(active, nullptr);

    CImageTile* tile = active->GetTiles()[0];
    ASSERT_NE(tile->CreateAnnotation(kRulerAnnotation, 5, 6), nullptr);
    // Every copy of the image holds the ruler once, however many ways the command came.
    CDcvImage* image = tile->GetImage();
    // Fewer tiles would leave too few routes to the same image, and the count of one per tile
    // would prove little.
    ASSERT_GE(image->GetTiles().size(), 4u);
    for (CImageTile* copy : image->GetTiles())
        EXPECT_EQ(copy->GetAnnotationList().GetCount(), 1);
    // The second series shares the pages but not the image, so its tiles must stay empty.
    for (CDcvImage* other : open.Images(1))
        for (CImageTile* copy : other->GetTiles())
            EXPECT_EQ(copy->GetAnnotationList().GetCount(), 0);

    tile->SelectAnnotation(tile->GetAnnotationList().GetAt(0), kGrabWhole);
    // A copy toggled twice would be back in its old state and its record would differ from this
    // tile's.
    tile->ToggleSelectedShowValue();
    for (CImageTile* copy : image->GetTiles())
        EXPECT_EQ(
            copy->GetAnnotationList().FormatAll(FALSE), tile->GetAnnotationList().FormatAll(FALSE));
}

// The handles of a type form a ring that StepGrabMode walks in either direction. For a ruler it is
// index label, value label, whole, start, end and back to the index label; a pointer has no value
// label in its ring.
TEST(CTileAnnotationCommands, GrabModeStepsThroughTheHandlesOfTheType)
{
    CPanelTestStudy open("study", { 1 });
    TwoViews views(open);
    CImageTile* a = views.A();
    struct Case {
        int type;
        int direction;
        std::vector<int> modes; // starting at the first, each step's result
    };
    // Lists that begin at the index label with direction -1 check the wrap to the far end: the
    // Cobb angle goes straight to kGrabCobbEndB2.
    const Case cases[] = {
        { kRulerAnnotation, 1,
            { kGrabIndexLabel, kGrabValueLabel, kGrabWhole, kGrabStart, kGrabEnd,
                kGrabIndexLabel } },
        { kRulerAnnotation, -1,
            { kGrabWhole, kGrabValueLabel, kGrabIndexLabel, kGrabEnd, kGrabStart, kGrabWhole } },
        { kAngleAnnotation, 1,
            { kGrabWhole, kGrabArm1End, kGrabArm2End, kGrabVertex, kGrabIndexLabel } },
        { kCobbAngleAnnotation, -1,
            { kGrabIndexLabel, kGrabCobbEndB2, kGrabCobbEndB1, kGrabCobbCentreB, kGrabCobbEndA2 } },
        { kPointerAnnotation, 1, { kGrabWhole, kGrabPointerTail, kGrabIndexLabel } },
        { kTextAnnotation, -1, { kGrabIndexLabel, kGrabTextPoint, kGrabSpinePoint, kGrabWhole } },
    };
    for (const Case& c : cases) {
        CAnnotation* made = a->CreateAnnotation(c.type, 30, 30);
        ASSERT_NE(made, nullptr) << c.type;
        // Annotations of earlier cases stay on the tile, so the new one is selected for the steps
        // to follow its own type.
        a->SelectAnnotation(made, c.modes.front());
        // The first mode is the starting handle set by the selection, so the steps are checked
        // from index 1.
        for (std::size_t i = 1; i < c.modes.size(); ++i) {
            a->StepGrabMode(c.direction);
            EXPECT_EQ(a->m_selectedHandle, c.modes[i]) << c.type << " step " << i;
        }
    }
    // Without a grab mode nothing steps.
    a->SelectAnnotation(a->GetAnnotationList().GetAt(0), kGrabNone);
    a->StepGrabMode(1);
    // No grab mode is not part of the ring: a step neither enters it nor picks a first handle.
    EXPECT_EQ(a->m_selectedHandle, kGrabNone);
}

// All points of a region share the handle kGrabFreehandVertex, and m_currentVertex tells them
// apart. With three points a forward walk from the whole region gives points 0, 1 and 2, then
// leaves for the index label.
TEST(CTileAnnotationCommands, FreehandRegionStepsThroughItsOwnPoints)
{
    CPanelTestStudy open("study", { 1 });
    TwoViews views(open);
    CImageTile* a = views.A();
    auto* region
        = dynamic_cast<CFreehandAnnotation*>(a->CreateAnnotation(kFreehandAnnotation, 30, 30));
    ASSERT_NE(region, nullptr);
    // Inserting at m_pointCount appends, so the points keep this order. The count of three checked
    // afterwards also shows that creation alone adds none.
    for (const POINT at : { POINT { 30, 30 }, POINT { 60, 30 }, POINT { 45, 60 } })
        region->InsertVertex(region->m_pointCount, at);
    ASSERT_EQ(region->m_pointCount, 3);
    const int points = region->m_pointCount;
    a->SelectAnnotation(region, kGrabWhole);
    a->StepGrabMode(1);
    EXPECT_EQ(a->m_selectedHandle, kGrabFreehandVertex);
    EXPECT_EQ(region->m_currentVertex, 0);
    for (int i = 1; i < points; ++i) {
        a->StepGrabMode(1);
        EXPECT_EQ(region->m_currentVertex, i);
    }
    a->StepGrabMode(1);
    EXPECT_EQ(a->m_selectedHandle, kGrabIndexLabel);
    // Stepping back enters the points from the end, at point 2 here, so both directions visit them
    // in one consistent order.
    a->StepGrabMode(-1);
    EXPECT_EQ(a->m_selectedHandle, kGrabFreehandVertex);
    EXPECT_EQ(region->m_currentVertex, points - 1);
}
