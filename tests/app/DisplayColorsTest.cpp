// The display colours of two main frames and their cards: the frame background with its
// following of the system's workspace colour, and the colours the settings apply to the pages
// of both page sets and to the cards.
#include "app/AppCards.h"
#include "app/AppMainFrames.h"
#include "app/AppResources.h"
#include "app/AppSettings.h"
#include "app/AppViewer.h"
#include "app/QBWnd.h"
#include "frames/BarControls.h"
#include "frames/InfoPanel.h"
#include "frames/MonitorCard.h"
#include "frames/QBGridView.h"
#include "frames/QBMainFrm.h"
#include "frames/QBMasterFrm.h"
#include "frames/StudyPanel.h"
#include "report/ReportPanel.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPalette>
#include <QPointer>

#include <algorithm>
#include <array>
#include <memory>

namespace
{

// Gives each test two main frames on two made-up screens and restores the application's colour
// settings afterwards. The settings are shared by the whole program, so the tests may change them
// freely only because of this.
class CDisplayColorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The colours are saved before the assertions below, because TearDown also runs after a
        // failed SetUp and indexes this vector.
        m_savedColors.assign(
            AppSettings().m_colors, AppSettings().m_colors + CAppSettings::kColorCount);
        m_savedWorkspace = AppSettings().m_workspaceColor;
        m_savedDefault = AppSettings().m_frameBgrDefault;
        // Two screens of 1024 by 768 side by side, the second starting at x = 1024; the second
        // rectangle of each is 40 pixels shorter. They must be set before the frames are created.
        AppMainFrames().m_testScreens = { { RECT { 0, 0, 1024, 768 }, RECT { 0, 0, 1024, 728 } },
            { RECT { 1024, 0, 2048, 768 }, RECT { 1024, 0, 2048, 728 } } };
        ASSERT_TRUE(AppMainFrames().CreateMainFrames(FALSE));
        // FrameBackgrounds() uses both frames without a null check, so a missing second frame has
        // to stop the test here.
        ASSERT_NE(AppMainFrames().GetMainFrame(1), nullptr);
    }
    void TearDown() override
    {
        AppMainFrames().CloseAllStudies();
        AppMainFrames().m_testScreens.clear();
        std::copy(m_savedColors.begin(), m_savedColors.end(), AppSettings().m_colors);
        AppSettings().SetPanelBackground(m_savedColors[CAppSettings::kPanelBgrCol]);
        AppSettings().m_workspaceColor = m_savedWorkspace;
        AppSettings().m_frameBgrDefault = m_savedDefault;
    }
    // The background colour of each frame's client, frame 0 first. It is read afresh on each call,
    // so a test calls it again after a change.
    static std::vector<COLORREF> FrameBackgrounds()
    {
        std::vector<COLORREF> colours;
        for (int monitor = 0; monitor < 2; ++monitor)
            colours.push_back(AppMainFrames().GetMainFrame(monitor)->GetClient()->GetBackground());
        return colours;
    }
    // The first page of the frames' set and of the monitor card's set.
    static std::vector<CGridPage*> Pages()
    {
        // Takes pages 0 and 1 of the shown set, then of its mirror set, so at most four. A missing
        // set or page is skipped, and without a shown set the list is empty.
        std::vector<CGridPage*> pages;
        CGridPageSet* shown = AppViewer().m_pDisplayPageSet;
        for (CGridPageSet* set : { shown, shown ? shown->GetMirrorSet() : nullptr })
            for (int i = 0; set && i < 2; ++i)
                if (CGridPage* page = set->GetPage(i))
                    pages.push_back(page);
        return pages;
    }

    std::vector<DWORD> m_savedColors;
    DWORD m_savedWorkspace = 0;
    BOOL m_savedDefault = FALSE;
};

} // namespace

TEST_F(CDisplayColorsTest, TheFrameBackgroundRepaintsEveryMainFrame)
{
    // The workspace colour differs from the background set next; with equal colours the background
    // would count as following the system.
    AppSettings().m_workspaceColor = 0x808080;
    AppSettings().SetFrameBackground(0x123456);
    EXPECT_EQ(FrameBackgrounds(), (std::vector<COLORREF> { 0x123456, 0x123456 }));
    EXPECT_FALSE(AppSettings().m_frameBgrDefault);
    // A COLORREF keeps red in its lowest byte, so 0x123456 is red 0x56, green 0x34 and blue 0x12,
    // the reverse of QColor's argument order.
    EXPECT_EQ(AppMainFrames().GetMainFrame(1)->GetClient()->palette().color(QPalette::Window),
        QColor(0x56, 0x34, 0x12));

    // A system colour change moves only a background that follows the system.
    AppSettings().OnSystemColorChange(0x202020);
    // The new system colour is remembered even though the frames keep their own background.
    EXPECT_EQ(AppSettings().m_workspaceColor, 0x202020u);
    EXPECT_EQ(FrameBackgrounds(), (std::vector<COLORREF> { 0x123456, 0x123456 }));

    // Setting a background equal to the workspace colour is what turns following on: 0x202020
    // matches the value stored just before, so the next system change moves both frames.
    AppSettings().SetFrameBackground(0x202020);
    EXPECT_TRUE(AppSettings().m_frameBgrDefault);
    AppSettings().OnSystemColorChange(0x405060);
    EXPECT_EQ(FrameBackgrounds(), (std::vector<COLORREF> { 0x405060, 0x405060 }));
    EXPECT_TRUE(AppSettings().m_frameBgrDefault);
}

