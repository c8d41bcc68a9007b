/*
 * Keeps a page's split lines and cells, lays them out as plain or split grids and tracks the
 * active and the selected cell. Create must make the four outer lines before a layout can be
 * built. Each layout starts with Reset, then constructs inner lines and cells, which enter the
 * page's lists as they are made. SetGrid, SetSplitGrid, SetActiveCell and SetSelectedCell send no
 * record themselves; ApplyGrid, ApplySplitGrid, ActivateCell and SelectCell wrap them and do. Drop
 * points are mapped through the window host when there is one, then resolved to a cell.
 */
#include "viewer/GridPage.h"

#include "base/StateText.h"
#include "viewer/GridPageSet.h"
#include "viewer/GridPageShared.h"
#include "viewer/ImagePanel.h"
#include "viewer/PageCell.h"
#include "viewer/PanelFactory.h"
#include "viewer/ViewerHost.h"

#include <algorithm>
#include <cmath>

using namespace grid_page_shared;

CGridPage::CGridPage() = default;

CGridPage::~CGridPage()
{
    // Cells go first, while the outer lines that bound them still exist; only then does the page
    // give up its own references.
    Reset();
    ReleaseOuterLines();
}

BOOL CGridPage::Create(int width, int height, int innerGap, int border, COLORREF splitLineColor,
    COLORREF activeColor, COLORREF selectedColor, COLORREF backgroundColor, CPanelFactory* factory,
    int miniature, CGridPageSet* set, int index)
{
    // The left line doubles as the mark that the page exists, so a second call fails and changes
    // nothing.
    if (m_pLeft)
        return FALSE;
    m_innerGap = innerGap;
    m_border = border;
    // The smallest cell is the gap plus a border on both sides: a gap of 21 and a border of 2 give
    // 25.
    m_minWidth = innerGap + 2 * border;
    m_minHeight = innerGap + 2 * border;
    m_splitLineColor = splitLineColor;
    m_activeColor = activeColor;
    m_selectedColor = selectedColor;
    m_backgroundColor = backgroundColor;
    m_pFactory = factory;
    m_miniature = miniature;
    m_pPageSet = set;
    m_index = index;
    CreateOuterLines(std::max(width, 0), std::max(height, 0));
    return TRUE;
}

void CGridPage::CreateOuterLines(int width, int height)
{
    m_pLeft = new CGridLine(this, FALSE, 0, 0, TRUE);
    m_pRight = new CGridLine(this, FALSE, width, 1, TRUE);
    m_pTop = new CGridLine(this, TRUE, 0, 0, TRUE);
    m_pBottom = new CGridLine(this, TRUE, height, 1, TRUE);
    // The page's own reference keeps an outer line alive when the last cell on it lets go, because
    // a line deletes itself at zero references.
    m_pLeft->AddRef();
    m_pRight->AddRef();
    m_pTop->AddRef();
    m_pBottom->AddRef();
}

void CGridPage::ReleaseOuterLines()
{
    for (CGridLine** line : { &m_pLeft, &m_pRight, &m_pTop, &m_pBottom }) {
        if (*line) {
            (*line)->Release();
            *line = nullptr;
        }
    }
}

void CGridPage::Resize(int width, int height)
{
    if (!m_pLeft)
        return;
    // The order matters: the outer lines fix the new extent, the inner lines are recomputed
    // against it, and the cells are laid out last from the final line positions.
    m_pRight->SetPosition(m_pLeft->GetPosition() + std::max(width, 0));
    m_pBottom->SetPosition(m_pTop->GetPosition() + std::max(height, 0));
    for (CGridLine* line : m_horizontalLines)
        line->Recompute();
    for (CGridLine* line : m_verticalLines)
        line->Recompute();
    for (CPageCell* cell : m_cells)
        cell->Relayout();
    Repaint();
}

void CGridPage::SetSplitLines(
    COLORREF splitLine, COLORREF active, COLORREF selected, COLORREF background)
{
    m_splitLineColor = splitLine;
    m_activeColor = active;
    m_selectedColor = selected;
    m_backgroundColor = background;
    for (CPageCell* cell : m_cells)
        cell->GetPlaceholder()->SetColor(background);
    Repaint();
}

BOOL CGridPage::IsInDisplaySet() const
{
    return m_pPageSet && m_pPageSet->IsDisplayedSet();
}

