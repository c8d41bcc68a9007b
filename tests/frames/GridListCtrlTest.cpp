/*
 * Exercises a grid list control through the page it lays out: the tests build rows from short
 * literals, click at the centre of page elements and read back texts, rectangles, sort states and
 * recorded neighbours. Rows have to be added, the default columns set up and the rows refreshed
 * before anything is clicked, because the click helpers take their coordinates from that layout.
 * Page row 0 holds the headers, so with all rows on one page display row n sits at page row n + 1.
 * Message boxes land in a scripted dialog object, where a test can count and read them.
 */
#include "frames/GridListCtrl.h"

#include "platform/DialogService.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace
{

// These values index a row's cells and, with kFirstData added, the page's columns, so their order
// must match the default columns of the control. For example kDate is 2 and its header is page
// column 4.
enum { kName, kId, kDate, kAccession, kDescription, kModality, kImages };
// Page columns: the check box, the open button, then the data columns.
constexpr int kFirstData = 2;

// The image count doubles as a label that tells rows apart where names repeat or are missing.
struct RowSpec {
    const char* name; // null: no cell
    const char* date;
    unsigned long images;
    const char* files;
};

// The cells and the study reference move into the row as unique pointers, so the caller holds
// nothing but the row.
std::unique_ptr<CGridRow> MakeRow(const RowSpec& spec)
{
    auto row = std::make_unique<CGridRow>();
    if (spec.name)
        row->SetCell(kName, std::make_unique<CGridLinkCell>(spec.name));
    // The time is the same for every row, so only the date can decide the order.
    if (spec.date)
        row->SetCell(kDate, std::make_unique<CGridDateTimeCell>(spec.date, "120000", spec.date));
    row->SetCell(kImages, std::make_unique<CGridNumberCell>(spec.images));
    auto ref = std::make_unique<CStudyFileList>();
    ref->m_text = spec.files;
    row->SetStudyRef(std::move(ref));
    return row;
}

class CGridListCtrlTest : public ::testing::Test
{
protected:
    // Page size 0 puts all rows on one page, which lets a test reach each of them by page row
    // without turning pages.
    void Fill(std::initializer_list<RowSpec> rows)
    {
        for (const RowSpec& spec : rows)
            m_list.AddRow(MakeRow(spec));
        m_list.SetupDefaultColumns();
        m_list.RefreshRows();
        m_list.SetPageSize(0);
    }
    // The page's order of one column's texts.
    std::string Order(int column) const
    {
        std::string order;
        for (int i = 0; i < m_list.GetDisplayRowCount(); ++i) {
            // A missing cell shows as "-" and each text is followed by a space, so the expected
            // strings end in one.
            const CGridCellBase* cell = m_list.GetDisplayRow(i)->GetCell(column);
            order += (cell ? cell->GetText() : "-") + " ";
        }
        return order;
    }
    void Click(int pageRow, int pageColumn)
    {
        // The rectangle is looked up afresh for each click, since a sort or refresh may have laid
        // the page out anew. A missing element ends only this helper, not the calling test.
        const CGridElement* element = m_list.GetPageElement(pageRow, pageColumn);
        ASSERT_NE(element, nullptr);
        const RECT& r = element->GetRect();
        EXPECT_TRUE(m_list.OnLButtonDown((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    void ClickHeader(int column) { Click(0, kFirstData + column); }

    CGridListCtrl m_list;
    // Nothing hands this object to the list; a test reads Boxes() to see whether a message came
    // up.
    CScriptedDialogs m_dialogs;
};

TEST_F(CGridListCtrlTest, HeaderClicksAlternateTheSortAndAnotherColumnClearsTheArrow)
{
    Fill({ { "b", "20200102", 3, "" }, { "c", "20190101", 10, "" }, { "a", "20210101", 9, "" } });
    // Before a header is clicked the rows stand in the order they were added.
    EXPECT_EQ(Order(kName), "b c a ");
    ClickHeader(kDate);
    EXPECT_EQ(Order(kDate), "20190101 20200102 20210101 ");
    EXPECT_EQ(m_list.GetSortState(kDate), 1);
    ClickHeader(kDate);
    EXPECT_EQ(Order(kDate), "20210101 20200102 20190101 ");
    EXPECT_EQ(m_list.GetSortState(kDate), 2);
    ClickHeader(kDate);
    // The third click goes back to 1: the state runs 1, 2, 1 and does not pass through the
    // unsorted 0.
    EXPECT_EQ(m_list.GetSortState(kDate), 1);
    // Numbers sort as numbers, not as texts.
    ClickHeader(kImages);
    EXPECT_EQ(Order(kImages), "3 9 10 ");
    EXPECT_EQ(m_list.GetSortState(kDate), 0);
    EXPECT_EQ(m_list.GetSortState(kImages), 1);
}

TEST_F(CGridListCtrlTest, MissingCellsComeFirstAscendingAndLastDescendingAndTiesKeepTheirOrder)
{
    // The image counts name the rows: 1 and 4 are "b", 3 is "a", 2 and 5 have no name. Ascending
    // gives 2 5, 3, 1 4. Descending gives 1 4, 3, 2 5, whereas simply reversing the ascending list
    // would give 4 1 3 5 2 and swap the ties.
    Fill({ { "b", nullptr, 1, "" }, { nullptr, nullptr, 2, "" }, { "a", nullptr, 3, "" },
        { "b", nullptr, 4, "" }, { nullptr, nullptr, 5, "" } });
    ClickHeader(kName);
    EXPECT_EQ(Order(kImages), "2 5 3 1 4 ");
    ClickHeader(kName);
    EXPECT_EQ(Order(kImages), "1 4 3 2 5 ");
}

TEST_F(CGridListCtrlTest, RefreshKeepsTheSortOfTheClickedHeader)
{
    Fill({ { "b", nullptr, 1, "" }, { "a", nullptr, 2, "" } });
    ClickHeader(kName);
    ClickHeader(kName);
    // The new row is added last and has to move to the front, because two clicks left the name
    // column descending.
    m_list.AddRow(MakeRow({ "c", nullptr, 3, "" }));
    m_list.RefreshRows();
    EXPECT_EQ(Order(kName), "c b a ");
}

TEST_F(CGridListCtrlTest, PagesLayOutColumnsAsWideAsTheirWidestElement)
{
    Fill({ { "a much longer patient name", nullptr, 1, "" }, { "b", nullptr, 2, "" } });
    // Two rows and the header row.
    ASSERT_EQ(m_list.GetPageRowCount(), 3);
    const RECT& header = m_list.GetPageElement(0, kFirstData + kName)->GetRect();
    const RECT& wide = m_list.GetPageElement(1, kFirstData + kName)->GetRect();
    const RECT& narrow = m_list.GetPageElement(2, kFirstData + kName)->GetRect();
    EXPECT_EQ(header.left, wide.left);
    EXPECT_EQ(header.right, wide.right);
    EXPECT_EQ(narrow.right, wide.right);
    // The first element starts 2 pixels inside the margin, which leaves room for the grid line
    // drawn before it.
    EXPECT_EQ(m_list.GetPageElement(0, 0)->GetRect().left, CGridListCtrl::kMargin + 2);
    // Each column starts 2 pixels after the previous one ends; rows likewise.
    EXPECT_EQ(m_list.GetPageElement(1, 1)->GetRect().left,
        m_list.GetPageElement(1, 0)->GetRect().right + 2);
    EXPECT_EQ(wide.top, header.bottom + 2);
    const RECT& last = m_list.GetPageElement(2, kFirstData + kImages)->GetRect();
    // The page reaches 24 pixels beyond the right and bottom edges of its last element.
    EXPECT_EQ(m_list.GetPageSize(), QSize(last.right + 24, last.bottom + 24));
    // A click outside the page is left to the host.
    EXPECT_FALSE(m_list.OnLButtonDown(5, 5));
    EXPECT_FALSE(m_list.OnLButtonDown(CGridListCtrl::kMargin + m_list.GetPageSize().width(), 20));
}

TEST_F(CGridListCtrlTest, PageSizesSplitTheRows)
{
    for (int i = 0; i < 5; ++i)
        m_list.AddRow(MakeRow({ "x", nullptr, static_cast<unsigned long>(i), "" }));
    m_list.SetupDefaultColumns();
    m_list.RefreshRows();
    // Five rows in pages of 2 make three pages of 2, 2 and 1 rows, so page 2 is the last and page
    // 3 shows nothing. Size 0 reports a page count of 0 and still shows all five rows.
    const struct {
        int pageSize;
        int page;
        int pageCount;
        int rowsOnPage; // -1: no page
    } cases[] = { { 0, 0, 0, 5 }, { 2, 0, 3, 2 }, { 2, 2, 3, 1 }, { 2, 3, 3, -1 }, { 5, 0, 1, 5 } };
    for (const auto& c : cases) {
        m_list.SetPageSize(c.pageSize);
        m_list.ShowPage(c.page);
        EXPECT_EQ(m_list.GetPageCount(), c.pageCount) << c.pageSize;
        if (c.rowsOnPage < 0) {
            EXPECT_EQ(m_list.GetCurrentPage(), -1);
            EXPECT_EQ(m_list.GetPageRowCount(), 0);
        } else {
            // The header row counts as a page row, hence the + 1.
            EXPECT_EQ(m_list.GetPageRowCount(), c.rowsOnPage + 1) << c.pageSize << "/" << c.page;
        }
    }
    m_list.SetPageSize(-1); // ignored
    // The size of 5 from the last case still holds, so the five rows fill one page.
    EXPECT_EQ(m_list.GetPageCount(), 1);
}

TEST_F(CGridListCtrlTest, BatchOpenWithoutACheckedRowOnlyTellsTheUser)
{
    Fill({ { "a", nullptr, 1, "A\n" }, { "b", nullptr, 2, "B\n" } });
    // The element at row 0, column 0 starts the batch open; in the rows below, the same column
    // holds the check boxes.
    Click(0, 0);
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(m_dialogs.Boxes()[0].text, "First check the studies you want to batch open.");
    EXPECT_EQ(m_list.GetPreviousStudy(), nullptr);
    EXPECT_EQ(m_list.GetNextStudy(), nullptr);
}

// Checked rows 2 and 4 of five: one open covers rows 2 to 4, the checks are cleared and the
// rows around the opened ones are recorded.
TEST_F(CGridListCtrlTest, BatchOpenCoversTheCheckedRowsInOneOpen)
{
    Fill({ { "a", nullptr, 1, "A\n" }, { "b", nullptr, 2, "B\n" }, { "c", nullptr, 3, "C\n" },
        { "d", nullptr, 4, "D\n" }, { "e", nullptr, 5, "E\n" } });
    Click(2, 0);
    Click(4, 0);
    EXPECT_TRUE(m_list.IsRowChecked(2));
    EXPECT_TRUE(m_list.IsRowChecked(4));
    Click(0, 0);
    EXPECT_TRUE(m_dialogs.Boxes().empty());
    EXPECT_FALSE(m_list.IsRowChecked(2));
    EXPECT_FALSE(m_list.IsRowChecked(4));
    // Page rows 2 to 4 are display rows 1 to 3, so the neighbours are display rows 0 ("a") and 4
    // ("e"). The unchecked "c" lies inside the span and is not taken as a neighbour.
    EXPECT_EQ(m_list.GetPreviousStudy(), m_list.GetDisplayRow(0));
    EXPECT_EQ(m_list.GetNextStudy(), m_list.GetDisplayRow(4));

    const CGridStudyRef* b = m_list.GetDisplayRow(1)->GetStudyRef();
    const CGridStudyRef* d = m_list.GetDisplayRow(3)->GetStudyRef();
    // Joins two references directly: the clone starts with the text and row of "b", and appending
    // "d" adds its text and moves the last row on.
    auto batch = b->Clone();
    batch->Append(*d);
    EXPECT_EQ(batch->m_text, "B\nD\n");
    EXPECT_EQ(batch->m_pFirstRow, m_list.GetDisplayRow(1));
    EXPECT_EQ(batch->m_pLastRow, m_list.GetDisplayRow(3));
    // The clone is held by a base pointer but must keep the derived type.
    EXPECT_NE(dynamic_cast<CStudyFileList*>(batch.get()), nullptr);
}

TEST_F(CGridListCtrlTest, NeighboursFollowTheSortOrder)
{
    Fill({ { "b", nullptr, 1, "B\n" }, { "a", nullptr, 2, "A\n" }, { "c", nullptr, 3, "C\n" } });
    ClickHeader(kName); // a b c
    Click(1, 1); // opens "a"
    // In the order of adding, "b" would come before "a"; in the sorted order nothing does.
    EXPECT_EQ(m_list.GetPreviousStudy(), nullptr);
    ASSERT_NE(m_list.GetNextStudy(), nullptr);
    EXPECT_EQ(m_list.GetNextStudy()->GetCell(kName)->GetText(), "b");
    // The name link opens its row too.
    Click(3, kFirstData + kName);
    EXPECT_EQ(m_list.GetPreviousStudy()->GetCell(kName)->GetText(), "b");
    EXPECT_EQ(m_list.GetNextStudy(), nullptr);
}

TEST_F(CGridListCtrlTest, CursorsAndDrawingOfThePage)
{
    Fill({ { "a", "20200101", 1, "A\n" } });
    QCursor cursor;
    const auto centre = [&](int row, int column) {
        const RECT& r = m_list.GetPageElement(row, column)->GetRect();
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    // Batch open, the open button and the name link show the link cursor. Headers and check boxes
    // take clicks but do not show it.
    const struct {
        int row;
        int column;
        BOOL link;
    } cases[] = { { 0, 0, TRUE }, { 0, 1, FALSE }, { 0, kFirstData, FALSE }, { 1, 0, FALSE },
        { 1, 1, TRUE }, { 1, kFirstData + kName, TRUE }, { 1, kFirstData + kDate, FALSE } };
    for (const auto& c : cases) {
        const QPoint p = centre(c.row, c.column);
        EXPECT_EQ(m_list.OnSetCursor(p.x(), p.y(), cursor), c.link) << c.row << "," << c.column;
    }
    EXPECT_FALSE(m_list.OnSetCursor(1, 1, cursor));

    // Sorting first gives the date column the colour checked below.
    ClickHeader(kDate);
    QImage image(m_list.GetPageSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&image);
        m_list.Draw(painter);
    }
    // Grid lines 2 pixels left of and above every element on the grey page area; the sorted
    // column light blue, the filler dark.
    const int corner = CGridListCtrl::kMargin;
    EXPECT_EQ(image.pixelColor(corner, corner), QColor(212, 208, 200));
    EXPECT_EQ(image.pixelColor(corner + 1, corner + 1), QColor(128, 128, 128));
    const RECT& date = m_list.GetPageElement(1, kFirstData + kDate)->GetRect();
    EXPECT_EQ(image.pixelColor(date.right - 2, date.bottom - 2), QColor(195, 208, 252));
    const RECT& name = m_list.GetPageElement(1, kFirstData + kName)->GetRect();
    EXPECT_EQ(image.pixelColor(name.right - 2, name.bottom - 2), QColor(255, 255, 255));
    const RECT& filler = m_list.GetPageElement(0, 1)->GetRect();
    EXPECT_EQ(image.pixelColor(filler.left + 1, filler.top + 1), QColor(92, 92, 92));
}

TEST_F(CGridListCtrlTest, AListWithoutRowsShowsTheHeadersOnly)
{
    Fill({});
    ASSERT_EQ(m_list.GetPageRowCount(), 1);
    EXPECT_EQ(m_list.GetSortState(kName), 0);
    const CGridElement* images = m_list.GetPageElement(0, kFirstData + kImages);
    ASSERT_NE(images, nullptr);
    // With no cells to measure, the header alone still gives the column a width.
    EXPECT_GT(images->GetRect().right, images->GetRect().left);
    m_list.DeleteAllRows();
    // Deleting the rows takes the header row off the page as well, unlike a refresh with no rows.
    EXPECT_EQ(m_list.GetPageRowCount(), 0);
}

} // namespace
