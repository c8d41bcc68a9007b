// Monitors and their main frames: roles, test copies, splitting one monitor, the master's
// move, selection marks and the active frame.
#include "app/ImagePanelMaker.h"
#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "collab/CollabManager.h"
#include "data/DicomDocTemplate.h"
#include "frames/QBGridView.h"
#include "frames/QBMainFrm.h"
#include "frames/QBMasterFrm.h"
#include "viewer/MagnifierWindow.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace {

constexpr const char* kCannotDeleteMaster = "Cannot delete the master frame";
constexpr long long kLargeMonitorPixels = 5000000;

RECT ToRect(const QRect& r)
{
    // QRect::right() is left plus width minus one, so the far edges are computed here to be
    // exclusive: a screen at 0 with width 1920 gives right 1920, not 1919.
    return RECT {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

std::unique_ptr<CMonitorEntry> NewEntry(const RECT& monitor, const RECT& work, BOOL primary,
    BOOL paletteDevice)
{
    auto entry = std::make_unique<CMonitorEntry>();
    entry->m_info.rcMonitor = monitor;
    entry->m_info.rcWork = work;
    entry->m_info.dwFlags = primary ? 1 : 0;
    // Screens of 8 bits or fewer are palette devices; their static colours are not known here.
    entry->m_paletteDevice = paletteDevice;
    return entry;
}

bool IsShownMaximized(const CQBMainFrm* frame)
{
    return frame && frame->isVisible() && frame->isMaximized();
}

} // namespace

void CQBApp::LoadMonitorSettings()
{
    m_usedMonitors = GetMachineString("Special", "UsedMonitors", "");
    m_debugMonitors = std::max(0, GetMachineInt("Special", "DebugMonitors", 0));
    m_splitColumns = std::clamp(GetMachineInt("Special", "SplitMonitors", 1), 1, kMaxMonitors);
    m_splitRows = std::max(1, GetMachineInt("Special", "SplitMonitorsV", 1));
    // Integer division keeps columns times rows within the limit, and the clamp on the columns
    // keeps the result at one row or more. With a limit of eight, 3 columns by 4 rows becomes 3 by
    // 2.
    if (m_splitColumns * m_splitRows > kMaxMonitors)
        m_splitRows = kMaxMonitors / m_splitColumns;
}

// The index is a position in m_monitorInfos, where the master's record is kept at the head. An
// index out of range gives null, which callers use as their range check.
CMonitorInfo* CQBApp::GetMonitorInfo(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_monitorInfos.size())
        return nullptr;
    return m_monitorInfos[static_cast<std::size_t>(index)].get();
}

// This index counts in m_monitorEntries, which stays in the order of adding. It can differ from
// the record index of GetMonitorInfo, because a master's record is put in front of the others.
CMonitorEntry* CQBApp::GetMonitorEntry(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_monitorEntries.size())
        return nullptr;
    return m_monitorEntries[static_cast<std::size_t>(index)].get();
}

CQBMainFrm* CQBApp::GetMainFrame(int index) const
{
    CMonitorInfo* info = GetMonitorInfo(index);
    return info ? info->m_pFrame : nullptr;
}

int CQBApp::CountOpenFrames() const
{
    int count = 0;
    for (const auto& info : m_monitorInfos)
        count += info && info->m_pFrame ? 1 : 0;
    return count;
}

