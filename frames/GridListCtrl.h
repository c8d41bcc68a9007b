// A table the program draws itself inside a host window: typed cells under clickable column
// headers that sort the rows, a check box and an "open" button per row and a "batch open"
// button above the check boxes. It is not a window: the host passes it clicks, cursor requests
// and a painter, and the list sets the host's scroll sizes.
#pragma once

#include "platform/WinTypes.h"

#include <QCursor>
#include <QFont>
#include <QImage>
#include <QRect>

#include <memory>
#include <string>
#include <vector>

class CCardPanel;
class CGridListCtrl;
class CGridRow;
class QPainter;

using COLORREF = DWORD;

// ---- Cells ----

class CGridCellBase
{
public:
    virtual ~CGridCellBase() = default;
    virtual std::string GetText() const = 0;
    virtual COLORREF GetBackColor() const { return 0xFFFFFF; }
    virtual COLORREF GetTextColor() const { return 0; }
    // A 10-point sans-serif face of normal weight.
    virtual QFont GetFont() const;
    // FALSE: no cursor of its own.
    virtual BOOL GetCursor(QCursor& cursor) const;
    virtual void OnClick(CGridListCtrl& list, CGridRow& row);
    // The order of sorting: byte-wise on the displayed text unless a kind says otherwise.
    virtual bool Less(const CGridCellBase& other) const;
    virtual bool Equal(const CGridCellBase& other) const;
    virtual unsigned long GetValue() const { return 0; }
};

class CGridTextCell : public CGridCellBase
{
public:
    explicit CGridTextCell(std::string text)
        : m_text(std::move(text))
    {
    }
    std::string GetText() const override { return m_text; }

private:
    std::string m_text;
};

class CGridNumberCell : public CGridCellBase
{
public:
    explicit CGridNumberCell(unsigned long value)
        : m_value(value)
    {
    }
    std::string GetText() const override;
    bool Less(const CGridCellBase& other) const override;
    bool Equal(const CGridCellBase& other) const override;
    unsigned long GetValue() const override { return m_value; }

private:
    unsigned long m_value;
};

// Shows a display text and sorts by a date key, then a time key, as byte texts.
class CGridDateTimeCell : public CGridCellBase
{
public:
    CGridDateTimeCell(std::string dateKey, std::string timeKey, std::string display)
        : m_date(std::move(dateKey))
        , m_time(std::move(timeKey))
        , m_display(std::move(display))
    {
    }
    std::string GetText() const override { return m_display; }
    bool Less(const CGridCellBase& other) const override;
    bool Equal(const CGridCellBase& other) const override;

private:
    std::string m_date;
    std::string m_time;
    std::string m_display;
};

// Blue text under the link cursor; a click opens its row's study.
class CGridLinkCell : public CGridTextCell
{
public:
    using CGridTextCell::CGridTextCell;
    COLORREF GetTextColor() const override { return 0xFF0000; }
    BOOL GetCursor(QCursor& cursor) const override;
    void OnClick(CGridListCtrl& list, CGridRow& row) override;
};

// ---- Study references and rows ----

// What a row opens: the rows it covers and the text handed to the study document.
class CGridStudyRef
{
public:
    CGridStudyRef() = default;
    CGridStudyRef(const CGridStudyRef&) = default;
    CGridStudyRef& operator=(const CGridStudyRef&) = default;
    virtual ~CGridStudyRef() = default;
    // Closes the current study, opens the text, hides the CD contents card and records the
    // rows around the opened ones.
    virtual void Open(CGridListCtrl& list);
    virtual std::unique_ptr<CGridStudyRef> Clone() const;
    // Extends this reference to the other's last row and appends its text.
    virtual void Append(const CGridStudyRef& other);

    CGridRow* m_pFirstRow = nullptr;
    CGridRow* m_pLastRow = nullptr;
    std::string m_text;
};

// The files of one study on a medium: file ids relative to the medium's folder, each followed
// by a line feed.
class CStudyFileList : public CGridStudyRef
{
public:
    std::unique_ptr<CGridStudyRef> Clone() const override;
};

class CGridRow
{
public:
    static constexpr int kColumnCount = 7;

    CGridRow();
    virtual ~CGridRow();
    CGridRow(const CGridRow&) = delete;
    CGridRow& operator=(const CGridRow&) = delete;

    // Null when the row has no value for the column.
    CGridCellBase* GetCell(int column) const;
    void SetCell(int column, std::unique_ptr<CGridCellBase> cell);
    CGridStudyRef* GetStudyRef() const { return m_pStudyRef.get(); }
    // The reference covers this row alone.
    void SetStudyRef(std::unique_ptr<CGridStudyRef> ref);

private:
    std::unique_ptr<CGridCellBase> m_cells[kColumnCount];
    std::unique_ptr<CGridStudyRef> m_pStudyRef;
};

