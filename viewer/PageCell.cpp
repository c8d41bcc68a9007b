/*
 * Manages one cell of a grid page, bounded by four reference-counted lines that it can share with
 * its neighbours. The cell shows either its content panel or a placeholder it owns. Splitting puts
 * a new line and a second cell into its area, while joining takes over the neighbour's far line
 * and deletes the neighbour. User actions are sent as records through the page, and ApplyRecord
 * replays split and join records through the same inner functions without sending them again.
 * Links chain cells together; link and content pointers change under the image lock. The iterator
 * at the end walks the page's cells.
 */
#include "viewer/PageCell.h"

#include "base/LockHolder.h"
#include "base/StateText.h"
#include "data/StudyHost.h"
#include "viewer/GridPage.h"
#include "viewer/QBPanel.h"

#include <cstdlib>

CPageCell::CPageCell(
    CGridPage* page, CGridLine* left, CGridLine* right, CGridLine* top, CGridLine* bottom, int id)
    : m_pPage(page)
    , m_pLeft(left)
    , m_pRight(right)
    , m_pTop(top)
    , m_pBottom(bottom)
    , m_id(id)
{
    // The cell holds one reference to each edge for its whole life; TakeLine swaps them and the
    // destructor gives them back.
    m_pLeft->AddRef();
    m_pRight->AddRef();
    m_pTop->AddRef();
    m_pBottom->AddRef();
    // A negative id asks the page for a fresh one; any other is kept as given.
    if (m_id < 0)
        m_id = page->NextCellId();
    page->AddCell(this);
    m_pPlaceholder = std::make_unique<CQBPanel>(page->GetBackgroundColor());
    m_pPlaceholder->SetCell(this);
    m_pPlaceholder->SetOwner(page);
    m_pPlaceholder->MoveToRect(GetWindowRect());
    m_pShown = m_pPlaceholder.get();
}

CPageCell::~CPageCell()
{
    // Both links are cut first, so no other cell keeps a pointer to this one. This breaks the
    // chain here; JoinWithNeighbour closes the gap itself.
    SetLinkPartner(nullptr);
    SetLinkPrev(nullptr);
    m_pPage->ForgetCell(this);
    if (m_pContent) {
        CQBPanel* content = m_pContent;
        {
            // The lock covers only the cutting of the two pointers; the panel is deleted after it
            // is released. A panel that must outlive the cell has to be taken out with SetPanel
            // beforehand.
            CAppLockHolder lock(StudyHost().DcvImageLock());
            m_pContent = nullptr;
            content->SetCell(nullptr);
        }
        content->SetOwner(nullptr);
        delete content;
    }
    m_pPlaceholder->SetCell(nullptr);
    m_pPlaceholder.reset();
    m_pShown = nullptr;
    m_pPage->RemoveCell(this);
    m_pLeft->Release();
    m_pRight->Release();
    m_pTop->Release();
    m_pBottom->Release();
}

BOOL CPageCell::HasEdge(const CGridLine* line) const
{
    return line == m_pLeft || line == m_pRight || line == m_pTop || line == m_pBottom;
}

RECT CPageCell::GetEdgeRect() const
{
    return RECT { m_pLeft->GetPosition(), m_pTop->GetPosition(), m_pRight->GetPosition(),
        m_pBottom->GetPosition() };
}