TEST_F(CDisplayColorsTest, ASystemPaletteChangeReachesTheFramesThroughTheStandbyWindow)
{
    // This window has to be alive while the palette changes, as it is the one that passes the
    // change on to the settings.
    CQBWnd standby;
    const QPalette saved = QApplication::palette();
    // The order matters: the workspace colour becomes 0x303030 first, so that the same background
    // set next is taken as following the system.
    AppSettings().OnSystemColorChange(0x303030);
    AppSettings().SetFrameBackground(0x303030);
    ASSERT_TRUE(AppSettings().m_frameBgrDefault);
    QPalette changed = saved;
    // The workspace colour comes from the palette's Dark role. Red 0x11, green 0x22 and blue 0x33
    // become the COLORREF 0x332211.
    changed.setColor(QPalette::Dark, QColor(0x11, 0x22, 0x33));
    QApplication::setPalette(changed);
    QApplication::processEvents();
    // The colours are read before the palette is put back, since restoring it moves the frames
    // again. The comparison comes last, so its failure cannot leave the changed palette behind.
    const std::vector<COLORREF> seen = FrameBackgrounds();
    QApplication::setPalette(saved);
    QApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<COLORREF> { 0x332211, 0x332211 }));
}

// The bars' button pictures have the button face's colour where their images are transparent:
// a system palette change gives them the new face colour.
TEST_F(CDisplayColorsTest, ASystemPaletteChangeGivesTheBarButtonsTheNewFaceColour)
{
    CQBWnd standby;
    // The program loads its button images at start-up; a frame made after them shows them.
    const bool loaded = !AppResources().m_buttonImages.empty();
    // Images that were already loaded are left alone, and only those loaded here are freed at the
    // end, so the test leaves the resources as it found them.
    if (!loaded)
        AppResources().LoadButtonImages();
    ASSERT_FALSE(AppResources().m_buttonImages.empty());
    auto frame = std::make_unique<CQBMainFrm>(5);
    ASSERT_TRUE(frame->Create(TRUE));
    QApplication::processEvents(); // bars made again for their sides go now
    const QPalette saved = QApplication::palette();
    const QRgb before = saved.color(QPalette::Button).rgb();
    const QRgb after = qRgb(0x12, 0xC4, 0x56);
    // With equal colours the counts before and after the change could not be told apart.
    ASSERT_NE(before, after);
    // Counts the pixels that match the colour exactly, alpha included; both colours used here are
    // opaque.
    auto count = [](const QImage& face, QRgb colour) {
        int n = 0;
        for (int y = 0; y < face.height(); ++y)
            for (int x = 0; x < face.width(); ++x)
                n += face.pixel(x, y) == colour;
        return n;
    };
    // Each button is kept with its number of pixels in the old face colour. A QPointer turns null
    // when its object is deleted, so a button lost in the palette change is reported instead of
    // being used.
    std::vector<std::pair<QPointer<CT3Button>, int>> buttons;
    // Buttons of other classes, and those whose picture has no pixel in the old colour, are left
    // out because they could not show the change.
    for (QAbstractButton* widget : frame->findChildren<QAbstractButton*>())
        if (auto* button = dynamic_cast<CT3Button*>(widget))
            if (const int keyed = count(button->GetFace(), before))
                buttons.emplace_back(button, keyed);
    ASSERT_FALSE(buttons.empty());
    QPalette changed = saved;
    changed.setColor(QPalette::Button, QColor(after));
    QApplication::setPalette(changed);
    QApplication::processEvents();
    // The new counts are collected while the changed palette is active and judged after it is
    // restored. More than half of the old count must have turned: a button with 100 such pixels
    // needs at least 51.
    std::vector<int> now;
    for (const auto& [button, keyed] : buttons) {
        ASSERT_TRUE(button) << "a button went";
        now.push_back(count(button->GetFace(), after));
    }
    QApplication::setPalette(saved);
    QApplication::processEvents();
    // The transparent pixels (an image may hold a pixel of the old face colour of its own).
    for (std::size_t i = 0; i < buttons.size(); ++i)
        EXPECT_GT(now[i], buttons[i].second / 2) << i;
    // Back to the first colours.
    ASSERT_TRUE(buttons[0].first);
    // Here the count must match exactly, because pixels that have the old colour of their own were
    // part of the first count too.
    EXPECT_EQ(count(buttons[0].first->GetFace(), before), buttons[0].second);
    // The frame goes before the button images are freed, so no button outlives the images it was
    // made from.
    frame.reset();
    if (!loaded)
        AppResources().FreeButtonImages();
}

