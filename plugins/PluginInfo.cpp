/*
 * Answers whether a listed plug-in is newer than the installed one and whether its file name is
 * acceptable. ReadLibraryVersion finds a version in a library's bytes, CompareVersionTexts sets
 * two versions against each other, and IsVersionNewer turns that result into yes or no.
 * IsSafeFileName stands apart and looks at the name alone.
 */
#include "plugins/PluginInfo.h"

#include "plugins/QBPlugin.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>

namespace
{

// Four dotted numbers and nothing else; false for any other text.
bool VersionNumbers(const std::string& text, std::array<unsigned long, 4>& numbers)
{
    const char* p = text.c_str();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // strtoul would accept leading blanks and signs, so each part must start with a digit.
        if (*p < '0' || *p > '9')
            return false;
        char* end = nullptr;
        numbers[i] = std::strtoul(p, &end, 10);
        // A dot must follow the first three numbers and the terminator the fourth, so "1.2.3" and
        // "1.2.3.4.5" both fail.
        const char expected = i + 1 < numbers.size() ? '.' : '\0';
        if (*end != expected)
            return false;
        p = end + 1;
    }
    return true;
}

} // namespace

int CompareVersionTexts(const std::string& installed, const std::string& listed)
{
    // The same text is the same version, numbers or not.
    if (installed == listed)
        return 0;
    std::array<unsigned long, 4> x {};
    std::array<unsigned long, 4> y {};
    if (!VersionNumbers(installed, x) || !VersionNumbers(listed, y))
        return -1;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] != y[i])
            return y[i] > x[i] ? 1 : -1;
    return 0;
}

BOOL CPluginInfo::IsVersionNewer() const
{
    // Without an installed version anything listed counts as newer; a differing text that is not
    // four numbers gives -1 and so does not.
    if (!m_installedVersion.empty() && CompareVersionTexts(m_installedVersion, m_version) < 1)
        return FALSE;
    return TRUE;
}

std::string ReadLibraryVersion(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    std::string bytes(kPluginLibraryLimit, '\0');
    file.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(std::size_t(file.gcount()));
    static const std::string kMark = QB_PLUGIN_VERSION_MARK;
    const std::size_t at = bytes.find(kMark);
    if (at == std::string::npos)
        return {};
    // Up to its terminator, and no longer than a version can be.
    const std::size_t start = at + kMark.size();
    // With no terminator find gives npos, so start + 48 is taken, and the clamp to bytes.size()
    // below keeps the length within what was read.
    const std::size_t end = std::min(bytes.find('\0', start), start + 48);
    std::string version = bytes.substr(start, std::min(end, bytes.size()) - start);
    const bool plain
        = !version.empty() && version.find_first_not_of("0123456789.") == std::string::npos;
    return plain ? version : std::string();
}

bool CPluginInfo::IsSafeFileName(const std::string& name)
{
    static const std::string kSuffix = ".so";
    if (name.size() <= kSuffix.size() || name.size() > 255 || name.front() == '.'
        || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return false;
    // The slash is not in this set, so "dir/a.so" is refused and the name cannot lead into another
    // folder.
    for (unsigned char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!plain)
            return false;
    }
    return true;
}
