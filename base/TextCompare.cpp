/*
 * Offers two foldings of letter case. CompareNoCase folds through the C library and carries
 * EqualsNoCase and StartsWithNoCase; EqualsTextNoCase folds through the fixed Windows-1252 mapping
 * of FoldTextCase and tells only equal from unequal.
 */
#include "base/TextCompare.h"

#include <cctype>

namespace
{

int Folded(char c)
{
    // Bytes from 0x80 up may be negative as char, and std::tolower is undefined for negative
    // values other than EOF, hence the cast.
    return std::tolower(static_cast<unsigned char>(c));
}

} // namespace

int CompareNoCase(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = Folded(a[i]);
        const int cb = Folded(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // Reached when the common part is equal, so length decides: "ab" against "ABC" gives -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    // The size test comes first so that the cut has the prefix's full length; an empty prefix
    // matches every text.
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

char FoldTextCase(char c)
{
    const unsigned char b = static_cast<unsigned char>(c);
    if (b >= 'A' && b <= 'Z')
        return static_cast<char>(b + 0x20);
    // À..Þ but the multiplication sign.
    if (b >= 0xC0 && b <= 0xDE && b != 0xD7)
        return static_cast<char>(b + 0x20);
    switch (b) {
    case 0x8A: // Š
    case 0x8C: // Œ
    case 0x8E: // Ž
        return static_cast<char>(b + 0x10);
    case 0x9F: // Ÿ
        return static_cast<char>(0xFF);
    default:
        return c;
    }
}

bool EqualsTextNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldTextCase(a[i]) != FoldTextCase(b[i]))
            return false;
    return true;
}