// The rows a list owns.
class CGridRowList
{
public:
    CGridRowList() = default;
    virtual ~CGridRowList() = default;
    CGridRowList(const CGridRowList&) = delete;
    CGridRowList& operator=(const CGridRowList&) = delete;

    virtual void DeleteAllRows();
    void AddRow(std::unique_ptr<CGridRow> row);
    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    CGridRow* GetRow(int index) const;

protected:
    std::vector<std::unique_ptr<CGridRow>> m_rows;
};

// ---- Page elements ----

class CGridElement
{
public:
    explicit CGridElement(CGridListCtrl* list)
        : m_pList(list)
    {
    }
    virtual ~CGridElement() = default;
    virtual BOOL GetCursor(QCursor&) const { return FALSE; }
    virtual void OnClick() { }
    virtual QSize Measure() const = 0;
    virtual void Draw(QPainter& painter) const = 0;
    void SetRect(int left, int top, int right, int bottom)
    {
        m_rect = { left, top, right, bottom };
    }
    const RECT& GetRect() const { return m_rect; }
    bool Contains(int x, int y) const
    {
        return x >= m_rect.left && x < m_rect.right && y >= m_rect.top && y < m_rect.bottom;
    }

protected:
    CGridListCtrl* m_pList;
    RECT m_rect {};
};

// ---- The list ----

class CGridListCtrl : public CGridRowList
{
public:
    static constexpr int kMargin = 10;
    // Bitmap resources: the unchecked and checked box, the open button (large, small display).
    static constexpr int kUncheckedBitmap = 826;
    static constexpr int kCheckedBitmap = 827;
    static constexpr int kOpenBitmapLarge = 830;
    static constexpr int kOpenBitmapSmall = 831;

    explicit CGridListCtrl(CCardPanel* owner = nullptr);
    ~CGridListCtrl() override;

    void SetOwner(CCardPanel* owner) { m_pOwner = owner; }
    CCardPanel* GetOwner() const { return m_pOwner; }
    void DeleteAllRows() override;

    void SetupDefaultColumns();
    // The display rows again from all rows, sorted as the header last clicked says.
    void RefreshRows();
    void SetPageSize(int rows);
    int GetPageCount() const;
    void ShowPage(int page);
    int GetCurrentPage() const { return m_currentPage; }
    void SortByColumn(int column, bool ascending, int headerIndex);
    // After a study opened: the display rows before first and after last.
    void RecordNeighbours(const CGridRow* first, const CGridRow* last);
    CGridRow* GetPreviousStudy() const { return m_pPreviousStudy; }
    CGridRow* GetNextStudy() const { return m_pNextStudy; }

    // In the list's own coordinates (the host's document coordinates).
    void Draw(QPainter& painter) const;
    CGridElement* HitTest(int x, int y) const;
    BOOL OnSetCursor(int x, int y, QCursor& cursor) const;
    BOOL OnLButtonDown(int x, int y);

    // ---- What the page shows ----
    int GetDisplayRowCount() const { return static_cast<int>(m_displayRows.size()); }
    CGridRow* GetDisplayRow(int index) const;
    // Row 0 is the header row; columns 0 and 1 are the check box and open button columns.
    CGridElement* GetPageElement(int row, int column) const;
    int GetPageRowCount() const { return static_cast<int>(m_page.size()); }
    QSize GetPageSize() const { return m_pageSize; }
    // 0 none, 1 ascending, 2 descending, of the visible column's header.
    int GetSortState(int headerIndex) const;
    std::string GetHeaderCaption(int headerIndex) const;
    BOOL IsRowChecked(int pageRow) const;
    const QImage& GetBitmap(int id) const;

    // ---- Called by the elements ----
    void OnHeaderClick(int headerIndex);
    void BatchOpen();
    void RepaintRect(const RECT& rect) const;

private:
    struct Header {
        int column;
        std::string caption;
        int sortState = 0;
    };

    void ClearPage();
    BOOL BuildPage(int page);
    void Sort(int column, bool ascending);

    CCardPanel* m_pOwner;
    std::vector<CGridRow*> m_displayRows;
    std::vector<int> m_columns;
    std::vector<Header> m_headers;
    // Row 0 the header row, then one row per data row of the page.
    std::vector<std::vector<std::unique_ptr<CGridElement>>> m_page;
    std::vector<CGridElement*> m_pageElements;
    int m_pageRows = 20;
    int m_currentPage = -1;
    QSize m_pageSize;
    QImage m_unchecked;
    QImage m_checked;
    QImage m_open;
    CGridRow* m_pPreviousStudy = nullptr;
    CGridRow* m_pNextStudy = nullptr;
};
