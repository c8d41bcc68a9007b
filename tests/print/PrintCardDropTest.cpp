// Image panels dragged from the grid onto the print card: which images each drop mode adds,
// where they go in, and what a removal makes active.
#include "PrintCardFixture.h"

#include "app/AppActive.h"
#include "app/AppProfile.h"
#include "collab/ByteBuffer.h"
#include "collab/CollabManager.h"
#include "collab/CollabPrintChannel.h"
#include "print/ImageRangeDialog.h"
#include "settings/IntRangeEdit.h"
#include "base/ZoomModeCodes.h"
#include "viewer/PageCell.h"
#include "viewer/TileView.h"

#include <gtest/gtest.h>

#include <QRadioButton>

using namespace printtest;

namespace
{

class CPrintCardDropTest : public CPrintCardTest
{
protected:
    // Fills the page with series 1's images one by one in the "Single" mode.
    void FillWithSingles(int count)
    {
        CImagePanel* source = ShownSeries(0);
        ASSERT_NE(source, nullptr);
        m_dialog->SetDropMode(kDropSingle);
        for (int i = 0; i < count; ++i) {
            source->SetCurrentIndex(i);
            ASSERT_TRUE(DropOnCard(source, QPoint(4000, 4000))) << i;
        }
        ASSERT_EQ(m_print->m_imagePanels.size(), static_cast<std::size_t>(count));
    }
    CScriptedDialogs m_dialogs;
};

} // namespace

TEST_F(CPrintCardDropTest, SeriesAddsTheDraggedPanelsImagesInOrderAndTheGridKeepsItsPanel)
{
    CImagePanel* source = ShownSeries(0);
    ASSERT_NE(source, nullptr);
    CPageCell* home = source->GetCell();
    source->SetCurrentIndex(3);
    EXPECT_EQ(m_dialog->GetDropMode(), kDropSeries); // the default
    ASSERT_TRUE(DropOnCard(source, QPoint(20, 20)));

    EXPECT_EQ(PageImages(), m_series[0]);
    // The panel made from the dragged panel's current image is the active one.
    EXPECT_EQ(AppActive().m_pActivePanel, m_print->GetImagePanel(3));
    // The dragged panel is back in its cell, showing what it showed.
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->GetContent(), source);
    EXPECT_EQ(source->GetTiles().size(), 7u);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(PagePanel(i)->GetKind(), kPanelPrint) << i;
    EXPECT_TRUE(Enabled(CPrintControlDlg::kPrintId));
    EXPECT_TRUE(Enabled(CPrintControlDlg::kDeleteId));
}

TEST_F(CPrintCardDropTest, EachDropModeAddsItsImages)
{
    struct Case {
        const char* name;
        int mode;
        int series;
        int current; // 0-based
        std::function<int(QDialog&)> answer; // the image range dialog, when it shows
        std::vector<int> expected; // 1-based positions in the series
    };
    auto range = [](int from, int to) {
        return [from, to](QDialog& dialog) {
            auto* ranges = dynamic_cast<CImageRangeDialog*>(&dialog);
            if (!ranges)
                return IDCANCEL;
            ranges->GetSelectRangeButton()->click();
            ranges->GetFromEdit()->SetValue(from);
            ranges->GetToEdit()->SetValue(to);
            ranges->OnOK();
            return ranges->result();
        };
    };
    auto onTop = [](QDialog& dialog) {
        auto* ranges = dynamic_cast<CImageRangeDialog*>(&dialog);
        if (!ranges)
            return IDCANCEL;
        ranges->GetOnTopButton()->click();
        ranges->OnOK();
        return ranges->result();
    };
    const Case cases[] = {
        { "single", kDropSingle, 0, 4, nullptr, { 5 } },
        { "prompt 2 to 4", kDropPrompt, 0, 0, range(2, 4), { 2, 3, 4 } },
        { "prompt on top, 2x2 at 9 of 10", kDropPrompt, 1, 8, onTop, { 9, 10 } },
        { "prompt cancelled", kDropPrompt, 0, 0, [](QDialog&) { return IDCANCEL; }, {} },
    };
    for (const Case& c : cases) {
        m_print->ClearAll();
        Settle();
        CImagePanel* source = ShownSeries(c.series);
        ASSERT_NE(source, nullptr) << c.name;
        if (c.series == 1)
            source->SetTileLayout(2, 2, 0);
        source->SetCurrentIndex(c.current);
        m_dialog->SetDropMode(c.mode);
        CScriptedDialogs dialogs;
        if (c.answer)
            dialogs.AnswerDialog(c.answer);
        // Dropped or not, the dragged panel lands back in its cell.
        ASSERT_TRUE(DropOnCard(source, QPoint(20, 20))) << c.name;
        EXPECT_EQ(source->GetOwner(), source->GetPage()) << c.name;
        std::vector<CDcvImage*> expected;
        for (int position : c.expected)
            expected.push_back(m_series[c.series][static_cast<std::size_t>(position - 1)]);
        EXPECT_EQ(PageImages(), expected) << c.name;
        EXPECT_EQ(dialogs.DialogCount(), c.answer ? 1 : 0) << c.name;
    }
}