CGridPage* CGridPage::GetMirrorPage() const
{
    // Pages pair up by index, so the result is null without a page set or without a mirror set.
    CGridPageSet* mirror = m_pPageSet ? m_pPageSet->GetMirrorSet() : nullptr;
    return mirror ? mirror->GetPage(m_index) : nullptr;
}

int CGridPage::GetWidth() const
{
    return m_pLeft ? m_pRight->GetPosition() - m_pLeft->GetPosition() : 0;
}

int CGridPage::GetHeight() const
{
    return m_pTop ? m_pBottom->GetPosition() - m_pTop->GetPosition() : 0;
}

CPageCell* CGridPage::FindCell(int id) const
{
    for (CPageCell* cell : m_cells) {
        if (cell->GetId() == id)
            return cell;
    }
    return nullptr;
}

CPageCell* CGridPage::CellFromPoint(POINT point) const
{
    for (CPageCell* cell : m_cells) {
        RECT r = cell->GetEdgeRect();
        // Right and bottom edges are exclusive: where one cell ends at 50 and the next begins
        // there, x = 50 belongs to the second, so a shared edge never matches both.
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
            return cell;
    }
    return nullptr;
}

CGridLine* CGridPage::FindLine(BOOL horizontal, int id) const
{
    for (CGridLine* line : GetLines(horizontal)) {
        if (line->GetId() == id)
            return line;
    }
    return nullptr;
}

void CGridPage::AddLine(CGridLine* line)
{
    (line->IsHorizontal() ? m_horizontalLines : m_verticalLines).push_back(line);
}

void CGridPage::RemoveLine(CGridLine* line)
{
    // Only unlists the line, and the caller still has to delete it. A grabbed line is forgotten
    // too, so that a drag in progress keeps no pointer to it.
    auto& lines = line->IsHorizontal() ? m_horizontalLines : m_verticalLines;
    lines.erase(std::remove(lines.begin(), lines.end(), line), lines.end());
    if (m_pGrabbedH == line)
        m_pGrabbedH = nullptr;
    if (m_pGrabbedV == line)
        m_pGrabbedV = nullptr;
}

int CGridPage::NextLineId(BOOL horizontal) const
{
    const auto& lines = GetLines(horizontal);
    // Looks at the last line only, so ids stay unique as long as the list ends with its highest
    // id.
    return lines.empty() ? 0 : lines.back()->GetId() + 1;
}

void CGridPage::AddCell(CPageCell* cell)
{
    m_cells.push_back(cell);
}

void CGridPage::RemoveCell(CPageCell* cell)
{
    m_cells.erase(std::remove(m_cells.begin(), m_cells.end(), cell), m_cells.end());
    // Without this the active or selected pointer would outlive the cell. Neither a repaint nor a
    // factory notice follows.
    ForgetCell(cell);
}

void CGridPage::ForgetCell(CPageCell* cell)
{
    if (m_pActiveCell == cell)
        m_pActiveCell = nullptr;
    if (m_pSelectedCell == cell)
        m_pSelectedCell = nullptr;
}

int CGridPage::NextCellId() const
{
    return m_cells.empty() ? 0 : m_cells.back()->GetId() + 1;
}

void CGridPage::PlaceCellBy(CPageCell* moved, CPageCell* anchor, BOOL after)
{
    // The moved cell is taken out before the anchor is looked up, since erasing would invalidate
    // the iterator. Moving A after B in A, B, C gives B, A, C with ids 0, 1, 2. An anchor that is
    // not in the list puts the cell at the end.
    m_cells.erase(std::remove(m_cells.begin(), m_cells.end(), moved), m_cells.end());
    auto it = std::find(m_cells.begin(), m_cells.end(), anchor);
    if (it != m_cells.end() && after)
        ++it;
    m_cells.insert(it, moved);
    RenumberCells();
}

void CGridPage::RenumberCells()
{
    for (std::size_t i = 0; i < m_cells.size(); ++i)
        m_cells[i]->SetId(static_cast<int>(i));
}

void CGridPage::Renumber()
{
    // Ids become list positions, so ids held from before this call may name another cell or line.
    RenumberCells();
    for (std::size_t i = 0; i < m_horizontalLines.size(); ++i)
        m_horizontalLines[i]->SetId(static_cast<int>(i));
    for (std::size_t i = 0; i < m_verticalLines.size(); ++i)
        m_verticalLines[i]->SetId(static_cast<int>(i));
}

