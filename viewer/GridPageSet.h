// The least of a set of grid pages that the pages need: their slots, whether the set records its
// changes, whether it is the displayed set, its mirror set and where its records go.
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <vector>

class CGridPage;

class CGridPageSet
{
public:
    explicit CGridPageSet(BOOL displayed)
        : m_displayed(displayed)
    {
    }
    virtual ~CGridPageSet() = default;

    BOOL IsDisplayedSet() const { return m_displayed; }
    BOOL IsRecording() const { return m_recording; }
    void SetRecording(BOOL recording) { m_recording = recording; }
    CGridPageSet* GetMirrorSet() const { return m_pMirror; }
    void SetMirrorSet(CGridPageSet* mirror) { m_pMirror = mirror; }

    // Slots may be empty (null).
    void SetPage(int index, CGridPage* page);
    CGridPage* GetPage(int index) const;
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }

    // The set's state text: version, the two display modes, every page slot, the smart link
    // groups and the cell links. Reading advances text to where it stopped; on failure every
    // page falls back to one cell.
    void WriteState(std::string& text, int full) const;
    BOOL ReadState(const char*& text);
    // Makes the cell at (page, cell) the successor of the cell at (firstPage, firstCell).
    BOOL LinkCellsAt(int firstPage, int firstCell, int page, int cell);

    // Change records of the pages: "p", "e" and "b" (see the page's records).
    void SendPageRecord(int index, const std::string& text, int flags);
    void SendCellRecord(int index, int cellId, const std::string& text, int flags);
    void SendPanelCommand(int index, int cellId, const std::string& command, int flags);

protected:
    // Hands one formatted record on to the other sets.
    virtual void BroadcastRecord(const std::string& /*record*/, int /*flags*/) { }

private:
    BOOL m_displayed = FALSE;
    BOOL m_recording = TRUE;
    CGridPageSet* m_pMirror = nullptr;
    std::vector<CGridPage*> m_pages;
};
