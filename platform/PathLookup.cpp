/*
 * Resolves a relative name to a path that exists on disk, one part at a time from the folder down.
 * The name is first split at either separator, with empty parts dropped, so "IMAGES\IM0001"
 * becomes two parts. Each part extends the path found so far, and the first one without a match
 * ends the search with an empty result.
 */
#include "platform/PathLookup.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace
{

bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

std::string FindPathIgnoringCase(const std::string& folder, std::string_view relativePath)
{
    if (folder.empty() || relativePath.empty() || relativePath[0] == '/' || relativePath[0] == '\\')
        return {};
    std::vector<std::string> parts;
    std::string part;
    for (char c : relativePath) {
        if (c == '/' || c == '\\') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty())
        parts.push_back(part);
    fs::path current(folder);
    std::error_code ec;
    for (const std::string& name : parts) {
        if (name == ".")
            continue;
        // A drive letter or a step up would leave the folder the ids are relative to.
        if (name == ".." || name.find(':') != std::string::npos
            || name.find('\0') != std::string::npos)
            return {};
        fs::path exact = current / name;
        // The exact name wins and spares reading the folder. The link itself is looked at, so a
        // link whose target is missing still counts as found.
        if (fs::exists(fs::symlink_status(exact, ec)) && !ec) {
            current = exact;
            continue;
        }
        std::string best;
        for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string candidate = it->path().filename().string();
            // Directory order is unspecified; taking the smallest name makes the choice
            // repeatable: of "im1" and "Im1", "Im1" wins.
            if (EqualIgnoringCase(candidate, name) && (best.empty() || candidate < best))
                best = candidate;
        }
        if (best.empty())
            return {};
        current /= best;
    }
    return current.string();
}
