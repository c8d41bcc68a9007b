// A grid page's records, sent through its page set and applied from it, and its state text:
// the lines, the cells and the panels they show, written out and read back.
#include "viewer/GridPage.h"

#include "base/StateText.h"
#include "viewer/GridPageSet.h"
#include "viewer/GridPageShared.h"
#include "viewer/PageCell.h"
#include "viewer/PanelFactory.h"
#include "viewer/ViewerHost.h"

#include <algorithm>
#include <set>

using namespace grid_page_shared;

namespace
{

// One cell as it was read, with nothing looked up yet. The ids stay unsigned so that ReadState can
// refuse values past the int range before casting them.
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

// A page state is read into this whole before a line or cell is made from it, so a grammar error
// is found while the page is still bare. SkipPageState fills one as well and drops it.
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

// Reads a count and that many pairs of line id and relative place. One inner line with id 2 in the
// middle of the page is count 1 and the pair 2, 5000. The outer lines are not in the group.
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

// The caller has already read the cell's id, because that is how it finds out whether another cell
// follows. The four line ids come as left, right, top, bottom; then 'v' ends a cell without a
// panel and 'i' announces the panel's type and state.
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
    // The cells are read until no further id follows, not by the count. The failed attempt is
    // undone so that the closing parenthesis can be read next, and the count is then compared with
    // what was found: a state that says 3 but holds 2 cells is refused.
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

// Skips the first two entries, which must be the outer lines: a list of five lines is written as
// count 3. ReadState sorts the lines by id, which keeps ids 0 and 1 in front for this.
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

// A page without a page set never records, so the three senders below may be called on it and do
// nothing.
BOOL CGridPage::IsRecording() const
{
    return m_pPageSet && m_pPageSet->IsRecording();
}

// The page's own index goes along, so a receiving set applies the text to the page in the same
// slot.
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

// Applies the records one after another. A value that does not parse, or that names a line or cell
// this page lacks, skips that record alone, and an unknown key is passed over. The page is
// repainted once, after the last record.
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
            // The limit keeps the cast to int lossless where long is wider. Places outside 0 to
            // 10000 still pass here, and MoveToRelative clamps the line to the page and its
            // neighbours.
            if (end == p || r < -10000000 || r > 10000000)
                continue;
            relative = static_cast<int>(r);
            // Line ids are unique per orientation only, so the letter is needed to find the right
            // line.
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
                // The cell is looked up again by id because making the panel may have changed the
                // page's cells. If the cell is gone, nobody else takes the new panel, so it is
                // deleted here.
                cell = FindCell(static_cast<int>(id));
                if (cell)
                    cell->ReplaceAndDeletePanel(panel, FALSE);
                else
                    delete panel;
            }
        } else if (key == "spn") {
            ULONG columns = 0;
            ULONG rows = 0;
            // Capped before the cast, so a huge number does not turn negative: 4294967295 becomes
            // 2147483647, not -1.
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
            // "n" clears the choice by passing a null cell on. "y" with an id this page lacks is
            // skipped instead, so the current choice stays.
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

// Writes what ParsePageState reads, in the same order. With full set, the active and selected
// cells are added as "sce" and "cce" records; without it the records string is still written, but
// empty, since the grammar expects a string there.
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

// Replaces the whole page by the state at the reader. The old layout is reset first and does not
// come back on failure. Grammar and ids are checked before anything is built; then come the lines,
// the cells that refer to them, and last the records that refer to the cells.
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
        // Starting with the outer ids makes an inner line that claims 0 or 1 fail as a duplicate.
        std::set<ULONG> ids { 0, 1 };
        for (const auto& line : parsed.lines[h]) {
            // An id past the int range would turn negative in the cast, and CGridLine takes a
            // negative id as a request for the next free one.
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
            // The constructor adds the line to the page, so the pointer need not be kept here. The
            // position 0 is a placeholder that SetRelative replaces at once: 5000 on a page 800
            // high gives 400.
            auto* created = new CGridLine(this, h == 0, 0, static_cast<int>(line.first), FALSE);
            created->SetRelative(static_cast<int>(std::min<ULONG>(line.second, 10000)));
        }
        auto& lines = h == 0 ? m_horizontalLines : m_verticalLines;
        // Brings the outer lines to the front, where WriteLineGroup skips them, whatever order the
        // text had.
        std::stable_sort(lines.begin(), lines.end(),
            [](CGridLine* a, CGridLine* b) { return a->GetId() < b->GetId(); });
    }

    for (const ParsedCell& parsedCell : parsed.cells) {
        CGridLine* left = FindLine(FALSE, static_cast<int>(parsedCell.left));
        CGridLine* right = FindLine(FALSE, static_cast<int>(parsedCell.right));
        CGridLine* top = FindLine(TRUE, static_cast<int>(parsedCell.top));
        CGridLine* bottom = FindLine(TRUE, static_cast<int>(parsedCell.bottom));
        // The lookups above used cast ids, which may have wrapped round to some other line. A null
        // left edge makes the check below refuse the cell.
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
        // Only image panels are made from a layout here; a cell whose state names another type,
        // containers aside, stays empty. A "spb" record, by contrast, hands its type to the
        // factory as it is.
        if (!parsedCell.hasPanel || parsedCell.type != "image" || !m_pFactory)
            continue;
        CQBPanel* panel
            = m_pFactory->CreatePanel(this, parsedCell.type, parsedCell.state, m_miniature);
        if (panel)
            cell->ReplaceAndDeletePanel(panel, FALSE);
    }
    std::stable_sort(m_cells.begin(), m_cells.end(),
        [](CPageCell* a, CPageCell* b) { return a->GetId() < b->GetId(); });
    // The records find their cells by id, so they wait until all cells exist. The cells are laid
    // out afterwards because SetRelative, unlike SetPosition, moves a line without telling the
    // cells at it.
    ApplyPageRecord(parsed.records);
    for (CPageCell* cell : m_cells)
        cell->Relayout();
    Repaint();
    return TRUE;
}

// Moves the reader past one page state for a slot that has no page. Only the grammar is checked,
// not the ids or the edges of the cells.
BOOL SkipPageState(CStateReader& reader)
{
    ParsedPage parsed;
    return ParsePageState(reader, parsed);
}
