/*
 * Lays out, paints and operates one page at a time of a table of studies. The list owns its rows,
 * a second vector of raw pointers holds their display order, and BuildPage turns a slice of that
 * order into element objects whose rectangles serve both painting and hit testing. A click goes
 * from OnLButtonDown through HitTest to an element, which calls back into the list or into its
 * row's cell. Set the columns up first; after adding rows call RefreshRows, then ShowPage or
 * SetPageSize. Building another page destroys the old elements, and the check marks with them.
 */
#include "frames/GridListCtrl.h"

#include "app/AppCards.h"
#include "app/AppDialogs.h"
#include "app/AppDocument.h"
#include "app/AppMonitors.h"
#include "app/AppStudyDoc.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "frames/CachePanel.h"
#include "platform/QtColor.h"
#include "platform/TextCodec.h"
#include "viewer/CardPanel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cstdio>

namespace
{

// Packs red into the lowest byte, so Rgb(195, 208, 252) gives 0xFCD0C3. The parts are not masked:
// a value above 255 would spill into the next colour.
constexpr COLORREF Rgb(int r, int g, int b)
{
    return static_cast<COLORREF>(r | (g << 8) | (b << 16));
}

// A RECT's right and bottom lie just outside it, while a QRect takes a width and a height. Left 10
// and right 30 become a width of 20, whose QRect::right() is 29.
QRect ToQRect(const RECT& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

constexpr COLORREF kButtonFace = Rgb(192, 192, 192);
constexpr COLORREF kDark = Rgb(92, 92, 92);
constexpr COLORREF kSortedColumn = Rgb(195, 208, 252);
constexpr COLORREF kHeaderFace = Rgb(204, 204, 204);
constexpr COLORREF kPageFill = Rgb(128, 128, 128);
constexpr COLORREF kGridLine = Rgb(212, 208, 200);
// Space between neighbouring elements; Draw puts the grid lines in it.
constexpr int kGap = 2;
// Added to a text's width and height when measuring, which leaves the 3 pixels per side that
// CGridDataElement::Draw insets.
constexpr int kTextPad = 6;

const char* const kDefaultCaptions[CGridRow::kColumnCount]
    = { "Patient Name", "Patient ID", "Date", "Accession No.", "Description", "Modality", "#Imgs" };

// Headers and cells without a font of their own use this both to measure and to paint, so the
// column widths fit the painted text.
QFont DefaultFont()
{
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    font.setFamily(QString());
    font.setPointSize(10);
    font.setWeight(QFont::Normal);
    return font;
}

// The height is at least one line of the font, so an empty text does not collapse its row. Line
// breaks in the text add to the height.
QSize TextSize(const QFont& font, const std::string& text)
{
    const QFontMetrics metrics(font);
    const QRect r = metrics.boundingRect(
        QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, AnsiToQString(text));
    return QSize(r.width(), std::max(r.height(), metrics.height()));
}

// The box bitmaps: a white square in a dark frame, with a tick when checked.
QImage MakeBoxBitmap(bool checked)
{
    QImage image(13, 13, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QColor(64, 64, 64));
    // With a one-pixel pen drawRect covers one pixel more than the given size, so 12 reaches the
    // last column and row of the 13-pixel image.
    p.drawRect(0, 0, 12, 12);
    if (checked) {
        p.setPen(QPen(Qt::black, 2));
        p.drawPolyline(QPolygon({ QPoint(3, 6), QPoint(5, 9), QPoint(10, 3) }));
    }
    return image;
}

// The open bitmap: a dark arrow pointing right on the button face.
QImage MakeOpenBitmap(int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(ToQColor(kButtonFace));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 128));
    // A quarter of the size stays free on each side: for 16 the corners are (4, 4), (12, 8) and
    // (4, 12).
    const int m = size / 4;
    p.drawPolygon(QPolygon({ QPoint(m, m), QPoint(size - m, size / 2), QPoint(m, size - m) }));
    return image;
}

void FillColour(QPainter& painter, const RECT& rect, COLORREF colour)
{
    painter.fillRect(ToQRect(rect), ToQColor(colour));
}

