/*
 * Keeps text pairs in a linked list that is searched from the front, so a lookup takes time in
 * proportion to the list. Set relies on Find to choose between overwriting and appending, while
 * AddTail appends without looking. ToTokenText writes the pairs in list order into one inner text,
 * then wraps that text as a token of its own.
 */
#include "base/StringPairList.h"

#include "base/StateText.h"

namespace
{

// The lower-case form of a Windows-1252 byte.
unsigned char FoldCase(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c + 0x20);
    // 0xD7, the multiplication sign, sits among the accented capitals; folding it would make it
    // equal to 0xF7, the division sign.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<unsigned char>(c + 0x20);
    switch (c) {
    case 0x8A:
        return 0x9A; // S caron
    case 0x8C:
        return 0x9C; // OE
    case 0x8E:
        return 0x9E; // Z caron
    case 0x9F:
        return 0xFF; // Y diaeresis
    default:
        return c;
    }
}

} // namespace

bool EqualTextNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(static_cast<unsigned char>(a[i]))
            != FoldCase(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

CStringPairList::Node CStringPairList::Find(std::string_view key)
{
    for (CStringPair& pair : m_pairs) {
        if (EqualTextNoCase(pair.key, key))
            return &pair;
    }
    return nullptr;
}

void CStringPairList::Set(std::string_view key, std::string_view value)
{
    if (Node node = Find(key)) {
        node->key = std::string(key);
        node->value = std::string(value);
        return;
    }
    AddTail(CStringPair { std::string(key), std::string(value) });
}

// A key already present gets a second pair here, and Find keeps returning the earlier one.
void CStringPairList::AddTail(const CStringPair& pair)
{
    m_pairs.push_back(pair);
}

std::string CStringPairList::ToTokenText() const
{
    std::string inner;
    for (const CStringPair& pair : m_pairs) {
        AppendStringToken(inner, pair.key);
        AppendStringToken(inner, pair.value);
    }
    std::string text;
    AppendStringToken(text, inner);
    return text;
}
