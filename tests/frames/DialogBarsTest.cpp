// The dialog bars of a main frame as the user meets them: each bar is made again in the form of
// the side it is dragged to, floats and docks on a double click, comes back on its side after a
// restart, lays its controls out without overlaps in every form; and the bar controls' own rules.
#include "../data/DcvTestRecords.h"
#include "../report/DictationFixture.h"
#include "DialogBarsTestShared.h"
#include "app/AppFrames.h"
#include "app/AppModality.h"
#include "app/AppProfile.h"
#include "app/AppResources.h"
#include "app/AppSettings.h"
#include "app/MonitorInfo.h"
#include "collab/CollabManager.h"
#include "frames/BarControls.h"
#include "frames/BarHolder.h"
#include "frames/CineBars.h"
#include "frames/CmdUI.h"
#include "frames/DialogBar.h"
#include "frames/LightBar.h"
#include "frames/QBMainFrm.h"
#include "frames/ReportBar.h"
#include "frames/T3Image.h"
#include "frames/ToolboxBars.h"
#include "frames/WindowLevelDialog.h"
#include "platform/DialogService.h"
#include "plugins/PluginContainer.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "support/MonitorAreas.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QWheelEvent>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace dialog_bars_test;

namespace
{

// Deletes the saved settings of one frame: its own section, its "-Summary" section and sixteen
// numbered bar sections, so "SlaveFrame1" also loses "SlaveFrame1-Bar0" to "SlaveFrame1-Bar15". A
// frame made afterwards starts from its defaults instead of a placement left by an earlier test.
void ClearFrameSections(const std::string& section)
{
    AppProfile().DeleteProfileSection(section.c_str());
    AppProfile().DeleteProfileSection((section + "-Summary").c_str());
    for (int i = 0; i < 16; ++i)
        AppProfile().DeleteProfileSection((section + "-Bar" + std::to_string(i)).c_str());
}

// Runs the event loop a fixed four times. A handler run in one pass may post further events, as
// when a bar is made again after its dock moves, and the later passes deliver those. The fixed
// count keeps the wait bounded.
void Settle()
{
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

// Gives each test injected monitor areas and no saved placement for frame 1, before and after.
// Only the "SlaveFrame1" sections are cleared here; a test that makes a frame for another monitor
// has to clear that frame's sections itself.
class CDialogBarsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The areas must be in place before the test body makes its frame, so that the frame is
        // placed against them and not against the machine's real screens.
        m_areas.emplace();
        ClearFrameSections("SlaveFrame1");
    }
    void TearDown() override
    {
        m_areas.reset();
        // The frame is a local of the test body and is already destroyed here, so anything it
        // wrote on its way out is deleted too and cannot reach the next test.
        ClearFrameSections("SlaveFrame1");
    }
    // Optional, so that the injection starts in SetUp and ends in TearDown instead of lasting as
    // long as the fixture object.
    std::optional<CInjectedMonitorAreas> m_areas;
};

// Docks the holder's bar on the given side, as a drag by the user would. The bar may be made again
// in that side's form while the events settle, so a pointer taken from GetBar() before the call
// must be fetched again afterwards; the holder itself stays.
void MoveDock(CQBMainFrm& frame, CBarHolder* holder, Qt::DockWidgetArea area)
{
    // A floating dock is brought back first, so that the move starts from a docked state whatever
    // the test did before.
    holder->GetDock()->setFloating(false);
    frame.addDockWidget(area, holder->GetDock());
    Settle();
}

// Sends a single double-click event straight to the widget and returns once it has been handled.
// The point is in the widget's own coordinates; the screen position is derived from it. No press
// or release goes with it, so it suits only receivers that act on the double click alone.
void DoubleClick(QWidget* widget, QPoint at)
{
    QMouseEvent event(QEvent::MouseButtonDblClick, at, widget->mapToGlobal(at), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A bar that records what its controls send.
class CRecordingBar : public CT3DialogBar
{
public:
    explicit CRecordingBar(CBarHolder* holder)
        : CT3DialogBar(holder, kBarHorizontal, FALSE)
    {
    }
    // Keeps the id and notification in order of arrival and answers TRUE, so the command counts as
    // handled and the base class's own handling is not run.
    BOOL OnBarCommand(UINT id, UINT notification) override
    {
        commands.emplace_back(id, notification);
        return TRUE;
    }
    void OnButtonDoubleClick(UINT id) override { doubles.push_back(id); }
    std::vector<std::pair<UINT, UINT>> commands;
    std::vector<UINT> doubles;
};

// Sends one mouse event. As Qt defines it, button is the one that caused the event and held is the
// state just after it: a press lists its button in held, a release no longer does, and a move has
// no causing button but still lists what is held down.
void SendMouse(
    QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint at, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

} // namespace

// Follows one holder through top, left, top and right. The holder is the fixed point; the bar
// inside it is read again after each move because a change of side replaces it.
TEST_F(CDialogBarsTest, ABarDraggedToAnotherSideIsMadeOnceInThatSidesForm)
{
    CQBMainFrm frame(1);
    ASSERT_TRUE(frame.Create(FALSE));
    CBarHolder* light = frame.GetBarHolder(CQBMainFrm::kLightBar);
    CT3DialogBar* top = light->GetBar();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetOrientation(), kBarHorizontal);
    EXPECT_FALSE(top->IsVertical());

    MoveDock(frame, light, Qt::LeftDockWidgetArea);
    CT3DialogBar* side = light->GetBar();
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->GetOrientation(), kBarVertical);
    EXPECT_TRUE(side->IsVertical());
    frame.RecalcLayout(); // a later layout pass leaves the side form as it is
    Settle();
    // The same pointer shows that the extra layout pass did not make the bar a second time, and
    // the control's parent shows that it belongs to the bar now in use.
    EXPECT_EQ(light->GetBar(), side);
    EXPECT_EQ(side->GetItem(1086)->parentWidget(), side);

    MoveDock(frame, light, Qt::TopDockWidgetArea);
    EXPECT_EQ(light->GetBar()->GetOrientation(), kBarHorizontal);

    // A hidden bar that changes side stays hidden, in its new form.
    light->Show(FALSE);
    MoveDock(frame, light, Qt::RightDockWidgetArea);
    EXPECT_FALSE(light->IsShown());
    EXPECT_EQ(light->GetBar()->GetOrientation(), kBarVertical);
    light->Show(TRUE);
    EXPECT_TRUE(light->IsShown());
    EXPECT_EQ(light->GetBar()->GetOrientation(), kBarVertical);
}