TEST_F(CPrintCardDropTest, TheRangeDialogRefusesToBelowFromAndRemembersItsChoice)
{
    CImagePanel* source = ShownSeries(0);
    ASSERT_NE(source, nullptr);
    m_dialog->SetDropMode(kDropPrompt);
    CScriptedDialogs dialogs;
    int boxesAfterFirstOk = -1;
    dialogs.AnswerDialog([&](QDialog& dialog) {
        auto* ranges = dynamic_cast<CImageRangeDialog*>(&dialog);
        if (!ranges)
            return IDCANCEL;
        EXPECT_EQ(ranges->GetFromEdit()->text(), "1");
        EXPECT_EQ(ranges->GetToEdit()->text(), "7");
        ranges->GetFromEdit()->SetValue(5);
        ranges->GetToEdit()->SetValue(3);
        ranges->OnOK();
        boxesAfterFirstOk = static_cast<int>(dialogs.Boxes().size());
        EXPECT_EQ(ranges->result(), 0); // still open
        ranges->GetOnTopButton()->click();
        EXPECT_FALSE(ranges->GetFromEdit()->isEnabled());
        ranges->OnOK();
        return ranges->result();
    });
    ASSERT_TRUE(DropOnCard(source, QPoint(20, 20)));
    ASSERT_EQ(boxesAfterFirstOk, 1);
    EXPECT_EQ(dialogs.Boxes()[0].text, "\"From\" must be less then or equal to \"To\"");
    EXPECT_EQ(AppProfile().GetProfileString("PrintPanel", "PromptDropMode", ""), "Top");
    EXPECT_EQ(m_print->m_imagePanels.size(), 1u); // a 1 x 1 panel shows one image
}

TEST_F(CPrintCardDropTest, DropsGoInBeforeThePanelUnderThePoint)
{
    // A page two panels wide, so that the page has rows.
    const int stepX = m_print->GetCellWidth() + m_print->GetGap();
    CCardFrame* frame = m_print->GetFrame();
    frame->resize(
        frame->width() - m_print->viewport()->width() + m_print->GetGap() + 2 * stepX + 4, 900);
    Settle();
    ASSERT_NO_FATAL_FAILURE(FillWithSingles(4));
    ASSERT_EQ(
        m_print->GetCellRect(2).top(), m_print->GetCellRect(0).bottom() + 1 + m_print->GetGap());
    CImagePanel* source = ShownSeries(0);
    source->SetCurrentIndex(6);
    CDcvImage* dropped = m_series[0][6];

    struct Case {
        const char* name;
        std::function<QPoint()> at;
        std::size_t index;
    };
    const int gap = m_print->GetGap();
    const Case cases[] = {
        { "above the first", [&] { return QPoint(CentreOf(0).x(), gap / 2); }, 0 },
        { "onto the second", [&] { return CentreOf(1); }, 1 },
        { "right of the first row's end",
            [&] {
                const RECT& r = m_print->GetImagePanel(1)->GetRect();
                return QPoint(r.right + 2, (r.top + r.bottom) / 2);
            },
            2 },
        { "below everything", [&] { return QPoint(5, 890); }, 4 },
    };
    for (const Case& c : cases) {
        const std::vector<CDcvImage*> before = PageImages();
        ASSERT_TRUE(DropOnCard(source, c.at())) << c.name;
        std::vector<CDcvImage*> expected = before;
        expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(c.index), dropped);
        EXPECT_EQ(PageImages(), expected) << c.name;
        EXPECT_EQ(AppActive().m_pActivePanel, m_print->GetImagePanel(static_cast<int>(c.index)))
            << c.name;
        m_print->RemoveImagePanel(m_print->GetImagePanel(static_cast<int>(c.index)));
        Settle();
    }
}

