/*
 * Holds a row of page slots and keeps it in step with other page sets through text records. A
 * change on a page becomes a record that starts with a letter for its kind; the registry hands it
 * to the other sets, whose ApplyRecord finds the page or cell by index and id and applies the
 * rest. Whole layouts travel the same way, as one record, and recording is off while a layout is
 * read so that its single steps are not sent. Cell links are stored as page and cell numbers, and
 * the iterators walk the cells and panels across all slots.
 */
#include "viewer/GridPageSet.h"

#include "base/StateText.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageView.h"
#include "viewer/ImagePanel.h"
#include "viewer/LinkGroup.h"
#include "viewer/PageCell.h"
#include "viewer/ViewerHost.h"

#include <algorithm>
#include <cstdio>

// The set leaves the registry first, so no broadcast can reach it while its pages are being taken
// down.
CGridPageSet::~CGridPageSet()
{
    if (m_pRegistry)
        m_pRegistry->Remove(this);
    ClearMirror();
    // Pages that client views own stay theirs; the set's own pages go with it.
    for (int i = 0; i < GetPageCount(); ++i)
        DestroyPage(i);
}

// Makes empty slots only; CreatePage or SetPage fills them. The pages of an earlier call are
// destroyed first, even when the new count is below 1 and the set ends up without slots.
BOOL CGridPageSet::Create(int count, BOOL displayed)
{
    for (int i = 0; i < GetPageCount(); ++i)
        DestroyPage(i);
    m_pages.clear();
    m_ownedPages.clear();
    m_displayed = displayed;
    if (count < 1)
        return FALSE;
    m_pages.assign(static_cast<std::size_t>(count), nullptr);
    return TRUE;
}

// Keeps the pairing mutual by releasing the old partners on both sides. With A paired to B and C
// to D, A->SetMirror(C) leaves A and C paired and B and D alone. A null set only dissolves the
// pair.
void CGridPageSet::SetMirror(CGridPageSet* set)
{
    if (set == this)
        return;
    if (m_pMirror && m_pMirror->m_pMirror == this)
        m_pMirror->m_pMirror = nullptr;
    m_pMirror = set;
    if (set) {
        if (set->m_pMirror && set->m_pMirror != this)
            set->m_pMirror->m_pMirror = nullptr;
        set->m_pMirror = this;
    }
}

// Fills an empty slot and never replaces a page. If the page cannot be created, the unique_ptr
// destroys it and the slot stays empty.
BOOL CGridPageSet::CreatePage(int index, QWidget* parent, const RECT& rect, int innerGap,
    int border, COLORREF splitLine, COLORREF active, COLORREF selected, COLORREF background,
    CPanelFactory* factory, int miniature)
{
    if (index < 0 || index >= GetPageCount() || m_pages[static_cast<std::size_t>(index)])
        return FALSE;
    auto page = std::make_unique<CGridPage>();
    if (!page->Create(rect.right - rect.left, rect.bottom - rect.top, innerGap, border, splitLine,
            active, selected, background, factory, miniature, this, index))
        return FALSE;
    if (parent) {
        auto* view = new CGridPageView(page.get(), parent);
        view->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        view->show();
    }
    // The slot holds a plain pointer and m_ownedPages the ownership. A page put in by SetPage is
    // in the slots only, and that is how DestroyPage tells the two apart.
    m_pages[static_cast<std::size_t>(index)] = page.get();
    m_ownedPages.push_back(std::move(page));
    return TRUE;
}

void CGridPageSet::DestroyPage(int index)
{
    CGridPage* page = GetPage(index);
    if (!page)
        return;
    // The slot is emptied before the page goes, so a lookup by index during the teardown finds
    // nothing instead of a half-destroyed page.
    m_pages[static_cast<std::size_t>(index)] = nullptr;
    auto owned = std::find_if(m_ownedPages.begin(), m_ownedPages.end(),
        [page](const std::unique_ptr<CGridPage>& p) { return p.get() == page; });
    if (owned == m_ownedPages.end())
        return; // a client view's page: the view destroys it
    // Ownership is taken out before the entry is erased; erasing it directly would destroy the
    // page before its view could be found and detached.
    std::unique_ptr<CGridPage> going = std::move(*owned);
    m_ownedPages.erase(owned);
    // The panels go before the page's window, so each takes its own window with it while that
    // window's parent still exists.
    auto* view = dynamic_cast<CGridPageView*>(going->GetWindowHost());
    // The view outlives the page by a moment, so it must let go of the page first.
    if (view)
        view->DetachPage();
    going.reset();
    delete view;
}

