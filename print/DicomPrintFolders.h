// The folders of DICOM printing: spool, log, database and lookup tables.
#pragma once

#include <string>

// Least interface until the DICOM print engine is built: the folders are named under the user's
// data folder but nothing is written there, so trimming and emptying have nothing to do.
class CDicomPrintFolders
{
public:
    CDicomPrintFolders();

    const std::string& GetSpoolFolder() const { return m_spool; }
    const std::string& GetLogFolder() const { return m_log; }
    const std::string& GetDatabaseFolder() const { return m_database; }
    const std::string& GetLutFolder() const { return m_lut; }
    void SetCurrentLog(const std::string& path) { m_currentLog = path; }
    const std::string& GetCurrentLog() const { return m_currentLog; }

    void TrimLogs() { }
    void EmptySpoolAndDatabase() { }

private:
    std::string m_spool;
    std::string m_log;
    std::string m_database;
    std::string m_lut;
    std::string m_currentLog;
};

// How many spooler logs are kept: "Special" "DicomLogSize", 25 when unset, held to 1..100.
int GetDicomLogSize();
constexpr int GetMaxDicomLogSize() { return 100; }
