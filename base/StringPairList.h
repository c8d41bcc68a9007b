// A list of key/value text pairs in insertion order, whose keys are unique without regard to
// case when it is filled through Set. It writes itself as one state-text token.
#pragma once

#include <list>
#include <string>
#include <string_view>

struct CStringPair {
    std::string key;
    std::string value;
};

class CStringPairList
{
public:
    using Node = CStringPair*;

    // The first pair whose key equals the given one without regard to case (Windows-1252
    // letters included); null when there is none.
    Node Find(std::string_view key);
    // Replaces the key's pair (key spelling included), or appends a new one.
    void Set(std::string_view key, std::string_view value);
    void AddTail(const CStringPair& pair);
    // All pairs as one string token of key and value string tokens: (ab, c) gives
    // "7 2 ab1 c", an empty list "0 ".
    std::string ToTokenText() const;

    size_t GetCount() const { return m_pairs.size(); }
    bool IsEmpty() const { return m_pairs.empty(); }
    void RemoveAll() { m_pairs.clear(); }
    std::list<CStringPair>::iterator begin() { return m_pairs.begin(); }
    std::list<CStringPair>::iterator end() { return m_pairs.end(); }
    std::list<CStringPair>::const_iterator begin() const { return m_pairs.begin(); }
    std::list<CStringPair>::const_iterator end() const { return m_pairs.end(); }

private:
    std::list<CStringPair> m_pairs;
};

inline CStringPair& GetNodePair(CStringPairList::Node node)
{
    return *node;
}

// Compares two Windows-1252 texts without regard to case.
bool EqualTextNoCase(std::string_view a, std::string_view b);
