// The image panel on a study served by the stand-in server: wheel, keys and double click in its
// tile views, the end of a drag of a panel out of its cell, JPEG files of its images and the
// mark of a patient position in the nearest image.
#include "support/ServedStudyScreen.h"

#include "app/AppActive.h"
#include "app/AppDocument.h"
#include "app/AppLayouts.h"
#include "app/AppLife.h"
#include "app/AppMainFrames.h"
#include "app/AppModes.h"
#include "app/AppResources.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "app/ImagePanelMaker.h"
#include "base/ResourceStrings.h"
#include "base/Vector3.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "data/ImagePlane.h"
#include "platform/DialogService.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelCursor.h"
#include "viewer/ImagePanelSaveDlg.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"
#include "viewer/LinkGroup.h"
#include "viewer/PageCell.h"
#include "viewer/PanelRoi.h"
#include "viewer/TileView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace
{

// Grid panels without a cell, a current tile or a tile view are left out, so callers may use those
// three without a null check. The list is a snapshot: it must be taken after the loads have
// settled, and again once panels have moved or been deleted.
std::vector<CImagePanel*> ShownPanels()
{
    std::vector<CImagePanel*> panels;
    for (CImagePanel* panel : AppViews().GetGridImagePanels())
        if (panel->GetKind() == 3 && panel->GetCell() && panel->GetCurrentTile()
            && panel->GetCurrentTileView())
            panels.push_back(panel);
    return panels;
}

// The size libjpeg reads from a file's header; {0, 0} when it is no JPEG file.
SIZE JpegSize(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return SIZE {};
    unsigned char head[2] = {};
    // The handler set by jpeg_std_error ends the process on a fatal error, so a file without the
    // FF D8 start marker is kept away from the decoder and gives {0, 0}.
    const bool jpeg = std::fread(head, 1, 2, file) == 2 && head[0] == 0xFF && head[1] == 0xD8;
    // The marker check has consumed two bytes which libjpeg must read itself.
    std::rewind(file);
    SIZE size {};
    if (jpeg) {
        jpeg_decompress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, file);
        if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK)
            size = SIZE { LONG(info.image_width), LONG(info.image_height) };
        // No decompression was started after the header, so the decoder is destroyed without a
        // finish call.
        jpeg_destroy_decompress(&info);
    }
    std::fclose(file);
    return size;
}

// Qt counts wheel turns in eighths of a degree, 120 to a usual notch, so -240 stands for two
// notches towards the user. sendEvent returns after the view has handled the event, so the caller
// can check the panel at once.
void Wheel(CTileView* view, int delta)
{
    const QPointF at(view->width() / 2.0, view->height() / 2.0);
    QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &event);
}

// Sends the release as well as the press, both handled before the return, so no key is left half
// pressed for the next call.
void Key(CTileView* view, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(view, &release);
}