// Stores a page without owning it and without destroying the one it replaces. The slots grow as
// needed: with two slots, index 4 gives five, and slots 2 and 3 are empty.
void CGridPageSet::SetPage(int index, CGridPage* page)
{
    if (index < 0)
        return;
    if (static_cast<std::size_t>(index) >= m_pages.size())
        m_pages.resize(static_cast<std::size_t>(index) + 1, nullptr);
    m_pages[static_cast<std::size_t>(index)] = page;
}

// Null means either an index out of range or an empty slot. Page numbers from received records
// arrive here unchecked, so callers have to test the result.
CGridPage* CGridPageSet::GetPage(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_pages.size())
        return nullptr;
    return m_pages[static_cast<std::size_t>(index)];
}

CPageCell* CGridPageSet::FindCell(int pageIndex, int cellId) const
{
    CGridPage* page = GetPage(pageIndex);
    return page ? page->FindCell(cellId) : nullptr;
}

// ---- Records ----

void CGridPageSet::SendPageRecord(int index, const std::string& text, int flags)
{
    // The letter and the numbers in front are what ApplyRecord takes off again: text for page 2
    // goes out as "p2 " and the text, and for cell 5 on that page as "e2 5 " and the text.
    if (m_recording)
        BroadcastRecord("p" + std::to_string(index) + " " + text, flags);
}

void CGridPageSet::SendCellRecord(int index, int cellId, const std::string& text, int flags)
{
    if (m_recording)
        BroadcastRecord(
            "e" + std::to_string(index) + " " + std::to_string(cellId) + " " + text, flags);
}

void CGridPageSet::SendPanelCommand(int index, int cellId, const std::string& command, int flags)
{
    if (m_recording)
        BroadcastRecord(
            "b" + std::to_string(index) + " " + std::to_string(cellId) + " " + command, flags);
}

void CGridPageSet::SendSetRecord(const std::string& text, int flags)
{
    // Unlike the three senders above, this one does not ask whether recording is on; layouts and
    // links are sent either way.
    BroadcastRecord("c" + text, flags);
}

// Only the collaboration flag is tested here. The registry gets each record, and the page set flag
// is tested by the receiving set in ApplyRecord.
void CGridPageSet::Broadcast(const std::string& record, int flags)
{
    if (m_pRegistry)
        m_pRegistry->Broadcast(this, record, flags);
    if (flags & kRecordToCollaboration)
        ViewerCollab().SendPageSetRecord(this, record);
}

// The numbers are read off the front one by one, and what is left at p is the text for the page or
// cell. A record whose numbers do not read is dropped.
void CGridPageSet::ApplyRecord(const std::string& record, int flags)
{
    if (record.empty() || !(flags & kRecordToPageSets))
        return;
    const char* p = record.c_str() + 1;
    int pageIndex = 0;
    int cellId = 0;
    switch (record[0]) {
    case 'b':
        if (ReadSignedNumber(p, pageIndex) && ReadSignedNumber(p, cellId))
            ApplyPanelCommand(pageIndex, cellId, p);
        break;
    case 'e':
        if (ReadSignedNumber(p, pageIndex) && ReadSignedNumber(p, cellId))
            ApplyCellRecord(pageIndex, cellId, p);
        break;
    case 'p':
        if (ReadSignedNumber(p, pageIndex))
            ApplyPageRecord(pageIndex, p);
        break;
    case 'c':
        ApplySetRecord(p);
        break;
    default:
        break;
    }
}

