#include "viewer/GridPage.h"

#include "base/StateText.h"
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"
#include "viewer/PageCell.h"
#include "viewer/PanelFactory.h"
#include "viewer/ViewerHost.h"

#include <algorithm>
#include <cmath>
#include <set>

// ---- CGridLine ----

CGridLine::CGridLine(CGridPage* page, BOOL horizontal, int position, int id, BOOL fixed)
    : m_pPage(page)
    , m_position(position)
    , m_id(id)
    , m_horizontal(horizontal)
    , m_fixed(fixed)
{
    if (m_id < 0)
        m_id = page->NextLineId(horizontal);
    page->AddLine(this);
    UpdateRelative();
}

void CGridLine::Release()
{
    if (--m_references > 0)
        return;
    m_pPage->RemoveLine(this);
    delete this;
}

int CGridLine::GetExtent() const
{
    return m_horizontal ? m_pPage->GetHeight() : m_pPage->GetWidth();
}

void CGridLine::SetPosition(int position)
{
    if (position == m_position)
        return;
    m_position = position;
    for (CPageCell* cell : m_pPage->GetCells()) {
        if (cell->HasEdge(this))
            cell->Relayout();
    }
    UpdateRelative();
}

void CGridLine::UpdateRelative()
{
    if (m_fixed)
        return;
    int extent = GetExtent();
    if (extent < 1) {
        m_relative = 0;
        return;
    }
    m_relative = static_cast<int>(std::llround(static_cast<double>(m_position) * 10000.0 / extent));
}

void CGridLine::SetRelative(int relative)
{
    int extent = GetExtent();
    long long position = std::llround(static_cast<double>(extent) * relative * 0.0001);
    if (position > extent) {
        position = extent;
        relative = 10000;
    }
    m_position = static_cast<int>(position);
    m_relative = relative;
}

void CGridLine::MoveToRelative(int relative)
{
    int extent = GetExtent();
    long long position = std::llround(static_cast<double>(extent) * relative * 0.0001);
    if (position > extent)
        position = extent;
    m_pPage->MoveLineClamped(this, static_cast<int>(position - m_position));
    // Unclamped, the line keeps the relative it was given: a page of another size would round
    // it through its own pixels, and mirrored pages would write different layouts.
    if (m_position == position && relative >= 0 && relative <= 10000)
        m_relative = relative;
}

void CGridLine::Recompute()
{
    if (!m_fixed)
        SetRelative(m_relative);
}

// ---- CGridPage ----