// Sends the double click event alone, without the press and release that a real mouse would
// produce before it.
void DoubleClick(CTileView* view)
{
    const QPointF at(view->width() / 2.0, view->height() / 2.0);
    QMouseEvent event(QEvent::MouseButtonDblClick, at, view->mapToGlobal(at), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
}

// Fixture on the sample study. The tests work on m_panel, the first shown panel, made active and
// known to hold twelve tiles, and export into a folder of their own below m_root.
class CImagePanelScreenTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        // A failing ASSERT in a helper leaves just that helper; the wrapper makes SetUp stop too,
        // instead of going on without a study.
        ASSERT_NO_FATAL_FAILURE(OpenServedStudy("sample_study", kSampleStudyUid));
        WaitForStudyLoads(std::chrono::seconds(60));
        Settle();
        AppModes().SetCursorMode(0);
        // Collected after the loads and Settle, since ShownPanels drops panels that have no tile
        // view yet.
        m_panels = ShownPanels();
        ASSERT_GE(m_panels.size(), 2u) << "the sample study shows two series";
        m_panel = m_panels[0];
        // Later tests build on this count: they take tiles 0 to 5 by index and expect files
        // numbered 01 to 12.
        ASSERT_EQ(m_panel->GetTiles().size(), 12u);
        AppActive().SetActivePanel(m_panel);
        m_folder = m_root + "/jpeg";
        std::filesystem::create_directories(m_folder);
    }

    void TearDown() override
    {
        // These are static members which outlive the panel. Resetting them here, not at the end of
        // a test, also covers a test that an ASSERT cut short.
        CImagePanel::s_wheelSingleSteps = FALSE;
        CImagePanel::s_jpegFolder.clear();
        CImagePanel::s_jpegName.clear();
        CServedStudyScreenTest::TearDown();
    }

    // The next save dialog answers OK with the path; the folder and name it opened with are
    // noted.
    void AnswerPath(const std::string& path)
    {
        // The answer runs later, when the dialog opens, so the path is captured by value. If some
        // other kind of dialog opens, the cast to a reference throws std::bad_cast instead of
        // letting a wrong dialog pass.
        m_dialogs.AnswerDialog([this, path](QDialog& dialog) {
            auto& save = dynamic_cast<CJpegSaveDlg&>(dialog);
            m_openedIn.push_back(save.directory().absolutePath().toStdString());
            const QStringList files = save.selectedFiles();
            m_openedWith.push_back(files.isEmpty() ? std::string() : files.front().toStdString());
            save.m_path = path;
            return IDOK;
        });
    }

    // Sorted because directory iteration has no fixed order. Files of any extension are listed, so
    // a stray file makes a comparison fail too.
    std::vector<std::string> JpegFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Pointers to the application's panels as they were at SetUp; a test that replaces panels has
    // to collect them again.
    std::vector<CImagePanel*> m_panels;
    CImagePanel* m_panel = nullptr;
    std::string m_folder;
    // Runs parallel to m_openedWith, with one entry per dialog answered through AnswerPath.
    // Dialogs answered in another way, such as by IDCANCEL, add nothing.
    std::vector<std::string> m_openedIn;
    std::vector<std::string> m_openedWith;
    CScriptedDialogs m_dialogs;
};

} // namespace

TEST_F(CImagePanelScreenTest, TheWheelAndPageDownStepThroughTheImagesAndADoubleClickTogglesOneTile)
{
    CTileView* view = m_panel->GetCurrentTileView();
    m_panel->SetCurrentIndex(0);
    // Two notches in one event move two images, from 0 to 2. With single steps the same turn moves
    // one, from 2 to 3, and a notch the other way goes back to 2.
    Wheel(view, -240);
    EXPECT_EQ(m_panel->GetCurrentIndex(), 2);
    CImagePanel::s_wheelSingleSteps = TRUE;
    // The view is asked for anew because the current tile has changed since the last turn.
    Wheel(m_panel->GetCurrentTileView(), -240);
    EXPECT_EQ(m_panel->GetCurrentIndex(), 3);
    Wheel(m_panel->GetCurrentTileView(), 120);
    EXPECT_EQ(m_panel->GetCurrentIndex(), 2);
    CImagePanel::s_wheelSingleSteps = FALSE;

    // Six images in two columns and two rows, the second one current.
    std::vector<CDcvImage*> six;
    for (int i = 0; i < 6; ++i)
        six.push_back(m_panel->GetTiles()[size_t(i)]->GetImage());
    m_panel->SetImages(six);
    m_panel->SetTileMode(2, 2, 0, TRUE, FALSE);
    m_panel->SetCurrentIndex(1);
    Settle();
    // A page is the 2 x 2 tiles, so the index goes from 1 to 1 + 4 = 5, the last of the six
    // images.
    Key(m_panel->GetCurrentTileView(), Qt::Key_PageDown);
    EXPECT_EQ(m_panel->GetCurrentIndex(), 5);
    Key(m_panel->GetCurrentTileView(), Qt::Key_Home);
    EXPECT_EQ(m_panel->GetCurrentIndex(), 0);

    // The view of the third image switches the panel to one tile showing it, and back.
    CTileView* third = m_panel->GetTileViews()[2];
    // The double click is expected to keep image 2, which holds just while the third view shows
    // the third tile, with the page starting at image 0.
    ASSERT_EQ(third->GetTile(), m_panel->GetTiles()[2]);
    DoubleClick(third);
    Settle();
    EXPECT_EQ(m_panel->GetColumns() * m_panel->GetRows(), 1);
    EXPECT_EQ(m_panel->GetCurrentIndex(), 2);
    DoubleClick(m_panel->GetCurrentTileView());
    Settle();
    EXPECT_EQ(m_panel->GetColumns(), 2);
    EXPECT_EQ(m_panel->GetRows(), 2);
    // Going back restores the 2 x 2 grid, but the current index becomes 0 and not the 2 that was
    // shown alone.
    EXPECT_EQ(m_panel->GetCurrentIndex(), 0);
}