// Saves a frame with its light bar on the left, then makes new frames from that placement under
// two version strings. The accepted version brings the bar back on the left in its vertical form;
// the other one leaves it at the top, horizontal, as in a frame with nothing saved.
TEST_F(CDialogBarsTest, ABarComesBackOnItsSideOnlyUnderTheFramesVersion)
{
    {
        // The inner block destroys this frame before the next one is made, so the later frames can
        // know of the left side only through the saved profile.
        CQBMainFrm frame(1);
        ASSERT_TRUE(frame.Create(FALSE));
        MoveDock(frame, frame.GetBarHolder(CQBMainFrm::kLightBar), Qt::LeftDockWidgetArea);
        ASSERT_TRUE(frame.SavePlacement());
    }
    struct Case {
        const char* version;
        Qt::DockWidgetArea area;
        int orientation;
    };
    const Case cases[] = { { "400107", Qt::LeftDockWidgetArea, kBarVertical },
        { "330103", Qt::TopDockWidgetArea, kBarHorizontal } };
    for (const Case& c : cases) {
        // Overwrites only the version in the frame's section, and does so before Create, which is
        // when the saved placement is read. The rest of the placement stays as saved, so the
        // version alone decides the result.
        AppProfile().WriteProfileString("SlaveFrame1", "FrameVer", c.version);
        CQBMainFrm frame(1);
        ASSERT_TRUE(frame.Create(FALSE));
        Settle();
        CBarHolder* light = frame.GetBarHolder(CQBMainFrm::kLightBar);
        EXPECT_EQ(frame.dockWidgetArea(light->GetDock()), c.area) << c.version;
        EXPECT_EQ(light->GetBar()->GetOrientation(), c.orientation) << c.version;
    }
}

// Takes the annotation bar from docked to floating by its gripper and back by a click on the bar's
// own surface, checking place and form at each step.
TEST_F(CDialogBarsTest, TheFirstDoubleClickFloatsABarCentredAndTheNextDocksItAgain)
{
    CQBMainFrm frame(1);
    ASSERT_TRUE(frame.Create(FALSE));
    frame.ShowNormalAt(RECT { 700, 50, 1240, 450 });
    Settle();
    CBarHolder* annotation = frame.GetBarHolder(CQBMainFrm::kAnnotationBar);
    ASSERT_FALSE(annotation->IsFloating());
    // The size of the floating form is asked for while the bar is still docked, because the
    // expected position depends on the form it is about to take and not on the one it has.
    const SIZE size = annotation->GetTemplateSize(kBarFloating);
    QWidget* client = frame.centralWidget();
    // Worked out before the double click, since the central widget may change size once the bar
    // has left its dock row. With a client 500 wide and a bar 200 wide the bar starts (500 - 200)
    // / 2 = 150 pixels in from the client's left edge.
    const QPoint want = client->mapToGlobal(
        QPoint((client->width() - size.cx) / 2, (client->height() - size.cy) / 2));
    QWidget* gripper = annotation->GetDock()->titleBarWidget();
    DoubleClick(gripper, QPoint(2, 2));
    Settle();
    ASSERT_TRUE(annotation->IsFloating());
    EXPECT_EQ(annotation->GetDock()->pos(), want);
    EXPECT_EQ(annotation->GetBar()->GetOrientation(), kBarFloating);

    // A double click on the bar beside its controls docks it where it was.
    CT3DialogBar* bar = annotation->GetBar();
    // The last pixel inside the bottom right corner, taken to lie beside the controls. The bar is
    // fetched again above because the floating form is a different object from the docked one.
    DoubleClick(bar, QPoint(bar->width() - 1, bar->height() - 1));
    Settle();
    EXPECT_FALSE(annotation->IsFloating());
    EXPECT_EQ(frame.dockWidgetArea(annotation->GetDock()), Qt::TopDockWidgetArea);
    EXPECT_EQ(annotation->GetBar()->GetOrientation(), kBarHorizontal);
}

// A form the bar may not take has a template size of zero, which is how a caller tells it from a
// usable one. The templates bar has no vertical form, and the number 4, which is none of the three
// forms used here, gives zero width as well.
TEST_F(CDialogBarsTest, TemplateSizesFollowTheSidesABarMayUse)
{
    CQBMainFrm frame(1);
    ASSERT_TRUE(frame.Create(TRUE));
    CBarHolder* templates = frame.GetBarHolder(CQBMainFrm::kTemplatesBar);
    EXPECT_EQ(templates->GetTemplateSize(kBarVertical).cx, 0);
    EXPECT_EQ(templates->GetTemplateSize(kBarVertical).cy, 0);
    EXPECT_GT(templates->GetTemplateSize(kBarHorizontal).cx, 0);
    EXPECT_GT(templates->GetTemplateSize(kBarFloating).cx, 0);
    EXPECT_EQ(templates->GetTemplateSize(4).cx, 0);
    // The side form of the Toolbox is taller than wide, its top form wider than tall.
    CBarHolder* toolbox = frame.GetBarHolder(CQBMainFrm::kToolboxBar);
    EXPECT_GT(toolbox->GetTemplateSize(kBarVertical).cy, toolbox->GetTemplateSize(kBarVertical).cx);
    EXPECT_GT(
        toolbox->GetTemplateSize(kBarHorizontal).cx, toolbox->GetTemplateSize(kBarHorizontal).cy);
}