// Takes ownership of the entry and gives it a role from the letter at its position in
// m_usedMonitors. With "SM" the first entry becomes a plain monitor and the second the master,
// whose record is then inserted before the first one's.
void CQBApp::AddMonitor(std::unique_ptr<CMonitorEntry> owned)
{
    CMonitorEntry* entry = owned.get();
    m_monitorEntries.push_back(std::move(owned));
    const int position = static_cast<int>(m_monitorEntries.size()) - 1;
    // A blank means that the text has no letter for this position. Only then does the primary flag
    // decide about the master; an unknown letter in the text counts as 'D'.
    char role = ' ';
    if (position >= kMaxMonitors)
        role = 'D';
    else if (static_cast<std::size_t>(position) < m_usedMonitors.size()) {
        char letter = m_usedMonitors[static_cast<std::size_t>(position)];
        role = letter == 'M' || letter == 'm' ? 'M' : letter == 'S' || letter == 's' ? 'S' : 'D';
    }
    // A master's record is inserted at the head, so looking at the first record is enough. A
    // second 'M' finds the master taken and becomes an ordinary enabled monitor.
    const bool masterExists = !m_monitorInfos.empty() && m_monitorInfos.front()->m_pEntry
        && m_monitorInfos.front()->m_pEntry->m_master;
    entry->m_master = (role == ' ' && entry->IsPrimary() && !masterExists)
        || (role == 'M' && !masterExists);
    entry->m_disabled = role == 'D';
    auto record = std::make_unique<CMonitorInfo>(entry);
    CMonitorInfo* info = record.get();
    if (entry->m_master)
        m_monitorInfos.insert(m_monitorInfos.begin(), std::move(record));
    else
        m_monitorInfos.push_back(std::move(record));
    info->LoadCalibration(info->GetIndex());
}

// Builds entries and records first, settles which one is the master, and only then creates frames,
// since those are placed by the records. Returns FALSE when there is no screen, or when the master
// frame or the cards cannot be created.
BOOL CQBApp::CreateMainFrames(BOOL hidden)
{
    InstallInputFilter();
    struct Screen {
        RECT monitor;
        RECT work;
        BOOL primary;
        BOOL palette;
    };
    std::vector<Screen> screens;
    // Test screens replace the real ones completely; the two sources are not mixed.
    if (!m_testScreens.empty()) {
        for (std::size_t i = 0; i < m_testScreens.size(); ++i)
            screens.push_back({m_testScreens[i].first, m_testScreens[i].second,
                               static_cast<int>(i) == m_testPrimaryScreen, FALSE});
    } else {
        QScreen* primary = QGuiApplication::primaryScreen();
        for (QScreen* screen : QGuiApplication::screens())
            screens.push_back({ToRect(screen->geometry()), ToRect(screen->availableGeometry()),
                               screen == primary, screen->depth() <= 8});
    }
    if (screens.empty())
        return FALSE;

    for (const Screen& s : screens) {
        std::unique_ptr<CMonitorEntry> owned = NewEntry(s.monitor, s.work, s.primary, s.palette);
        // This pointer stays valid after the move and while the vector grows: only the owning
        // pointers are moved, not the entry itself.
        const CMonitorEntry* entry = owned.get();
        AddMonitor(std::move(owned));
        // The copies directly follow the primary and so take the next letters of the role text.
        // With one copy of a primary at position 0, the next real screen reads the letter at
        // position 2.
        if (s.primary)
            for (int copy = 0; copy < m_debugMonitors; ++copy)
                AddMonitor(entry->CloneAsSecondary());
    }
    // Beyond eight the owner slots of the modal routines run out: the last ones are dropped.
    while (m_monitorEntries.size() > static_cast<std::size_t>(kMaxMonitors)) {
        // The record is looked up through its entry and erased first, because it points to the
        // entry that pop_back destroys.
        const CMonitorInfo* dropped = m_monitorEntries.back()->m_pInfo;
        auto it = std::find_if(m_monitorInfos.begin(), m_monitorInfos.end(),
                               [dropped](const auto& info) { return info.get() == dropped; });
        if (it != m_monitorInfos.end())
            m_monitorInfos.erase(it);
        m_monitorEntries.pop_back();
    }
    m_monitorCount = static_cast<int>(m_monitorEntries.size());
    // Test copies count here too, so any of them turns splitting off. The flag is set before the
    // virtual monitors are added and stays TRUE while a single screen is split, which
    // SetMonitorSplit relies on.
    m_singleMonitor = m_monitorCount == 1;
    if (m_singleMonitor) {
        const RECT& r = m_monitorEntries.front()->m_info.rcMonitor;
        m_portraitMonitor = (r.right - r.left) < (r.bottom - r.top);
        if (m_splitColumns > 1 || m_splitRows > 1) {
            AddVirtualMonitors(m_splitColumns * m_splitRows);
            LayoutVirtualMonitors(m_splitColumns, m_splitRows);
        }
    }
    if (m_monitorInfos.empty()) {
        CMonitorEntry* first = m_monitorEntries.front().get();
        first->m_master = TRUE;
        first->m_disabled = FALSE;
        m_monitorInfos.insert(m_monitorInfos.begin(), std::make_unique<CMonitorInfo>(first));
    } else if (!m_monitorInfos.front()->m_pEntry || !m_monitorInfos.front()->m_pEntry->m_master) {
        // A role text without a master ("SS") would keep the program from ever starting: the
        // primary's record, else the first one, carries the master frame.
        auto chosen = std::find_if(m_monitorInfos.begin(), m_monitorInfos.end(),
                                   [](const auto& info) {
                                       return info->m_pEntry && info->m_pEntry->IsPrimary();
                                   });
        if (chosen == m_monitorInfos.end())
            chosen = m_monitorInfos.begin();
        // The record is moved out before the erase, which would otherwise destroy it, and then
        // goes back in at the head.
        std::unique_ptr<CMonitorInfo> moved = std::move(*chosen);
        CMonitorInfo* info = moved.get();
        m_monitorInfos.erase(chosen);
        m_monitorInfos.insert(m_monitorInfos.begin(), std::move(moved));
        if (info->m_pEntry) {
            info->m_pEntry->m_master = TRUE;
            info->m_pEntry->m_disabled = FALSE;
        }
    }
    if (!m_monitorInfos.front()->m_pEntry || !m_monitorInfos.front()->m_pEntry->m_master)
        return FALSE;
    // The text is rewritten from the roles really given, in entry order: "SS" on two screens with
    // the first one primary becomes "MS". AddMonitor reads it again when virtual monitors are
    // added later.
    m_usedMonitors.clear();
    for (const auto& entry : m_monitorEntries)
        m_usedMonitors += entry->m_master ? 'M' : entry->m_disabled ? 'D' : 'S';

    auto* master = new CQBMasterFrm();
    if (!master->Create(TRUE)) {
        delete master;
        return FALSE;
    }
    // The pointers are set only after Create has succeeded, so a failed frame can be deleted
    // without leaving them dangling.
    m_pMasterFrame = master;
    m_pActiveFrame = master;
    if (!m_pImagePanelMaker) {
        CDicomDoc* document = m_pStudyDoc;
        if (!document && m_pDocTemplate)
            document = m_pDocTemplate->GetDocument();
        m_pImagePanelMaker = std::make_unique<CImagePanelMaker>(document);
    }
    // The head record needs its frame before the next call, since ShowMasterFrame does nothing for
    // a record without one.
    m_monitorInfos.front()->m_pFrame = master;
    SetUseAllMonitors(m_multiMonitor, hidden);
    if (!m_pMagnifier)
        m_pMagnifier.reset(CreateMagnifierWindow());
    if (m_pMagnifier)
        m_pMagnifier->hide();
    LoadCardOnTopFlags();
    if (!CreateCards()) {
        // Told by the fatal error; the frames made so far go with the program.
        return FALSE;
    }
    UpdateActiveFrameFlags();
    // Marks are accepted only for records with a frame, so this has to follow the opening of the
    // frames.
    SetAllMonitorMarks(1);
    StartIdleRefreshTimer();
    if (!hidden && !m_hideFrames)
        master->show();
    return TRUE;
}

