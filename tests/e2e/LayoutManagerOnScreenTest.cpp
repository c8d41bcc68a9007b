// The layout manager's card on a three-series study from the stand-in server: its caption, its
// frame that comes and goes with F6, hides instead of closing, stays on top when asked and keeps
// its placement across a restart, its monitor miniatures, bars and new layouts.
#include "CardsOnScreenTestShared.h"

#include <gtest/gtest.h>

using namespace cards_on_screen_test;

TEST_F(CCardsOnScreenTest, TheLayoutManagersCaptionNamesTheActiveImageOrElseTheStudy)
{
    CStudyPanel* manager = AppCards().m_pStudyPanels[0];
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetCaption(), " Layout manager");
    OpenStudy();
    const std::vector<CImagePanel*> panels = AppViews().GetGridImagePanels();
    ASSERT_FALSE(panels.empty());
    AppActive().SetActivePanel(panels.front(), TRUE);
    Settle();
    CImageTile* tile = AppActive().GetActiveTile();
    ASSERT_NE(tile, nullptr);
    const std::string label = tile->GetPatientLabel();
    EXPECT_EQ(label.rfind("Cards, Test ", 0), 0u) << label;
    EXPECT_EQ(manager->GetCaption(), " Layout manager - " + label);

    // No active image: the study's title stands there instead.
    AppActive().SetActivePanel(nullptr, TRUE);
    Settle();
    const std::string title = AppStudyDoc().GetCurrentStudyTitle();
    ASSERT_FALSE(title.empty());
    EXPECT_EQ(manager->GetCaption(), " Layout manager - " + title);
}

// Pixels arrive image by image; the caption is built again only when what it says changes.
TEST_F(CCardsOnScreenTest, TheLayoutManagersCaptionIsBuiltAgainOnlyWhenItsTextChanges)
{
    CStudyPanel* manager = AppCards().m_pStudyPanels[0];
    ASSERT_NE(manager, nullptr);
    OpenStudy();
    const std::vector<CImagePanel*> panels = AppViews().GetGridImagePanels();
    ASSERT_FALSE(panels.empty());
    AppActive().SetActivePanel(panels.front(), TRUE);
    Settle();
    CImageTile* tile = AppActive().GetActiveTile();
    ASSERT_NE(tile, nullptr);
    CDcvImage* shown = tile->GetImage();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(manager->GetCaption(), " Layout manager - " + tile->GetPatientLabel());
    const int builds = manager->GetCaptionBuildCount();

    int binds = 0;
    for (CDcvStudy* study : AppDocument().m_pStudyDoc->GetStudies())
        for (CDcvGroup* group : study->GetGroups())
            for (CDcvImage* image : group->GetImages())
                if (CDicomImage* pixels = image->GetPixelImage()) {
                    image->SetPixelImage(pixels);
                    ++binds;
                }
    Settle();
    ASSERT_GT(binds, 1);
    EXPECT_EQ(manager->GetCaptionBuildCount(), builds);
    EXPECT_EQ(manager->GetCaption(), " Layout manager - " + tile->GetPatientLabel());

    // The shown image's transfer text is part of the caption.
    shown->UpdateProgress(0, 10.0, 100, 1000, "J2K 10:1", 1);
    Settle();
    EXPECT_EQ(manager->GetCaptionBuildCount(), builds + 1);
    EXPECT_NE(manager->GetCaption().find("J2K 10:1"), std::string::npos) << manager->GetCaption();
    EXPECT_EQ(manager->GetCaption(), " Layout manager - " + tile->GetPatientLabel());
}