// Halves the spare room with integer division: a 13-pixel image in a 26-pixel rectangle starts 6
// pixels in.
void DrawCentred(QPainter& painter, const RECT& rect, const QImage& image)
{
    const int x = rect.left + (rect.right - rect.left - image.width()) / 2;
    const int y = rect.top + (rect.bottom - rect.top - image.height()) / 2;
    painter.drawImage(x, y, image);
}

// ---- The elements of a page ----

class CGridBatchOpenButton : public CGridElement
{
public:
    using CGridElement::CGridElement;
    BOOL GetCursor(QCursor& cursor) const override
    {
        cursor = QCursor(Qt::PointingHandCursor);
        return TRUE;
    }
    void OnClick() override { m_pList->BatchOpen(); }
    QSize Measure() const override
    {
        return m_pList->GetBitmap(CGridListCtrl::kOpenBitmapSmall).size();
    }
    void Draw(QPainter& painter) const override
    {
        FillColour(painter, m_rect, kButtonFace);
        DrawCentred(painter, m_rect, m_pList->GetBitmap(CGridListCtrl::kOpenBitmapSmall));
    }
};

// Fills the header cell above the open buttons, so that the header row has as many elements as the
// data rows. Its small size leaves the column width to the buttons below.
class CGridFiller : public CGridElement
{
public:
    using CGridElement::CGridElement;
    QSize Measure() const override { return QSize(10, 10); }
    void Draw(QPainter& painter) const override { FillColour(painter, m_rect, kDark); }
};

// Knows its header by index and asks the list for caption and sort state at each use, so it holds
// no copy that could go stale.
class CGridColumnHeader : public CGridElement
{
public:
    CGridColumnHeader(CGridListCtrl* list, int headerIndex)
        : CGridElement(list)
        , m_header(headerIndex)
    {
    }
    // The list rebuilds the page during this call, which destroys this element. Nothing may touch
    // its members afterwards.
    void OnClick() override { m_pList->OnHeaderClick(m_header); }
    QSize Measure() const override
    {
        const QSize text = TextSize(DefaultFont(), m_pList->GetHeaderCaption(m_header));
        // The caption is centred, so two text heights of extra width leave one on each side, and
        // the sort triangle fits into the right one.
        return QSize(text.width() + 2 * text.height() + kTextPad, text.height() + kTextPad);
    }
    void Draw(QPainter& painter) const override
    {
        FillColour(painter, m_rect, kHeaderFace);
        static const COLORREF top[4]
            = { Rgb(250, 250, 250), Rgb(250, 250, 250), Rgb(231, 231, 231), Rgb(212, 212, 212) };
        static const COLORREF bottom[4]
            = { Rgb(196, 196, 196), Rgb(172, 172, 172), Rgb(134, 134, 134), Rgb(110, 110, 110) };
        // Shades four one-pixel lines along the top and four along the bottom. The triangle below
        // is kept clear of both bands.
        for (int i = 0; i < 4; ++i) {
            painter.setPen(ToQColor(top[i]));
            painter.drawLine(m_rect.left, m_rect.top + i, m_rect.right - 1, m_rect.top + i);
            painter.setPen(ToQColor(bottom[i]));
            painter.drawLine(
                m_rect.left, m_rect.bottom - 4 + i, m_rect.right - 1, m_rect.bottom - 4 + i);
        }
        const QFont font = DefaultFont();
        const std::string caption = m_pList->GetHeaderCaption(m_header);
        const QSize text = TextSize(font, caption);
        const QRect all = ToQRect(m_rect);
        const QRect captionRect(all.left() + (all.width() - text.width()) / 2,
            all.top() + (all.height() - text.height()) / 2, text.width(), text.height());
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(captionRect, Qt::AlignLeft | Qt::AlignTop, AnsiToQString(caption));
        const int state = m_pList->GetSortState(m_header);
        if (state == 0)
            return;
        // Right of the caption, half a text height wide, within the caption's height.
        const int width = std::max(2, text.height() / 2);
        // QRect::right() is the last pixel inside, hence the + 1. For a caption 40 wide and 16
        // high the element measures 78: the caption starts at 19, the triangle is 8 wide and
        // starts at 19 + 40 + 4 = 63, below the limit of 78 - 4 - 8 = 66.
        const int left = std::min(captionRect.right() + 1 + width / 2, m_rect.right - 4 - width);
        const int y0 = std::max(captionRect.top(), static_cast<int>(m_rect.top) + 4);
        const int y1 = std::min(captionRect.bottom(), static_cast<int>(m_rect.bottom) - 5);
        QPolygon triangle;
        // Ascending puts the wide side on top and the tip below; descending turns it over.
        if (state == 1)
            triangle << QPoint(left, y0) << QPoint(left + width, y0)
                     << QPoint(left + width / 2, y1);
        else
            triangle << QPoint(left, y1) << QPoint(left + width, y1)
                     << QPoint(left + width / 2, y0);
        painter.setPen(Qt::white);
        painter.setBrush(Qt::white);
        painter.drawPolygon(triangle);
        painter.setBrush(Qt::NoBrush);
    }

private:
    int m_header;
};