// Puts each bar in its top, left and floating form in turn and checks the controls of each form
// for overlaps. Forms differ in layout, so one that is right at the top says nothing about the
// side form.
TEST_F(CDialogBarsTest, NoTwoControlsOverlapInAnyFormOfAnyBar)
{
    CQBMainFrm frame(1);
    ASSERT_TRUE(frame.Create(FALSE));
    frame.ShowNormalAt(RECT { 640, 0, 1280, 480 });
    for (int b = 0; b < CQBMainFrm::kBarCount; ++b) {
        CBarHolder* holder = frame.GetBarHolder(b);
        holder->Show(TRUE);
        for (Qt::DockWidgetArea area :
            { Qt::TopDockWidgetArea, Qt::LeftDockWidgetArea, Qt::NoDockWidgetArea }) {
            // NoDockWidgetArea stands for the floating form in this list; it is not a side a dock
            // can be moved to.
            if (area == Qt::NoDockWidgetArea) {
                holder->FloatAt(RECT { 700, 100, 900, 200 });
                Settle();
            } else {
                // A bar that does not allow this side has no form for it and is passed over, as
                // the templates bar is on the left.
                if (!(holder->GetDock()->allowedAreas() & area))
                    continue;
                MoveDock(frame, holder, area);
            }
            CT3DialogBar* bar = holder->GetBar();
            ASSERT_NE(bar, nullptr);
            // The label names the bar and the area's Qt number, so a failure shows which form is
            // meant: 4 is the top, 1 the left and 0 floating.
            ExpectNoOverlaps(
                bar, std::string(CQBMainFrm::GetBarInfo(b).title) + " " + std::to_string(area));
        }
    }
}

// A layout button's id is the layout's base plus the number of the monitor it acts on: base 33264
// gives 33264 on monitor 0 and 33265 on monitor 1, and base 33360 gives 33360 and 33361. A frame
// must therefore number its buttons by its own monitor.
TEST_F(CDialogBarsTest, GridLayoutButtonsNameTheirFramesMonitor)
{
    struct Case {
        int monitor;
        UINT fourUp;
        UINT across;
    };
    const Case cases[] = { { 1, 33265, 33361 }, { 0, 33264, 33360 } };
    for (const Case& c : cases) {
        // Monitor 0 keeps its settings under "MasterFrame", which the fixture does not clear, so
        // the test clears the right sections before and after each case.
        ClearFrameSections(c.monitor ? "SlaveFrame1" : "MasterFrame");
        CQBMainFrm frame(c.monitor);
        ASSERT_TRUE(frame.Create(TRUE));
        CT3DialogBar* grid = frame.GetBarHolder(CQBMainFrm::kGridLayoutsBar)->GetBar();
        EXPECT_NE(grid->GetItem(c.fourUp), nullptr) << c.monitor;
        EXPECT_NE(grid->GetItem(c.across), nullptr) << c.monitor;
        // Bases in this range are 16 apart, so 33279 is the last id of this layout's block. No
        // button may stand there, as neither case has a monitor 15.
        EXPECT_EQ(grid->GetItem(33264 + 15), nullptr);
        ClearFrameSections(c.monitor ? "SlaveFrame1" : "MasterFrame");
    }
}

// The inside of a button's painting, where its picture lies (its edges are the style's).
QImage Picture(const QImage& painted)
{
    // Cuts 3 pixels from each side, so a 30 by 30 button leaves 24 by 24. Both sides of a
    // comparison get the same format because QImage treats images of different formats as unequal
    // even when their pixels look alike.
    return painted.copy(painted.rect().adjusted(3, 3, -3, -3)).convertToFormat(QImage::Format_RGB32);
}

// The Grid Layouts pictures follow the first monitor's shape when the bar is made.
TEST_F(CDialogBarsTest, GridLayoutPicturesFollowTheFirstMonitorsShape)
{
    const std::string saved = AppSettings().m_debugLayout;
    // The button images are loaded only if nothing has done so yet; without them ButtonImage would
    // have no picture to compare with.
    if (AppResources().m_buttonImages.empty())
        AppResources().LoadButtonImages();
    ASSERT_NE(CT3DialogBar::ButtonImage(BarImage::kGridPortrait), nullptr);
    // Button i drawn as the bar draws it, with the picture of the given set.
    auto drawn = [](QWidget* button, int set) {
        // The cast is unchecked, so only buttons of class CT3Button may be passed in.
        auto* shown = static_cast<CT3Button*>(button);
        // A second button is built with the same id, text, enabled state, font, palette and size,
        // so that the picture is the only thing that can make the two paintings differ.
        CT3Button reference(GetControlId(button));
        reference.SetBitmap(CT3DialogBar::ButtonImage(set));
        reference.setText(shown->text());
        reference.setEnabled(shown->isEnabled());
        reference.setFont(shown->font());
        reference.setPalette(shown->palette());
        reference.resize(button->size());
        return Picture(reference.grab().toImage());
    };
    struct Case {
        const char* shape;
        int pictures;
        int other;
    };
    const Case cases[] = { { "P", BarImage::kGridPortrait, BarImage::kGridLandscape },
        { "L", BarImage::kGridLandscape, BarImage::kGridPortrait } };
    for (const Case& c : cases) {
        // Set before the frame exists, because the pictures are chosen while its bar is being
        // made; a later change would not reach this grid.
        AppSettings().m_debugLayout = c.shape;
        ClearFrameSections("SlaveFrame1");
        CQBMainFrm frame(1);
        ASSERT_TRUE(frame.Create(TRUE));
        CT3DialogBar* grid = frame.GetBarHolder(CQBMainFrm::kGridLayoutsBar)->GetBar();
        for (int i = 0; i < 11; ++i) {
            // The first ten bases run from 33200 in steps of 16 and the eleventh is 33360; the 1
            // added is the frame's monitor. So i = 0 gives 33201, i = 4 gives 33265, i = 9 gives
            // 33345 and i = 10 gives 33361.
            const UINT id = (i < 10 ? 33200 + 16 * i : 33360) + 1;
            QWidget* button = grid->GetItem(static_cast<UINT>(id));
            ASSERT_NE(button, nullptr) << c.shape << " " << id;
            const QImage shown = Picture(button->grab().toImage());
            // The button must match its picture in the expected set and differ from the same
            // picture in the other set. Without the second check the first would also hold if the
            // two sets looked alike, and would prove nothing about the choice.
            EXPECT_EQ(shown, drawn(button, c.pictures + i)) << c.shape << " " << id;
            EXPECT_NE(shown, drawn(button, c.other + i)) << c.shape << " " << id;
        }
        ClearFrameSections("SlaveFrame1");
    }
    AppSettings().m_debugLayout = saved;
}

