// Comparison of the system's texts without regard to letter case, byte by byte in the C
// locale (server keys, schemes, host names, header names, study file fields).
#pragma once

#include <string_view>

// Below 0, 0 or above 0 as a comes before, equals or follows b; a text that is the beginning of
// a longer one comes first.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// Users' texts (report words, preset names) compare as the code page's letters do: accented
// capitals of Windows-1252 fold to their small letters as well.
char FoldTextCase(char c);
bool EqualsTextNoCase(std::string_view a, std::string_view b);
