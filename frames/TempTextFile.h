// A text kept in a private temporary file for readers on other threads (the print configuration
// hands it to its workers). Reference-counted; readers of the file hold its name with AddRef.
#pragma once

#include "platform/WinTypes.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class CTempTextFile
{
public:
    CTempTextFile(std::string serverName, unsigned short serverPort);
    // Waits for the file's readers, but not without end, then removes every file it wrote.
    virtual ~CTempTextFile();
    CTempTextFile(const CTempTextFile&) = delete;
    CTempTextFile& operator=(const CTempTextFile&) = delete;

    // Keeps the text and writes it to a new file; a null text, or a failed write, leaves no
    // file name. The previous file goes at once when no reader holds it, else at destruction.
    void Write(const char* text);

    // The creator holds the first use and is no reader; each AddRef is a reader. Takes a use,
    // which also holds the file (the current one, or one written later) until
    // Release. Returns the file name, empty when there is none.
    std::string AddRef();
    // Gives a use back; the caller deletes at 0.
    LONG Release();

    std::string GetText() const;
    std::string GetFileName() const;
    LONG GetFileUseCount() const { return m_fileUses; }
    const std::string& GetServerName() const { return m_serverName; }
    unsigned short GetServerPort() const { return m_serverPort; }

    // How long destruction waits for readers.
    static constexpr int kDestroyWaitMs = 5000;

private:
    void RemoveFile(const std::string& name);

    mutable std::mutex m_lock;
    std::string m_text;
    std::string m_fileName;
    std::atomic<LONG> m_uses { 1 };
    std::atomic<LONG> m_fileUses { 0 };
    std::string m_serverName;
    unsigned short m_serverPort = 0;
    // Files of earlier texts that readers still held when a new text was written.
    std::vector<std::string> m_staleFiles;
};