// Brings the frames in line with the records: the head is placed, and the others are opened or
// closed by useAll. Repeating the call is harmless, since an open frame is just placed again and a
// missing one is not closed twice. Other members of a shared reading are not told.
void CQBApp::SetUseAllMonitors(BOOL useAll, BOOL hidden)
{
    const BOOL hide = hidden || m_hideFrames;
    for (std::size_t i = 0; i < m_monitorInfos.size(); ++i) {
        CMonitorInfo* info = m_monitorInfos[i].get();
        if (i == 0)
            ShowMasterFrame(info, 0, hide, FALSE);
        else if (useAll)
            OpenMonitorFrame(info, static_cast<int>(i), hide, FALSE);
        else
            CloseMonitorFrame(info, FALSE);
    }
    m_multiMonitor = useAll;
    if (m_closing)
        return;
    // A frame opened now starts with the bars as the master frame shows them.
    CopyMasterBarStates();
    if (!hide && m_pMasterFrame)
        m_pMasterFrame->show();
}

void CQBApp::ShowMasterFrame(CMonitorInfo* info, int index, BOOL hidden, BOOL notify)
{
    if (index != 0 || !info || !info->m_pFrame)
        return;
    info->m_pFrame->ApplyPlacement(info->m_rcWork, hidden);
    if (CCollabManager* collab = notify ? GetCollabManager() : nullptr)
        collab->NotifyMonitorFrame(index, TRUE);
}

