// The folders of DICOM printing: spool, log, database and lookup tables, under "dicomprint" in
// the user's data folder; emptying spool and database, bounding the logs, and the configuration
// text the print toolkit reads with these folders in force.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDicomPrintFolders
{
public:
    // Creates the folders that are missing.
    CDicomPrintFolders();

    // base/top/{spool,log,database,lut}, each created (private to the user) when missing;
    // failures are ignored. An empty top puts the four straight into base.
    void CreateFolders(const std::string& base, const std::string& top, const std::string& spool,
        const std::string& log, const std::string& database, const std::string& lut);

    const std::string& GetSpoolFolder() const { return m_spool; }
    const std::string& GetLogFolder() const { return m_log; }
    const std::string& GetDatabaseFolder() const { return m_database; }
    const std::string& GetLutFolder() const { return m_lut; }
    // The log the last spooler run of this print opened.
    void SetCurrentLog(const std::string& path) { m_currentLog = path; }
    const std::string& GetCurrentLog() const { return m_currentLog; }

    // A copy of a print configuration text in which our four folders are the ones in force,
    // whatever the text names or lacks, and a LUT's "FILENAME" is a plain name inside the LUT
    // folder: a downloaded text never chooses where files are written, read or deleted.
    std::string ApplyToConfiguration(const std::string& text) const;

    // Deletes the files (not folders) directly in the folder; failures are ignored.
    static void EmptyFolder(const std::string& folder);
    void EmptySpoolAndDatabase() const;
    // Keeps at most GetDicomLogSize files in the log folder: newer ones than the current log
    // go first (only when that log is there), then the oldest.
    void TrimLogs() const;

private:
    std::string m_spool;
    std::string m_log;
    std::string m_database;
    std::string m_lut;
    std::string m_currentLog;
};

// One file of the log folder during a trim, and the oldest-first order of them.
struct CLogFileEntry {
    std::string path;
    std::int64_t time = 0;
};
void SortLogEntriesByTime(std::vector<CLogFileEntry>& entries);

// How many spooler logs are kept: "Special" "DicomLogSize", 25 when unset, held to 1..100.
int GetDicomLogSize();
constexpr int GetMaxDicomLogSize()
{
    return 100;
}