namespace
{

struct ParsedCell {
    ULONG id = 0;
    ULONG left = 0;
    ULONG right = 0;
    ULONG top = 0;
    ULONG bottom = 0;
    BOOL hasPanel = FALSE;
    std::string type;
    std::string state;
};

struct ParsedPage {
    BOOL empty = FALSE;
    std::vector<std::pair<ULONG, ULONG>> lines[2]; // [0] horizontal, [1] vertical
    std::vector<ParsedCell> cells;
    std::string records;
};

BOOL ExpectChar(CStateReader& reader, char expected)
{
    char c = 0;
    return reader.GetChar(c) && c == expected;
}

BOOL ParseLineGroup(CStateReader& reader, std::vector<std::pair<ULONG, ULONG>>& lines)
{
    ULONG count = 0;
    if (!ExpectChar(reader, '(') || !reader.GetNumber(count))
        return FALSE;
    // The loop ends at the first pair that does not read, so a huge count costs nothing.
    for (ULONG i = 0; i < count; ++i) {
        ULONG id = 0;
        ULONG relative = 0;
        if (!reader.GetNumber(id) || !reader.GetNumber(relative))
            return FALSE;
        lines.emplace_back(id, relative);
    }
    return ExpectChar(reader, ')');
}

BOOL ParseCell(CStateReader& reader, ParsedCell& cell)
{
    if (!reader.GetNumber(cell.left) || !reader.GetNumber(cell.right) || !reader.GetNumber(cell.top)
        || !reader.GetNumber(cell.bottom))
        return FALSE;
    char mark = 0;
    if (!reader.GetChar(mark))
        return FALSE;
    if (mark == 'v')
        return TRUE;
    if (mark != 'i')
        return FALSE;
    cell.hasPanel = TRUE;
    return reader.GetString(cell.type) && reader.GetString(cell.state);
}

// The whole grammar of one page state; the strings are read by their lengths, so whatever they
// hold (parentheses included) cannot throw the reading off.
BOOL ParsePageState(CStateReader& reader, ParsedPage& page)
{
    char c = 0;
    if (!reader.GetChar(c))
        return FALSE;
    if (c == '*') {
        page.empty = TRUE;
        return TRUE;
    }
    ULONG version = 1;
    if (c != '(' || !reader.GetNumber(version) || version != 0)
        return FALSE;
    if (!ParseLineGroup(reader, page.lines[0]) || !ParseLineGroup(reader, page.lines[1]))
        return FALSE;
    ULONG count = 0;
    if (!ExpectChar(reader, '(') || !reader.GetNumber(count))
        return FALSE;
    for (;;) {
        std::size_t mark = reader.GetPosition();
        ParsedCell cell;
        if (!reader.GetNumber(cell.id)) {
            reader.SetPosition(mark);
            break;
        }
        if (!ParseCell(reader, cell))
            return FALSE;
        page.cells.push_back(std::move(cell));
    }
    if (page.cells.size() != count || !ExpectChar(reader, ')'))
        return FALSE;
    return reader.GetString(page.records) && ExpectChar(reader, ')');
}

void WriteLineGroup(std::string& text, const std::vector<CGridLine*>& lines)
{
    AppendStateChar(text, '(');
    AppendStateNumber(text, lines.size() > 2 ? static_cast<ULONG>(lines.size() - 2) : 0);
    for (std::size_t i = 2; i < lines.size(); ++i) {
        AppendStateNumber(text, static_cast<ULONG>(lines[i]->GetId()));
        AppendStateNumber(text, static_cast<ULONG>(lines[i]->GetRelative()));
    }
    AppendStateChar(text, ')');
}

void AppendCellChoice(std::string& value, const CPageCell* cell)
{
    if (cell) {
        AppendStateChar(value, 'y');
        AppendStateNumber(value, static_cast<ULONG>(cell->GetId()));
    } else {
        AppendStateChar(value, 'n');
    }
}

// "y" and a cell id, or "n"; FALSE when the value has neither form.
BOOL ReadCellChoice(const std::string& value, BOOL& some, int& id)
{
    CStateReader reader(value);
    char c = 0;
    if (!reader.GetChar(c))
        return FALSE;
    if (c == 'n') {
        some = FALSE;
        return TRUE;
    }
    ULONG number = 0;
    if (c != 'y' || !reader.GetNumber(number))
        return FALSE;
    some = TRUE;
    id = static_cast<int>(number);
    return TRUE;
}

} // namespace

CGridPage::CGridPage() = default;

CGridPage::~CGridPage()
{
    Reset();
    ReleaseOuterLines();
}

BOOL CGridPage::Create(int width, int height, int innerGap, int border, COLORREF splitLineColor,
    COLORREF activeColor, COLORREF selectedColor, COLORREF backgroundColor, CPanelFactory* factory,
    int miniature, CGridPageSet* set, int index)
{
    if (m_pLeft)
        return FALSE;
    m_innerGap = innerGap;
    m_border = border;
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
    return lines.empty() ? 0 : lines.back()->GetId() + 1;
}

void CGridPage::AddCell(CPageCell* cell)
{
    m_cells.push_back(cell);
}

void CGridPage::RemoveCell(CPageCell* cell)
{
    m_cells.erase(std::remove(m_cells.begin(), m_cells.end(), cell), m_cells.end());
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
    while (!m_cells.empty())
        delete m_cells.back();
    // Inner lines that no cell took (a layout cut short) go as well.
    for (auto* lines : { &m_horizontalLines, &m_verticalLines }) {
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
        for (int i = 0; i < columns; ++i)
            new CPageCell(this, vertical[i], vertical[i + 1], horizontal[j], horizontal[j + 1], -1);
    }
    return static_cast<int>(m_cells.size()) == columns * rows;
}