// Opens the frame of a record other than the master's, or places it again if it is open. TRUE
// means that the record has a frame afterwards. The limit of a shared reading applies even when
// notify is off.
BOOL CQBApp::OpenMonitorFrame(CMonitorInfo* info, int index, BOOL hidden, BOOL notify)
{
    if (!info || index == 0 || (info->m_pEntry && info->m_pEntry->m_master)
        || (info->m_pEntry && info->m_pEntry->m_disabled))
        return FALSE;
    // A shared reading shows no more monitors than every member has.
    CCollabManager* collab = GetCollabManager();
    if (collab && !collab->MayOpenMonitorFrame(index))
        return FALSE;
    if (collab && notify)
        collab->NotifyMonitorFrame(index, TRUE);
    // An open frame only gets its place again; its mark and the count of open frames must not
    // change.
    if (info->m_pFrame) {
        info->m_pFrame->ApplyPlacement(info->m_rcWork, hidden);
        return TRUE;
    }
    auto* frame = new CQBSlaveFrm(index);
    if (!frame->Create(hidden || m_hideFrames)) {
        delete frame;
        return FALSE;
    }
    // Link, mark and count are set together, only once the frame exists. CloseMonitorFrame and
    // OnMainFrameDestroyed undo them.
    info->m_pFrame = frame;
    info->m_selected = 1;
    ++m_openSlaveFrames;
    return TRUE;
}

BOOL CQBApp::OpenMonitorFrameAt(int index, BOOL hidden, BOOL notify)
{
    return OpenMonitorFrame(GetMonitorInfo(index), index, hidden, notify);
}

// Closes and deletes a frame other than the master's; a record without a frame is left alone. The
// record itself stays, so the monitor can be opened again.
void CQBApp::CloseMonitorFrame(CMonitorInfo* info, BOOL notify)
{
    if (!info || !info->m_pFrame || info->m_pFrame == m_pMasterFrame)
        return;
    CQBMainFrm* frame = info->m_pFrame;
    // The index is read now because it is still needed for the order letter after the frame has
    // been deleted.
    const int monitor = frame->GetMonitorIndex();
    if (CCollabManager* collab = notify ? GetCollabManager() : nullptr)
        collab->NotifyMonitorFrame(monitor, FALSE);
    CloseDialogsOfFrame(frame);
    // The frame is unlinked from its record and from m_pActiveFrame before the refresh and the
    // delete, so lookups made meanwhile no longer find it.
    OnMainFrameDestroyed(frame);
    if (!m_standbyState && !m_closing) {
        if (CQBClient* client = frame->GetClient())
            client->RefreshImagePanels();
        frame->SavePlacement();
    }
    delete frame;
    --m_openSlaveFrames;
    // The frame's digit leaves the activation order; the panels of the frames that stay lay
    // out again without the closed one's.
    if (char letter = GetMonitorOrderLetter(monitor))
        RemoveFromPanelOrder(letter);
    if (!m_closing)
        RelayoutAllFrames();
}

// Removes the links to a frame that is about to go, without deleting it. If it was the active one,
// the frame at index 0 takes over.
void CQBApp::OnMainFrameDestroyed(CQBMainFrm* frame)
{
    if (!frame)
        return;
    if (frame == m_pActiveFrame)
        m_pActiveFrame = GetMainFrame(0);
    for (const auto& info : m_monitorInfos) {
        if (info->m_pFrame == frame) {
            info->m_pFrame = nullptr;
            info->m_selected = 0;
            info->m_active = FALSE;
        }
    }
}

