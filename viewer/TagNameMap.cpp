/*
 * Keeps one named entry per attribute tag and offers the entries as a sorted list. Names come from
 * the DCMTK dictionary, with the formatted key standing in when it has none. Entries are owned by
 * the map, while the list holds bare pointers to them, so SortListNoCase must run before GetNext
 * shows newly added tags. Entry pointers stay valid as more tags arrive, until RemoveAll.
 */
#include "viewer/TagNameMap.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdicent.h"
#include "dcmtk/dcmdata/dcdict.h"

#include <algorithm>
#include <cstdio>

namespace
{

// Folds ASCII letters only, whatever the locale; other bytes stay as they are.
char FoldCase(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

int CompareNoCase(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Comparing as unsigned puts bytes above 127 after ASCII even where char is signed.
        const auto x = static_cast<unsigned char>(FoldCase(a[i]));
        const auto y = static_cast<unsigned char>(FoldCase(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When one string begins the other, the shorter sorts first.
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

std::string DictionaryName(WORD group, WORD element)
{
    std::string name;
    // The name is copied while the read lock is held, since the entry belongs to the dictionary.
    // The unlock must be reached whether or not an entry was found.
    const DcmDataDictionary& dictionary = dcmDataDict.rdlock();
    if (const DcmDictEntry* entry = dictionary.findEntry(DcmTagKey(group, element), nullptr))
        if (entry->getTagName())
            name = entry->getTagName();
    dcmDataDict.rdunlock();
    return name;
}

} // namespace

std::string FormatTagKey(WORD group, WORD element)
{
    char text[32];
    // Group 0x0010 and element 0x1001 give "(0x0010, 0x1001)". A zero prints as 000000, because
    // the # flag adds no prefix to zero.
    std::snprintf(text, sizeof text, "(%#06x, %#06x)", group, element);
    return text;
}

const CTagNameEntry* CTagNameMap::Add(WORD group, WORD element)
{
    const DWORD key = Key(group, element);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_entries.find(key);
        if (it != m_entries.end())
            return it->second.get();
    }
    // The dictionary is asked outside the map's lock; a second worker that made the same
    // entry meanwhile keeps the first.
    auto entry = std::make_unique<CTagNameEntry>();
    entry->group = group;
    entry->element = element;
    // The entry is completed before it enters the map, so other threads cannot see it without its
    // name.
    entry->name = DictionaryName(group, element);
    if (entry->name.empty())
        entry->name = FormatTagKey(group, element);
    std::lock_guard<std::mutex> hold(m_lock);
    // emplace inserts nothing when the key exists, so the result is the stored entry in either
    // case.
    auto [it, added] = m_entries.emplace(key, std::move(entry));
    return it->second.get();
}

const CTagNameEntry* CTagNameMap::Find(WORD group, WORD element) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_entries.find(Key(group, element));
    return it == m_entries.end() ? nullptr : it->second.get();
}

int CTagNameMap::GetCount() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<int>(m_entries.size());
}

void CTagNameMap::SortListNoCase()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The list is rebuilt from the map, so repeated calls do not duplicate entries.
    m_list.clear();
    for (const auto& [key, entry] : m_entries)
        m_list.push_back(entry.get());
    std::stable_sort(
        m_list.begin(), m_list.end(), [](const CTagNameEntry* a, const CTagNameEntry* b) {
            const int order = CompareNoCase(a->name, b->name);
            if (order != 0)
                return order < 0;
            return Key(a->group, a->element) > Key(b->group, b->element);
        });
}

// The lock covers one step, not the whole walk; a sort between two calls can change what the
// position refers to. The name is copied out, so the caller keeps no pointer into the map.
BOOL CTagNameMap::GetNext(std::size_t& position, std::string& name, DWORD& tag) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (position >= m_list.size())
        return FALSE;
    const CTagNameEntry* entry = m_list[position++];
    name = entry->name;
    tag = Key(entry->group, entry->element);
    return TRUE;
}

void CTagNameMap::RemoveAll()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The list goes first because its pointers refer to the entries freed next. Pointers obtained
    // from Add or Find end here as well.
    m_list.clear();
    m_entries.clear();
}