// Checks the slider's direction on a side and at the top, then the zoom texts shown when there is
// no tile. The list ends with the top, so the bar used for the zoom texts is the horizontal one.
TEST_F(CDialogBarsTest, ToolboxSliderRunsReversedExceptOnASide)
{
    CQBMainFrm frame(1);
    ASSERT_TRUE(frame.Create(FALSE));
    CBarHolder* toolbox = frame.GetBarHolder(CQBMainFrm::kToolboxBar);
    struct Case {
        Qt::DockWidgetArea area;
        BOOL reversed;
    };
    for (const Case& c :
        { Case { Qt::LeftDockWidgetArea, FALSE }, Case { Qt::TopDockWidgetArea, TRUE } }) {
        MoveDock(frame, toolbox, c.area);
        auto* bar = dynamic_cast<CToolboxBar*>(toolbox->GetBar());
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->GetSlider()->IsReversed(), c.reversed) << c.area;
        EXPECT_NE(bar->GetItem(1044), nullptr); // renumbered
        EXPECT_EQ(bar->GetItem(1043), nullptr);
    }
    // Without a tile the bar shows factor 1 in the application's default zoom mode.
    struct Mode {
        int mode;
        const char* zoom;
        const char* unit;
    };
    // The mode belongs to the whole application and not to this frame, so it is kept here and put
    // back after the loop for the tests that follow.
    const int saved = AppModality().m_zoomMode;
    auto* bar = dynamic_cast<CToolboxBar*>(toolbox->GetBar());
    // The four modes combine two choices: odd modes show "1 : 1" and even ones "Fit", while modes
    // 0 and 1 show "Pixel" and modes 2 and 3 "Actual". Mode 2 is thus "Fit" with "Actual".
    for (const Mode& m : { Mode { 0, "Fit", "Pixel" }, Mode { 1, "1 : 1", "Pixel" },
             Mode { 2, "Fit", "Actual" }, Mode { 3, "1 : 1", "Actual" } }) {
        AppModality().m_zoomMode = m.mode;
        bar->ShowZoom(nullptr);
        // Position 3 is the step for factor 1, and it stays the same in each mode because the mode
        // changes the texts and not the factor.
        EXPECT_EQ(bar->GetSlider()->GetPosition(), 3) << m.mode;
        EXPECT_EQ(bar->GetItemText(1042), m.zoom) << m.mode;
        EXPECT_EQ(bar->GetItemText(1041), m.unit) << m.mode;
    }
    AppModality().m_zoomMode = saved;
}

// The seven steps run from 8 at position 0 down to 0.125 at position 6. A factor between two steps
// takes the larger one: 3 lies between 4 and 2 and gives position 1. Factors beyond the ends stay
// on the end steps, so 10 gives 0 and 0.1 gives 6.
TEST(BarZoomTest, TheSliderShowsTheSmallestStepAtLeastTheFactor)
{
    struct Case {
        double factor;
        int position;
    };
    const Case cases[] = { { 8, 0 }, { 10, 0 }, { 5, 0 }, { 4, 1 }, { 3, 1 }, { 2, 2 }, { 1.5, 2 },
        { 1, 3 }, { 0.5, 4 }, { 0.3, 4 }, { 0.25, 5 }, { 0.2, 5 }, { 0.125, 6 }, { 0.1, 6 } };
    for (const Case& c : cases)
        EXPECT_EQ(SliderPositionOfZoom(c.factor), c.position) << c.factor;
    // The steps are powers of two, which a double holds exactly, so comparing them without a
    // tolerance is sound.
    const double zoom[] = { 8, 4, 2, 1, 0.5, 0.25, 0.125 };
    for (int p = 0; p < 7; ++p)
        EXPECT_EQ(ZoomOfSliderPosition(p), zoom[p]);
}

// A reversed slider keeps the mirrored value, minimum plus maximum minus position, and GetPosition
// mirrors it back. In 0 to 10, position 3 is stored as 7 and position 2 as 8; in -64 to 320,
// position 0 is stored as 256. Callers should use the position, since value() depends on the
// direction.
TEST(BarControlsTest, AReversedSliderMapsThroughItsRangeAndKeepsItsValue)
{
    CT3Slider slider(1130, Qt::Horizontal);
    slider.setRange(0, 10);
    slider.SetPosition(3);
    EXPECT_EQ(slider.value(), 3);
    slider.SetReversed(TRUE);
    EXPECT_EQ(slider.GetPosition(), 3); // the value shown stays
    EXPECT_EQ(slider.value(), 7);
    slider.SetPosition(2);
    EXPECT_EQ(slider.value(), 8);
    slider.setRange(-64, 320);
    slider.SetPosition(0);
    EXPECT_EQ(slider.value(), 256);
    EXPECT_EQ(slider.GetPosition(), 0);
}