// The check mark lives in the element and not in the row, so it is lost whenever the page is
// rebuilt, by sorting as well as by paging.
class CGridCheckBox : public CGridElement
{
public:
    using CGridElement::CGridElement;
    void OnClick() override
    {
        m_checked = !m_checked;
        // Both box bitmaps have the same size, so a repaint is enough and the page needs no new
        // layout.
        m_pList->RepaintRect(m_rect);
    }
    QSize Measure() const override
    {
        // Twice the bitmap's size gives the 13-pixel box a 26-pixel area that reacts to clicks.
        return m_pList->GetBitmap(CGridListCtrl::kUncheckedBitmap).size() * 2;
    }
    void Draw(QPainter& painter) const override
    {
        FillColour(painter, m_rect, kDark);
        DrawCentred(painter, m_rect,
            m_pList->GetBitmap(
                m_checked ? CGridListCtrl::kCheckedBitmap : CGridListCtrl::kUncheckedBitmap));
    }
    // Public because IsRowChecked reads it and BatchOpen reads and resets it.
    bool m_checked = false;
};

class CGridOpenButton : public CGridElement
{
public:
    CGridOpenButton(CGridListCtrl* list, CGridRow* row)
        : CGridElement(list)
        , m_pRow(row)
    {
    }
    BOOL GetCursor(QCursor& cursor) const override
    {
        cursor = QCursor(Qt::PointingHandCursor);
        return TRUE;
    }
    void OnClick() override
    {
        // A row without a study reference still shows the button, but a click on it does nothing.
        if (CGridStudyRef* ref = m_pRow->GetStudyRef())
            ref->Open(*m_pList);
    }
    QSize Measure() const override
    {
        return m_pList->GetBitmap(CGridListCtrl::kOpenBitmapSmall).size();
    }
    void Draw(QPainter& painter) const override
    {
        FillColour(painter, m_rect, kButtonFace);
        DrawCentred(painter, m_rect, m_pList->GetBitmap(CGridListCtrl::kOpenBitmapSmall));
    }
    // Not owned. The page must be cleared before the row is deleted, as DeleteAllRows does.
    CGridRow* m_pRow;
};

// Shows one cell of a row. It looks the cell up at every use, and a missing cell gives an empty
// box that ignores clicks.
class CGridDataElement : public CGridElement
{
public:
    // The column selects the cell within the row, while the header is a position in the list's
    // headers and selects the sort state.
    CGridDataElement(CGridListCtrl* list, CGridRow* row, int column, int header)
        : CGridElement(list)
        , m_pRow(row)
        , m_column(column)
        , m_header(header)
    {
    }
    BOOL GetCursor(QCursor& cursor) const override
    {
        const CGridCellBase* cell = m_pRow->GetCell(m_column);
        return cell ? cell->GetCursor(cursor) : FALSE;
    }
    void OnClick() override
    {
        if (CGridCellBase* cell = m_pRow->GetCell(m_column))
            cell->OnClick(*m_pList, *m_pRow);
    }
    QSize Measure() const override
    {
        const CGridCellBase* cell = m_pRow->GetCell(m_column);
        if (!cell)
            return QSize(kTextPad, kTextPad);
        const QSize text = TextSize(cell->GetFont(), cell->GetText());
        return QSize(text.width() + kTextPad, text.height() + kTextPad);
    }
    void Draw(QPainter& painter) const override
    {
        const CGridCellBase* cell = m_pRow->GetCell(m_column);
        const bool sorted = m_pList->GetSortState(m_header) != 0;
        // The sort colour takes precedence over the cell's own background and also marks rows that
        // have no cell in the sorted column.
        FillColour(
            painter, m_rect, sorted ? kSortedColumn : (cell ? cell->GetBackColor() : 0xFFFFFF));
        if (!cell)
            return;
        const QRect inner = ToQRect(m_rect).adjusted(3, 3, -3, -3);
        painter.setFont(cell->GetFont());
        painter.setPen(ToQColor(cell->GetTextColor()));
        painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop, AnsiToQString(cell->GetText()));
    }