// Moves the master role to another enabled monitor. The index from has to be the master's, 0: the
// source loses the flag unconditionally, and the rest of the class expects the master at the head.
void CQBApp::MoveMasterFrame(int from, int to)
{
    CMonitorInfo* source = GetMonitorInfo(from);
    CMonitorInfo* target = GetMonitorInfo(to);
    if (!source || !target || from == to || !source->m_pEntry || !target->m_pEntry
        || target->m_pEntry->m_disabled)
        return;
    struct Place {
        RECT rect;
        bool shown;
        bool maximized;
    };
    auto placeOf = [](CMonitorInfo* info) {
        if (!info->m_pFrame)
            return Place {info->m_rcWork, false, false};
        return Place {info->m_pFrame->GetFrameRect(), info->m_pFrame->isVisible(),
                      IsShownMaximized(info->m_pFrame)};
    };
    // Both places are read before anything moves, since moving the first frame would change what
    // the second one has to take over.
    const Place sourcePlace = placeOf(source);
    const Place targetPlace = placeOf(target);

    // The target's record goes to the head and the source's takes its place; the frames are
    // exchanged too, so the master frame stays with the head record and each frame keeps its
    // index.
    std::swap(m_monitorInfos[static_cast<std::size_t>(from)],
              m_monitorInfos[static_cast<std::size_t>(to)]);
    source->m_pEntry->m_master = FALSE;
    target->m_pEntry->m_master = TRUE;
    // With records and frames both swapped, an index keeps its frame but changes its screen.
    // Moving from 0 on screen A to 2 on screen B leaves the master frame at index 0, now on B, and
    // the other frame at index 2, now on A.
    std::swap(source->m_pFrame, target->m_pFrame);
    std::swap(source->m_selected, target->m_selected);

    // Each frame takes the other's old rectangle, shown again when it was shown, maximised
    // when the other one was.
    auto move = [](CQBMainFrm* frame, bool wasShown, const Place& other) {
        if (!frame)
            return;
        // The place is set even for a frame that was hidden, so it appears on the right screen
        // when it is shown later.
        frame->ShowNormalAt(other.rect);
        if (!wasShown)
            frame->hide();
        else if (other.maximized)
            frame->showMaximized();
    };
    // After the swap the target record holds the source's former frame. That is why the visibility
    // comes from the source's place and the rectangle from the target's.
    move(target->m_pFrame, sourcePlace.shown, targetPlace);
    move(source->m_pFrame, targetPlace.shown, sourcePlace);
    UpdateActiveFrameFlags();
}

// Changes the grid of a single physical screen. Records are added or removed at the end, so those
// that remain keep their index: going from 2 by 2 to 2 by 1 removes records 3 and 2.
void CQBApp::SetMonitorSplit(int columns, int rows)
{
    if (!m_singleMonitor)
        return;
    if (columns == m_splitColumns && rows == m_splitRows
        && static_cast<int>(m_monitorInfos.size()) == columns * rows)
        return;
    const int cells = columns * rows;
    if (cells < static_cast<int>(m_monitorInfos.size()))
        RemoveVirtualMonitors(cells);
    else if (cells > static_cast<int>(m_monitorInfos.size()))
        AddVirtualMonitors(cells);
    // The layout has to follow the change in number, because it widens the grid when there are
    // more entries than cells.
    LayoutVirtualMonitors(columns, rows);
    SetUseAllMonitors(m_multiMonitor, TRUE);
}

// The count is the total wanted, not the number to add, and kMaxMonitors limits it.
// LayoutVirtualMonitors has to follow, since it gives the new records their cells.
void CQBApp::AddVirtualMonitors(int count)
{
    if (m_monitorEntries.empty())
        return;
    while (static_cast<int>(m_monitorInfos.size()) < count
           && static_cast<int>(m_monitorEntries.size()) < kMaxMonitors)
        AddMonitor(m_monitorEntries.front()->CloneAsSecondary());
}