BOOL CGridPage::SetGrid(int columns, int rows)
{
    Reset();
    if (!m_pLeft)
        return FALSE;
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    int width = GetWidth();
    int height = GetHeight();
    int cellWidth = width / columns;
    int cellHeight = height / rows;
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
    BOOL vertical = kind == 'v' || kind == 'V';
    int columns = vertical ? 2 : count;
    int rows = vertical ? count : 2;
    int width = GetWidth();
    int height = GetHeight();
    if (width / columns < m_minWidth)
        columns = std::max(1, width / std::max(m_minWidth, 1));
    if (height / rows < m_minHeight)
        rows = std::max(1, height / std::max(m_minHeight, 1));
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
        auto* middle
            = new CGridLine(this, TRUE, m_pTop->GetPosition() + height - height / 2, -1, FALSE);
        new CPageCell(this, m_pLeft, m_pRight, m_pTop, middle, -1);
        for (int i = 0; i < columns; ++i)
            new CPageCell(this, lines[i], lines[i + 1], middle, m_pBottom, -1);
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
    for (int i = 0; i < m_pPageSet->GetPageCount(); ++i) {
        CGridPage* other = m_pPageSet->GetPage(i);
        if (other && other != this && other->m_pSelectedCell)
            other->SelectCell(nullptr);
    }
}

void CGridPage::ActivateAndSelect(CQBPanel* panel)
{
    SelectCell(ActivatePanelCell(panel));
}

BOOL CGridPage::BeginLineDrag(int x, int y)
{
    m_pGrabbedH = nullptr;
    m_pGrabbedV = nullptr;
    CPageCell* cell = CellFromPoint(POINT { x, y });
    if (!cell)
        return FALSE;
    int reach = m_border + 2;
    if (!cell->GetLeft()->IsFixed() && std::abs(x - cell->GetLeft()->GetPosition()) <= reach)
        m_pGrabbedV = cell->GetLeft();
    if (!cell->GetRight()->IsFixed() && std::abs(x - cell->GetRight()->GetPosition()) <= reach)
        m_pGrabbedV = cell->GetRight();
    if (!cell->GetTop()->IsFixed() && std::abs(y - cell->GetTop()->GetPosition()) <= reach)
        m_pGrabbedH = cell->GetTop();
    if (!cell->GetBottom()->IsFixed() && std::abs(y - cell->GetBottom()->GetPosition()) <= reach)
        m_pGrabbedH = cell->GetBottom();
    if (!m_pGrabbedH && !m_pGrabbedV)
        return FALSE;
    m_dragStartX = m_dragX = x;
    m_dragStartY = m_dragY = y;
    if (m_pHost)
        m_pHost->OnPageCapture(TRUE);
    CStateText records;
    for (CPageCell* c : m_cells) {
        if ((m_pGrabbedH && c->HasEdge(m_pGrabbedH)) || (m_pGrabbedV && c->HasEdge(m_pGrabbedV)))
            c->RecordPlaceholder(TRUE, records);
    }
    if (!records.GetText().empty())
        SendPageRecord(records.GetText(), 3);
    return TRUE;
}

int CGridPage::MoveLineClamped(CGridLine* line, int delta)
{
    if (!line || line->IsFixed() || delta == 0)
        return 0;
    int position = line->GetPosition();
    BOOL horizontal = line->IsHorizontal();
    int minimum = horizontal ? m_minHeight : m_minWidth;
    for (CPageCell* cell : m_cells) {
        CGridLine* low = horizontal ? cell->GetTop() : cell->GetLeft();
        CGridLine* high = horizontal ? cell->GetBottom() : cell->GetRight();
        if (low == line && delta > 0)
            delta = std::min(delta, std::max(0, high->GetPosition() - position - minimum));
        if (high == line && delta < 0)
            delta = std::max(delta, std::min(0, low->GetPosition() + minimum - position));
    }
    // Never past the page's own edges, even for a line that no cell holds on that side (a
    // layout text can make one); its position would not read back.
    delta = std::clamp(position + delta, 0, std::max(0, line->GetExtent())) - position;
    line->SetPosition(position + delta);
    return delta;
}

