// A grid page: its client area divided by horizontal and vertical split lines into cells, each
// cell showing a panel or its placeholder. Every change the page makes to itself is also sent as
// a record through its page set; the page state text stores the whole layout. Window-free: a page
// view mirrors repaints and mouse capture when one is attached.
#pragma once

#include "base/PanelKinds.h"
#include "platform/WinTypes.h"
#include "viewer/PanelContainer.h"
#include "viewer/QBPanel.h"

#include <string>
#include <string_view>
#include <vector>

class CGridPage;
class CGridPageSet;
class CPageCell;
class CPanelFactory;
class CStateReader;

class CGridLine
{
public:
    // A negative id takes the next id of the page's list of that orientation and appends the line.
    CGridLine(CGridPage* page, BOOL horizontal, int position, int id, BOOL fixed);
    virtual ~CGridLine() = default;

    void AddRef() { ++m_references; }
    // At zero references the page drops the line and it is deleted.
    void Release();

    int GetPosition() const { return m_position; }
    void SetPosition(int position);
    int GetId() const { return m_id; }
    void SetId(int id) { m_id = id; }
    BOOL IsHorizontal() const { return m_horizontal; }
    BOOL IsFixed() const { return m_fixed; }
    int GetRelative() const { return m_relative; }
    int GetReferences() const { return m_references; }

    void UpdateRelative();
    void SetRelative(int relative);
    void MoveToRelative(int relative);
    void Recompute();
    // The page's extent across the line: its height for a horizontal line, else its width.
    int GetExtent() const;

private:
    int m_references = 0;
    CGridPage* m_pPage = nullptr;
    int m_position = 0;
    int m_id = 0;
    BOOL m_horizontal = FALSE;
    int m_relative = 0;
    BOOL m_fixed = FALSE;
};

// What a page's window does for it; absent in window-free use.
class CGridPageWindowHost
{
public:
    virtual ~CGridPageWindowHost() = default;
    virtual void OnPageRepaint() = 0;
    virtual void OnPageCapture(BOOL capture) = 0;
    // A panel without a window of its own entered the page: give it one under the page's.
    virtual void OnPanelEntered(CQBPanel* /*panel*/) { }
    // Screen points of the drag protocol in the page's client coordinates.
    virtual POINT ScreenToPage(POINT point) const { return point; }
    // The frame that shows the page comes back after a full-screen panel left it empty.
    virtual void ShowParentFrame() { }
};

class CGridPage : public CPanelContainer
{
public:
    CGridPage();
    ~CGridPage() override;
    CGridPage(const CGridPage&) = delete;
    CGridPage& operator=(const CGridPage&) = delete;

    // The page over a client area of width x height; the outer lines are made here.
    BOOL Create(int width, int height, int innerGap, int border, COLORREF splitLineColor,
        COLORREF activeColor, COLORREF selectedColor, COLORREF backgroundColor,
        CPanelFactory* factory, int miniature, CGridPageSet* set, int index);
    // The client area changed: outer lines follow, inner lines keep their relative positions.
    void Resize(int width, int height);

    // The colours of the split lines, the active and the selected cell and the background.
    void SetSplitLines(COLORREF splitLine, COLORREF active, COLORREF selected, COLORREF background);
    COLORREF GetSplitLineColor() const { return m_splitLineColor; }
    COLORREF GetActiveColor() const { return m_activeColor; }
    COLORREF GetSelectedColor() const { return m_selectedColor; }
    COLORREF GetBackgroundColor() const { return m_backgroundColor; }

    BOOL IsInDisplaySet() const;
    CGridPage* GetMirrorPage() const;
    CGridPageSet* GetPageSet() const { return m_pPageSet; }
    int GetIndex() const { return m_index; }
    BOOL IsEmpty() const { return m_cells.empty(); }
    int GetWidth() const;
    int GetHeight() const;
    int GetBorder() const { return m_border; }
    int GetMinWidth() const { return m_minWidth; }
    int GetMinHeight() const { return m_minHeight; }
    int GetMiniature() const { return m_miniature; }
    CPanelFactory* GetFactory() const { return m_pFactory; }

    CPageCell* FindCell(int id) const;
    // A point in the page's client coordinates.
    CPageCell* CellFromPoint(POINT point) const;
    CGridLine* FindLine(BOOL horizontal, int id) const;
    const std::vector<CPageCell*>& GetCells() const { return m_cells; }
    const std::vector<CGridLine*>& GetLines(BOOL horizontal) const
    {
        return horizontal ? m_horizontalLines : m_verticalLines;
    }

    // Layouts.
    BOOL SetGrid(int columns, int rows);
    BOOL SetSplitGrid(char kind, int count);
    BOOL ApplyGrid(int columns, int rows);
    BOOL ApplySplitGrid(char kind, int count);
    // Every cell and inner line goes; the outer lines stay.
    void Reset();
    void Renumber();

