// The card panel base as every card inherits it: the wheel in a tool mode steps the tool instead
// of scrolling, a scroll bar brings the card's window forward, the container keeps its panel over
// itself except while minimised or empty, and image panels alone may be dropped on a card.
#include "viewer/CardPanel.h"
#include "app/AppActive.h"
#include "app/AppFrames.h"
#include "app/AppLife.h"
#include "app/AppModes.h"
#include "frames/CardFrame.h"
#include "viewer/ImagePanel.h"
#include "viewer/QBPanel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

#include <memory>

namespace
{

void Wheel(QWidget* target, int delta)
{
    const QPointF at(20, 20);
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

// The application's tool and wheel settings, given back after a test.
class CCardPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_tool = AppModes().m_toolMode;
        m_step = AppFrames().m_middleButtonStep;
        m_noDrag = AppFrames().m_noDrag;
        m_active = AppActive().m_pActivePanel;
        AppActive().m_pActivePanel = nullptr;
    }
    void TearDown() override
    {
        AppModes().m_toolMode = m_tool;
        AppFrames().m_middleButtonStep = m_step;
        AppFrames().m_noDrag = m_noDrag;
        AppActive().m_pActivePanel = m_active;
    }

    int m_tool = 0;
    BOOL m_step = TRUE;
    BOOL m_noDrag = TRUE;
    CQBPanel* m_active = nullptr;
};

} // namespace

// A wheel turn over a card in a tool mode, with wheel stepping on, steps the annotation tool
// and leaves the card where it is; without a tool it scrolls the card.
TEST_F(CCardPanelTest, AWheelInAToolModeStepsTheToolInsteadOfScrolling)
{
    CCardPanel card(kCardInfo, ' ');
    card.resize(200, 100);
    card.SetScrollSizes(200, 2000);
    card.show();
    QScrollBar* bar = card.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    AppFrames().m_middleButtonStep = TRUE;
    AppFrames().m_noDrag = TRUE;

    AppModes().m_toolMode = 2;
    Wheel(card.viewport(), -120);
    EXPECT_EQ(AppModes().m_toolMode, 3);
    EXPECT_EQ(bar->value(), 0);

    AppModes().m_toolMode = 0;
    Wheel(card.viewport(), -120);
    EXPECT_EQ(AppModes().m_toolMode, 0);
    EXPECT_GT(bar->value(), 0);
}

// Scrolling a card with its scroll bar brings its window forward.
TEST_F(CCardPanelTest, ScrollingWithTheBarBringsTheCardsWindowForward)
{
    QWidget frame;
    auto* card = new CCardPanel(kCardInfo, ' ');
    card->setParent(&frame);
    card->resize(200, 100);
    card->SetScrollSizes(200, 2000);
    ASSERT_EQ(card->InitKind(kCardInfo), &frame);
    frame.resize(220, 120);
    frame.show();
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    for (int i = 0; i < 50 && QApplication::activeWindow() != &other; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(QApplication::activeWindow(), &other);

    card->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    for (int i = 0; i < 50 && QApplication::activeWindow() != &frame; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_GT(card->verticalScrollBar()->value(), 0);
    EXPECT_EQ(QApplication::activeWindow(), &frame);
}

// The container keeps its card panel over its whole area; a size of nothing, or one given
// while its window is minimised, leaves the panel where it was.
TEST_F(CCardPanelTest, TheContainerKeepsItsPanelOverItselfUnlessMinimisedOrEmpty)
{
    QWidget frame;
    frame.resize(400, 300);
    auto* container = new CCardContainer(&frame);
    auto* card = new CCardPanel(kCardStudies, ' ');
    card->setParent(container);
    card->hide();
    container->SetCardPanel(card);
    card->SetOwnerContainer(container);
    frame.show();
    container->setGeometry(10, 20, 300, 200);
    QApplication::processEvents();
    EXPECT_EQ(card->geometry(), QRect(0, 0, 300, 200));
    EXPECT_TRUE(card->isVisible());

    container->resize(0, 200);
    QApplication::processEvents();
    EXPECT_EQ(card->geometry(), QRect(0, 0, 300, 200));

    frame.showMinimized();
    QApplication::processEvents();
    container->resize(250, 150);
    QApplication::processEvents();
    EXPECT_EQ(card->geometry(), QRect(0, 0, 300, 200));

    frame.showNormal();
    QApplication::processEvents();
    container->resize(260, 160);
    QApplication::processEvents();
    EXPECT_EQ(card->geometry(), QRect(0, 0, 260, 160));
}

// With the base operations a card refuses any panel but an image panel, which becomes the
// card's container's, pushing nothing out.
TEST_F(CCardPanelTest, OnlyAnImagePanelDroppedOnACardIsTakenByItsContainer)
{
    QWidget frame;
    auto* container = new CCardContainer(&frame);
    auto* card = new CCardPanel(kCardStudies, ' ');
    card->setParent(&frame);
    container->SetCardPanel(card);
    card->SetOwnerContainer(container);

    CQBPanel plain(0x0000FF);
    EXPECT_FALSE(container->CanDropPanel(5, 5, &plain));
    EXPECT_FALSE(container->DropPanel(5, 5, &plain, nullptr));
    EXPECT_EQ(plain.GetOwner(), nullptr);

    auto image = std::make_unique<CImagePanel>(3);
    EXPECT_TRUE(container->CanDropPanel(5, 5, image.get()));
    CQBPanel* displaced = &plain;
    EXPECT_TRUE(container->DropPanel(5, 5, image.get(), &displaced));
    EXPECT_EQ(displaced, nullptr);
    EXPECT_EQ(image->GetOwner(), container);
    EXPECT_EQ(container->GetPanelKind(), kCardStudies);
    image->SetOwner(nullptr);

    // Without its card panel the container takes part in no drop.
    CCardContainer empty(&frame);
    EXPECT_FALSE(empty.CanDropPanel(5, 5, image.get()));
    EXPECT_EQ(empty.GetPanelKind(), -1);
}

// A card counts as shown while it is the active window; activations that arrive while the
// program ends change nothing.
TEST_F(CCardPanelTest, ACardCountsAsShownWhileActiveButNotWhileTheProgramEnds)
{
    const BOOL ending = AppLife().m_exitRequested;
    struct Case {
        BOOL ending;
        QEvent::Type type;
        BOOL before;
        BOOL after;
    };
    const Case cases[] = {
        { FALSE, QEvent::WindowActivate, FALSE, TRUE },
        { FALSE, QEvent::WindowDeactivate, TRUE, FALSE },
        { TRUE, QEvent::WindowActivate, FALSE, FALSE },
        { TRUE, QEvent::WindowDeactivate, TRUE, TRUE },
    };
    for (const Case& c : cases) {
        CCardFrame frame;
        frame.SetShownFlag(c.before);
        AppLife().m_exitRequested = c.ending;
        QEvent event(c.type);
        QApplication::sendEvent(&frame, &event);
        AppLife().m_exitRequested = ending;
        EXPECT_EQ(frame.IsShownFlag(), c.after) << c.ending << " " << c.type;
    }
}