// The filter changes the text in place and returns whether it dropped anything. A minus survives
// only as the first character and only where allowed: "--4" keeps one, "4-0" loses its own.
// Characters past the limit of seven count as dropped too, so "12345678" becomes "1234567" and
// returns TRUE.
TEST(BarControlsTest, TypedNumbersKeepDigitsAndALeadingMinusWhereAllowed)
{
    struct Case {
        const char* typed;
        BOOL minus;
        const char* kept;
        BOOL dropped;
    };
    const Case cases[] = {
        { "12a3", FALSE, "123", TRUE },
        { "-40", FALSE, "40", TRUE },
        { "-40", TRUE, "-40", FALSE },
        { "4-0", TRUE, "40", TRUE },
        { "--4", TRUE, "-4", TRUE },
        { "12345678", TRUE, "1234567", TRUE }, // at most seven characters are read
        { "", FALSE, "", FALSE },
    };
    for (const Case& c : cases) {
        std::string text = c.typed;
        EXPECT_EQ(FilterNumberText(text, c.minus, 7), c.dropped) << c.typed;
        EXPECT_EQ(text, c.kept) << c.typed;
    }
}

// Plays the order Qt uses for a double click: press, release, double click, release. The first
// pair sends the command, the double click sends the notice, and the last release must add no
// second command.
TEST(BarControlsTest, ADoubleClickIsOneClickAndOneNotice)
{
    QMainWindow frame;
    CAnnotationBarHolder holder;
    ASSERT_TRUE(holder.Create(&frame, kBarHorizontal, "Test", CBRS_ALIGN_ANY, FALSE, "test"));
    // Declared after the holder it points to, so it is destroyed before it.
    CRecordingBar bar(&holder);
    auto* button = new CT3Button(1023);
    bar.AddItem(1023, button);
    bar.resize(bar.sizeHint());
    const QPoint at(4, 4);
    SendMouse(button, QEvent::MouseButtonPress, Qt::LeftButton, at, Qt::LeftButton);
    SendMouse(button, QEvent::MouseButtonRelease, Qt::LeftButton, at, Qt::NoButton);
    SendMouse(button, QEvent::MouseButtonDblClick, Qt::LeftButton, at, Qt::LeftButton);
    SendMouse(button, QEvent::MouseButtonRelease, Qt::LeftButton, at, Qt::NoButton);
    ASSERT_EQ(bar.commands.size(), 1u);
    EXPECT_EQ(bar.commands[0].first, 1023u);
    ASSERT_EQ(bar.doubles.size(), 1u);
    EXPECT_EQ(bar.doubles[0], 1023u);
}

// Presses the right button on the control, moves, and releases either on it or outside. Only the
// release on the button sends the command; both releases end the pressed state.
TEST(BarControlsTest, TheToolboxRightButtonSendsTheReportListOnlyWhenReleasedOnIt)
{
    QMainWindow frame;
    CAnnotationBarHolder holder;
    ASSERT_TRUE(holder.Create(&frame, kBarHorizontal, "Test", CBRS_ALIGN_ANY, FALSE, "test"));
    CRecordingBar bar(&holder);
    auto* button = new CToolboxButton(1078);
    bar.AddItem(1078, button);
    bar.resize(bar.sizeHint());
    struct Case {
        QPoint release;
        std::size_t sent;
    };
    for (const Case& c : { Case { QPoint(3, 3), 1u }, Case { QPoint(-20, -20), 0u } }) {
        bar.commands.clear();
        // Set beforehand so that the check after the press can see the button clear it.
        AppFrames().m_rightButtonPending = TRUE;
        SendMouse(button, QEvent::MouseButtonPress, Qt::RightButton, QPoint(3, 3), Qt::RightButton);
        EXPECT_FALSE(AppFrames().m_rightButtonPending); // no context menu follows
        EXPECT_TRUE(button->IsRightPressed());
        // The move comes before the release so that the button has followed the pointer out at
        // (-20, -20) while still held.
        SendMouse(button, QEvent::MouseMove, Qt::NoButton, c.release, Qt::RightButton);
        SendMouse(button, QEvent::MouseButtonRelease, Qt::RightButton, c.release, Qt::NoButton);
        EXPECT_FALSE(button->IsRightPressed());
        // Must stop the test on failure, because the first element is read next.
        ASSERT_EQ(bar.commands.size(), c.sent);
        if (c.sent) {
            EXPECT_EQ(bar.commands[0].first, kShowReportListCommand);
        }
    }
}