void CGridPageSet::ApplyPanelCommand(int pageIndex, int cellId, const std::string& command)
{
    if (CGridPage* page = GetPage(pageIndex))
        page->ExecutePanelCommand(cellId, command);
}

void CGridPageSet::ApplyCellRecord(int pageIndex, int cellId, const std::string& text)
{
    if (CGridPage* page = GetPage(pageIndex))
        page->ApplyCellRecord(cellId, text);
}

void CGridPageSet::ApplyPageRecord(int pageIndex, std::string_view text)
{
    if (CGridPage* page = GetPage(pageIndex))
        page->ApplyPageRecord(text);
}

// The text is a series of key and value strings and may hold several changes. Reading stops at the
// first pair that is incomplete; the pairs before it have been applied by then.
void CGridPageSet::ApplySetRecord(const std::string& text)
{
    CStateReader reader(text);
    std::string key;
    std::string value;
    while (reader.GetString(key) && reader.GetString(value)) {
        int v[4] = {};
        if (key == "lay") {
            // Applying a received layout must not send records of its own. The previous setting is
            // put back afterwards, since it may have been off already.
            const BOOL recording = m_recording;
            m_recording = FALSE;
            const char* state = value.c_str();
            ReadState(state);
            m_recording = recording;
        } else if (key == "lnk") {
            // All four numbers must read, or the link is left alone: first page, first cell,
            // second page, second cell, in the order LinkCells writes them.
            if (std::sscanf(value.c_str(), "%d%d%d%d", &v[0], &v[1], &v[2], &v[3]) == 4)
                LinkCellsAt(v[0], v[1], v[2], v[3]);
        } else if (key == "ukl" || key == "ukr") {
            if (std::sscanf(value.c_str(), "%d%d", &v[0], &v[1]) == 2) {
                if (key == "ukl")
                    UnlinkPrev(v[0], v[1]);
                else
                    UnlinkNext(v[0], v[1]);
            }
        }
    }
}

// ---- Layouts ----

void CGridPageSet::SendLayoutRecord(const std::string& state)
{
    // Both parts are written as strings with their lengths, so parentheses and quotes inside the
    // layout cannot end the record early.
    std::string record;
    AppendStateString(record, "lay");
    AppendStateString(record, state);
    SendSetRecord(record, kRecordToPageSets | kRecordToCollaboration);
}

void CGridPageSet::SaveLayout()
{
    std::string state;
    WriteState(state, 1);
    SendLayoutRecord(state);
}

// The pages change silently, and the other sets then get the result as one record. If reading
// fails, ReadState has put the pages back to a single cell, so that state is sent instead of the
// text. Recording is on afterwards, whatever it was before.
BOOL CGridPageSet::LoadLayout(const std::string& text)
{
    m_recording = FALSE;
    const char* cursor = text.c_str();
    const BOOL ok = ReadState(cursor);
    m_recording = TRUE;
    if (ok)
        SendLayoutRecord(text);
    else
        SaveLayout(); // the mirror copies what the pages now show
    ViewerFrames().ResetCalibrationDeclined();
    return ok;
}

// ---- Cell links ----

BOOL CGridPageSet::LinkCellsAt(int firstPage, int firstCell, int page, int cell)
{
    CPageCell* a = FindCell(firstPage, firstCell);
    CPageCell* b = FindCell(page, cell);
    if (!a || !b || a == b)
        return FALSE;
    a->SetLinkPartner(b);
    // Linking may be declined by the cell, so the result is read back from the link itself.
    return a->GetLinkNext() == b;
}

void CGridPageSet::LinkCells(CPageCell* first, CPageCell* second)
{
    if (!first || !second || !first->GetPage() || !second->GetPage())
        return;
    const int a = first->GetPage()->GetIndex();
    const int c = second->GetPage()->GetIndex();
    // Large enough for any values: four ints of at most 11 characters, three blanks and the end
    // mark make 48.
    char value[64];
    std::snprintf(value, sizeof value, "%d %d %d %d", a, first->GetId(), c, second->GetId());
    std::string record;
    AppendStateString(record, "lnk");
    AppendStateString(record, value);
    SendSetRecord(record, kRecordToPageSets | kRecordToCollaboration);
    LinkCellsAt(a, first->GetId(), c, second->GetId());
}