TEST_F(CImagePanelScreenTest, TheTileViewShowsTheCursorThePanelChoosesForTheMouseMode)
{
    // The expected cursors are taken from the application's table, so it has to be filled before
    // the first comparison.
    AppResources().LoadCursors();
    CTileView* view = m_panel->GetCurrentTileView();
    // The cursor is checked after a mouse move over the view, so each change of mode in this test
    // is followed by one.
    auto moveOver = [&] {
        const QPointF at(view->width() / 2.0, view->height() / 2.0);
        QMouseEvent event(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
            Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    struct Case {
        int mode;
        int cursor; // position in the application's table; -1 the arrow
    };
    // Mode 2 in an image view: cursor 13; mode 4: the mode-4 cursor; no mode: the arrow.
    for (const Case& c :
        { Case { 2, 13 }, Case { 4, PanelCursorIndex({ PanelCursor::Mode4 }) }, Case { 0, -1 } }) {
        AppModes().SetCursorMode(c.mode);
        moveOver();
        if (c.cursor < 0) {
            EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor) << c.mode;
            continue;
        }
        // The shape is asserted first because just a bitmap cursor has a pixmap to compare. The
        // pixmaps are compared as images, since QPixmap has no comparison of its own for the
        // pixels.
        ASSERT_EQ(view->cursor().shape(), Qt::BitmapCursor) << c.mode;
        EXPECT_EQ(view->cursor().pixmap().toImage(),
            AppResources().m_cursors[std::size_t(c.cursor)].pixmap().toImage())
            << c.mode;
    }
    // While an export raises the busy counter the cursor stays as it is.
    AppModes().SetCursorMode(2);
    moveOver();
    const QImage shown = view->cursor().pixmap().toImage();
    // Raised by hand around a single move and lowered before the check. Mode 4 would otherwise
    // choose its own cursor, as the cases above show, so an unchanged picture means the move was
    // ignored.
    ++AppLife().m_busyCount;
    AppModes().SetCursorMode(4);
    moveOver();
    --AppLife().m_busyCount;
    EXPECT_EQ(view->cursor().pixmap().toImage(), shown);
    AppModes().SetCursorMode(0);
}

TEST_F(CImagePanelScreenTest, WithoutAToolTheRegionUnderTheMouseGivesItsCursor)
{
    AppResources().LoadCursors();
    // With no annotation tool and mode 0, neither of them decides the cursor, which leaves the
    // choice to the region under the mouse.
    AppModes().SelectAnnotationTool(0);
    AppModes().SetCursorMode(0);
    CTileView* view = m_panel->GetCurrentTileView();
    const int w = view->width(), h = view->height();
    // Keeps the test points apart: w / 4 and w / 3 differ by at least 8 pixels, for example 25 and
    // 33 at a width of 101, so the point on the top edge is not taken for the corner.
    ASSERT_GT(w, 100);
    ASSERT_TRUE(CPanelRoi::Create(view, w / 4, h / 4, w / 2, h / 2));
    struct Case {
        QPoint at; // in the view
        Qt::CursorShape shape;
    };
    const Case cases[] = {
        { QPoint(w / 4, h / 3), Qt::SizeHorCursor }, // the left edge
        { QPoint(w / 3, h / 4), Qt::SizeVerCursor }, // the top edge
        { QPoint(w / 4, h / 4), Qt::SizeFDiagCursor }, // the top-left corner
        { QPoint(w / 3 + 5, h / 3 + 5), Qt::SizeAllCursor }, // inside: moves it
        { QPoint(w - 10, h - 10), Qt::ArrowCursor }, // elsewhere: the tile view offers none
    };
    for (const Case& c : cases) {
        // The real pointer is moved to the same place as the event, so code that asks for either
        // position gets the same answer.
        QCursor::setPos(view->mapToGlobal(c.at));
        QMouseEvent move(QEvent::MouseMove, QPointF(c.at), QPointF(view->mapToGlobal(c.at)),
            Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        EXPECT_EQ(view->cursor().shape(), c.shape) << c.at.x() << "," << c.at.y();
    }
    CPanelRoi::Of(view)->Destroy(FALSE);
}

TEST_F(CImagePanelScreenTest, TheApplicationsPanelMakerFollowsTheStudyDocumentUntilTheStudiesClose)
{
    // The raw pointer serves for the checks before closing. Closing the studies empties the owning
    // pointer, so the last check asks the owner again and does not use this copy.
    CImagePanelMaker* maker = AppViewer().m_pImagePanelMaker.get();
    ASSERT_NE(maker, nullptr);
    ASSERT_NE(AppDocument().m_pStudyDoc, nullptr);
    EXPECT_EQ(maker->m_pDocument, AppDocument().m_pStudyDoc);
    AppMainFrames().CloseAllStudies();
    EXPECT_EQ(AppViewer().m_pImagePanelMaker.get(), nullptr);
}

TEST_F(CImagePanelScreenTest, APanelDraggedToAnotherCellArrivesThereAsACloneWithItsCineLinkGroup)
{
    // Plays the same drag twice: with result 1 a clone arrives and the original is handed back,
    // with result 0 the panel itself arrives. The first round deletes a panel and swaps the cells'
    // contents, hence the fresh list at the top of each round.
    for (int result : { 1, 0 }) {
        m_panels = ShownPanels();
        ASSERT_GE(m_panels.size(), 2u);
        CImagePanel* dragged = m_panels[0];
        CImagePanel* other = m_panels[1];
        // The cells are noted before the drag because they stay in place while their panels
        // change.
        CPageCell* home = dragged->GetCell();
        CPageCell* there = other->GetCell();
        CLinkGroup* group = dragged->StartCineLinkGroup();
        ASSERT_NE(group, nullptr);
        CDcvImage* shown = dragged->GetCurrentImage();
        const int resets = AppLayouts().m_savedLayoutResets;

        QWidget* window = dragged->GetWindow();
        // Kept in screen coordinates, which hold while the dragged window moves. Positions in the
        // window do not, so the end point is mapped again after DragTo.
        const QPoint target = other->GetWindow()->mapToGlobal(
            QPoint(other->GetWindow()->width() / 2, other->GetWindow()->height() / 2));
        ASSERT_TRUE(dragged->BeginDrag(window->width() / 2, window->height() / 2));
        const QPoint at = window->mapFromGlobal(target);
        dragged->DragTo(at.x(), at.y());
        const QPoint end = window->mapFromGlobal(target);
        // Set between DragTo and EndDrag, so that the end of the drag works with the outcome this
        // round is about and not with one left by the move.
        dragged->m_dragResult = result;
        CQBPanel* displaced = nullptr;
        CImagePanel* replaced = nullptr;
        ASSERT_TRUE(dragged->EndDrag(POINT { end.x(), end.y() }, nullptr, &displaced, &replaced))
            << result;
        EXPECT_EQ(displaced, other) << result;
        auto* arrived = dynamic_cast<CImagePanel*>(there->GetContent());
        ASSERT_NE(arrived, nullptr) << result;
        if (result == 0) {
            // Nowhere a panel can go: the panel itself stays and the saved layout is forgotten.
            EXPECT_EQ(arrived, dragged);
            EXPECT_EQ(replaced, nullptr);
            EXPECT_EQ(AppLayouts().m_savedLayoutResets, resets + 1);
        } else {
            EXPECT_NE(arrived, dragged);
            EXPECT_NE(arrived, other);
            EXPECT_EQ(replaced, dragged);
            EXPECT_EQ(arrived->GetCurrentImage(), shown);
            EXPECT_EQ(AppActive().m_pActivePanel, arrived);
            // The link group has passed to the clone; the original must have left it before it is
            // deleted below.
            EXPECT_EQ(dragged->GetCineLinkGroup(), nullptr);
        }
        EXPECT_EQ(arrived->GetCineLinkGroup(), group) << result;
        // As the tile view would: the displaced panel takes the cell left, the replaced one
        // goes.
        if (displaced && !home->GetContent())
            home->ReplacePanel(displaced);
        // EndDrag leaves the replaced panel to its caller, who has to delete it. The active panel
        // is moved off it first, otherwise m_pActivePanel would point to a deleted object.
        if (replaced) {
            if (AppActive().m_pActivePanel == replaced)
                AppActive().SetActivePanel(arrived);
            delete replaced;
        }
        Settle();
        // Whatever the result, the two cells end up swapped: the other panel now sits where the
        // dragged one started.
        EXPECT_EQ(home->GetContent(), other);
    }
}

// The typed name gives the stem alone: head.jpeg becomes head_01.jpg to head_12.jpg, with a
// one-based number of two digits and the extension .jpg.
TEST_F(CImagePanelScreenTest, SaveSeriesWritesOneNumberedJpegPerImageAtTheTileSize)
{
    const std::string typed = m_folder + "/head.jpeg";
    AnswerPath(typed);
    ASSERT_TRUE(m_panel->SaveAllImagesAsJpeg());
    EXPECT_TRUE(m_dialogs.Boxes().empty());
    std::vector<std::string> expected;
    for (int i = 1; i <= 12; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "head_%02d.jpg", i);
        expected.push_back(name);
    }
    EXPECT_EQ(JpegFiles(), expected);
    const CImageTile* tile = m_panel->GetCurrentTile();
    const LONG viewWidth = tile->m_sharedViewWidth, viewHeight = tile->m_sharedViewHeight;
    // A width of zero would make the size limits below meaningless.
    ASSERT_GT(viewWidth, 0);
    for (const std::string& name : expected) {
        const SIZE size = JpegSize(m_folder + "/" + name);
        EXPECT_GT(size.cx, 0) << name;
        // The visible part of an image at fit: as wide or as high as the tile's view.
        EXPECT_LE(size.cx, viewWidth) << name;
        EXPECT_LE(size.cy, viewHeight) << name;
        // One side has to fill the view while the other may be shorter. In a view of 300 x 200, a
        // square image at fit gives 200 x 200 and passes by its height.
        EXPECT_TRUE(size.cx == viewWidth || size.cy == viewHeight) << name;
    }
    // The export must leave the busy counter at zero; while it is raised the tile views keep their
    // cursor unchanged.
    EXPECT_EQ(AppLife().m_busyCount, 0);
}

TEST_F(CImagePanelScreenTest, SaveSeriesRefusesUnusablePathsAndAsksAgainForAMissingFolder)
{
    // One refused path: message is the resource number of the expected error text, and asksAgain
    // tells whether the save dialog comes back after it.
    struct Case {
        const char* name;
        std::string path;
        UINT message;
        BOOL asksAgain;
    };
    const std::string missing = m_folder + "/missing";
    // The second case shows that the extension is looked for in the file name alone: the dot in
    // a.b does not count.
    const Case cases[] = {
        { "no extension", m_folder + "/head", 40046, FALSE },
        { "a dot only in the folder", m_folder + "/a.b/head", 40046, FALSE },
        { "no folder at all", "head.jpg", 40045, FALSE },
        { "a folder that does not exist", missing + "/head.jpg", 40048, TRUE },
    };
    for (const Case& c : cases) {
        // A script for each case, so that the counts of dialogs and boxes start from zero.
        CScriptedDialogs dialogs;
        dialogs.AnswerDialog([&](QDialog& d) {
            dynamic_cast<CJpegSaveDlg&>(d).m_path = c.path;
            return IDOK;
        });
        // The repeated dialog needs an answer of its own. Cancelling it ends the export, which
        // makes two dialogs but still one message.
        if (c.asksAgain)
            dialogs.AnswerDialog(IDCANCEL);
        EXPECT_FALSE(m_panel->SaveAllImagesAsJpeg()) << c.name;
        EXPECT_EQ(dialogs.DialogCount(), c.asksAgain ? 2 : 1) << c.name;
        ASSERT_EQ(dialogs.Boxes().size(), 1u) << c.name;
        std::string text = LoadResourceString(c.message);
        // This message names the missing folder, so the expected text is formatted with the path;
        // the others are used as stored.
        if (c.message == 40048)
            text = FormatResourceString(40048, missing);
        EXPECT_EQ(dialogs.Boxes()[0].text, text) << c.name;
        EXPECT_EQ(dialogs.Boxes()[0].caption, "Error") << c.name;
        EXPECT_TRUE(JpegFiles().empty()) << c.name;
    }
    // Cancelled at once: no message, nothing written.
    CScriptedDialogs dialogs;
    dialogs.AnswerDialog(IDCANCEL);
    EXPECT_FALSE(m_panel->SaveAllImagesAsJpeg());
    EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(CImagePanelScreenTest, SavingTheCurrentImageRemembersWhereAndAnEmptyPanelHasNone)
{
    m_panel->SetCurrentIndex(2);
    AnswerPath(m_folder + "/a.jpg");
    ASSERT_TRUE(m_panel->SaveImageAsJpeg());
    // The number is the image's one-based place in the panel, so index 2 gives 03 even when a
    // single image is saved.
    EXPECT_EQ(JpegFiles(), std::vector<std::string> { "a_03.jpg" });
    EXPECT_GT(JpegSize(m_folder + "/a_03.jpg").cx, 0);
    // The next single export opens where the last one went; a series export does not.
    AnswerPath(m_folder + "/b.jpg");
    ASSERT_TRUE(m_panel->SaveImageAsJpeg());
    ASSERT_EQ(m_openedIn.size(), 2u);
    EXPECT_EQ(m_openedIn[1], m_folder);
    // The name offered again is the one typed, a.jpg, and not the numbered a_03.jpg that was
    // written.
    EXPECT_EQ(std::filesystem::path(m_openedWith[1]).filename(), "a.jpg");
    m_dialogs.AnswerDialog(IDCANCEL);
    EXPECT_FALSE(m_panel->SaveAllImagesAsJpeg());

    CImagePanel empty(3);
    EXPECT_FALSE(empty.SaveImageAsJpeg());
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(m_dialogs.Boxes()[0].text, "There is no active image in this image panel.");
    // Two saves and the cancelled series make three, so the empty panel reported its error without
    // opening a save dialog. The single box above also shows that the earlier exports raised none.
    EXPECT_EQ(m_dialogs.DialogCount(), 3);
}

namespace
{

// Where an image's first pixel lies along the patient's feet-head axis.
double Z(CDcvImage* image)
{
    CImagePlane plane;
    plane.SetFromImage(image);
    return plane.m_position.z;
}

// Fixture on the geometry study. The panel shows the 17 axial slices sorted by height, so tile i
// shows m_axial[i] at z = 5 * i, and the tests can work out the expected index from a position.
class CPanelPositionTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenServedStudy("geometry_study", kGeometryStudyUid));
        WaitForStudyLoads(std::chrono::seconds(60));
        Settle();
        std::vector<CImagePanel*> panels = ShownPanels();
        ASSERT_FALSE(panels.empty());
        m_panel = panels[0];
        CDicomDoc* doc = AppDocument().m_pDocTemplate->GetDocument();
        for (CDcvStudy* study : doc->GetStudies())
            for (CDcvGroup* group : study->GetGroups())
                for (CDcvImage* image : group->GetImages()) {
                    if (image->GetSeriesNumber() == 1)
                        m_axial.push_back(image);
                    if (image->GetSeriesNumber() == 3)
                        m_sagittal.push_back(image);
                }
        // Checked before the sort and the display, because the tests use indexes up to 16
        // directly.
        ASSERT_EQ(m_axial.size(), 17u);
        // Shown from z = 0 up to 80 in steps of 5.
        std::sort(
            m_axial.begin(), m_axial.end(), [](CDcvImage* a, CDcvImage* b) { return Z(a) < Z(b); });
        ASSERT_EQ(m_sagittal.size(), 1u);
        // Set after the sort, so that the order of the tiles and that of m_axial agree.
        m_panel->SetImages(m_axial);
        m_panel->SetCurrentIndex(0);
        Settle();
    }

    CImagePanel* m_panel = nullptr;
    std::vector<CDcvImage*> m_axial;
    // Belongs to a group the panel does not show, for the search that has to find nothing.
    std::vector<CDcvImage*> m_sagittal;
};

} // namespace