BOOL CQBApp::RemoveVirtualMonitors(int count)
{
    while (static_cast<int>(m_monitorInfos.size()) > count) {
        CMonitorInfo* last = m_monitorInfos.back().get();
        // The master is at the head, so removal from the end reaches it only when fewer than one
        // record is asked for. Records removed before that stay removed.
        if (m_monitorInfos.size() == 1 || (last->m_pEntry && last->m_pEntry->m_master)) {
            MessageBox(kCannotDeleteMaster, nullptr, MB_ICONERROR);
            return FALSE;
        }
        // The frame is closed while its record still exists, and the entry's address is saved
        // before pop_back destroys the record. The entry has its own owner and is erased
        // separately.
        CloseMonitorFrame(last, FALSE);
        const CMonitorEntry* entry = last->m_pEntry;
        m_monitorInfos.pop_back();
        auto it = std::find_if(m_monitorEntries.begin(), m_monitorEntries.end(),
                               [entry](const auto& owned) { return owned.get() == entry; });
        if (it != m_monitorEntries.end())
            m_monitorEntries.erase(it);
    }
    return TRUE;
}

// Divides the first entry's screen into cells, row by row, and gives them to the records in order.
// Open frames move along with their cells.
void CQBApp::LayoutVirtualMonitors(int columns, int rows)
{
    if (m_monitorEntries.empty())
        return;
    const int entries = static_cast<int>(m_monitorEntries.size());
    // Too few cells for the entries turns the grid into a single row: 2 by 1 with three entries
    // becomes 3 by 1.
    if (columns * rows < entries) {
        columns = entries;
        rows = 1;
    }
    // The cells are stored only in the records, so the entry keeps the rectangle of the whole
    // screen and a later layout can start from it again.
    const RECT monitor = m_monitorEntries.front()->m_info.rcMonitor;
    const RECT work = m_monitorEntries.front()->m_info.rcWork;
    int cellWidth = monitor.right - monitor.left;
    int cellHeight = monitor.bottom - monitor.top;
    if (columns > 1)
        cellWidth /= columns;
    if (rows > 1)
        cellHeight /= rows;
    // These minimums only shrink: a later, coarser grid does not raise them again.
    m_minSplitWidth = std::min(m_minSplitWidth, cellWidth);
    m_minSplitHeight = std::min(m_minSplitHeight, cellHeight);
    for (std::size_t i = 0; i < m_monitorInfos.size(); ++i) {
        CMonitorInfo* info = m_monitorInfos[i].get();
        // With 3 columns, record 4 gets column 1 and row 1, both counted from zero.
        const int column = static_cast<int>(i) % columns;
        const int row = static_cast<int>(i) / columns;
        RECT cell {monitor.left + column * cellWidth, monitor.top + row * cellHeight,
                   monitor.left + (column + 1) * cellWidth, monitor.top + (row + 1) * cellHeight};
        // The last column and row take what the division leaves over. A width of 1920 in 7 columns
        // gives cells of 274, and the last one runs from 1644 to 1920, which is 276.
        if (column == columns - 1)
            cell.right = monitor.right;
        if (row == rows - 1)
            cell.bottom = monitor.bottom;
        // Only edges on the rim of the screen follow the work area; inner edges stay those of the
        // cell. With 1080 lines in 2 rows and 40 reserved at the bottom, the upper cell keeps 0 to
        // 540 and the lower one gets 540 to 1040.
        RECT cellWork = cell;
        if (column == 0)
            cellWork.left = work.left;
        if (column == columns - 1)
            cellWork.right = work.right;
        if (row == 0)
            cellWork.top = work.top;
        if (row == rows - 1)
            cellWork.bottom = work.bottom;
        info->m_rcMonitor = cell;
        info->m_rcWork = cellWork;
        if (CQBMainFrm* frame = info->m_pFrame) {
            // The cell becomes the frame's normal place, also while it is out of sight.
            const bool shown = frame->isVisible();
            frame->ShowNormalAt(cellWork);
            if (!shown)
                frame->hide();
        }
    }
    // The grid really used is stored, which may be the single row chosen above and not the one
    // asked for.
    m_splitColumns = columns;
    m_splitRows = rows;
    m_monitorCount = columns * rows;
    m_splitMonitor = m_monitorCount > 1;
}

// Returns a position in m_monitorEntries, not a record index, or -1 outside all screens. Right and
// bottom edges are exclusive, so a point on the border of two adjoining screens belongs to just
// one.
int CQBApp::FindMonitorAtPoint(POINT point) const
{
    for (std::size_t i = 0; i < m_monitorEntries.size(); ++i) {
        const RECT& r = m_monitorEntries[i]->m_info.rcMonitor;
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
            return static_cast<int>(i);
    }
    return -1;
}