TEST_F(CPrintCardDropTest, RemovingAPanelActivatesTheOneThatFollowed)
{
    ASSERT_NO_FATAL_FAILURE(FillWithSingles(3));
    CQBPanel* first = m_print->GetImagePanel(0);
    CQBPanel* third = m_print->GetImagePanel(2);
    AppActive().SetActivePanel(first, TRUE);
    // The last one: nothing follows, nothing else becomes active.
    m_print->RemoveImagePanel(third);
    Settle();
    EXPECT_EQ(AppActive().m_pActivePanel, first);
    EXPECT_EQ(m_print->m_imagePanels.size(), 2u);
    // "Delete" takes the active one; the one after it becomes active.
    CQBPanel* second = m_print->GetImagePanel(1);
    Click(CPrintControlDlg::kDeleteId);
    EXPECT_EQ(AppActive().m_pActivePanel, second);
    EXPECT_EQ(m_print->m_imagePanels, std::vector<CQBPanel*> { second });
    // Not on the page, or none: ignored.
    m_print->RemoveImagePanel(nullptr);
    m_print->RemoveImagePanel(ShownSeries(1));
    EXPECT_EQ(m_print->m_imagePanels.size(), 1u);
    Click(CPrintControlDlg::kClearAllId);
    EXPECT_TRUE(m_print->m_imagePanels.empty());
    EXPECT_FALSE(Enabled(CPrintControlDlg::kClearAllId));
    EXPECT_FALSE(Enabled(CPrintControlDlg::kPrintId));
}

TEST_F(CPrintCardDropTest, APagePanelDraggedWithinThePageMoves)
{
    ASSERT_NO_FATAL_FAILURE(FillWithSingles(3));
    CImagePanel* first = PagePanel(0);
    const std::vector<CDcvImage*> before = PageImages();
    ASSERT_TRUE(DropOnCard(first, QPoint(4000, 4000)));
    EXPECT_EQ(PageImages(), (std::vector<CDcvImage*> { before[1], before[2], before[0] }));
    EXPECT_EQ(m_print->GetImagePanel(2), first);
    EXPECT_FALSE(first->GetWindow()->isWindow()); // back inside the card
}

