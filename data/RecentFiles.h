// The study files opened last, newest first, as the File menu offers them. The list lives in
// the profile, section "Recent File List", entries "File1" to "File4", and is written there
// whenever it changes. Used on the user-interface thread only.
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <vector>

class CRecentFileList
{
public:
    static constexpr const char* kSection = "Recent File List";
    static constexpr int kDefaultSize = 4;

    explicit CRecentFileList(int size = kDefaultSize);

    // Replaces the entries with those of the profile (empty and repeated ones left out).
    void ReadList();
    void WriteList();

    // Puts the path first; an entry for the same path moves up instead of repeating, and the
    // oldest falls off a full list.
    void Add(const std::string& path);
    // Removes the first entry equal to the name; FALSE when there is none.
    BOOL Remove(const std::string& name);

    const std::vector<std::string>& GetEntries() const { return m_entries; }
    int GetSize() const { return m_size; }

private:
    // Whether the profile's entries are the list's already.
    bool ProfileHoldsList() const;

    int m_size;
    std::vector<std::string> m_entries;
};

// The application's list, read from the profile on first use.
CRecentFileList& RecentFiles();
// Study-file opens add to it; a study file that is deleted is taken out again.
void AddToRecentFiles(const std::string& path);
void RemoveFromRecentFiles(const std::string& name);