    // Active and selected cell.
    BOOL SetActiveCell(CPageCell* cell);
    void ActivateCell(CPageCell* cell);
    CPageCell* ActivatePanelCell(CQBPanel* panel);
    void SelectCell(CPageCell* cell);
    void SetSelectedCell(CPageCell* cell); // the plain setter
    void ActivateAndSelect(CQBPanel* panel);
    CPageCell* GetActiveCell() const { return m_pActiveCell; }
    CPageCell* GetSelectedCell() const { return m_pSelectedCell; }

    // Split line dragging, client coordinates.
    BOOL BeginLineDrag(int x, int y);
    void DragLines(int x, int y);
    void EndLineDrag(int x, int y);
    BOOL IsDraggingLine() const { return m_pGrabbedH || m_pGrabbedV; }
    // Bits: 1 left, 2 right, 4 top, 8 bottom edge of the cell under the point lies within reach.
    int HitTestLines(int x, int y) const;
    // The application's split-line cursor for such bits: across and along both, across alone
    // (a vertical line), along alone; null without a bit or before the cursors are loaded.
    static const class QCursor* SplitLineCursor(int bits);
    static int SplitLineCursorId(int bits);
    // Moves a line by delta, clamped so that its cells keep the minimum size; the delta applied.
    int MoveLineClamped(CGridLine* line, int delta);

    // Records.
    BOOL IsRecording() const;
    void SendPageRecord(const std::string& text, int flags);
    void SendCellRecord(int cellId, const std::string& text, int flags);
    void SendPanelCommand(int cellId, const std::string& command, int flags);
    void ApplyPageRecord(std::string_view text);
    void ApplyCellRecord(int cellId, const std::string& text);
    void ExecutePanelCommand(int cellId, const std::string& command);

    // State text.
    void WriteState(std::string& text, int full) const;
    BOOL ReadState(CStateReader& reader);

    // Container operations (points in the page's client coordinates).
    BOOL ReleasePanel(CQBPanel* panel) override;
    BOOL CanDropPanel(int x, int y, CQBPanel* panel) override;
    BOOL DropPanel(int x, int y, CQBPanel* panel, CQBPanel** displaced) override;
    BOOL NeedsSourceRelease(CPanelContainer*) override { return FALSE; }
    int GetPanelKind() const override { return m_miniature ? kPanelMiniature : kPanelImageView; }

    void Repaint();
    int GetRepaintCount() const { return m_repaints; }
    void SetWindowHost(CGridPageWindowHost* host) { m_pHost = host; }
    CGridPageWindowHost* GetWindowHost() const { return m_pHost; }
    void AttachPanelWindow(CQBPanel* panel);
    void ShowParentFrame();

    // Used by lines and cells.
    void AddLine(CGridLine* line);
    void RemoveLine(CGridLine* line);
    int NextLineId(BOOL horizontal) const;
    void AddCell(CPageCell* cell);
    void RemoveCell(CPageCell* cell);
    int NextCellId() const;
    // Puts moved directly before or after anchor in the list, then renumbers the cells.
    void PlaceCellBy(CPageCell* moved, CPageCell* anchor, BOOL after);
    void RenumberCells();
    void ForgetCell(CPageCell* cell);

private:
    void CreateOuterLines(int width, int height);
    void ReleaseOuterLines();
    BOOL BuildGrid(int columns, int rows);

    CGridPageWindowHost* m_pHost = nullptr;
    COLORREF m_splitLineColor = 0;
    COLORREF m_activeColor = 0xFFFFFF;
    COLORREF m_selectedColor = 0xFF00FF;
    COLORREF m_backgroundColor = 0;
    CGridLine* m_pLeft = nullptr;
    CGridLine* m_pRight = nullptr;
    CGridLine* m_pTop = nullptr;
    CGridLine* m_pBottom = nullptr;
    std::vector<CGridLine*> m_verticalLines;
    std::vector<CGridLine*> m_horizontalLines;
    std::vector<CPageCell*> m_cells;
    int m_dragX = 0;
    int m_dragY = 0;
    CPageCell* m_pActiveCell = nullptr;
    CPageCell* m_pSelectedCell = nullptr;
    int m_innerGap = 21;
    int m_border = 2;
    int m_minWidth = 25;
    int m_minHeight = 25;
    CGridLine* m_pGrabbedH = nullptr;
    CGridLine* m_pGrabbedV = nullptr;
    int m_dragStartX = 0;
    int m_dragStartY = 0;
    CPanelFactory* m_pFactory = nullptr;
    int m_miniature = 0;
    CGridPageSet* m_pPageSet = nullptr;
    int m_index = -1;
    int m_repaints = 0;
};

// Skips one page state of a slot the set does not have. The state is parsed, not scanned.
BOOL SkipPageState(CStateReader& reader);