private:
    CGridRow* m_pRow;
    int m_column;
    int m_header;
};

} // namespace

// ---- Cells ----

QFont CGridCellBase::GetFont() const
{
    return DefaultFont();
}

BOOL CGridCellBase::GetCursor(QCursor&) const
{
    return FALSE;
}

void CGridCellBase::OnClick(CGridListCtrl&, CGridRow&) { }

// Compares bytes, not words of a language: "Z" comes before "a", and "10" before "9".
bool CGridCellBase::Less(const CGridCellBase& other) const
{
    return GetText() < other.GetText();
}

bool CGridCellBase::Equal(const CGridCellBase& other) const
{
    return GetText() == other.GetText();
}

std::string CGridNumberCell::GetText() const
{
    // An unsigned long of 64 bits has at most 20 digits, so 24 bytes hold it with the terminating
    // zero.
    char text[24];
    std::snprintf(text, sizeof text, "%lu", m_value);
    return text;
}

bool CGridNumberCell::Less(const CGridCellBase& other) const
{
    // Compares values, so 9 comes before 10. A cell of another kind counts as 0 unless it
    // overrides GetValue.
    return m_value < other.GetValue();
}

bool CGridNumberCell::Equal(const CGridCellBase& other) const
{
    return m_value == other.GetValue();
}

// The time decides only between equal dates. Keys are compared as bytes, so they follow the clock
// only at a fixed width: "0930" sorts before "1015", but "930" would sort after it. Against a cell
// of another kind the displayed texts are compared.
bool CGridDateTimeCell::Less(const CGridCellBase& other) const
{
    const auto* date = dynamic_cast<const CGridDateTimeCell*>(&other);
    if (!date)
        return CGridCellBase::Less(other);
    if (m_date != date->m_date)
        return m_date < date->m_date;
    return m_time < date->m_time;
}

bool CGridDateTimeCell::Equal(const CGridCellBase& other) const
{
    const auto* date = dynamic_cast<const CGridDateTimeCell*>(&other);
    if (!date)
        return CGridCellBase::Equal(other);
    return m_date == date->m_date && m_time == date->m_time;
}

BOOL CGridLinkCell::GetCursor(QCursor& cursor) const
{
    cursor = QCursor(Qt::PointingHandCursor);
    return TRUE;
}

void CGridLinkCell::OnClick(CGridListCtrl& list, CGridRow& row)
{
    if (CGridStudyRef* ref = row.GetStudyRef())
        ref->Open(list);
}

// ---- Study references and rows ----

void CGridStudyRef::Open(CGridListCtrl& list)
{
    // The new study is opened only if CloseStudy reports success. An empty text still closes the
    // current study but opens none.
    if (AppStudyDoc().CloseStudy(FALSE)) {
        CDicomDoc* document
            = AppDocument().m_pDocTemplate ? AppDocument().m_pDocTemplate->GetDocument() : nullptr;
        if (document && !m_text.empty())
            document->OpenStudy(m_text.c_str());
    }
    if (AppCards().m_pCachePanel)
        AppCards().ShowCard(AppCards().m_pCachePanel, FALSE);
    // The recorded rows depend on the display order at this moment; sorting later does not update
    // them.
    list.RecordNeighbours(m_pFirstRow, m_pLastRow);
}

// Copies the row pointers too. A derived class must override this, or its clone would be a plain
// CGridStudyRef; BatchOpen relies on it to keep the kind of the first checked reference.
std::unique_ptr<CGridStudyRef> CGridStudyRef::Clone() const
{
    return std::make_unique<CGridStudyRef>(*this);
}