void CGridPage::Reset()
{
    m_pGrabbedH = nullptr;
    m_pGrabbedV = nullptr;
    // The loop relies on a cell's destructor taking the cell out of m_cells; otherwise it would
    // delete the same pointer again.
    while (!m_cells.empty())
        delete m_cells.back();
    // Inner lines that no cell took (a layout cut short) go as well.
    for (auto* lines : { &m_horizontalLines, &m_verticalLines }) {
        // Collected first because RemoveLine erases from the very list being walked. Deleting a
        // line does not unlist it, hence the explicit RemoveLine before each delete.
        std::vector<CGridLine*> orphans;
        for (CGridLine* line : *lines) {
            if (!line->IsFixed())
                orphans.push_back(line);
        }
        for (CGridLine* line : orphans) {
            RemoveLine(line);
            delete line;
        }
    }
    m_pActiveCell = nullptr;
    m_pSelectedCell = nullptr;
}

BOOL CGridPage::BuildGrid(int columns, int rows)
{
    int width = GetWidth();
    int height = GetHeight();
    // The outer lines stand at both ends of the arrays, so cell i always lies between entries i
    // and i + 1. Each inner position is rounded from the full width rather than summed from cell
    // widths, so errors do not pile up: width 100 in 3 columns gives lines at 33 and 67.
    std::vector<CGridLine*> vertical { m_pLeft };
    std::vector<CGridLine*> horizontal { m_pTop };
    for (int i = 1; i < columns; ++i)
        vertical.push_back(new CGridLine(this, FALSE,
            m_pLeft->GetPosition() + static_cast<int>(std::llround(double(width) * i / columns)),
            -1, FALSE));
    for (int j = 1; j < rows; ++j)
        horizontal.push_back(new CGridLine(this, TRUE,
            m_pTop->GetPosition() + static_cast<int>(std::llround(double(height) * j / rows)), -1,
            FALSE));
    vertical.push_back(m_pRight);
    horizontal.push_back(m_pBottom);
    for (int j = 0; j < rows; ++j) {
        // Cells are made row by row, left to right, which is also their order in m_cells. The
        // constructor registers the cell, and the count below checks that.
        for (int i = 0; i < columns; ++i)
            new CPageCell(this, vertical[i], vertical[i + 1], horizontal[j], horizontal[j + 1], -1);
    }
    return static_cast<int>(m_cells.size()) == columns * rows;
}

BOOL CGridPage::SetGrid(int columns, int rows)
{
    // The old layout is gone from here on, even when the call then fails.
    Reset();
    if (!m_pLeft)
        return FALSE;
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    int width = GetWidth();
    int height = GetHeight();
    int cellWidth = width / columns;
    int cellHeight = height / rows;
    // Too many columns are reduced to what fits instead of being refused: width 100 with a minimum
    // of 25 turns 5 columns (20 each) into 4. At least one column remains, however narrow the page
    // is.
    if (cellWidth < m_minWidth)
        columns = std::max(1, width / std::max(m_minWidth, 1));
    if (cellHeight < m_minHeight)
        rows = std::max(1, height / std::max(m_minHeight, 1));
    if (cellWidth < 0 || cellHeight < 0 || !BuildGrid(columns, rows)) {
        Reset();
        return FALSE;
    }
    Repaint();
    return TRUE;
}