// Shifts the rectangle into the work area without resizing it. Left and top are checked last and
// so win when it is too large: 200 to 1400 on a work area of 0 to 1000 first becomes -200 to 1000,
// then 0 to 1200.
void CQBApp::KeepRectOnMonitor(int index, RECT& rect) const
{
    CMonitorInfo* info = GetMonitorInfo(index);
    if (!info)
        return;
    const RECT& work = info->m_rcWork;
    auto shift = [&rect](int dx, int dy) {
        rect.left += dx;
        rect.right += dx;
        rect.top += dy;
        rect.bottom += dy;
    };
    if (rect.right > work.right)
        shift(work.right - rect.right, 0);
    if (rect.left < work.left)
        shift(work.left - rect.left, 0);
    if (rect.bottom > work.bottom)
        shift(0, work.bottom - rect.bottom);
    if (rect.top < work.top)
        shift(0, work.top - rect.top);
}

// Measures the record's rectangle, so on a split screen the cell counts and not the whole screen.
// 2560 by 1920 is 4915200 pixels and not large; 2560 by 2048 is 5242880 and large.
BOOL CQBApp::IsLargeMonitor(int index) const
{
    CMonitorInfo* info = GetMonitorInfo(index);
    if (!info)
        return FALSE;
    const long long width = info->m_rcMonitor.right - info->m_rcMonitor.left;
    const long long height = info->m_rcMonitor.bottom - info->m_rcMonitor.top;
    return width * height > kLargeMonitorPixels;
}

// A record without a frame is never marked here, in line with GetMonitorMark, which reports 0 for
// it.
void CQBApp::SetMonitorMark(int index, int mark)
{
    CMonitorInfo* info = GetMonitorInfo(index);
    if (info && info->m_pFrame)
        info->m_selected = mark;
}

// Sets the mark and carries it along continued pages in both directions. As long as both page
// tests return FALSE, only the given monitor changes.
void CQBApp::SetMonitorMarkLinked(int index, int mark)
{
    SetMonitorMark(index, mark);
    for (int i = index; i > 0 && PageContinuesFromPrevious(i); --i)
        SetMonitorMark(i - 1, mark);
    // The lookup of the next record ends the walk at the last monitor.
    for (int i = index; PageContinuesOnNext(i) && GetMonitorInfo(i + 1); ++i)
        SetMonitorMark(i + 1, mark);
}

void CQBApp::SetAllMonitorMarks(int mark)
{
    for (std::size_t i = 0; i < m_monitorInfos.size(); ++i)
        SetMonitorMark(static_cast<int>(i), mark);
}

int CQBApp::GetMonitorMark(int index) const
{
    CMonitorInfo* info = GetMonitorInfo(index);
    return info && info->m_pFrame ? info->m_selected : 0;
}

// Tells whether the marked monitors, with the given one counted as marked, form one unbroken run
// of at least two. Marks 1, 0, 1 give TRUE for index 1, a run of three, but FALSE for index 0,
// which leaves two runs.
BOOL CQBApp::AreMarkedMonitorsContiguous(int index) const
{
    int runs = 0;
    int length = 0;
    bool inRun = false;
    for (std::size_t i = 0; i < m_monitorInfos.size(); ++i) {
        const CMonitorInfo* info = m_monitorInfos[i].get();
        // A disabled monitor neither adds to a run nor breaks it, so its two neighbours count as
        // adjacent.
        if (info->m_pEntry && info->m_pEntry->m_disabled)
            continue;
        const bool marked = static_cast<int>(i) == index || GetMonitorMark(static_cast<int>(i));
        if (marked) {
            if (!inRun)
                ++runs;
            inRun = true;
            ++length;
        } else {
            inRun = false;
        }
    }
    return runs == 1 && length >= 2;
}

// Pages carry no links to the neighbouring monitors' pages yet: no page continues.
BOOL CQBApp::PageContinuesFromPrevious(int) const
{
    return FALSE;
}

BOOL CQBApp::PageContinuesOnNext(int) const
{
    return FALSE;
}