TEST_F(CCardsOnScreenTest, F6ShowsAndHidesTheLayoutManagerWhichNeverCloses)
{
    CCardFrame* frame = LayoutManagerFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_FALSE(frame->isVisible());
    PressKey(AppMainFrames().m_pMasterFrame, Qt::Key_F6);
    ASSERT_TRUE(frame->isVisible());
    EXPECT_TRUE(AppCards().IsCardShown(AppCards().m_pMonitorPanel));
    // F6 in the card itself hides it again.
    PressKey(frame, Qt::Key_F6);
    EXPECT_FALSE(frame->isVisible());

    // The close box and "&Close" hide the card; the frame stays.
    struct Case {
        const char* name;
        std::function<void()> close;
    };
    const Case cases[] = {
        { "close box", [&] { frame->close(); } },
        { "&Close", [&] { frame->OnCmdMsg(33010, nullptr); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppCards().ShowCard(AppCards().m_pMonitorPanel, TRUE);
        Settle();
        ASSERT_TRUE(frame->isVisible());
        c.close();
        Settle();
        EXPECT_FALSE(frame->isVisible());
        EXPECT_EQ(LayoutManagerFrame(), frame);
    }
}

TEST_F(CCardsOnScreenTest, KeepOnTopIsTickedExactlyWhileTheFrameIsOnTop)
{
    CCardFrame* frame = LayoutManagerFrame();
    ASSERT_NE(frame, nullptr);
    AppCards().ShowCard(AppCards().m_pMonitorPanel, TRUE);
    Settle();
    const BOOL before = frame->IsKeepOnTop();
    EXPECT_EQ(KeepOnTopTicked(frame), before);
    // Toggled on it activates the frame; toggled off it does not.
    for (BOOL expected : { before ? FALSE : TRUE, before }) {
        frame->OnCmdMsg(33000, nullptr);
        Settle();
        EXPECT_EQ(frame->IsKeepOnTop(), expected);
        EXPECT_EQ(frame->windowFlags().testFlag(Qt::WindowStaysOnTopHint), expected != FALSE);
        EXPECT_EQ(KeepOnTopTicked(frame), expected);
        EXPECT_TRUE(frame->isVisible());
    }
}

TEST_F(CCardsOnScreenTest, TheLayoutManagerComesBackWhereItWasUnlessNoMonitorShowsItsCaption)
{
    const RECT fallback = AppMonitors().GetDefaultLayoutManagerRect();
    struct Case {
        const char* name;
        QRect placed;
        bool kept;
    };
    const Case cases[] = {
        { "on monitor 1", QRect(1100, 100, 500, 400), true },
        { "across monitors 1 and 2", QRect(1900, 50, 500, 400), true },
        { "right of every monitor", QRect(3500, 100, 500, 400), false },
        { "a sliver on monitor 2", QRect(3068, 100, 500, 400), false },
        { "above every monitor", QRect(100, -900, 500, 400), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCardFrame* frame = LayoutManagerFrame();
        ASSERT_NE(frame, nullptr);
        AppCards().ShowCard(AppCards().m_pMonitorPanel, TRUE);
        Settle();
        frame->setGeometry(c.placed);
        Settle();
        AppCards().ShowCard(AppCards().m_pMonitorPanel, FALSE);
        Settle();
        // A restart of the cards reads the saved placement.
        AppCards().DestroyCards();
        ASSERT_NE(AppCards().CreateCards(), nullptr);
        frame = LayoutManagerFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_FALSE(frame->isVisible());
        const QRect expected = c.kept
            ? c.placed
            : QRect(fallback.left, fallback.top, fallback.right - fallback.left,
                fallback.bottom - fallback.top);
        EXPECT_EQ(frame->geometry(), expected);
    }
}

namespace
{

// A press (and release) of the left button on a miniature's caption, Ctrl held or not.
void ClickCaption(CMonitorLayout* miniature, bool ctrl)
{
    const QPointF at = QRectF(miniature->GetCaptionRect()).center();
    const Qt::KeyboardModifiers mods = ctrl ? Qt::ControlModifier : Qt::NoModifier;
    QMouseEvent press(QEvent::MouseButtonPress, at, miniature->mapToGlobal(at), Qt::LeftButton,
        Qt::LeftButton, mods);
    QApplication::sendEvent(miniature, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, miniature->mapToGlobal(at), Qt::LeftButton,
        Qt::NoButton, mods);
    QApplication::sendEvent(miniature, &release);
    Settle();
}

// A double click on the caption as a hand gives it: through the X server's input queue on a
// real X server; elsewhere as the window system hands it over: press, release, double click,
// release.
void DoubleClickCaption(CMonitorLayout* miniature)
{
    const QPointF at = QRectF(miniature->GetCaptionRect()).center();
    if (QGuiApplication::platformName() == "xcb") {
        CXTestInput input;
        if (input.IsOpen()) {
            QWidget* window = miniature->window();
            window->raise();
            window->activateWindow();
            Settle();
            const QPoint screen = miniature->mapToGlobal(at.toPoint());
            ASSERT_EQ(QApplication::widgetAt(screen), miniature) << "the caption is covered";
            ASSERT_TRUE(input.DoubleClick(screen));
            for (int i = 0; i < 20; ++i) {
                QApplication::processEvents(QEventLoop::AllEvents, 10);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            Settle();
            return;
        }
    }
    ClickCaption(miniature, false);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, miniature->mapToGlobal(at), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(miniature, &twice);
    QMouseEvent release(QEvent::MouseButtonRelease, at, miniature->mapToGlobal(at), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(miniature, &release);
    Settle();
}

std::vector<int> Marks()
{
    std::vector<int> marks;
    for (int i = 0; i < 3; ++i)
        marks.push_back(AppMonitors().GetMonitorMark(i) ? 1 : 0);
    return marks;
}

} // namespace

TEST_F(CCardsOnScreenTest, TheLayoutManagerMarksMonitorsAndItsMiniaturesTakeLayoutsAndDrops)
{
    OpenStudy();
    PressKey(AppMainFrames().m_pMasterFrame, Qt::Key_F6);
    auto* frame = dynamic_cast<CLMFrame*>(LayoutManagerFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->isVisible());
    CMonitorPanel* monitors = AppCards().m_pMonitorPanel;
    ASSERT_NE(monitors, nullptr);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(monitors->GetMonitorAt(i), nullptr) << i;
        EXPECT_NE(monitors->GetMonitorAt(i)->GetPage(), nullptr) << i;
    }

    // A caption click marks that monitor alone; with Ctrl it toggles it and keeps the others.
    ClickCaption(monitors->GetMonitorAt(1), false);
    EXPECT_EQ(Marks(), (std::vector<int> { 0, 1, 0 }));
    ClickCaption(monitors->GetMonitorAt(0), false);
    EXPECT_EQ(Marks(), (std::vector<int> { 1, 0, 0 }));
    ClickCaption(monitors->GetMonitorAt(0), false);
    EXPECT_EQ(Marks(), (std::vector<int> { 1, 0, 0 })) << "marked before, marked alone again";
    ClickCaption(monitors->GetMonitorAt(2), true);
    EXPECT_EQ(Marks(), (std::vector<int> { 1, 0, 1 }));
    ClickCaption(monitors->GetMonitorAt(2), true);
    EXPECT_EQ(Marks(), (std::vector<int> { 1, 0, 0 }));
    // A double click on a caption marks every monitor.
    DoubleClickCaption(monitors->GetMonitorAt(1));
    EXPECT_EQ(Marks(), (std::vector<int> { 1, 1, 1 }));
    ClickCaption(monitors->GetMonitorAt(0), false);
    EXPECT_EQ(Marks(), (std::vector<int> { 1, 0, 0 }));

    // "&4 up" of the card's Grid Layouts bar lays out the marked monitor 0: four cells, on the
    // monitor and in its miniature.
    CBarHolder* grid = frame->GetHolder(CLMFrame::kGridLayouts);
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(grid->GetBar(), nullptr);
    auto* fourUp = qobject_cast<QAbstractButton*>(grid->GetBar()->GetItem(33264 + 15));
    ASSERT_NE(fourUp, nullptr);
    fourUp->click();
    Settle();
    CGridPage* page = AppViewer().m_pDisplayPageSet->GetPage(0);
    CGridPage* miniature = monitors->GetMonitorAt(0)->GetPage();
    ASSERT_EQ(page->GetCells().size(), 4u);
    ASSERT_EQ(miniature->GetCells().size(), 4u);
    EXPECT_NE(AppViewer().m_pDisplayPageSet->GetPage(1)->GetCells().size(), 4u);

    // A thumbnail of the card dropped on miniature cell 3 shows its series in monitor 0's cell 3.
    CStudyPanel* studies = AppCards().m_pStudyPanels[0];
    ASSERT_NE(studies, nullptr);
    ASSERT_EQ(studies->GetItems().size(), 3u);
    CDcvGroup* group = studies->GetItems()[1]->GetGroup();
    CImagePanel* dragged = studies->GetItems()[1]->GetPanel();
    CPageCell* target = miniature->GetCells()[2];
    const RECT r = target->GetRect();
    auto* miniatureWindow = dynamic_cast<QWidget*>(miniature->GetWindowHost());
    ASSERT_NE(miniatureWindow, nullptr);
    const QPoint drop
        = miniatureWindow->mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    ASSERT_TRUE(dragged->BeginDrag(5, 5));
    const QPoint end = dragged->GetWindow()->mapFromGlobal(drop);
    CQBPanel* displaced = nullptr;
    ASSERT_TRUE(dragged->EndDrag(end.x(), end.y(), &displaced, miniature, FALSE));
    Settle();
    delete displaced;
    EXPECT_EQ(target->GetContent(), dragged);
    auto* shown = dynamic_cast<CImagePanel*>(page->FindCell(target->GetId())->GetContent());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetCurrentSeries(), group);
    EXPECT_NE(studies->FindSeriesItem(group), nullptr);
}

// Six monitors: a row of miniatures wider than the layout manager's card.
class CCardsOnSixMonitorsTest : public CCardsOnScreenTest
{
protected:
    int ScreenCount() const override { return 6; }
};

// With more monitors than the card's width holds, the row of miniatures scrolls sideways: the
// last miniature is out of sight until the row is scrolled to its end, and is then shown and
// takes clicks on its caption; the row never takes more than half of the card's height.
TEST_F(CCardsOnSixMonitorsTest, TheRowOfMiniaturesScrollsWhenWiderThanTheCard)
{
    PressKey(AppMainFrames().m_pMasterFrame, Qt::Key_F6);
    CCardFrame* frame = LayoutManagerFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->isVisible());
    CMonitorPanel* monitors = AppCards().m_pMonitorPanel;
    ASSERT_NE(monitors, nullptr);
    for (int i = 0; i < 6; ++i)
        ASSERT_NE(monitors->GetMonitorAt(i), nullptr) << i;
    CMonitorLayout* last = monitors->GetMonitorAt(5);
    QWidget* view = monitors->viewport();
    QScrollBar* bar = monitors->horizontalScrollBar();

    // Its card at its least size: the row runs past the right edge.
    frame->resize(400, 300);
    PumpUntil([&] { return frame->size() == QSize(400, 300) && bar->maximum() > 0; }, 10);
    Settle();
    const int rowWidth = monitors->GetTotalSize().width();
    EXPECT_GE(rowWidth, 6 * (1024 / 5 + 6 + 10));
    ASSERT_GT(rowWidth, view->width());
    EXPECT_EQ(bar->maximum(), rowWidth - view->width());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GE(last->geometry().left(), view->width()) << "the last miniature is out of sight";
    QWidget* parent = monitors->parentWidget();
    ASSERT_NE(parent, nullptr);
    EXPECT_LE(monitors->height(), parent->height() / 2 + 4);
    EXPECT_LT(monitors->height(), 768 / 5 + 2 + 20) << "cut to half the card, not the row's";

    // Scrolled to its end, as the scroll bar's arrow held down takes it.
    while (bar->value() < bar->maximum())
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    Settle();
    const QRect shown = last->geometry();
    EXPECT_GE(shown.left(), 0);
    EXPECT_LE(shown.right(), view->width());
    EXPECT_LT(monitors->GetMonitorAt(0)->geometry().right(), 0) << "the first went out of sight";
    // Its caption, as the screen shows it, takes the click and marks its monitor alone.
    const QImage screen = view->grab().toImage();
    const QPoint caption = shown.topLeft() + last->GetCaptionRect().center();
    EXPECT_EQ(screen.pixelColor(caption), last->grab().toImage().pixelColor(
                                              last->GetCaptionRect().center()));
    ClickCaption(last, false);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(AppMonitors().GetMonitorMark(i) ? 1 : 0, i == 5 ? 1 : 0) << i;
}

TEST_F(CCardsOnScreenTest, HidingTheLayoutManagerHidesItsFloatingBars)
{
    PressKey(AppMainFrames().m_pMasterFrame, Qt::Key_F6);
    auto* frame = dynamic_cast<CLMFrame*>(LayoutManagerFrame());
    ASSERT_NE(frame, nullptr);
    CBarHolder* tile = frame->GetHolder(CLMFrame::kTileLayouts);
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(tile->IsShown());
    tile->ToggleFloating();
    Settle();
    ASSERT_TRUE(tile->IsFloating());
    AppCards().ShowCard(AppCards().m_pMonitorPanel, FALSE);
    Settle();
    EXPECT_FALSE(tile->IsShown());
    EXPECT_TRUE(frame->GetHolder(CLMFrame::kTemplates)->IsShown())
        << "docked bars go with the frame";
    AppCards().ShowCard(AppCards().m_pMonitorPanel, TRUE);
    Settle();
    EXPECT_TRUE(tile->IsShown());
}

TEST_F(CCardsOnScreenTest, ANewLayoutNeedsANameThatIsNotBlank)
{
    int asked = 0;
    auto answer = [&](QDialog& dialog) {
        auto* named = dynamic_cast<CNewLayoutDlg*>(&dialog);
        if (!named)
            return int(IDCANCEL);
        ++asked;
        auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        named->GetEdit()->setText("   ");
        ok->click();
        EXPECT_FALSE(named->IsAccepted());
        named->GetEdit()->setText("  Mine ");
        ok->click();
        return named->IsAccepted() ? int(IDOK) : int(IDCANCEL);
    };
    m_dialogs.AnswerDialog(answer);
    AppLayouts().SaveCurrentLayout("");
    EXPECT_EQ(asked, 1);
    ASSERT_FALSE(m_dialogs.Boxes().empty());
    EXPECT_EQ(m_dialogs.Boxes().back().text, "You cannot give an empty name.");
    EXPECT_EQ(AppLayouts().m_savedLayoutName, "Mine");
    AppProfile().DeleteProfileEntry("SavedLayouts", "Mine");
}