void CGridPage::DragLines(int x, int y)
{
    if (!m_pGrabbedH && !m_pGrabbedV)
        return;
    // The drag point follows what the lines did, so a line held at a neighbour's minimum
    // meets the pointer again where it stopped.
    if (m_pGrabbedV)
        m_dragX += MoveLineClamped(m_pGrabbedV, x - m_dragX);
    else
        m_dragX = x;
    if (m_pGrabbedH)
        m_dragY += MoveLineClamped(m_pGrabbedH, y - m_dragY);
    else
        m_dragY = y;
    Repaint();
    if (!IsRecording())
        return;
    CStateText records;
    for (CGridLine* line : { m_pGrabbedH, m_pGrabbedV }) {
        if (!line)
            continue;
        std::string value(line->IsHorizontal() ? "h " : "v ");
        value += std::to_string(line->GetId()) + " " + std::to_string(line->GetRelative());
        records.AppendRecord("lmo", value);
    }
    SendPageRecord(records.GetText(), 3);
}

void CGridPage::EndLineDrag(int x, int y)
{
    if (!m_pGrabbedH && !m_pGrabbedV)
        return;
    if (m_pHost)
        m_pHost->OnPageCapture(FALSE);
    CStateText records;
    for (CPageCell* c : m_cells) {
        if ((m_pGrabbedH && c->HasEdge(m_pGrabbedH)) || (m_pGrabbedV && c->HasEdge(m_pGrabbedV)))
            c->RecordPlaceholder(FALSE, records);
    }
    if (!records.GetText().empty())
        SendPageRecord(records.GetText(), 3);
    // A layout moved by hand is no longer the saved layout it came from.
    if (x != m_dragStartX || y != m_dragStartY)
        ViewerFrames().ResetSavedLayout();
    m_pGrabbedH = nullptr;
    m_pGrabbedV = nullptr;
}

int CGridPage::SplitLineCursorId(int bits)
{
    const bool across = bits & 3;
    const bool along = bits & 12;
    return across && along ? 362 : across ? 360 : along ? 361 : 0;
}

const QCursor* CGridPage::SplitLineCursor(int bits)
{
    const int id = SplitLineCursorId(bits);
    return id ? ViewerModes().GetResourceCursor(id) : nullptr;
}

int CGridPage::HitTestLines(int x, int y) const
{
    CPageCell* cell = CellFromPoint(POINT { x, y });
    if (!cell)
        return 0;
    int reach = m_border + 2;
    int bits = 0;
    if (!cell->GetLeft()->IsFixed() && std::abs(x - cell->GetLeft()->GetPosition()) <= reach)
        bits |= 1;
    if (!cell->GetRight()->IsFixed() && std::abs(x - cell->GetRight()->GetPosition()) <= reach)
        bits |= 2;
    if (!cell->GetTop()->IsFixed() && std::abs(y - cell->GetTop()->GetPosition()) <= reach)
        bits |= 4;
    if (!cell->GetBottom()->IsFixed() && std::abs(y - cell->GetBottom()->GetPosition()) <= reach)
        bits |= 8;
    return bits;
}

BOOL CGridPage::IsRecording() const
{
    return m_pPageSet && m_pPageSet->IsRecording();
}

void CGridPage::SendPageRecord(const std::string& text, int flags)
{
    if (IsRecording())
        m_pPageSet->SendPageRecord(m_index, text, flags);
}

void CGridPage::SendCellRecord(int cellId, const std::string& text, int flags)
{
    if (IsRecording())
        m_pPageSet->SendCellRecord(m_index, cellId, text, flags);
}

void CGridPage::SendPanelCommand(int cellId, const std::string& command, int flags)
{
    if (IsRecording())
        m_pPageSet->SendPanelCommand(m_index, cellId, command, flags);
}