// A page panel that starts to be dragged takes the card's active view with it: the card forgets
// it. One that leaves a copy behind on a drag keeps the page whole: a clone takes its place (and
// its activity) while the panel itself travels.
TEST_F(CPrintCardDropTest, APagePanelReleasedForADragLeavesTheCardsActiveViewAndMaybeACopy)
{
    struct Case {
        BOOL dragCopy;
        std::size_t pageAfter;
    };
    const Case cases[] = { { FALSE, 2u }, { TRUE, 3u } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dragCopy);
        ASSERT_NO_FATAL_FAILURE(FillWithSingles(3));
        CImagePanel* second = PagePanel(1);
        CTileView* view = second->GetCurrentTileView();
        ASSERT_NE(view, nullptr);
        view->BecomeActiveView();
        AppActive().SetActivePanel(second, TRUE);
        ASSERT_TRUE(view->IsActiveView());
        const std::vector<CDcvImage*> before = PageImages();
        const RECT place = second->GetRect();
        second->SetDragCopy(c.dragCopy);

        ASSERT_TRUE(second->BeginDrag(5, 5));
        EXPECT_FALSE(view->IsActiveView());
        EXPECT_EQ(second->GetOwner(), nullptr);
        EXPECT_TRUE(second->GetWindow()->isWindow()); // a free window for the drag
        ASSERT_EQ(m_print->m_imagePanels.size(), c.pageAfter);
        if (c.dragCopy) {
            EXPECT_EQ(PageImages(), before);
            CImagePanel* clone = PagePanel(1);
            ASSERT_NE(clone, second);
            EXPECT_EQ(clone->GetKind(), kPanelPrint);
            EXPECT_FALSE(clone->GetWindow()->isWindow());
            EXPECT_EQ(AppActive().m_pActivePanel, clone);
            const RECT now = clone->GetRect();
            EXPECT_EQ(now.right - now.left, place.right - place.left);
            EXPECT_EQ(now.bottom - now.top, place.bottom - place.top);
        } else {
            EXPECT_EQ(PageImages(), (std::vector<CDcvImage*> { before[0], before[2] }));
        }
        // The travelling panel is dropped back on the page, or (with its copy on the page) goes.
        if (c.dragCopy) {
            delete second;
        } else {
            const QPoint screen = m_print->viewport()->mapToGlobal(QPoint(4000, 4000));
            const QPoint local = second->GetWindow()->mapFromGlobal(screen);
            second->m_dragResult = 1;
            CQBPanel* displaced = nullptr;
            CImagePanel* replaced = nullptr;
            ASSERT_TRUE(second->EndDrag(
                POINT { local.x(), local.y() }, m_print->GetOwner(), &displaced, &replaced));
            Settle();
            EXPECT_EQ(PageImages(), (std::vector<CDcvImage*> { before[0], before[2], before[1] }));
        }
        Click(CPrintControlDlg::kClearAllId);
    }
}

// A page panel dragged back to a grid cell leaves its print placement: its tile shows the zoom
// and view size of the view it was printed from, not the page's.
TEST_F(CPrintCardDropTest, APagePanelDraggedToAGridCellLeavesItsPrintPlacement)
{
    ASSERT_NO_FATAL_FAILURE(ShowSecondSeries());
    CImagePanel* source = ShownSeries(0);
    ASSERT_NE(source, nullptr);
    source->MoveImgZoomFactor(kZoomExplicit, 2.0, 2.0, TRUE, TRUE, TRUE);
    Settle();
    const CImageTile* shown = source->GetTiles().front();
    ASSERT_EQ(shown->m_zoomMode, kZoomExplicit);
    const double zoom = shown->m_zoomX;
    const int viewWidth = shown->m_viewWidth;
    ASSERT_NO_FATAL_FAILURE(FillWithSingles(1));
    CImagePanel* printed = PagePanel(0);
    ASSERT_NE(printed, nullptr);
    ASSERT_TRUE(printed->GetTiles().front()->m_printSetup);
    ASSERT_NE(printed->GetTiles().front()->m_zoomX, zoom); // the page's own scale

    CImagePanel* other = ShownSeries(1);
    ASSERT_NE(other, nullptr);
    CGridPage* page = other->GetPage();
    const QPoint screen = other->GetWindow()->mapToGlobal(
        QPoint(other->GetWindow()->width() / 2, other->GetWindow()->height() / 2));
    ASSERT_TRUE(printed->BeginDrag(5, 5));
    const QPoint local = printed->GetWindow()->mapFromGlobal(screen);
    printed->m_dragResult = 1;
    CQBPanel* displaced = nullptr;
    CImagePanel* replaced = nullptr;
    CImagePanel* arrived = nullptr;
    ASSERT_TRUE(printed->EndDrag(
        POINT { local.x(), local.y() }, page, &displaced, &replaced, &arrived));
    Settle();
    ASSERT_NE(arrived, nullptr);
    EXPECT_EQ(arrived->GetKind(), kPanelImageView);
    ASSERT_FALSE(arrived->GetTiles().empty());
    const CImageTile* tile = arrived->GetTiles().front();
    EXPECT_FALSE(tile->m_printSetup);
    EXPECT_EQ(tile->m_zoomMode, kZoomExplicit);
    EXPECT_DOUBLE_EQ(tile->m_zoomX, zoom);
    EXPECT_EQ(tile->m_sharedViewWidth, viewWidth);
    delete replaced;
}

