// A set of grid pages: the displayed set holds one page per main frame, the monitor card's set
// the same number of miniature pages. Every change a page makes becomes a text record that the
// set hands to every other set of the application's registry; a receiving set applies it to its
// page of the same index without sending anything itself, so a change travels one hop.
#pragma once

#include "platform/WinTypes.h"
#include "viewer/GridPage.h"
#include "viewer/PageCell.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CGridPage;
class CGridPageSetList;
class CImagePanel;
class CPanelFactory;
class CQBPanel;
class QWidget;

// Bits of the flags that travel with every record.
constexpr int kRecordToPageSets = 1;
constexpr int kRecordToCollaboration = 2;

class CGridPageSet
{
public:
    CGridPageSet() = default;
    explicit CGridPageSet(BOOL displayed)
        : m_displayed(displayed)
    {
    }
    // Leaves the registry and the pairing first, so that no broadcast reaches a freed set.
    virtual ~CGridPageSet();
    CGridPageSet(const CGridPageSet&) = delete;
    CGridPageSet& operator=(const CGridPageSet&) = delete;

    // count empty slots; FALSE (and no slots) for a count below 1.
    BOOL Create(int count, BOOL displayed);

    BOOL IsDisplayedSet() const { return m_displayed; }
    BOOL IsRecording() const { return m_recording; }
    void SetRecording(BOOL recording) { m_recording = recording; }
    CGridPageSet* GetMirrorSet() const { return m_pMirror; }
    // Pairs the two sets both ways; null (or ClearMirror) only clears the pairing.
    void SetMirror(CGridPageSet* set);
    void ClearMirror() { SetMirror(nullptr); }
    CGridPageSetList* GetRegistry() const { return m_pRegistry; }
    void SetRegistry(CGridPageSetList* registry) { m_pRegistry = registry; }

    // Pages the set makes and owns.
    BOOL CreatePage(int index, QWidget* parent, const RECT& rect, int innerGap, int border,
        COLORREF splitLine, COLORREF active, COLORREF selected, COLORREF background,
        CPanelFactory* factory, int miniature);
    void DestroyPage(int index);
    // Puts a page that a client view owns into a slot (null empties it); slots grow as needed.
    void SetPage(int index, CGridPage* page);
    CGridPage* GetPage(int index) const;
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPageCell* FindCell(int pageIndex, int cellId) const;

    // The set's state text: version, the two display modes, every page slot, the smart link
    // groups and the cell links. Reading advances text to where it stopped; on failure every
    // page falls back to one cell.
    void WriteState(std::string& text, int full) const;
    BOOL ReadState(const char*& text);
    // Writes the full state and sends it as a "lay" set record, so that the other sets copy it.
    void SaveLayout();
    // Reads a layout without recording, then hands it on (or, when it did not read, what the
    // pages now show).
    BOOL LoadLayout(const std::string& text);

    // Cell links across pages. LinkCellsAt makes no record; LinkCells sends "lnk" first.
    BOOL LinkCellsAt(int firstPage, int firstCell, int page, int cell);
    void LinkCells(CPageCell* first, CPageCell* second);
    void UnlinkPrev(int pageIndex, int cellId);
    void UnlinkNext(int pageIndex, int cellId);
    // Four numbers per cell with a successor, pages and cells in order.
    std::string FormatLinks() const;

    // Place paths: "page cell " integer tokens of a panel, and the content they name.
    std::string FormatPlacePath(const CQBPanel* panel) const;
    CQBPanel* FindPanelByPath(const std::string& text) const;

    // Change records: "p" a page, "e" a cell, "b" a panel command, "c" the set.
    void SendPageRecord(int index, const std::string& text, int flags);
    void SendCellRecord(int index, int cellId, const std::string& text, int flags);
    void SendPanelCommand(int index, int cellId, const std::string& command, int flags);
    void SendSetRecord(const std::string& text, int flags);
    // Hands a record to every other set of the registry.
    void Broadcast(const std::string& record, int flags);

    // The receiving end of a broadcast.
    virtual void ApplyRecord(const std::string& record, int flags);
    void ApplyPanelCommand(int pageIndex, int cellId, const std::string& command);
    void ApplyCellRecord(int pageIndex, int cellId, const std::string& text);
    void ApplyPageRecord(int pageIndex, std::string_view text);
    void ApplySetRecord(const std::string& text);

protected:
    // Where the senders' records go; the registry unless a test listens itself.
    virtual void BroadcastRecord(const std::string& record, int flags) { Broadcast(record, flags); }

private:
    void SendLayoutRecord(const std::string& state);

    CGridPageSetList* m_pRegistry = nullptr;
    std::vector<CGridPage*> m_pages;
    std::vector<std::unique_ptr<CGridPage>> m_ownedPages;
    CGridPageSet* m_pMirror = nullptr;
    BOOL m_recording = TRUE;
    BOOL m_displayed = FALSE;
};

// The application's page sets in registration order. It does not own them.
class CGridPageSetList
{
public:
    CGridPageSetList() = default;
    ~CGridPageSetList(); // the sets forget the registry
    CGridPageSetList(const CGridPageSetList&) = delete;
    CGridPageSetList& operator=(const CGridPageSetList&) = delete;

    void AddTail(CGridPageSet* set);
    void Remove(CGridPageSet* set);
    int GetCount() const { return static_cast<int>(m_sets.size()); }
    CGridPageSet* GetAt(int index) const;
    // Every registered set except the sender applies the record, in registration order. A set
    // that leaves the registry while others apply is skipped; nothing sent while a record is
    // applied goes out, so a change travels exactly one hop.
    void Broadcast(CGridPageSet* sender, const std::string& record, int flags);

private:
    std::vector<CGridPageSet*> m_sets;
    int m_applying = 0;
};

// Every cell of a set, pages in index order and cells in id order.
class CGridPageSetIterator
{
public:
    void Begin(const CGridPageSet* set);
    BOOL HasMore() const { return m_cells.HasMore(); }
    CPageCell* GetCell() const;
    CPageCell* Next();
    // Only cells with content.
    void BeginPanels(const CGridPageSet* set);
    BOOL HasMorePanels() const { return HasMore(); }
    CQBPanel* NextPanel();

private:
    void FindPage(int from);
    const CGridPageSet* m_pSet = nullptr;
    CPageCellIterator m_cells;
    int m_page = 0;
    BOOL m_panels = FALSE;
};

// The image panels among the contents of a set's cells.
class CImagePanelIterator
{
public:
    explicit CImagePanelIterator(const CGridPageSet* set);
    BOOL HasMore() const { return m_pNext != nullptr; }
    CImagePanel* Next();

private:
    void Advance();
    CGridPageSetIterator m_cells;
    CImagePanel* m_pNext = nullptr;
};