void CGridPage::ApplyPageRecord(std::string_view text)
{
    std::size_t position = 0;
    std::string key;
    std::string value;
    while (CStateText::ReadRecord(text, position, key, value)) {
        CStateReader reader(value);
        if (key == "lmo") {
            char orientation = 0;
            const char* p = value.c_str();
            orientation = *p;
            if (orientation != 'h' && orientation != 'v')
                continue;
            ++p;
            int id = 0;
            int relative = 0;
            while (*p == ' ')
                ++p;
            if (!ReadSignedNumber(p, id))
                continue;
            // The last number may end the text without a blank.
            char* end = nullptr;
            long r = std::strtol(p, &end, 10);
            if (end == p || r < -10000000 || r > 10000000)
                continue;
            relative = static_cast<int>(r);
            CGridLine* line = FindLine(orientation == 'h', id);
            if (line && !line->IsFixed())
                line->MoveToRelative(relative);
        } else if (key == "spb") {
            ULONG id = 0;
            char mark = 0;
            if (!reader.GetNumber(id) || !reader.GetChar(mark))
                continue;
            CPageCell* cell = FindCell(static_cast<int>(id));
            if (!cell)
                continue;
            if (mark == 'n') {
                cell->ReplaceAndDeletePanel(nullptr, FALSE);
            } else if (mark == 'i') {
                std::string type;
                std::string state;
                // Without a factory only a plug-in container can come back: the state of any
                // other panel is not copied out.
                if (!reader.GetString(type) || (!m_pFactory && type != "container")
                    || !reader.GetString(state))
                    continue;
                // Plug-in containers come back through the plug-in layer, not the factory.
                if (type == "container") {
                    ViewerPlugins().CreatePluginContainer(cell, state);
                    continue;
                }
                CQBPanel* panel = m_pFactory->CreatePanel(this, type, state, m_miniature);
                cell = FindCell(static_cast<int>(id));
                if (cell)
                    cell->ReplaceAndDeletePanel(panel, FALSE);
                else
                    delete panel;
            }
        } else if (key == "spn") {
            ULONG columns = 0;
            ULONG rows = 0;
            if (reader.GetNumber(columns) && reader.GetNumber(rows))
                SetGrid(static_cast<int>(std::min<ULONG>(columns, 0x7FFFFFFF)),
                    static_cast<int>(std::min<ULONG>(rows, 0x7FFFFFFF)));
        } else if (key == "sp2") {
            char kind = 0;
            ULONG count = 0;
            if (reader.GetChar(kind) && reader.GetNumber(count))
                SetSplitGrid(kind, static_cast<int>(std::min<ULONG>(count, 0x7FFFFFFF)));
        } else if (key == "mvo") {
            ULONG id = 0;
            char mark = 0;
            if (!reader.GetNumber(id) || !reader.GetChar(mark))
                continue;
            if (CPageCell* cell = FindCell(static_cast<int>(id)))
                cell->ShowPlaceholder(mark == 't');
        } else if (key == "sce" || key == "cce") {
            BOOL some = FALSE;
            int id = 0;
            if (!ReadCellChoice(value, some, id))
                continue;
            CPageCell* cell = some ? FindCell(id) : nullptr;
            if (some && !cell)
                continue;
            if (key == "sce")
                SetActiveCell(cell);
            else
                SetSelectedCell(cell);
        }
    }
    Repaint();
}

void CGridPage::ApplyCellRecord(int cellId, const std::string& text)
{
    if (CPageCell* cell = FindCell(cellId))
        cell->ApplyRecord(text);
}

void CGridPage::ExecutePanelCommand(int cellId, const std::string& command)
{
    CPageCell* cell = FindCell(cellId);
    if (cell && cell->GetContent())
        cell->GetContent()->ExecuteCommand(command);
}

void CGridPage::WriteState(std::string& text, int full) const
{
    if (m_cells.empty()) {
        AppendStateChar(text, '*');
        return;
    }
    AppendStateChar(text, '(');
    AppendStateNumber(text, 0);
    WriteLineGroup(text, m_horizontalLines);
    WriteLineGroup(text, m_verticalLines);
    AppendStateChar(text, '(');
    AppendStateNumber(text, static_cast<ULONG>(m_cells.size()));
    for (CPageCell* cell : m_cells)
        cell->WriteState(text, full);
    AppendStateChar(text, ')');
    CStateText records;
    if (full) {
        std::string value;
        AppendCellChoice(value, m_pActiveCell);
        records.AppendRecord("sce", value);
        value.clear();
        AppendCellChoice(value, m_pSelectedCell);
        records.AppendRecord("cce", value);
    }
    AppendStateString(text, records.GetText());
    AppendStateChar(text, ')');
}

