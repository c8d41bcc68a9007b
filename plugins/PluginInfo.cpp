#include "plugins/PluginInfo.h"

#include <array>
#include <cstdlib>

namespace
{

std::array<unsigned long, 4> VersionNumbers(const std::string& text)
{
    std::array<unsigned long, 4> numbers {};
    const char* p = text.c_str();
    for (unsigned long& number : numbers) {
        char* end = nullptr;
        number = std::strtoul(p, &end, 10);
        if (end == p || *end != '.')
            break;
        p = end + 1;
    }
    return numbers;
}

} // namespace

int CompareVersionTexts(const std::string& a, const std::string& b)
{
    const auto x = VersionNumbers(a);
    const auto y = VersionNumbers(b);
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    return 0;
}

BOOL CPluginInfo::IsVersionNewer() const
{
    if (!m_installedVersion.empty() && CompareVersionTexts(m_installedVersion, m_version) >= 0)
        return FALSE;
    return TRUE;
}

bool CPluginInfo::IsSafeFileName(const std::string& name)
{
    if (name.empty() || name.size() > 255 || name.front() == '.')
        return false;
    for (unsigned char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!plain)
            return false;
    }
    return true;
}