BOOL CGridPage::SetSplitGrid(char kind, int count)
{
    Reset();
    if (!m_pLeft)
        return FALSE;
    count = std::max(count, 1);
    // 'v' puts one full-height cell on the left and count cells stacked on the right. Any other
    // kind puts one full-width cell on top and count cells side by side below.
    BOOL vertical = kind == 'v' || kind == 'V';
    int columns = vertical ? 2 : count;
    int rows = vertical ? count : 2;
    int width = GetWidth();
    int height = GetHeight();
    if (width / columns < m_minWidth)
        columns = std::max(1, width / std::max(m_minWidth, 1));
    if (height / rows < m_minHeight)
        rows = std::max(1, height / std::max(m_minHeight, 1));
    // Once the fit leaves a single row or column there is no room for the split, so a plain grid
    // of what remains is built.
    if (columns < 2 || rows < 2)
        return SetGrid(columns, rows);
    std::size_t expected = 0;
    if (!vertical) {
        std::vector<CGridLine*> lines { m_pLeft };
        for (int i = 1; i < columns; ++i)
            lines.push_back(new CGridLine(this, FALSE,
                m_pLeft->GetPosition()
                    + static_cast<int>(std::llround(double(width) * i / columns)),
                -1, FALSE));
        lines.push_back(m_pRight);
        // Subtracting the truncated half gives the odd pixel to the large cell: height 101 puts
        // the line at 51, leaving 50 below.
        auto* middle
            = new CGridLine(this, TRUE, m_pTop->GetPosition() + height - height / 2, -1, FALSE);
        new CPageCell(this, m_pLeft, m_pRight, m_pTop, middle, -1);
        for (int i = 0; i < columns; ++i)
            new CPageCell(this, lines[i], lines[i + 1], middle, m_pBottom, -1);
        // The divided half plus the one large cell.
        expected = static_cast<std::size_t>(columns) + 1;
    } else {
        std::vector<CGridLine*> lines { m_pTop };
        for (int j = 1; j < rows; ++j)
            lines.push_back(new CGridLine(this, TRUE,
                m_pTop->GetPosition() + static_cast<int>(std::llround(double(height) * j / rows)),
                -1, FALSE));
        lines.push_back(m_pBottom);
        auto* middle
            = new CGridLine(this, FALSE, m_pLeft->GetPosition() + width - width / 2, -1, FALSE);
        new CPageCell(this, m_pLeft, middle, m_pTop, m_pBottom, -1);
        for (int j = 0; j < rows; ++j)
            new CPageCell(this, middle, m_pRight, lines[j], lines[j + 1], -1);
        expected = static_cast<std::size_t>(rows) + 1;
    }
    if (m_cells.size() != expected) {
        Reset();
        return FALSE;
    }
    Repaint();
    return TRUE;
}

BOOL CGridPage::ApplyGrid(int columns, int rows)
{
    if (!SetGrid(columns, rows))
        return FALSE;
    if (IsRecording()) {
        // The record carries the counts as asked for; the reduction inside SetGrid works on its
        // own copies and does not show here.
        std::string value;
        AppendStateNumber(value, static_cast<ULONG>(columns));
        AppendStateNumber(value, static_cast<ULONG>(rows));
        CStateText records;
        records.AppendRecord("spn", value);
        SendPageRecord(records.GetText(), 3);
    }
    return TRUE;
}

BOOL CGridPage::ApplySplitGrid(char kind, int count)
{
    if (!SetSplitGrid(kind, count))
        return FALSE;
    if (IsRecording()) {
        // The value starts with the kind character as given, followed by the count before any
        // fitting.
        std::string value(1, kind);
        AppendStateNumber(value, static_cast<ULONG>(count));
        CStateText records;
        records.AppendRecord("sp2", value);
        SendPageRecord(records.GetText(), 3);
    }
    return TRUE;
}

BOOL CGridPage::SetActiveCell(CPageCell* cell)
{
    if (cell == m_pActiveCell)
        return FALSE;
    CPageCell* old = m_pActiveCell;
    // Stored before the notices go out, so a factory that asks the page during them already sees
    // the new cell. The old cell's panel hears first, then the new one's, then the change as a
    // whole; pages outside the displayed set stay silent.
    m_pActiveCell = cell;
    Repaint();
    if (IsInDisplaySet() && m_pFactory) {
        if (old && old->GetContent())
            m_pFactory->OnCellPanelNotice(old->GetContent());
        if (cell && cell->GetContent())
            m_pFactory->OnCellPanelNotice(cell->GetContent());
        m_pFactory->OnCellActivated(old, cell);
    }
    return TRUE;
}

void CGridPage::ActivateCell(CPageCell* cell)
{
    // Activating drops the selection even when the cell is already active and nothing else
    // happens.
    if (m_pSelectedCell)
        SelectCell(nullptr);
    if (!SetActiveCell(cell))
        return;
    std::string value;
    AppendCellChoice(value, cell);
    CStateText records;
    records.AppendRecord("sce", value);
    SendPageRecord(records.GetText(), 3);
}

CPageCell* CGridPage::ActivatePanelCell(CQBPanel* panel)
{
    if (!panel) {
        ActivateCell(nullptr);
        return nullptr;
    }
    CPageCell* cell = panel->GetCell();
    // A panel of another page leaves this page's active cell as it is, unlike a null panel, which
    // clears it.
    if (!cell || cell->GetPage() != this)
        return nullptr;
    ActivateCell(cell);
    return cell;
}

