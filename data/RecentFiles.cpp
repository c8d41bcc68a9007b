#include "data/RecentFiles.h"

#include "data/StudyHost.h"
#include "platform/Registry.h"

#include <algorithm>

namespace
{

std::string EntryName(int index)
{
    return "File" + std::to_string(index + 1);
}

} // namespace

CRecentFileList::CRecentFileList(int size)
    : m_size(std::max(size, 1))
{
}

void CRecentFileList::ReadList()
{
    m_entries.clear();
    for (int i = 0; i < m_size; ++i) {
        const std::string path = StudyHost().GetProfileString(kSection, EntryName(i).c_str(), "");
        if (path.empty() || std::find(m_entries.begin(), m_entries.end(), path) != m_entries.end())
            continue;
        m_entries.push_back(path);
    }
}

bool CRecentFileList::ProfileHoldsList() const
{
    for (int i = 0; i < m_size; ++i) {
        const std::string stored = StudyHost().GetProfileString(kSection, EntryName(i).c_str(), "");
        const std::string& entry
            = i < static_cast<int>(m_entries.size()) ? m_entries[size_t(i)] : std::string();
        if (stored != entry)
            return false;
    }
    return true;
}

void CRecentFileList::WriteList()
{
    // Opening the study opened last changes nothing: the store is not written again, which
    // would hold up the open on the interface thread while the first images come in.
    if (ProfileHoldsList())
        return;
    // One write of the store for the whole list.
    CRegistryBatch batch;
    // Entries past the end of a shorter list would come back at the next start.
    StudyHost().DeleteProfileSection(kSection);
    for (int i = 0; i < static_cast<int>(m_entries.size()); ++i)
        StudyHost().WriteProfileString(
            kSection, EntryName(i).c_str(), m_entries[size_t(i)].c_str());
}

void CRecentFileList::Add(const std::string& path)
{
    if (path.empty())
        return;
    auto same = std::find(m_entries.begin(), m_entries.end(), path);
    if (same != m_entries.end())
        m_entries.erase(same);
    m_entries.insert(m_entries.begin(), path);
    if (static_cast<int>(m_entries.size()) > m_size)
        m_entries.resize(size_t(m_size));
    WriteList();
}

BOOL CRecentFileList::Remove(const std::string& name)
{
    auto it = std::find(m_entries.begin(), m_entries.end(), name);
    if (it == m_entries.end())
        return FALSE;
    m_entries.erase(it);
    WriteList();
    return TRUE;
}

CRecentFileList& RecentFiles()
{
    static CRecentFileList list = [] {
        CRecentFileList made;
        made.ReadList();
        return made;
    }();
    return list;
}

void AddToRecentFiles(const std::string& path)
{
    RecentFiles().Add(path);
}

void RemoveFromRecentFiles(const std::string& name)
{
    RecentFiles().Remove(name);
}