// The first row stays, so references must be appended in display order for the pair to span the
// batch. The texts are joined without a separator, so each must bring its own ending, as the line
// feeds of a file list do.
void CGridStudyRef::Append(const CGridStudyRef& other)
{
    m_pLastRow = other.m_pLastRow;
    m_text += other.m_text;
}

std::unique_ptr<CGridStudyRef> CStudyFileList::Clone() const
{
    return std::make_unique<CStudyFileList>(*this);
}

CGridRow::CGridRow() = default;
CGridRow::~CGridRow() = default;

CGridCellBase* CGridRow::GetCell(int column) const
{
    if (column < 0 || column >= kColumnCount)
        return nullptr;
    return m_cells[column].get();
}

// A column out of range is ignored, and the cell passed in is destroyed. A null cell empties the
// column.
void CGridRow::SetCell(int column, std::unique_ptr<CGridCellBase> cell)
{
    if (column >= 0 && column < kColumnCount)
        m_cells[column] = std::move(cell);
}

// Overwrites whatever rows the reference named before. The stored address stays valid because rows
// cannot be copied and the list holds them by pointer.
void CGridRow::SetStudyRef(std::unique_ptr<CGridStudyRef> ref)
{
    m_pStudyRef = std::move(ref);
    if (m_pStudyRef) {
        m_pStudyRef->m_pFirstRow = this;
        m_pStudyRef->m_pLastRow = this;
    }
}

void CGridRowList::DeleteAllRows()
{
    m_rows.clear();
}

// Drops a null, so code that walks the rows need not test for one. The new row is not displayed
// until RefreshRows has run.
void CGridRowList::AddRow(std::unique_ptr<CGridRow> row)
{
    if (row)
        m_rows.push_back(std::move(row));
}

CGridRow* CGridRowList::GetRow(int index) const
{
    if (index < 0 || index >= GetRowCount())
        return nullptr;
    return m_rows[static_cast<std::size_t>(index)].get();
}

// ---- The list ----

CGridListCtrl::CGridListCtrl(CCardPanel* owner)
    : m_pOwner(owner)
    , m_unchecked(MakeBoxBitmap(false))
    , m_checked(MakeBoxBitmap(true))
    , m_open(MakeOpenBitmap(AppMonitors().IsLargeMonitor(0) ? 24 : 16))
{
}

CGridListCtrl::~CGridListCtrl()
{
    ClearPage();
}

void CGridListCtrl::DeleteAllRows()
{
    // The page and the display rows point into the rows.
    ClearPage();
    m_displayRows.clear();
    // The neighbours point into the rows as well. Columns and sort state are kept, so a refilled
    // list can be sorted as before by RefreshRows.
    m_pPreviousStudy = nullptr;
    m_pNextStudy = nullptr;
    CGridRowList::DeleteAllRows();
}

const QImage& CGridListCtrl::GetBitmap(int id) const
{
    switch (id) {
    case kUncheckedBitmap:
        return m_unchecked;
    case kCheckedBitmap:
        return m_checked;
    // Both open ids end up here: the constructor has already chosen the one size, 24 or 16 pixels,
    // by the monitor.
    default:
        return m_open;
    }
}

// Also resets the sort state of every header to none. Without columns BuildPage refuses to build a
// page.
void CGridListCtrl::SetupDefaultColumns()
{
    m_columns.clear();
    m_headers.clear();
    for (int column = 0; column < CGridRow::kColumnCount; ++column) {
        m_columns.push_back(column);
        m_headers.push_back(Header { column, kDefaultCaptions[column] });
    }
}

// Leaves no page behind, so ShowPage or SetPageSize must follow before anything can be drawn or
// clicked.
void CGridListCtrl::RefreshRows()
{
    ClearPage();
    m_displayRows.clear();
    m_pPreviousStudy = nullptr;
    m_pNextStudy = nullptr;
    // Starts again from the order in which rows were added, so the effect of earlier sorts by
    // other columns is gone.
    for (const auto& row : m_rows)
        m_displayRows.push_back(row.get());
    for (const Header& header : m_headers)
        if (header.sortState != 0) {
            Sort(header.column, header.sortState == 1);
            break;
        }
}