TEST(BarControlsTest, ATickedButtonAndMappedPicturesShowInThePainting)
{
    CT3Image image;
    ASSERT_TRUE(image.Load(410, 18, 18, 0xC0C0C0));
    // The key grey becomes the button face in one version and white in the other.
    EXPECT_EQ(image.GetWhiteImage().pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(
        image.GetFaceImage().pixel(0, 0), QApplication::palette().color(QPalette::Button).rgb());
    EXPECT_NE(image.GetFaceImage().pixel(2, 2), qRgb(255, 255, 255)); // the drawing stays

    CT3Button button(1070);
    button.SetBitmap(&image);
    button.resize(30, 30);
    // Kept to compare with later: ticking must change the painting, and unticking must bring back
    // exactly these pixels, with nothing left of the pressed look.
    const QImage up = button.grab().toImage();
    button.SetChecked(TRUE);
    const QImage ticked = button.grab().toImage();
    EXPECT_NE(up, ticked); // drawn pressed: the picture moves by a pixel
    button.SetChecked(FALSE);
    EXPECT_EQ(button.grab().toImage(), up);
}

// The text shown is a two-character mark followed by the name: "* " for a flagged preset, two
// spaces otherwise. A name that is empty or longer than 16 characters gives an empty text.
TEST(LightBarTest, PresetDisplayTextsSkipLongNamesAndMarkFlaggedOnes)
{
    struct Case {
        const char* name;
        BOOL flagged;
        const char* text;
    };
    const Case cases[] = {
        { "Bone", FALSE, "  Bone" },
        { "Auto Range", TRUE, "* Auto Range" },
        { "ABCDEFGHIJKLMNOP", FALSE, "  ABCDEFGHIJKLMNOP" }, // 16 characters
        { "ABCDEFGHIJKLMNOPQ", FALSE, "" }, // 17: never listed
        { "", FALSE, "" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LightPresetDisplayText(c.name, c.flagged), c.text) << c.name;
        // An empty text has lost its name, so the way back is tried only for the presets that are
        // listed.
        if (*c.text) {
            EXPECT_EQ(LightPresetNameOf(c.text), c.name);
        }
    }
    // A text too short to hold the two-character mark comes back unchanged instead of being cut.
    EXPECT_EQ(LightPresetNameOf("x"), "x");
}

// Writes a set of values into a record and reads it back, then overfills the name. The numbers all
// differ, so two fields swapped on the way would show.
TEST(LightBarTest, APluginAnswerIsReadWithinItsRecord)
{
    CPluginLightValues values;
    values.valid = TRUE;
    values.window = 400;
    values.level = -40;
    values.invert = TRUE;
    values.name = "Lung";
    values.windowMax = 4096;
    values.levelMin = -1024;
    values.levelMax = 3071;
    BYTE record[kPluginLightRecordSize];
    WritePluginLightRecord(values, record);
    // The record begins with 1056 as two bytes, low byte first: 0x20 is 32 and 0x04 times 256 is
    // 1024, together 1056.
    EXPECT_EQ(record[0] | (record[1] << 8), 1056);
    const CPluginLightValues back = ReadPluginLightRecord(record);
    EXPECT_TRUE(back.valid);
    EXPECT_EQ(back.window, 400);
    EXPECT_EQ(back.level, -40);
    EXPECT_TRUE(back.invert);
    EXPECT_EQ(back.name, "Lung");
    EXPECT_EQ(back.windowMax, 4096);
    EXPECT_EQ(back.levelMin, -1024);
    EXPECT_EQ(back.levelMax, 3071);

    // A plug-in that fills the whole name field leaves no terminator: the name stops before the
    // field's last byte and the values behind it are not read as text.
    std::memset(record + 20, 'x', 1024);
    // The name field is the 1024 bytes from offset 20 to 1043, now filled throughout. At most 1023
    // of them are read as the name, and the window maximum is still 4096 because it lies outside
    // the field.
    const CPluginLightValues full = ReadPluginLightRecord(record);
    EXPECT_EQ(full.name, std::string(1023, 'x'));
    EXPECT_EQ(full.windowMax, 4096);
}

// Slider ranges come from outside (a plug-in's answer): one that ends below its start is
// refused, and a typed level is still clamped into the range the bar keeps.
TEST_F(CDialogBarsTest, ALightRangeEndingBelowItsStartIsRefused)
{
    CQBMainFrm frame(1);
    ASSERT_TRUE(frame.Create(FALSE));
    auto* holder = dynamic_cast<CLightBarHolder*>(frame.GetBarHolder(CQBMainFrm::kLightBar));
    ASSERT_NE(holder, nullptr);
    CLightBar* bar = holder->GetLightBar();
    ASSERT_NE(bar, nullptr);
    // The bar's own ranges, read before anything is offered, are what a refused call must leave in
    // place.
    const LONG windowMax = bar->GetWindowMax();
    const LONG levelMin = bar->GetLevelMin();
    const LONG levelMax = bar->GetLevelMax();
    ASSERT_LE(levelMin, levelMax);
    struct Case {
        LONG windowMax, levelMin, levelMax;
    };
    for (const Case& c : { Case { 4096, 3071, -1024 }, Case { -1, 0, 100 } }) {
        bar->SetRanges(c.windowMax, c.levelMin, c.levelMax);
        // A refusal covers the three values together. In the second case the level range 0 to 100
        // is in order, but it is not taken either, because the window maximum of -1 is refused.
        EXPECT_EQ(bar->GetWindowMax(), windowMax);
        EXPECT_EQ(bar->GetLevelMin(), levelMin);
        EXPECT_EQ(bar->GetLevelMax(), levelMax);
    }
    auto* edit = dynamic_cast<QLineEdit*>(bar->GetItem(1088));
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("-5000"));
    // Setting the text alone does not apply it; the bar reads the edit when it is told that the
    // focus has left, so that notification is sent directly. The typed -5000 then comes back as
    // the lower end of the kept range.
    bar->OnBarCommand(1088, EN_KILLFOCUS);
    EXPECT_EQ(edit->text().toLong(), levelMin);
    // A range in order is taken.
    bar->SetRanges(4096, -1024, 3071);
    EXPECT_EQ(bar->GetLevelMin(), -1024);
    EXPECT_EQ(bar->GetLevelMax(), 3071);
}

