// The split lines of a grid page and their dragging: a line's place relative to the page, and
// the drag that moves the lines under the mouse, clamped so that every cell keeps its size.
#include "viewer/GridPage.h"

#include "base/StateText.h"
#include "viewer/PageCell.h"
#include "viewer/ViewerHost.h"

#include <algorithm>
#include <cmath>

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

// ---- Split line dragging ----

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