// Zero puts all rows on one page; a negative number is ignored. Either accepted value goes back to
// the first page.
void CGridListCtrl::SetPageSize(int rows)
{
    if (rows < 0)
        return;
    m_pageRows = rows;
    ShowPage(0);
}

int CGridListCtrl::GetPageCount() const
{
    if (m_pageRows <= 0)
        return 0;
    // Rounds up: with 20 rows a page, 41 rows give 60 / 20 = 3 pages, 40 give 59 / 20 = 2, and
    // none give 19 / 20 = 0.
    return (GetDisplayRowCount() + m_pageRows - 1) / m_pageRows;
}

// A refused page may leave its number set in m_currentPage; clearing again resets it to -1.
void CGridListCtrl::ShowPage(int page)
{
    if (!BuildPage(page))
        ClearPage();
}

// Destroys the elements, so pointers from GetPageElement or HitTest are invalid afterwards. The
// default QSize is -1 by -1, which makes OnLButtonDown turn down all clicks.
void CGridListCtrl::ClearPage()
{
    m_page.clear();
    m_pageElements.clear();
    m_currentPage = -1;
    m_pageSize = QSize();
}

CGridRow* CGridListCtrl::GetDisplayRow(int index) const
{
    if (index < 0 || index >= GetDisplayRowCount())
        return nullptr;
    return m_displayRows[static_cast<std::size_t>(index)];
}

CGridElement* CGridListCtrl::GetPageElement(int row, int column) const
{
    if (row < 0 || row >= GetPageRowCount())
        return nullptr;
    const auto& elements = m_page[static_cast<std::size_t>(row)];
    if (column < 0 || column >= static_cast<int>(elements.size()))
        return nullptr;
    return elements[static_cast<std::size_t>(column)].get();
}

int CGridListCtrl::GetSortState(int headerIndex) const
{
    if (headerIndex < 0 || headerIndex >= static_cast<int>(m_headers.size()))
        return 0;
    return m_headers[static_cast<std::size_t>(headerIndex)].sortState;
}

std::string CGridListCtrl::GetHeaderCaption(int headerIndex) const
{
    if (headerIndex < 0 || headerIndex >= static_cast<int>(m_headers.size()))
        return {};
    return m_headers[static_cast<std::size_t>(headerIndex)].caption;
}

// Page row 1 is the first data row. Row 0 has the batch button in column 0, so the cast fails and
// the answer is FALSE, as for a row out of range.
BOOL CGridListCtrl::IsRowChecked(int pageRow) const
{
    const auto* box = dynamic_cast<const CGridCheckBox*>(GetPageElement(pageRow, 0));
    return box && box->m_checked ? TRUE : FALSE;
}