TEST_F(CPanelPositionTest, APointIsProjectedIntoTheImagePlaneWithItsPixelRoundedHalfUp)
{
    // The axial slice at z = 40: first pixel at (-32, -32), 64 x 64 pixels of 1 mm.
    struct Case {
        const char* name;
        CVector3 point;
        // Measured from the plane without a sign: z = 38 lies below the slice at 40 and gives 2.
        double distance;
        BOOL inside;
        POINT pixel;
    };
    // The pixel is the offset from -32 rounded half up: -31.5 gives 0.5 and so 1, -31.6 gives 0.4
    // and so 0. Whether a point is inside is decided before rounding: -32.1 would round to pixel 0
    // and 32.2 to 64, yet both are outside. The far edge itself gives 64, one past the last pixel,
    // 63.
    const Case cases[] = {
        { "the centre, 1 mm above", { 0, 0, 41 }, 1, TRUE, { 32, 32 } },
        { "half a pixel rounds up", { -31.5, -30.5, 40 }, 0, TRUE, { 1, 2 } },
        { "just under half rounds down", { -31.6, -32, 38 }, 2, TRUE, { 0, 0 } },
        { "the far edge is inside", { 32, 32, 40 }, 0, TRUE, { 64, 64 } },
        { "before the first pixel", { -32.1, 0, 40 }, 0, FALSE, { 0, 0 } },
        { "past the far edge", { 0, 32.2, 40 }, 0, FALSE, { 0, 0 } },
    };
    for (const Case& c : cases) {
        // Start values that no case expects, so a result the function failed to write shows up.
        double distance = -1;
        BOOL inside = -1;
        POINT pixel { -1, -1 };
        // The call succeeds for points beside the image as well; inside tells them apart, and the
        // pixel is checked just for points inside.
        ASSERT_TRUE(ProjectPointToImage(m_axial[8], c.point, distance, inside, pixel)) << c.name;
        EXPECT_NEAR(distance, c.distance, 1e-9) << c.name;
        EXPECT_EQ(inside, c.inside) << c.name;
        if (c.inside) {
            EXPECT_EQ(pixel.x, c.pixel.x) << c.name;
            EXPECT_EQ(pixel.y, c.pixel.y) << c.name;
        }
    }
    double distance = 0;
    BOOL inside = FALSE;
    POINT pixel {};
    EXPECT_FALSE(ProjectPointToImage(nullptr, CVector3(0, 0, 0), distance, inside, pixel));
}