TEST_F(CDisplayColorsTest, AppliedColoursReachThePagesAndTheCardsTheyTouch)
{
    // Both frames' pages and at least one miniature page of the monitor card.
    ASSERT_GE(Pages().size(), 3u);
    // These values index the array returned by cards() below, so both must keep the same order;
    // kCards is their number.
    enum Card { kMonitor, kStudies, kThumbs, kInfo, kReport, kTranscribe, kDictate, kCards };
    // Reads the card pointers again on each call instead of keeping a copy.
    auto cards = [] {
        return std::array<CCardPanel*, kCards> { AppCards().m_pMonitorPanel,
            AppCards().m_pStudyPanels[0], AppCards().m_pStudyPanels[1], AppCards().m_pInfoPanel,
            AppCards().m_pReportPanel, AppCards().m_pTranscribePanel, AppCards().m_pDictatePanel };
    };
    for (CCardPanel* card : cards())
        ASSERT_NE(card, nullptr);
    struct Case {
        const char* name;
        int index;
        // The cards that must be refreshed by this colour. A card that is not listed must not be
        // refreshed, so an empty list means that none may be.
        std::vector<int> refreshed;
    };
    const Case cases[] = {
        { "panel background", CAppSettings::kPanelBgrCol, { kMonitor, kStudies, kThumbs } },
        { "split line", CAppSettings::kSplitLineCol, {} },
        { "image selection", CAppSettings::kImageSelCol, {} },
        { "multi selection", CAppSettings::kMultiSelCol, {} },
        { "image view", CAppSettings::kImageViewCol, {} },
        { "group", CAppSettings::kGroup0Col + 2, {} },
        { "info overlay", CAppSettings::kInfoOvlyCol, {} },
        { "info background", CAppSettings::kInfoBackCol, { kInfo } },
        { "info text", CAppSettings::kInfoTextCol, {} },
        { "report background", CAppSettings::kReportBackCol, { kReport, kTranscribe, kDictate } },
        { "report text", CAppSettings::kReportTextCol, {} },
    };
    // Grows with each case, giving 0x030609, then 0x050A0F and so on, so no case applies a colour
    // that an earlier one used.
    DWORD colour = 0x010203;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD v[CAppSettings::kColorCount];
        // Starts from the colours now in force and changes a single slot. ApplyColors takes the
        // full set, so the other values have to be passed unchanged for the refreshes to belong to
        // this one colour.
        std::copy(AppSettings().m_colors, AppSettings().m_colors + CAppSettings::kColorCount, v);
        colour += 0x020406;
        v[c.index] = colour;
        std::array<int, kCards> before {};
        // The counters keep running from case to case, so only growth since this point is judged.
        for (int i = 0; i < kCards; ++i)
            before[i] = cards()[i]->GetRefreshCount();
        const DWORD groups[4] = { v[CAppSettings::kGroup0Col], v[CAppSettings::kGroup0Col + 1],
            v[CAppSettings::kGroup0Col + 2], v[CAppSettings::kGroup0Col + 3] };
        AppSettings().ApplyColors(v[CAppSettings::kPanelBgrCol], v[CAppSettings::kSplitLineCol],
            v[CAppSettings::kImageSelCol], v[CAppSettings::kMultiSelCol],
            v[CAppSettings::kImageViewCol], groups, v[CAppSettings::kInfoOvlyCol],
            v[CAppSettings::kInfoBackCol], v[CAppSettings::kInfoTextCol],
            v[CAppSettings::kReportBackCol], v[CAppSettings::kReportTextCol]);
        EXPECT_EQ(AppSettings().m_colors[c.index], colour);
        // The four page colours are checked in each case, not only in the one that changes them,
        // so two arguments taken in the wrong order would show. The page background follows the
        // panel background, not the image view colour.
        for (CGridPage* page : Pages()) {
            EXPECT_EQ(page->GetSplitLineColor(), v[CAppSettings::kSplitLineCol]);
            EXPECT_EQ(page->GetActiveColor(), v[CAppSettings::kImageSelCol]);
            EXPECT_EQ(page->GetSelectedColor(), v[CAppSettings::kMultiSelCol]);
            EXPECT_EQ(page->GetBackgroundColor(), v[CAppSettings::kPanelBgrCol]);
        }
        for (int i = 0; i < kCards; ++i) {
            const bool expected
                = std::find(c.refreshed.begin(), c.refreshed.end(), i) != c.refreshed.end();
            // Compares two truth values, so an unneeded refresh fails just as a missing one does.
            EXPECT_EQ(cards()[i]->GetRefreshCount() > before[i], expected) << "card " << i;
        }
    }
}