void CGridPage::SetSelectedCell(CPageCell* cell)
{
    if (cell == m_pSelectedCell)
        return;
    m_pSelectedCell = cell;
    Repaint();
}

void CGridPage::SelectCell(CPageCell* cell)
{
    if (cell == m_pSelectedCell)
        return;
    SetSelectedCell(cell);
    std::string value;
    AppendCellChoice(value, cell);
    CStateText records;
    records.AppendRecord("cce", value);
    SendPageRecord(records.GetText(), 3);
    if (!cell || !m_pPageSet)
        return;
    // At most one cell stays selected across the page set. The nested calls pass null and so
    // return before this loop, which keeps the pages from clearing each other in turn.
    for (int i = 0; i < m_pPageSet->GetPageCount(); ++i) {
        CGridPage* other = m_pPageSet->GetPage(i);
        if (other && other != this && other->m_pSelectedCell)
            other->SelectCell(nullptr);
    }
}

void CGridPage::ActivateAndSelect(CQBPanel* panel)
{
    // Activation has to come first because it clears the selection. For a panel that is not on
    // this page the result is null, so the selection is cleared while the active cell stays.
    SelectCell(ActivatePanelCell(panel));
}

BOOL CGridPage::ReleasePanel(CQBPanel* panel)
{
    if (!panel || panel->GetOwner() != this || panel->IsPlaceholder() || !panel->GetCell())
        return FALSE;
    // The panel is told while it still has its cell; ReplacePanel(nullptr) then takes it out.
    panel->OnLeaveCell();
    panel->GetCell()->ReplacePanel(nullptr);
    return TRUE;
}

BOOL CGridPage::CanDropPanel(int x, int y, CQBPanel* panel)
{
    POINT p = m_pHost ? m_pHost->ScreenToPage(POINT { x, y }) : POINT { x, y };
    CPageCell* cell = panel ? CellFromPoint(p) : nullptr;
    if (!cell)
        return FALSE;
    // A plug-in's cell takes an image panel only when the plug-in wants it.
    CQBPanel* content = cell->GetContent();
    auto* image = dynamic_cast<CImagePanel*>(panel);
    return content && image && ViewerPlugins().IsPluginContainer(content)
        ? ViewerPlugins().PluginCanDropPanel(content, image)
        : TRUE;
}

BOOL CGridPage::DropPanel(int x, int y, CQBPanel* panel, CQBPanel** displaced)
{
    POINT p = m_pHost ? m_pHost->ScreenToPage(POINT { x, y }) : POINT { x, y };
    CPageCell* cell = panel ? CellFromPoint(p) : nullptr;
    if (!cell)
        return FALSE;
    // A plug-in being dropped is tested before the target cell, so it is attached even where
    // another plug-in sits. If it was already there, nothing is reported as displaced.
    if (ViewerPlugins().IsPluginContainer(panel)) {
        CQBPanel* old = ViewerPlugins().AttachPluginToCell(panel, cell);
        if (displaced)
            *displaced = old == panel ? nullptr : old;
        return TRUE;
    }
    // An image panel dropped on a plug-in's cell goes to the plug-in and stays where it was.
    if (CQBPanel* container = cell->GetContent(); container
        && ViewerPlugins().IsPluginContainer(container) && dynamic_cast<CImagePanel*>(panel)) {
        ViewerPlugins().DropPanelOnPlugin(container, static_cast<CImagePanel*>(panel));
        if (displaced)
            *displaced = nullptr;
        return TRUE;
    }
    // Only a different panel is told to leave; one dropped on its own cell stays, and is not
    // handed back as displaced either.
    if (cell->GetContent() && cell->GetContent() != panel)
        cell->GetContent()->OnLeaveCell();
    CQBPanel* old = cell->ReplacePanel(panel);
    if (old == panel)
        old = nullptr;
    if (displaced)
        *displaced = old;
    return TRUE;
}

void CGridPage::AttachPanelWindow(CQBPanel* panel)
{
    if (m_pHost && panel)
        m_pHost->OnPanelEntered(panel);
}

void CGridPage::ShowParentFrame()
{
    if (m_pHost)
        m_pHost->ShowParentFrame();
}

void CGridPage::Repaint()
{
    // Counted even without a host, so the number shows repaint requests, not actual drawing.
    ++m_repaints;
    if (m_pHost)
        m_pHost->OnPageRepaint();
}