// Works in three passes: create the elements, measure them for the widest of each column and the
// tallest of each row, then place them. Returns FALSE for a negative page, for no columns, or for
// a page beyond the rows.
BOOL CGridListCtrl::BuildPage(int page)
{
    ClearPage();
    if (page < 0)
        return FALSE;
    m_currentPage = page;
    if (m_columns.empty())
        return FALSE;
    const int displayRows = GetDisplayRowCount();
    int rowsOnPage = displayRows;
    if (m_pageRows > 0) {
        // With 45 rows and 20 a page, page 2 gets min(20, 5) = 5 rows and page 3 gets -15 and is
        // refused. Exactly 0 is allowed and gives the header row alone, as for an empty list.
        rowsOnPage = std::min(m_pageRows, displayRows - page * m_pageRows);
        if (rowsOnPage < 0)
            return FALSE;
    }

    std::vector<std::unique_ptr<CGridElement>> header;
    // The first two elements of this row must match the check box and open button of the data
    // rows, since BatchOpen and the layout address them by position.
    header.push_back(std::make_unique<CGridBatchOpenButton>(this));
    header.push_back(std::make_unique<CGridFiller>(this));
    for (std::size_t h = 0; h < m_headers.size(); ++h)
        header.push_back(std::make_unique<CGridColumnHeader>(this, static_cast<int>(h)));
    m_page.push_back(std::move(header));
    const int first = m_pageRows > 0 ? page * m_pageRows : 0;
    for (int r = 0; r < rowsOnPage; ++r) {
        CGridRow* row = m_displayRows[static_cast<std::size_t>(first + r)];
        std::vector<std::unique_ptr<CGridElement>> elements;
        elements.push_back(std::make_unique<CGridCheckBox>(this));
        elements.push_back(std::make_unique<CGridOpenButton>(this, row));
        for (std::size_t h = 0; h < m_headers.size(); ++h)
            elements.push_back(std::make_unique<CGridDataElement>(
                this, row, m_headers[h].column, static_cast<int>(h)));
        m_page.push_back(std::move(elements));
    }

    // Every row holds the two fixed elements and one per header, so the loops below can index all
    // rows alike.
    const std::size_t columns = m_headers.size() + 2;
    std::vector<int> widths(columns, 0);
    std::vector<int> heights(m_page.size(), 0);
    for (std::size_t r = 0; r < m_page.size(); ++r)
        for (std::size_t c = 0; c < columns; ++c) {
            const QSize size = m_page[r][c]->Measure();
            widths[c] = std::max(widths[c], size.width());
            heights[r] = std::max(heights[r], size.height());
        }
    std::vector<int> lefts(columns);
    std::vector<int> tops(m_page.size());
    // The gap before the first element leaves room for its left grid line: with a margin of 10 it
    // starts at 12, and if it is 26 wide the next starts at 40.
    int x = kMargin + kGap;
    for (std::size_t c = 0; c < columns; ++c) {
        lefts[c] = x;
        x += widths[c] + kGap;
    }
    int y = kMargin + kGap;
    for (std::size_t r = 0; r < m_page.size(); ++r) {
        tops[r] = y;
        y += heights[r] + kGap;
    }
    int right = 0;
    int bottom = 0;
    for (std::size_t r = 0; r < m_page.size(); ++r)
        for (std::size_t c = 0; c < columns; ++c) {
            CGridElement* element = m_page[r][c].get();
            element->SetRect(lefts[c], tops[r], lefts[c] + widths[c], tops[r] + heights[r]);
            // The elements live on the heap, so these raw pointers stay valid until ClearPage
            // empties both vectors.
            m_pageElements.push_back(element);
            right = std::max(right, lefts[c] + widths[c]);
            bottom = std::max(bottom, tops[r] + heights[r]);
        }
    // Right and bottom are measured from coordinate 0, so the size already includes the left and
    // top margin.
    m_pageSize = QSize(right + 4 + 20, bottom + 4 + 20);
    if (m_pOwner) {
        m_pOwner->SetScrollSizes(m_pageSize.width(), m_pageSize.height());
        m_pOwner->viewport()->update();
    }
    return TRUE;
}

void CGridListCtrl::Sort(int column, bool ascending)
{
    // Rows whose keys compare equal keep their order, both ways.
    auto less = [column](const CGridRow* a, const CGridRow* b) {
        const CGridCellBase* x = a->GetCell(column);
        const CGridCellBase* y = b->GetCell(column);
        // A missing cell sorts before any present one, and two missing cells count as equal. The
        // values 5, none, 7 become none, 5, 7 ascending and 7, 5, none descending.
        if (!x || !y)
            return !x && y;
        return x->Less(*y);
    };
    if (ascending)
        std::stable_sort(m_displayRows.begin(), m_displayRows.end(), less);
    else
        std::stable_sort(m_displayRows.begin(), m_displayRows.end(),
            [&less](const CGridRow* a, const CGridRow* b) { return less(b, a); });
}

// Leaves the state of the given header to the caller, which sets it beforehand. The sort starts
// from the current display order, so sorting by date and then by name keeps the dates in order
// within one name.
void CGridListCtrl::SortByColumn(int column, bool ascending, int headerIndex)
{
    for (std::size_t h = 0; h < m_headers.size(); ++h)
        if (static_cast<int>(h) != headerIndex)
            m_headers[h].sortState = 0;
    Sort(column, ascending);
    ShowPage(0);
}

void CGridListCtrl::OnHeaderClick(int headerIndex)
{
    if (headerIndex < 0 || headerIndex >= static_cast<int>(m_headers.size()))
        return;
    Header& header = m_headers[static_cast<std::size_t>(headerIndex)];
    // The first click sorts ascending, and further clicks alternate: 0 to 1, 1 to 2, 2 to 1.
    header.sortState = header.sortState == 1 ? 2 : 1;
    SortByColumn(header.column, header.sortState == 1, headerIndex);
}