// The band belongs to the docked horizontal form, and the controls are laid out under it. Floating
// the bar makes the form without a band.
TEST_F(CDialogBarsTest, TheReportBarHasItsCaptionBandOnlyAtTheTopOrBottom)
{
    CQBMainFrm frame(1);
    ASSERT_TRUE(frame.Create(FALSE));
    CBarHolder* report = frame.GetBarHolder(CQBMainFrm::kReportBar);
    report->Show(TRUE);
    auto* bar = dynamic_cast<CReportBar*>(report->GetBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->HasCaptionBand());
    bar->resize(bar->sizeHint());
    // Painting the bar once into an image brings its layout and band up to date, so the positions
    // read below belong to the new size.
    bar->grab();
    // The controls sit below the band.
    for (const QPointer<QWidget>& item : bar->GetItems()) {
        // The list holds guarded pointers, which turn null when a control is destroyed, so empty
        // entries are skipped.
        if (item) {
            EXPECT_GE(item->geometry().top(), bar->GetBandRect().bottom());
        }
    }
    report->FloatAt(RECT { 700, 100, 900, 200 });
    Settle();
    // The old pointer refers to the docked form, so the bar is fetched again before it is asked.
    bar = dynamic_cast<CReportBar*>(report->GetBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->HasCaptionBand());
}