RECT CPageCell::GetWindowRect() const
{
    RECT r = GetEdgeRect();
    int border = m_pPage->GetBorder();
    r.left += border;
    r.top += border;
    r.right -= border;
    r.bottom -= border;
    // A cell narrower than its two borders gets zero width instead of a negative one: edges 100
    // and 103 with border 2 give 102 and 101, and right is raised to 102.
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

void CPageCell::Relayout()
{
    // A full-screen panel keeps its size while lines move; the cell's rectangle applies again at a
    // later Relayout.
    if (m_pShown && !m_pShown->IsFullScreen())
        m_pShown->MoveToRect(GetWindowRect());
}

void CPageCell::TakeLine(CGridLine*& edge, CGridLine* line)
{
    if (line == edge)
        return;
    // The new line is referenced and stored before the old one is released, so the edge never
    // points to a line that this cell no longer holds. The line must not be null.
    line->AddRef();
    CGridLine* old = edge;
    edge = line;
    old->Release();
    Relayout();
}

void CPageCell::SetLeft(CGridLine* line)
{
    TakeLine(m_pLeft, line);
}
void CPageCell::SetRight(CGridLine* line)
{
    TakeLine(m_pRight, line);
}
void CPageCell::SetTop(CGridLine* line)
{
    TakeLine(m_pTop, line);
}
void CPageCell::SetBottom(CGridLine* line)
{
    TakeLine(m_pBottom, line);
}

// Returns the former panel, detached but not deleted, and the caller must take care of it. If the
// panel is already the content, that same pointer comes back, so compare before deleting, as
// ReplaceAndDeletePanel does.
CQBPanel* CPageCell::SetPanel(CQBPanel* panel)
{
    // Read before the content changes, because it decides whether the new panel takes over the
    // full screen or the parent frame must return.
    BOOL oldFullScreen = m_pContent && m_pContent->IsFullScreen();
    if (panel == m_pContent)
        return m_pContent;
    // A panel that is still another cell's content leaves that cell first.
    if (panel && panel->GetCell() && panel->GetCell() != this
        && panel->GetCell()->GetContent() == panel)
        panel->GetCell()->SetPanel(nullptr);
    CQBPanel* old = m_pContent;
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        m_pContent = panel;
    }
    if (panel) {
        m_pShown = panel;
        // Only image panels may stay linked. Any other type dissolves the whole chain, not just
        // this cell's part; emptying the cell leaves the links alone.
        if (panel->GetTypeName() != "image")
            Unlink();
        panel->SetMiniature(m_pPage->GetMiniature());
        {
            CAppLockHolder lock(StudyHost().DcvImageLock());
            panel->SetCell(this);
        }
        panel->SetOwner(m_pPage);
        panel->Reparent(m_pPage);
        m_pPlaceholder->Park();
        if (oldFullScreen) {
            panel->ShowFullScreen();
        } else {
            Relayout();
            panel->Show(TRUE);
        }
    } else {
        m_pShown = m_pPlaceholder.get();
        m_pPlaceholder->Unpark(TRUE);
        Relayout();
        m_pPlaceholder->Show(TRUE);
        if (oldFullScreen)
            m_pPage->ShowParentFrame();
    }
    // The old panel is detached only after its successor or the placeholder is on show.
    if (old) {
        {
            CAppLockHolder lock(StudyHost().DcvImageLock());
            old->SetCell(nullptr);
        }
        old->SetOwner(nullptr);
        old->Reparent(nullptr);
        old->EndFullScreen();
    }
    return old;
}

CQBPanel* CPageCell::ReplacePanel(CQBPanel* panel)
{
    CQBPanel* old = SetPanel(panel);
    // Nothing is sent if the panel stayed the same. The record holds the cell id, then 'i' with
    // type name and state, or 'n' for an emptied cell; the state is written after the panel has
    // moved in.
    if (panel != old && m_pPage->IsRecording()) {
        std::string value;
        AppendStateNumber(value, static_cast<ULONG>(m_id));
        if (panel) {
            std::string state;
            panel->WriteState(state, 1);
            AppendStateChar(value, 'i');
            AppendStateString(value, panel->GetTypeName());
            AppendStateString(value, state);
        } else {
            AppendStateChar(value, 'n');
        }
        CStateText records;
        records.AppendRecord("spb", value);
        m_pPage->SendPageRecord(records.GetText(), 3);
    }
    return old;
}

void CPageCell::ReplaceAndDeletePanel(CQBPanel* panel, BOOL record)
{
    if (m_pContent && m_pContent != panel)
        m_pContent->Show(FALSE);
    CQBPanel* old = record ? ReplacePanel(panel) : SetPanel(panel);
    // When the panel was already the content, SetPanel handed it back and it must survive. An
    // empty cell gives null, which delete accepts.
    if (old != panel)
        delete old;
}

BOOL CPageCell::CanSplitAt(int position, int direction) const
{
    // Both parts must keep the minimum size, measured from line to line with borders included.
    // With a minimum width of 100, a cell from 0 to 300 can be split at 100 to 200.
    if (IsVerticalDirection(direction))
        return position - m_pTop->GetPosition() >= m_pPage->GetMinHeight()
            && m_pBottom->GetPosition() - position >= m_pPage->GetMinHeight();
    return position - m_pLeft->GetPosition() >= m_pPage->GetMinWidth()
        && m_pRight->GetPosition() - position >= m_pPage->GetMinWidth();
}

BOOL CPageCell::CanSplit(int direction) const
{
    // Links are tested only here; SplitAt looks at sizes alone.
    if (IsLinked())
        return FALSE;
    RECT r = GetEdgeRect();
    int position = IsVerticalDirection(direction) ? (r.top + r.bottom) / 2 : (r.left + r.right) / 2;
    return CanSplitAt(position, direction);
}