TEST_F(CPanelPositionTest, GoingToAPositionShowsTheNearestSliceAndMarksThePointOnlyThere)
{
    CDcvGroup* series = m_axial[0]->GetGroup();
    const std::vector<CImageTile*>& tiles = m_panel->GetTiles();
    // An old mark on a tile that is not the nearest, to show that going to a position removes
    // earlier marks.
    tiles[3]->SetMarker(5, 5, 0);

    ASSERT_TRUE(m_panel->GoToPosition(CVector3(0, 0, 41), series));
    // The slice at 40 is 1 mm away and the one at 45 is 4 mm away, so the index is 40 / 5 = 8.
    EXPECT_EQ(m_panel->GetCurrentIndex(), 8);
    CImageTile* nearest = tiles[8];
    EXPECT_TRUE(nearest->m_markerShown);
    EXPECT_EQ(nearest->m_markerX, 32);
    EXPECT_EQ(nearest->m_markerY, 32);
    // The mark's icon value carries a colour chosen by the distance to the plane, here 1 mm.
    EXPECT_EQ(DWORD(nearest->m_markerIcon), AppViewer().PickRangeColor(1.0));
    for (CImageTile* tile : tiles) {
        if (tile != nearest) {
            EXPECT_FALSE(tile->m_markerShown);
        }
    }

    // Off every image: the nearest plane is shown, nothing is marked. A tie keeps the earlier
    // slice (z = 12.5 lies between 10 and 15).
    ASSERT_TRUE(m_panel->GoToPosition(CVector3(200, 0, 12.5), series));
    EXPECT_EQ(m_panel->GetCurrentIndex(), 2);
    for (CImageTile* tile : tiles)
        EXPECT_FALSE(tile->m_markerShown);

    // Every tile of the series is recorded with its distance; the nearest is marked.
    std::map<CImageTile*, CImagePanel::CTileProjection> found;
    CImagePanel::CTileProjection best;
    ASSERT_TRUE(m_panel->ProjectPositionToTiles(CVector3(0, 0, 78), series, found, &best));
    EXPECT_EQ(found.size(), 17u);
    // From z = 78 the slice at 80 is 2 mm away and the one at 75 is 3 mm away, so the last tile
    // wins.
    EXPECT_EQ(best.index, 16);
    EXPECT_NEAR(found[tiles[0]].distance, 78, 1e-9);

    // Another series, or one the panel does not show, finds nothing.
    EXPECT_FALSE(m_panel->GoToPosition(CVector3(0, 0, 41), m_sagittal[0]->GetGroup()));
    // A search without a result leaves the panel at the image it was showing.
    EXPECT_EQ(m_panel->GetCurrentIndex(), 2);
}

