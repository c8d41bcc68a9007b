// The attribute tags met in the images of the open study, each with its name. The image loader
// records tags on the load workers while the user interface lists them, so every operation
// takes the map's own lock.
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// "(%#06x, %#06x)" of the group and element: the name of a tag the dictionary does not know.
std::string FormatTagKey(WORD group, WORD element);

struct CTagNameEntry {
    WORD group = 0;
    WORD element = 0;
    std::string name;
};

class CTagNameMap
{
public:
    CTagNameMap() = default;
    CTagNameMap(const CTagNameMap&) = delete;
    CTagNameMap& operator=(const CTagNameMap&) = delete;

    // The tag's entry, made (with its dictionary name) when the tag is new.
    const CTagNameEntry* Add(WORD group, WORD element);
    const CTagNameEntry* Find(WORD group, WORD element) const;
    BOOL Contains(WORD group, WORD element) const { return Find(group, element) != nullptr; }
    int GetCount() const;
    // Fills the list with every entry, sorted by name without regard to case; equal names are
    // listed with the higher tag first.
    void SortListNoCase();
    // The list is walked from position 0; FALSE past its end.
    BOOL GetNext(std::size_t& position, std::string& name, DWORD& tag) const;
    void RemoveAll();

private:
    static DWORD Key(WORD group, WORD element) { return (DWORD(group) << 16) | element; }

    mutable std::mutex m_lock;
    // Ordered by group, then element.
    std::map<DWORD, std::unique_ptr<CTagNameEntry>> m_entries;
    std::vector<const CTagNameEntry*> m_list;
};