BOOL CPageCell::Split(int direction)
{
    RECT r = GetWindowRect();
    return SplitAt((r.left + r.right) / 2, (r.top + r.bottom) / 2, direction);
}

BOOL CPageCell::SplitAt(int x, int y, int direction)
{
    int position = IsVerticalDirection(direction) ? y : x;
    if (!CanSplitAt(position, direction))
        return FALSE;
    int id = m_id;
    auto* line = new CGridLine(m_pPage, IsVerticalDirection(direction), position, -1, FALSE);
    // On success the two cells hold the line by reference. On failure no cell refers to it, so it
    // is taken off the page and deleted by hand.
    if (!SplitWithLine(direction, line)) {
        m_pPage->RemoveLine(line);
        delete line;
        return FALSE;
    }
    std::string value(1, DirectionToChar(direction));
    value += ' ';
    // The relative position is sent instead of pixels, and ApplySplitRecord sets it back with
    // SetRelative.
    value += std::to_string(line->GetRelative());
    CStateText records;
    records.AppendRecord("spl", value);
    m_pPage->SendCellRecord(id, records.GetText(), 3);
    return TRUE;
}

BOOL CPageCell::SplitWithLine(int direction, CGridLine* line)
{
    // A vertical direction needs a horizontal line and the other way round, and the line must lie
    // within the cell, edges included. Minimum sizes are not tested here, so a replayed split is
    // not refused for lack of room.
    if (line->IsHorizontal() != IsVerticalDirection(direction))
        return FALSE;
    int position = line->GetPosition();
    if (line->IsHorizontal()) {
        if (position < m_pTop->GetPosition() || position > m_pBottom->GetPosition())
            return FALSE;
    } else if (position < m_pLeft->GetPosition() || position > m_pRight->GetPosition()) {
        return FALSE;
    }
    CPageCell* cell = nullptr;
    switch (direction) {
    case 0:
        // The new cell is built first and takes its own reference to the right line before
        // SetRight gives up ours. In a cell from 0 to 300 with the line at 120, direction 0 leaves
        // this cell 0 to 120 and the new one 120 to 300; direction 1 swaps the parts.
        cell = new CPageCell(m_pPage, line, m_pRight, m_pTop, m_pBottom, -1);
        SetRight(line);
        break;
    case 1:
        cell = new CPageCell(m_pPage, m_pLeft, line, m_pTop, m_pBottom, -1);
        SetLeft(line);
        break;
    case 2:
        cell = new CPageCell(m_pPage, m_pLeft, m_pRight, line, m_pBottom, -1);
        SetBottom(line);
        break;
    default:
        cell = new CPageCell(m_pPage, m_pLeft, m_pRight, m_pTop, line, -1);
        SetTop(line);
        break;
    }
    Relayout();
    cell->Relayout();
    // The last argument is true when the new cell lies to the right of this one or below it.
    m_pPage->PlaceCellBy(cell, this, direction == 0 || direction == 2);
    m_pPage->Repaint();
    return TRUE;
}

// Directions 0 to 3 look left, right, up and down. Lines are compared by identity, not position,
// and three must match so that both cells together form a rectangle. If the left side is split
// into an upper and a lower cell, neither can join a right cell of full height.
CPageCell* CPageCell::FindJoinNeighbour(int direction) const
{
    for (CPageCell* other : m_pPage->GetCells()) {
        if (other == this)
            continue;
        switch (direction) {
        case 0:
            if (other->m_pRight == m_pLeft && other->m_pTop == m_pTop
                && other->m_pBottom == m_pBottom)
                return other;
            break;
        case 1:
            if (other->m_pLeft == m_pRight && other->m_pTop == m_pTop
                && other->m_pBottom == m_pBottom)
                return other;
            break;
        case 2:
            if (other->m_pBottom == m_pTop && other->m_pLeft == m_pLeft
                && other->m_pRight == m_pRight)
                return other;
            break;
        default:
            if (other->m_pTop == m_pBottom && other->m_pLeft == m_pLeft
                && other->m_pRight == m_pRight)
                return other;
            break;
        }
    }
    return nullptr;
}

BOOL CPageCell::CanJoin(int direction) const
{
    return !IsLinked() && FindJoinNeighbour(direction) != nullptr;
}