TEST_F(CPanelPositionTest, AProjectionInsideTheImageIsPreferredToANearerOneOutside)
{
    // Series 5: a coronal scout in the plane y = 0 (x -32..32, z 100 down to -28), shown as a
    // group of its own, and axial slices at z = 0, 5 and 10.
    std::vector<CDcvImage*> images;
    CDcvImage* scout = nullptr;
    for (CDcvStudy* study : AppDocument().m_pDocTemplate->GetDocument()->GetStudies())
        for (CDcvGroup* group : study->GetGroups())
            for (CDcvImage* image : group->GetImages())
                if (image->GetSeriesNumber() == 5) {
                    images.push_back(image);
                    // The scout is recognised by being alone in its group, while the axial slices
                    // share one.
                    if (group->GetImages().size() == 1)
                        scout = image;
                }
    ASSERT_EQ(images.size(), 4u);
    ASSERT_NE(scout, nullptr);
    CDcvImage* axial5 = nullptr;
    for (CDcvImage* image : images)
        if (image != scout && Z(image) == 5)
            axial5 = image;
    ASSERT_NE(axial5, nullptr);
    m_panel->SetImages(images);
    // 40 mm in front of the scout, inside it; in the plane of the slice at z = 5 but beside it.
    CImagePanel::CTileProjection nearest;
    // The group passed is that of the axial slices, yet the scout from another group of series 5
    // is found. The slice at z = 5 has distance 0, but y = 40 lies past its edge at 32, so the
    // scout wins at 40 mm.
    ASSERT_TRUE(m_panel->FindNearestTile(CVector3(0, 40, 5), axial5->GetGroup(), nearest));
    ASSERT_NE(nearest.tile, nullptr);
    EXPECT_EQ(nearest.tile->GetImage(), scout);
    EXPECT_TRUE(nearest.inside);
    EXPECT_NEAR(nearest.distance, 40, 1e-9);
    EXPECT_EQ(nearest.pixel.x, 32);
    // Rows run down from z = 100 in steps of 1 mm, so z = 5 is row 95; the column is 0 - (-32) =
    // 32.
    EXPECT_EQ(nearest.pixel.y, 95);
    // Beside every image: the smallest distance wins.
    ASSERT_TRUE(m_panel->FindNearestTile(CVector3(100, 40, 5), axial5->GetGroup(), nearest));
    EXPECT_FALSE(nearest.inside);
    // With x = 100 no image contains the point. The slice at z = 5 has distance 0, its neighbours
    // 5 and the scout 40.
    EXPECT_EQ(nearest.tile->GetImage(), axial5);
}

