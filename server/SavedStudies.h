// The store of studies a user set aside to resume later: a list of study-state files per
// server and user, kept in the machine root of the registry store, and the files themselves
// in the folder "SaveRestore". Saving and restoring a study's state need the collaboration
// recorder, which this program has not: both refuse, and the application never makes a store.
#pragma once

#include "platform/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

class CSavedStudies
{
public:
    // Empties the list, then reads the current server's and user's list (nothing without a
    // host or a user).
    void ReadRegistryList();
    void WriteRegistryList();
    void ClearList() { m_names.clear(); }
    BOOL HasSavedStudies() const { return m_names.empty() ? FALSE : TRUE; }
    BOOL IsRestoring() const { return m_restoreState != 0 ? TRUE : FALSE; }
    const std::vector<std::string>& GetNames() const { return m_names; }
    void AddName(const std::string& name) { m_names.push_back(name); }
    // "locprogdir" of the machine key, else the temporary folder, then "SaveRestore".
    static std::string GetFolder();

    BOOL SaveCurrentStudy();
    // Accepts a file of at least 4 bytes whose leading length L has L + 4 <= its size; the
    // rest would go to the recorder's replay.
    BOOL RestoreStudyFile(const std::string& path);
    void DeleteRestoredFile();
    // The commands: ask, save or restore, and tell the user what became of it.
    void Bookmark();
    void RestoreFirst();
    // Restores the list's entry; a list dialog that is open is closed first.
    void RestoreSelected(int index);
    void SetListCloser(std::function<void()> closer) { m_closeList = std::move(closer); }
    // Deletes the folder's file of the name and every list name of that file, and writes the
    // list back. A name that is not a plain file name of the folder deletes no file.
    void DeleteSavedFile(const std::string& name);

    // The registry key of the list: "Special\InterruptedFiles\<host>:<port>".
    static std::string ListKey(const std::string& host, WORD port);
    // Whether a saved file's header is whole; `headerLength` takes L.
    static BOOL CheckSavedFile(const std::string& bytes, DWORD* headerLength);

private:
    std::vector<std::string> m_names;
    int m_restoreState = 0; // 0 idle, 1 restoring, 2 delete asked for during a restore
    std::string m_restoredPath;
    BOOL m_closing = FALSE;
    std::function<void()> m_closeList;
};

// A tag (group in the low 16 bits, element in the high) as "(%4x, %4x)", and back; FALSE when
// the text ends early.
std::string FormatTagPair(DWORD tag);
BOOL ParseTagPair(const char*& cursor, DWORD& tag);