BOOL CPageCell::JoinWithNeighbour(int direction)
{
    CPageCell* neighbour = FindJoinNeighbour(direction);
    if (!neighbour)
        return FALSE;
    switch (direction) {
    case 0:
        // The far edge is taken while the neighbour still holds it. The neighbour's content is
        // deleted along with it below.
        SetLeft(neighbour->m_pLeft);
        break;
    case 1:
        SetRight(neighbour->m_pRight);
        break;
    case 2:
        SetTop(neighbour->m_pTop);
        break;
    default:
        SetBottom(neighbour->m_pBottom);
        break;
    }
    // Saved because the destructor clears both links. If the neighbour stood between two cells,
    // these are linked directly afterwards: A, N, B becomes A, B.
    CPageCell* prev = neighbour->m_pLinkPrev;
    CPageCell* next = neighbour->m_pLinkNext;
    delete neighbour;
    if (prev && next)
        prev->SetLinkPartner(next);
    m_pPage->Repaint();
    return TRUE;
}

BOOL CPageCell::Join(int direction)
{
    int id = m_id;
    if (!JoinWithNeighbour(direction))
        return FALSE;
    CStateText records;
    records.AppendRecord("mrg", std::string(1, DirectionToChar(direction)));
    // Sent with the old id and before renumbering: the receiver looks the cell up by that id and
    // then renumbers its own page in ApplyJoinRecord.
    m_pPage->SendCellRecord(id, records.GetText(), 3);
    m_pPage->Renumber();
    return TRUE;
}

void CPageCell::ApplyRecord(const std::string& text)
{
    CStateText records(text);
    std::string key;
    std::string value;
    CGridPage* page = m_pPage;
    int id = m_id;
    while (records.ReadRecord(key, value)) {
        // A join may delete cells, but never this one; look it up again all the same.
        CPageCell* cell = page->FindCell(id);
        if (!cell)
            return;
        if (key == "spl")
            cell->ApplySplitRecord(value);
        else if (key == "mrg")
            cell->ApplyJoinRecord(value);
        // A join renumbers the page, so the id for the next lookup is read from the cell again.
        // Records with other keys are passed over.
        id = cell->m_id;
    }
}

BOOL CPageCell::ApplySplitRecord(const std::string& value)
{
    // "%c %d": direction character, relative position of the new line.
    if (value.empty())
        return FALSE;
    int direction = CharToDirection(value[0]);
    const char* p = value.c_str() + 1;
    while (*p == ' ')
        ++p;
    char* end = nullptr;
    long relative = std::strtol(p, &end, 10);
    // Fails if there are no digits, and keeps the value in a range that fits an int before the
    // cast. Text after the number is ignored.
    if (end == p || relative < -10000000 || relative > 10000000)
        return FALSE;
    auto* line = new CGridLine(m_pPage, IsVerticalDirection(direction), 0, -1, FALSE);
    // The line is created at 0 and must get its real place before SplitWithLine checks that it
    // lies within the cell.
    line->SetRelative(static_cast<int>(relative));
    if (!SplitWithLine(direction, line)) {
        m_pPage->RemoveLine(line);
        delete line;
        return FALSE;
    }
    return TRUE;
}

BOOL CPageCell::ApplyJoinRecord(const std::string& value)
{
    if (value.size() != 1)
        return FALSE;
    if (!JoinWithNeighbour(CharToDirection(value[0])))
        return FALSE;
    m_pPage->Renumber();
    return TRUE;
}

CPageCell* CPageCell::GetMirrorCell() const
{
    CGridPage* mirror = m_pPage->GetMirrorPage();
    // Cells are matched by id alone, so both pages must number them alike. Null means no mirror
    // page or no such cell there.
    return mirror ? mirror->FindCell(m_id) : nullptr;
}

void CPageCell::SetLinkPartner(CPageCell* successor)
{
    CAppLockHolder lock(StudyHost().DcvImageLock());
    if (successor == m_pLinkNext)
        return;
    if (successor) {
        // A chain never closes into a ring: following it must end.
        for (CPageCell* c = this; c; c = c->m_pLinkPrev) {
            if (c == successor)
                return;
        }
    }
    // Both old partners are released so that each link is known from both ends. With A to B and C
    // to D, linking A to D leaves B without a predecessor and C without a successor.
    if (m_pLinkNext) {
        m_pLinkNext->m_pLinkPrev = nullptr;
        m_pLinkNext = nullptr;
    }
    if (!successor)
        return;
    if (successor->m_pLinkPrev) {
        successor->m_pLinkPrev->m_pLinkNext = nullptr;
        successor->m_pLinkPrev = nullptr;
    }
    m_pLinkNext = successor;
    successor->m_pLinkPrev = this;
}