// Cuts the link that leads into the cell, while UnlinkNext cuts the one that leads out of it. A
// page or cell that does not exist is ignored.
void CGridPageSet::UnlinkPrev(int pageIndex, int cellId)
{
    if (CPageCell* cell = FindCell(pageIndex, cellId))
        cell->SetLinkPrev(nullptr);
}

void CGridPageSet::UnlinkNext(int pageIndex, int cellId)
{
    if (CPageCell* cell = FindCell(pageIndex, cellId))
        cell->SetLinkPartner(nullptr);
}

// Writes four numbers per link: "0 3 1 2 " says that cell 3 on page 0 leads to cell 2 on page 1.
// Only the outgoing link of a cell is written, so a link is not listed a second time from its
// other end.
std::string CGridPageSet::FormatLinks() const
{
    std::string text;
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        if (!m_pages[i])
            continue;
        for (CPageCell* cell : m_pages[i]->GetCells()) {
            CPageCell* next = cell->GetLinkNext();
            if (!next || !next->GetPage())
                continue;
            for (int value :
                { static_cast<int>(i), cell->GetId(), next->GetPage()->GetIndex(), next->GetId() })
                text += std::to_string(value) + ' ';
        }
    }
    return text;
}

// ---- Place paths ----

std::string CGridPageSet::FormatPlacePath(const CQBPanel* panel) const
{
    std::string text;
    if (!panel || !panel->GetPage())
        return text;
    AppendIntToken(text, panel->GetPage()->GetIndex());
    AppendIntToken(text, panel->GetCellId());
    return text;
}

// Reads the page index and cell id that FormatPlacePath writes. The path names a place, not a
// panel: after a change of layout it yields whatever that cell now shows, or null if it shows
// nothing.
CQBPanel* CGridPageSet::FindPanelByPath(const std::string& text) const
{
    const char* cursor = text.c_str();
    int pageIndex = 0;
    int cellId = 0;
    if (!ParseIntToken(cursor, pageIndex) || !ParseIntToken(cursor, cellId))
        return nullptr;
    CPageCell* cell = FindCell(pageIndex, cellId);
    return cell ? cell->GetContent() : nullptr;
}

// Writes format 2: the two display modes, one state per slot, the link groups, then the cell
// links. An empty slot is written as '*', like a page without cells, so the slots keep their
// numbers.
void CGridPageSet::WriteState(std::string& text, int full) const
{
    AppendStateChar(text, '(');
    AppendStateNumber(text, 2);
    AppendStateNumber(text, ViewerSettings().AllLocalizerLines() == 1 ? 1 : 0);
    AppendStateNumber(text, ViewerSettings().AllHashMarks() == 1 ? 1 : 0);
    AppendStateNumber(text, static_cast<ULONG>(m_pages.size()));
    for (CGridPage* page : m_pages) {
        if (page)
            page->WriteState(text, full);
        else
            AppendStateChar(text, '*');
    }
    // The groups are the application's; only the displayed set's panels are numbered for them.
    if (m_displayed)
        NumberImagePanelsForLinks(this);
    // Written by a set that is not displayed too, so that the string is in its place for
    // ReadState, which reads past it in such a set.
    AppendStateString(text, CLinkGroupList::Instance().WriteState());
    text += FormatLinks();
    AppendStateChar(text, ')');
}

