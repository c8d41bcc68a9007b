#pragma once

// What the cuts of platform/Registry*.cpp share: key paths taken apart.

#include <string_view>
#include <vector>

namespace registry_shared
{

// "A\\B\\\\C\\" -> {"A", "B", "C"}: empty parts are skipped.
inline std::vector<std::string_view> SplitPath(std::string_view path)
{
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t bs = path.find('\\', pos);
        if (bs == std::string_view::npos)
            bs = path.size();
        if (bs > pos)
            parts.push_back(path.substr(pos, bs - pos));
        pos = bs + 1;
    }
    return parts;
}

} // namespace registry_shared
