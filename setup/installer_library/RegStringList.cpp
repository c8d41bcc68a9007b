/*
 * Keeps a small list of texts in one registry string. The value is read once, on construction;
 * additions change only the copy in memory until Save writes the whole list back.
 */
#include "setup/installer_library/RegStringList.h"

#include "app/SystemRoutines.h"

#include <algorithm>

CRegStringList::CRegStringList(RegKeyHandle* root, std::string keyPath, std::string valueName)
    : m_root(root)
    , m_keyPath(std::move(keyPath))
    , m_valueName(std::move(valueName))
{
    std::string stored;
    if (!ReadRegistryString(m_root, m_keyPath.c_str(), m_valueName.c_str(), stored))
        return;
    std::size_t begin = 0;
    for (;;) {
        std::size_t end = stored.find('\n', begin);
        if (end == std::string::npos)
            break;
        // Empty pieces are kept as items: "a\n\n" gives "a" and "".
        m_items.push_back(stored.substr(begin, end - begin));
        begin = end + 1;
    }
}

void CRegStringList::AddUnique(const std::string& text)
{
    if (std::find(m_items.begin(), m_items.end(), text) == m_items.end())
        m_items.push_back(text);
}

bool CRegStringList::Save() const
{
    // "/a/" and "/b/" are stored as "/a/\n/b/\n". An item must not contain a line feed, or it
    // would be read back as two.
    std::string joined;
    for (const std::string& item : m_items)
        joined += item + "\n";
    return WriteRegistryString(m_root, m_keyPath.c_str(), m_valueName.c_str(), joined) == TRUE;
}