// Null is allowed: no frame is raised, and the active flag is cleared on the records that have a
// frame.
void CQBApp::SetActiveFrame(CQBMainFrm* frame)
{
    m_pActiveFrame = frame;
    if (frame) {
        frame->raise();
        frame->activateWindow();
    }
    UpdateActiveFrameFlags();
}

void CQBApp::UpdateActiveFrameFlags()
{
    // Without an active frame the index is -1, which matches no record.
    const int active = m_pActiveFrame ? m_pActiveFrame->GetMonitorIndex() : -1;
    for (std::size_t i = 0; i < m_monitorInfos.size(); ++i)
        if (m_monitorInfos[i]->m_pFrame)
            m_monitorInfos[i]->m_active = static_cast<int>(i) == active;
}

BOOL CQBApp::IsActiveFrameMonitor(int index) const
{
    CMonitorInfo* info = GetMonitorInfo(index);
    return info && info->m_active;
}

// Gives the place of a card inside the master's work area, with margins of 100 at the sides and
// 130 above and below. Step 0 uses the whole of it; higher steps give smaller, cascaded places.
RECT CQBApp::GetDefaultCardRectStep(int step) const
{
    RECT r {0, 0, 720, 500};
    for (const auto& info : m_monitorInfos) {
        if (info->m_pEntry && info->m_pEntry->m_master) {
            r = info->m_rcWork;
            break;
        }
    }
    r.left += 100;
    r.right -= 100;
    r.top += 130;
    r.bottom -= 130;
    // From step 1 on the size stays the same and the place moves by 80 and 50. Between the margins
    // at 100 and 1820, step 1 spans 100 to 1660, step 2 180 to 1740 and step 3 260 to 1820.
    if (step >= 1) {
        r.left += 80 * (step - 1);
        r.top += 50 * (step - 1);
        r.right += 80 * (step - 3);
        r.bottom += 50 * (step - 3);
    }
    // The minimum size is reached by growing to the right and downwards, so on a small screen the
    // place may extend past the work area.
    if (r.right - r.left < 720)
        r.right = r.left + 720;
    if (r.bottom - r.top < 500)
        r.bottom = r.top + 500;
    return r;
}

void CQBApp::SetCalibrationCheckPending()
{
    for (const auto& info : m_monitorInfos)
        info->m_calibCheckPending = TRUE;
}

void CQBApp::ResetCalibrationDeclined()
{
    for (const auto& info : m_monitorInfos)
        info->m_calibDeclined = FALSE;
}

void CQBApp::SetMonitorCalibDisclaimer(BOOL accepted)
{
    m_calibDisclaimerAccepted = accepted ? TRUE : FALSE;
    WriteProfileInt("General", "MonitorCalibDisclaimer", m_calibDisclaimerAccepted);
}

// Without a stored value the disclaimer counts as accepted.
void CQBApp::LoadMonitorCalibDisclaimer()
{
    m_calibDisclaimerAccepted = GetProfileInt("General", "MonitorCalibDisclaimer", 1) ? TRUE : FALSE;
}

void CQBApp::OnDisplayChanged()
{
    if (!m_pMasterFrame)
        return;
    RedrawAllImages();
}

// Takes everything down in dependency order: dialogs, image panels, cards and magnifier first,
// then the other frames, and the master frame last. A second call stops at the missing master
// frame, after the prefetch timer.
void CQBApp::CloseAllStudies()
{
    StopPrefetchTimer(FALSE, nullptr);
    if (!m_pMasterFrame)
        return;
    CloseOpenDialogs();
    m_pImagePanelMaker.reset();
    m_cardActivationOrder.clear();
    DestroyCards();
    m_pMagnifier.reset();
    // Counts from the last record down to 1 and leaves out the master at 0: three records give 2,
    // then 1.
    for (std::size_t i = m_monitorInfos.size(); i-- > 1;)
        CloseMonitorFrame(m_monitorInfos[i].get(), FALSE);
    // The records point to the entries, so they are destroyed first.
    m_monitorInfos.clear();
    m_monitorEntries.clear();
    m_openSlaveFrames = 0;
    CQBMasterFrm* master = m_pMasterFrame;
    // The pointers are cleared before the delete, so code that runs during the destruction finds
    // no master or active frame.
    m_pMasterFrame = nullptr;
    m_pActiveFrame = nullptr;
    delete master;
}