BOOL CGridPage::ReadState(CStateReader& reader)
{
    Reset();
    if (!m_pLeft)
        return FALSE;
    ParsedPage parsed;
    if (!ParsePageState(reader, parsed)) {
        Reset();
        return FALSE;
    }
    if (parsed.empty)
        return SetGrid(1, 1);
    // Lines without a single cell would show nothing; an empty page is written as "*".
    if (parsed.cells.empty())
        return FALSE;

    // Line ids: the outer lines hold 0 and 1; inner ids are unique per orientation.
    for (int h = 0; h < 2; ++h) {
        std::set<ULONG> ids { 0, 1 };
        for (const auto& line : parsed.lines[h]) {
            if (line.first > 0x7FFFFFFF || !ids.insert(line.first).second)
                return FALSE;
        }
    }
    std::set<ULONG> cellIds;
    for (const ParsedCell& cell : parsed.cells) {
        if (cell.id > 0x7FFFFFFF || !cellIds.insert(cell.id).second)
            return FALSE;
    }

    for (int h = 0; h < 2; ++h) {
        for (const auto& line : parsed.lines[h]) {
            auto* created = new CGridLine(this, h == 0, 0, static_cast<int>(line.first), FALSE);
            created->SetRelative(static_cast<int>(std::min<ULONG>(line.second, 10000)));
        }
        auto& lines = h == 0 ? m_horizontalLines : m_verticalLines;
        std::stable_sort(lines.begin(), lines.end(),
            [](CGridLine* a, CGridLine* b) { return a->GetId() < b->GetId(); });
    }

    for (const ParsedCell& parsedCell : parsed.cells) {
        CGridLine* left = FindLine(FALSE, static_cast<int>(parsedCell.left));
        CGridLine* right = FindLine(FALSE, static_cast<int>(parsedCell.right));
        CGridLine* top = FindLine(TRUE, static_cast<int>(parsedCell.top));
        CGridLine* bottom = FindLine(TRUE, static_cast<int>(parsedCell.bottom));
        if (parsedCell.left > 0x7FFFFFFF || parsedCell.right > 0x7FFFFFFF
            || parsedCell.top > 0x7FFFFFFF || parsedCell.bottom > 0x7FFFFFFF)
            left = nullptr;
        // A cell must have its left edge left of its right edge and its top above its bottom.
        auto rel = [](CGridLine* line) {
            return line->IsFixed() ? (line->GetId() == 0 ? 0 : 10000) : line->GetRelative();
        };
        if (!left || !right || !top || !bottom || rel(left) >= rel(right)
            || rel(top) >= rel(bottom)) {
            Reset();
            return FALSE;
        }
        auto* cell = new CPageCell(this, left, right, top, bottom, static_cast<int>(parsedCell.id));
        if (parsedCell.hasPanel && parsedCell.type == "container") {
            ViewerPlugins().CreatePluginContainer(cell, parsedCell.state);
            continue;
        }
        if (!parsedCell.hasPanel || parsedCell.type != "image" || !m_pFactory)
            continue;
        CQBPanel* panel
            = m_pFactory->CreatePanel(this, parsedCell.type, parsedCell.state, m_miniature);
        if (panel)
            cell->ReplaceAndDeletePanel(panel, FALSE);
    }
    std::stable_sort(m_cells.begin(), m_cells.end(),
        [](CPageCell* a, CPageCell* b) { return a->GetId() < b->GetId(); });
    ApplyPageRecord(parsed.records);
    for (CPageCell* cell : m_cells)
        cell->Relayout();
    Repaint();
    return TRUE;
}

BOOL SkipPageState(CStateReader& reader)
{
    ParsedPage parsed;
    return ParsePageState(reader, parsed);
}

BOOL CGridPage::ReleasePanel(CQBPanel* panel)
{
    if (!panel || panel->GetOwner() != this || panel->IsPlaceholder() || !panel->GetCell())
        return FALSE;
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
    ++m_repaints;
    if (m_pHost)
        m_pHost->OnPageRepaint();
}