void CPageCell::SetLinkPrev(CPageCell* predecessor)
{
    // Goes through the predecessor's SetLinkPartner, so both pointers, the ring test and the lock
    // are handled in one place.
    if (predecessor)
        predecessor->SetLinkPartner(this);
    else if (m_pLinkPrev)
        m_pLinkPrev->SetLinkPartner(nullptr);
}

// Dissolves the whole chain from whichever member it is called on: back to the head first, then
// forward, reading each successor before its link is cleared.
void CPageCell::Unlink()
{
    CAppLockHolder lock(StudyHost().DcvImageLock());
    CPageCell* head = this;
    while (head->m_pLinkPrev)
        head = head->m_pLinkPrev;
    while (head) {
        CPageCell* next = head->m_pLinkNext;
        head->m_pLinkPrev = nullptr;
        head->m_pLinkNext = nullptr;
        if (next)
            next->m_pLinkPrev = nullptr;
        head = next;
    }
}

// Swaps only what is visible; the content stays the cell's panel. TRUE means something changed. A
// full-screen content is neither parked nor unparked.
BOOL CPageCell::ShowPlaceholder(BOOL placeholder)
{
    if (!m_pContent)
        return FALSE;
    if (placeholder) {
        if (m_pShown == m_pPlaceholder.get())
            return FALSE;
        if (!m_pContent->IsFullScreen())
            m_pContent->Park();
        m_pPlaceholder->Unpark(TRUE);
        m_pShown = m_pPlaceholder.get();
    } else {
        if (m_pShown == m_pContent)
            return FALSE;
        m_pPlaceholder->Park();
        if (!m_pContent->IsFullScreen())
            m_pContent->Unpark(TRUE);
        m_pShown = m_pContent;
    }
    Relayout();
    return TRUE;
}

// Adds a record only when the display really changed, and leaves sending to the caller.
void CPageCell::RecordPlaceholder(BOOL placeholder, CStateText& records)
{
    if (!ShowPlaceholder(placeholder))
        return;
    std::string value;
    AppendStateNumber(value, static_cast<ULONG>(m_id));
    AppendStateChar(value, placeholder ? 't' : 'f');
    records.AppendRecord("mvo", value);
}

void CPageCell::WriteState(std::string& text, int full) const
{
    // A reader must take the fields in this order: cell id, then the left, right, top and bottom
    // line ids. An empty cell ends with 'v', unlike the 'n' that ReplacePanel writes.
    AppendStateNumber(text, static_cast<ULONG>(m_id));
    AppendStateNumber(text, static_cast<ULONG>(m_pLeft->GetId()));
    AppendStateNumber(text, static_cast<ULONG>(m_pRight->GetId()));
    AppendStateNumber(text, static_cast<ULONG>(m_pTop->GetId()));
    AppendStateNumber(text, static_cast<ULONG>(m_pBottom->GetId()));
    if (!m_pContent) {
        AppendStateChar(text, 'v');
        return;
    }
    std::string state;
    m_pContent->WriteState(state, full);
    AppendStateChar(text, 'i');
    AppendStateString(text, m_pContent->GetTypeName());
    AppendStateString(text, state);
}

void CPageCellIterator::Begin(const CGridPage* page)
{
    m_pPage = page;
    // The position is an index into the page's live list. If a cell already passed is removed, the
    // later ones move up and the next one is skipped.
    m_position = 0;
}

BOOL CPageCellIterator::HasMore() const
{
    return m_pPage && m_position < m_pPage->GetCells().size();
}

CPageCell* CPageCellIterator::Next()
{
    if (!HasMore())
        return nullptr;
    return m_pPage->GetCells()[m_position++];
}

void CPageCellIterator::SkipEmpty()
{
    // Leaves the position on a cell with content or at the end, which is what GetPanel and
    // NextPanel rely on.
    while (HasMore() && !m_pPage->GetCells()[m_position]->GetContent())
        ++m_position;
}

void CPageCellIterator::BeginPanels(const CGridPage* page)
{
    Begin(page);
    SkipEmpty();
}

CQBPanel* CPageCellIterator::GetPanel() const
{
    return HasMore() ? m_pPage->GetCells()[m_position]->GetContent() : nullptr;
}

CQBPanel* CPageCellIterator::NextPanel()
{
    CQBPanel* panel = GetPanel();
    if (panel) {
        // Moves on before returning, past empty cells: with A, an empty cell and B, the first call
        // returns A and leaves the position on B.
        ++m_position;
        SkipEmpty();
    }
    return panel;
}