// Reads formats 0 to 2 and moves the caller's pointer past what was read, on failure as well.
// Recording is off meanwhile and put back on both ways out.
BOOL CGridPageSet::ReadState(const char*& text)
{
    CStateReader reader(text);
    BOOL recording = m_recording;
    m_recording = FALSE;
    CLinkGroupList& links = CLinkGroupList::Instance();
    // A failure may come after some pages have been read, so all pages go back to a single cell
    // rather than showing half a layout. Link groups still pending from the panels read so far are
    // dropped with them.
    auto fail = [&]() {
        links.DropPending();
        for (CGridPage* page : m_pages) {
            if (page)
                page->SetGrid(1, 1);
        }
        m_recording = recording;
        text += reader.GetPosition();
        return FALSE;
    };

    char c = 0;
    ULONG version = 0;
    if (!reader.GetChar(c) || c != '(' || !reader.GetNumber(version) || version > 2)
        return fail();
    ULONG localizer = 0;
    ULONG hashMarks = 0;
    // Format 0 has no display modes; both then stay 0 and are set as such below.
    if (version >= 1 && (!reader.GetNumber(localizer) || !reader.GetNumber(hashMarks)))
        return fail();
    ULONG count = 0;
    if (!reader.GetNumber(count))
        return fail();
    ViewerSettings().SetLocalizerLinesMode(static_cast<int>(localizer));
    ViewerSettings().SetHashMarksMode(static_cast<int>(hashMarks));

    std::size_t slotCount = m_pages.size();
    std::size_t i = 0;
    // The text and the set may differ in their number of pages. With four slots and two states,
    // slots 2 and 3 get a single cell; with two slots and four states, the last two are read and
    // dropped, so that the groups behind them are found.
    for (; i < slotCount && i < count; ++i) {
        BOOL ok = m_pages[i] ? m_pages[i]->ReadState(reader) : SkipPageState(reader);
        if (!ok)
            return fail();
    }
    for (std::size_t j = i; j < slotCount; ++j) {
        if (m_pages[j])
            m_pages[j]->SetGrid(1, 1);
    }
    for (ULONG j = static_cast<ULONG>(i); j < count; ++j) {
        if (!SkipPageState(reader))
            return fail();
    }
    // Panels of older states named their group by a key each; newer states keep the groups.
    std::string groups;
    bool haveGroups = false;
    if (version == 2) {
        // The groups may be absent even in format 2. The reader then goes back, and the panels'
        // own keys are used as for older states.
        std::size_t mark = reader.GetPosition();
        haveGroups = reader.GetString(groups);
        if (!haveGroups)
            reader.SetPosition(mark);
    }
    // The groups are shared by the whole application, so a set that is not displayed must leave
    // them as they are and only discards what its panels left pending.
    if (!m_displayed) {
        links.DropPending();
    } else if (haveGroups) {
        links.DropPending();
        links.ReadState(groups, this);
    } else {
        links.DeleteAll();
        links.CreateGroupsFromPending();
    }
    // The links come last because both cells must exist by now. Numbers are taken in fours until a
    // full four does not read; the reader then returns to where that attempt began.
    for (;;) {
        ULONG v[4];
        std::size_t mark = reader.GetPosition();
        if (!reader.GetNumber(v[0]) || !reader.GetNumber(v[1]) || !reader.GetNumber(v[2])
            || !reader.GetNumber(v[3])) {
            reader.SetPosition(mark);
            break;
        }
        // A link with a number past the int range is skipped without failing the layout, and so is
        // one whose cells do not exist.
        if (v[0] <= 0x7FFFFFFF && v[1] <= 0x7FFFFFFF && v[2] <= 0x7FFFFFFF && v[3] <= 0x7FFFFFFF)
            LinkCellsAt(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                static_cast<int>(v[3]));
    }
    std::size_t mark = reader.GetPosition();
    char close = 0;
    // A missing closing parenthesis is accepted; the reader then stays in front of whatever stands
    // there.
    if (!reader.GetChar(close) || close != ')')
        reader.SetPosition(mark);
    m_recording = recording;
    text += reader.GetPosition();
    return TRUE;
}

// ---- The registry ----

CGridPageSetList::~CGridPageSetList()
{
    // The sets may live longer than the registry, and their destructors would otherwise call
    // Remove on one that is gone.
    for (CGridPageSet* set : m_sets)
        set->SetRegistry(nullptr);
}

// A set belongs to one registry at a time, so it leaves its old one before it is added. Adding it
// twice has no effect.
void CGridPageSetList::AddTail(CGridPageSet* set)
{
    if (!set || std::find(m_sets.begin(), m_sets.end(), set) != m_sets.end())
        return;
    if (set->GetRegistry() && set->GetRegistry() != this)
        set->GetRegistry()->Remove(set);
    m_sets.push_back(set);
    set->SetRegistry(this);
}