TEST_F(CPanelPositionTest, MagicXTakesEveryOtherPanelOfTheFrameToThePosition)
{
    std::vector<CImagePanel*> panels = ShownPanels();
    ASSERT_GE(panels.size(), 2u);
    CImagePanel* other = panels[0] == m_panel ? panels[1] : panels[0];
    std::vector<CDcvImage*> half; // series 2: z = 0, 2.5, ... 80
    for (CDcvStudy* study : AppDocument().m_pDocTemplate->GetDocument()->GetStudies())
        for (CDcvGroup* group : study->GetGroups())
            for (CDcvImage* image : group->GetImages())
                if (image->GetSeriesNumber() == 2)
                    half.push_back(image);
    // These images are shown in the study's own order, unlike m_axial, so the expected index below
    // relies on that order rising in z.
    ASSERT_EQ(half.size(), 33u);
    other->SetImages(half);
    other->SetCurrentIndex(0);
    m_panel->SetCurrentIndex(8); // z = 40
    CTileView* view = m_panel->GetCurrentTileView();
    ASSERT_NE(view, nullptr);
    // The position comes with its frame of reference and the view it was set from; the panel of
    // that view is the one that must stay unchanged.
    AppModes().SetMagicXAt(CVector3(0, 0, 40), m_axial[8]->GetFrameOfReference(), view);
    // At 2.5 mm between slices, z = 40 is index 16 here, while the source panel shows the same
    // height at index 8.
    EXPECT_EQ(other->GetCurrentIndex(), 16);
    EXPECT_TRUE(other->GetTiles()[16]->m_markerShown);
    EXPECT_EQ(other->GetTiles()[16]->m_markerX, 32);
    EXPECT_FALSE(other->GetTiles()[0]->m_markerShown);
    // The source panel is left as it was.
    EXPECT_EQ(m_panel->GetCurrentIndex(), 8);
    for (CImageTile* tile : m_panel->GetTiles())
        EXPECT_FALSE(tile->m_markerShown);
    // A lower bound, because the study may show more panels than the two this test arranges.
    EXPECT_GE(AppModes().m_magicXMarks, 1);
}