TEST_F(CPrintCardDropTest, TheStudyModeAddsEverySeriesTheStudyPanelShows)
{
    CImagePanel* source = ShownSeries(1);
    ASSERT_NE(source, nullptr);
    source->SetCurrentIndex(2);
    m_dialog->SetDropMode(kDropStudy);
    ASSERT_TRUE(DropOnCard(source, QPoint(20, 20)));
    std::vector<CDcvImage*> expected = m_series[0];
    expected.insert(expected.end(), m_series[1].begin(), m_series[1].end());
    EXPECT_EQ(PageImages(), expected);
    EXPECT_EQ(AppActive().m_pActivePanel, m_print->GetImagePanel(7 + 2));
}

// A peer's print page, as the print channel receives it, takes the place of this member's page:
// the same images in the same order, as print panels of this card. A page naming an image this
// member does not have leaves the page as it was.
TEST_F(CPrintCardDropTest, APeersPageReceivedTakesThePlaceOfThisPage)
{
    CImagePanel* source = ShownSeries(1);
    ASSERT_NE(source, nullptr);
    m_dialog->SetDropMode(kDropSingle);
    for (int i : { 4, 1 }) {
        source->SetCurrentIndex(i);
        ASSERT_TRUE(DropOnCard(source, QPoint(4000, 4000))) << i;
    }
    const std::vector<CDcvImage*> peerPage = PageImages();
    ASSERT_EQ(peerPage, (std::vector<CDcvImage*> { m_series[1][4], m_series[1][1] }));
    const std::string list = m_print->GetImageListText();
    m_print->ClearAll();
    ASSERT_NO_FATAL_FAILURE(FillWithSingles(3));
    ASSERT_EQ(m_print->m_imagePanels.size(), 3u);

    CCollabManager manager;
    CCollabPrintChannel* channel = manager.GetPrintChannel();
    auto receive = [&](const std::string& text) {
        CByteBuffer message;
        ASSERT_TRUE(CCollabPrintChannel::BuildImagesMessage(text, message));
        channel->OnReceive(message.GetData(), message.GetSize(), 2);
        Settle();
    };
    ASSERT_NO_FATAL_FAILURE(receive(list));
    EXPECT_EQ(channel->GetRefusedCount(), 0);
    EXPECT_EQ(PageImages(), peerPage);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(PagePanel(i)->GetKind(), kPanelPrint) << i;
        EXPECT_TRUE(PagePanel(i)->GetWindow()->isVisible()) << i;
    }
    EXPECT_TRUE(Enabled(CPrintControlDlg::kPrintId));

    // An image this member has not got: refused, the page stays.
    std::string unknown = list;
    const std::string id = m_series[1][4]->GetImageID();
    ASSERT_NE(unknown.find(id), std::string::npos);
    unknown.replace(unknown.find(id), id.size(), std::string(id.size(), '9'));
    ASSERT_NO_FATAL_FAILURE(receive(unknown));
    EXPECT_EQ(channel->GetRefusedCount(), 1);
    EXPECT_EQ(PageImages(), peerPage);

    // An empty page empties this one.
    ASSERT_NO_FATAL_FAILURE(receive(""));
    EXPECT_TRUE(m_print->m_imagePanels.empty());
    EXPECT_FALSE(Enabled(CPrintControlDlg::kPrintId));
}