void CGridPageSetList::Remove(CGridPageSet* set)
{
    auto it = std::find(m_sets.begin(), m_sets.end(), set);
    if (it == m_sets.end())
        return;
    m_sets.erase(it);
    set->SetRegistry(nullptr);
}

CGridPageSet* CGridPageSetList::GetAt(int index) const
{
    return index >= 0 && index < GetCount() ? m_sets[static_cast<std::size_t>(index)] : nullptr;
}

void CGridPageSetList::Broadcast(CGridPageSet* sender, const std::string& record, int flags)
{
    // While a record is being applied, receivers may send records of their own. These end here, so
    // sets do not answer each other without end: when A sends, B and C apply it, and what B sends
    // meanwhile is not passed on.
    if (m_applying)
        return;
    ++m_applying;
    // The loop runs over a copy because applying a record may add or remove sets, which would
    // invalidate an iterator into m_sets.
    const std::vector<CGridPageSet*> receivers = m_sets;
    for (CGridPageSet* set : receivers) {
        // Applying may delete a set further on; a deleted set has left the list.
        if (set != sender && std::find(m_sets.begin(), m_sets.end(), set) != m_sets.end())
            set->ApplyRecord(record, flags);
    }
    --m_applying;
}

// ---- Iterators ----

void CGridPageSetIterator::FindPage(int from)
{
    // Stops at the first page from the given index that has something to deliver, passing over
    // empty slots and, when panels are wanted, pages without any. If none is left, the cell
    // iterator is started on null, which ends the walk.
    for (m_page = from; m_pSet && m_page < m_pSet->GetPageCount(); ++m_page) {
        CGridPage* page = m_pSet->GetPage(m_page);
        if (!page)
            continue;
        if (m_panels)
            m_cells.BeginPanels(page);
        else
            m_cells.Begin(page);
        if (m_cells.HasMore())
            return;
    }
    m_cells.Begin(nullptr);
}

void CGridPageSetIterator::Begin(const CGridPageSet* set)
{
    m_pSet = set;
    m_panels = FALSE;
    FindPage(0);
}

void CGridPageSetIterator::BeginPanels(const CGridPageSet* set)
{
    m_pSet = set;
    m_panels = TRUE;
    FindPage(0);
}

CPageCell* CGridPageSetIterator::GetCell() const
{
    CGridPage* page = m_pSet && HasMore() ? m_pSet->GetPage(m_page) : nullptr;
    if (!page)
        return nullptr;
    // The cell iterator is one step ahead only after Next; peek through a copy.
    CPageCellIterator peek = m_cells;
    return peek.Next();
}

CPageCell* CGridPageSetIterator::Next()
{
    // The step to the next page is taken right after the last cell of this one, so HasMore already
    // tells whether another page has a cell to give.
    CPageCell* cell = m_cells.Next();
    if (!m_cells.HasMore())
        FindPage(m_page + 1);
    return cell;
}

CQBPanel* CGridPageSetIterator::NextPanel()
{
    CQBPanel* panel = m_cells.NextPanel();
    if (!m_cells.HasMorePanels())
        FindPage(m_page + 1);
    return panel;
}

CImagePanelIterator::CImagePanelIterator(const CGridPageSet* set)
{
    // The iterator stays one image panel ahead, so the first one is looked up here and Next only
    // has to hand it out.
    m_cells.BeginPanels(set);
    Advance();
}

void CImagePanelIterator::Advance()
{
    m_pNext = nullptr;
    // Panels of other kinds fail the cast and are passed over. At the end m_pNext stays null,
    // which Next then returns.
    while (!m_pNext && m_cells.HasMorePanels())
        m_pNext = dynamic_cast<CImagePanel*>(m_cells.NextPanel());
}

CImagePanel* CImagePanelIterator::Next()
{
    CImagePanel* panel = m_pNext;
    Advance();
    return panel;
}