// Searches the whole display order, so a neighbour may lie on another page. For a batch of display
// rows 3 and 6 the neighbours are 2 and 7. At either end of the list, or for a row not displayed,
// the pointer stays null.
void CGridListCtrl::RecordNeighbours(const CGridRow* first, const CGridRow* last)
{
    m_pPreviousStudy = nullptr;
    m_pNextStudy = nullptr;
    auto begin = m_displayRows.begin();
    auto end = m_displayRows.end();
    auto at = std::find(begin, end, first);
    if (at != end && at != begin)
        m_pPreviousStudy = *(at - 1);
    at = std::find(begin, end, last);
    if (at != end && at + 1 != end)
        m_pNextStudy = *(at + 1);
}

// Collects the checked rows of the current page, from top to bottom, into one reference and opens
// that.
void CGridListCtrl::BatchOpen()
{
    std::unique_ptr<CGridStudyRef> batch;
    // Row 0 is the header row and has no check box.
    for (std::size_t r = 1; r < m_page.size(); ++r) {
        auto* box = dynamic_cast<CGridCheckBox*>(m_page[r][0].get());
        auto* button = dynamic_cast<CGridOpenButton*>(m_page[r][1].get());
        if (!box || !box->m_checked)
            continue;
        // The mark is removed even when the row turns out to have no study reference.
        box->m_checked = false;
        RepaintRect(box->GetRect());
        const CGridStudyRef* ref = button ? button->m_pRow->GetStudyRef() : nullptr;
        if (!ref)
            continue;
        if (!batch)
            batch = ref->Clone();
        else
            batch->Append(*ref);
    }
    if (batch) {
        batch->Open(*this);
        return;
    }
    AppDialogs().MessageBox("First check the studies you want to batch open.");
}

// Needs no conversion, as element rectangles are already in the host's document coordinates.
// Without an owner it does nothing.
void CGridListCtrl::RepaintRect(const RECT& rect) const
{
    if (m_pOwner)
        m_pOwner->InvalidateDocRect(rect);
}

void CGridListCtrl::Draw(QPainter& painter) const
{
    if (m_currentPage < 0 || m_page.empty())
        return;
    const auto& header = m_page.front();
    const auto& lastRow = m_page.back();
    // The last header gives the right edge and the last row the bottom edge, which works because
    // all elements of a column or row share their edges.
    RECT area { kMargin, kMargin, header.back()->GetRect().right + kGap,
        lastRow.front()->GetRect().bottom + kGap };
    FillColour(painter, area, kPageFill);
    painter.setPen(ToQColor(kGridLine));
    painter.setBrush(Qt::NoBrush);
    // All outlines come before all elements. The outline of an element from 12 to 38 runs from 10
    // to 37, so its right side falls on the element's last pixel column and is covered when the
    // element fills its rectangle. The left and top lines remain, in the gaps.
    for (const CGridElement* element : m_pageElements) {
        const RECT& r = element->GetRect();
        painter.drawRect(QRect(
            r.left - kGap, r.top - kGap, r.right - r.left + kGap - 1, r.bottom - r.top + kGap - 1));
    }
    for (const CGridElement* element : m_pageElements)
        element->Draw(painter);
}

// Elements do not overlap, so the first match is the one. A point in a gap between them gives
// null.
CGridElement* CGridListCtrl::HitTest(int x, int y) const
{
    for (CGridElement* element : m_pageElements)
        if (element->Contains(x, y))
            return element;
    return nullptr;
}

BOOL CGridListCtrl::OnSetCursor(int x, int y, QCursor& cursor) const
{
    const CGridElement* element = HitTest(x, y);
    return element && element->GetCursor(cursor) ? TRUE : FALSE;
}

// TRUE means that the point lies within the page's area, even if it hit a gap or an element that
// ignores clicks.
BOOL CGridListCtrl::OnLButtonDown(int x, int y)
{
    if (x < kMargin || y < kMargin || x >= kMargin + m_pageSize.width()
        || y >= kMargin + m_pageSize.height())
        return FALSE;
    if (CGridElement* element = HitTest(x, y))
        element->OnClick();
    return TRUE;
}