// Types "1", "a" and "2" into the frame edit: the digits stay, the letter is dropped with one
// beep, and Enter then brings the number into the range of frames.
TEST_F(CDialogBarsTest, TheFrameEditKeepsDigitsAndBeeps)
{
    CQBMainFrm frame(1);
    ASSERT_TRUE(frame.Create(FALSE));
    auto* link = dynamic_cast<CLinkBar*>(frame.GetBarHolder(CQBMainFrm::kLinkBar)->GetBar());
    ASSERT_NE(link, nullptr);
    CT3Edit* edit = link->GetFrameEdit();
    edit->clear();
    // The count runs on across tests, so only the difference from here is checked.
    const int beeps = GetErrorBeepCount();
    for (const char* key : { "1", "a", "2" }) {
        // The key code is left at 0, so the edit has only the event's text to judge by.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromLatin1(key));
        QApplication::sendEvent(edit, &press);
    }
    EXPECT_EQ(edit->text(), QStringLiteral("12"));
    EXPECT_EQ(GetErrorBeepCount(), beeps + 1);
    // Without a panel there is one frame: any number typed goes to it.
    QKeyEvent enter(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
    EXPECT_EQ(edit->text(), QStringLiteral("1"));
}

// Sends a digit, Delete, Enter and a wheel step to guarded controls while another member has the
// floor, and checks that nothing changes. Answering Yes only asks for the floor; the input that
// raised the question is still lost.
TEST(BarControlsTest, WhileAnotherMemberHoldsTheFloorGuardedControlsRefuseInput)
{
    QMainWindow frame;
    CAnnotationBarHolder holder;
    ASSERT_TRUE(holder.Create(&frame, kBarHorizontal, "Test", CBRS_ALIGN_ANY, FALSE, "test"));
    CRecordingBar bar(&holder);
    auto* edit = new CT3Edit(1086);
    bar.AddItem(1086, edit);
    auto* slider = new CT3Slider(1087, Qt::Horizontal);
    slider->setRange(0, 10);
    bar.AddItem(1087, slider);
    bar.resize(bar.sizeHint());
    edit->setText(QStringLiteral("40"));
    slider->SetPosition(5);

    CCollabManager manager;
    manager.SetHoldsControl(FALSE);
    // The manager is registered for the whole program but lives on this test's stack, so the
    // registration is taken back at the end, before the manager is destroyed.
    SetCollabManager(&manager);
    CScriptedDialogs dialogs;
    // Each refused input asks once: a key, Delete, Enter and the wheel. Yes asks for the floor.
    struct Case {
        int answer;
        int requests;
    };
    for (const Case& c : { Case { IDNO, 0 }, Case { IDYES, 4 } }) {
        // One answer is queued for each of the four inputs. Two rounds of four make the eight
        // boxes counted after the loop.
        for (int i = 0; i < 4; ++i)
            dialogs.AnswerBox(c.answer);
        bar.commands.clear();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        QApplication::sendEvent(edit, &key);
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(edit, &del);
        QKeyEvent enter(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(edit, &enter);
        // An angle of 120 is one notch of an ordinary wheel, enough to move an unguarded slider
        // off its position of 5.
        QWheelEvent wheel(QPointF(2, 2), slider->mapToGlobal(QPointF(2, 2)), QPoint(),
            QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &wheel);
        EXPECT_EQ(edit->text(), QStringLiteral("40")) << c.answer;
        EXPECT_TRUE(bar.commands.empty()) << c.answer;
        EXPECT_EQ(slider->GetPosition(), 5) << c.answer;
        // The count is a running total, so the No round comes first and must leave it at 0 before
        // the Yes round brings it to 4.
        EXPECT_EQ(manager.GetControlRequestCount(), c.requests) << c.answer;
    }
    ASSERT_EQ(dialogs.Boxes().size(), 8u);
    EXPECT_NE(dialogs.Boxes()[0].text.find("someone else has the control"), std::string::npos);

    // With the floor the same input goes through.
    manager.SetHoldsControl(TRUE);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
    QApplication::sendEvent(edit, &key);
    QKeyEvent enter(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
    // The typed 1 goes in at the end of the 40 left untouched by the refused input, which gives
    // 401. The box count checked below stays at 8 because the holder of the floor is not asked.
    EXPECT_EQ(edit->text(), QStringLiteral("401"));
    ASSERT_FALSE(bar.commands.empty());
    EXPECT_EQ(bar.commands.back(), std::make_pair(1086u, static_cast<UINT>(BN_CLICKED)));
    EXPECT_EQ(dialogs.Boxes().size(), 8u);
    SetCollabManager(nullptr);
}

// Each orientation command has its own place in the plug-in's record, and 0 means that there is
// none. Ids 1069 and 1074 lie just outside the four commands and test that limit.
TEST(OrientationBarTest, APluginPanelIsAskedAndToldThroughItsOwnRecordFields)
{
    struct Case {
        UINT id;
        std::size_t field;
    };
    // Size, flip horizontally, flip vertically, rotate left, rotate right.
    const Case cases[]
        = { { 1070, 4 }, { 1071, 8 }, { 1072, 16 }, { 1073, 12 }, { 1069, 0 }, { 1074, 0 } };
    CPluginContainer container(FALSE);
    for (const Case& c : cases) {
        EXPECT_EQ(PluginOrientationField(c.id), c.field) << c.id;
        CCmdUI ui(c.id);
        // The result tells whether the command is one for the plug-in, not whether the plug-in
        // could carry it out: with no answer it is still TRUE for the four commands, and the
        // control is marked as handled but disabled.
        EXPECT_EQ(UpdateOrientationCommandForPlugin(&container, c.id, &ui), c.field != 0) << c.id;
        EXPECT_EQ(SendOrientationCommandToPlugin(&container, c.id), c.field != 0) << c.id;
        if (c.field) {
            // No plug-in answers in this build: it offers none of them.
            EXPECT_TRUE(ui.m_handled);
            EXPECT_FALSE(ui.m_enabled);
        }
        // A missing container or a missing control state gives FALSE even for an id that has a
        // field.
        EXPECT_FALSE(UpdateOrientationCommandForPlugin(nullptr, c.id, &ui));
        EXPECT_FALSE(UpdateOrientationCommandForPlugin(&container, c.id, nullptr));
        EXPECT_FALSE(SendOrientationCommandToPlugin(nullptr, c.id));
    }
}

// Shows that the bars take their room from inside the frame and do not push it larger. The frame
// is measured without bars and then with them at the same place, and the two sizes must agree.
TEST_F(CDialogBarsTest, ASmallFrameSqueezesItsBarsRatherThanGrowing)
{
    CQBMainFrm frame(1);
    ASSERT_TRUE(frame.Create(FALSE));
    struct Case {
        int width;
        int height;
    };
    for (const Case& c : { Case { 300, 200 }, Case { 200, 100 }, Case { 120, 60 } }) {
        // The frame's size at that place without bars, then with every bar shown.
        for (int b = 0; b < CQBMainFrm::kBarCount; ++b)
            frame.GetBarHolder(b)->Show(FALSE);
        const RECT place { 640, 0, 640 + c.width, c.height };
        frame.ShowNormalAt(place);
        Settle();
        // The size measured without bars is the reference, because the size asked for is only an
        // upper limit.
        const QSize bare = frame.size();
        for (int b = 0; b < CQBMainFrm::kBarCount; ++b)
            frame.GetBarHolder(b)->Show(TRUE);
        // Placed again after the bars are shown, so that both sizes come from the same request.
        frame.ShowNormalAt(place);
        Settle();
        EXPECT_EQ(frame.size(), bare) << c.width << "x" << c.height;
        EXPECT_LE(frame.width(), c.width);
        EXPECT_LE(frame.height(), c.height);
    }
}

// The window/level bar and the toolbox keep the active tile without owning it: once the tile is
// gone (its panel closed), they hold no tile, and updating and drawing them reads none, even
// when a new tile has taken the old one's memory.
TEST_F(CDialogBarsTest, ATileThatGoesIsNoLongerTheBarsTile)
{
    // Gives the tile to the light bar directly and to the toolbox through its active panel, then
    // destroys the panel and checks that both have let go of it.
    CQBMainFrm frame(1);
    ASSERT_TRUE(frame.Create(FALSE));
    auto* light = dynamic_cast<CLightBarHolder*>(frame.GetBarHolder(CQBMainFrm::kLightBar));
    auto* toolbox = dynamic_cast<CToolboxBarHolder*>(frame.GetBarHolder(CQBMainFrm::kToolboxBar));
    ASSERT_NE(light, nullptr);
    ASSERT_NE(toolbox, nullptr);
    // The image reference is held by the test and outlives both panels, so the same image can be
    // shown again after the first panel is gone.
    CDcvImageRef image = dcvtest::WindowedImage({ { 400, 40 } });
    auto panel = std::make_unique<CImagePanel>(3);
    CImageTile* tile = panel->AddImage(image.Get());
    ASSERT_NE(tile, nullptr);
    light->SetTile(tile, TRUE);
    toolbox->SetActivePanel(panel.get());
    ASSERT_EQ(light->GetTile(), tile);
    ASSERT_EQ(light->GetLightBar()->GetTile(), tile);
    ASSERT_EQ(toolbox->GetTile(), tile);

    // Destroys the panel and its tile with it. From here on the variable tile points to freed
    // memory and must not be used.
    panel.reset();
    EXPECT_EQ(light->GetTile(), nullptr);
    EXPECT_EQ(light->GetLightBar()->GetTile(), nullptr);
    EXPECT_EQ(toolbox->GetTile(), nullptr);
    toolbox->SetActivePanel(nullptr);
    // A new tile in the old one's block is not taken for it.
    auto other = std::make_unique<CImagePanel>(3);
    // A tile made now may get the address of the old one, so a bar that merely compared addresses
    // would accept it. Both checks below therefore still expect no tile.
    CImageTile* next = other->AddImage(image.Get());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(light->GetTile(), nullptr);
    EXPECT_EQ(light->GetLightBar()->GetTile(), nullptr);

    // What the bar does on its own reads no tile.
    light->UpdateBar();
    // Without a tile the value has nowhere to go but the bar, which must still keep it: the window
    // reads back as 300.
    light->ApplyWindowLevel(300, 30);
    EXPECT_EQ(light->GetWindow(), 300);
    light->SetInvert(TRUE);
    light->SelectPresetByName("Bone");
    light->RefreshFromTile();
    light->GetLightBar()->repaint();
    toolbox->GetBar()->repaint();
    Settle();
}
