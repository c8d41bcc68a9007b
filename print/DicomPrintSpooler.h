// The print spooler: reads the job files of one printer from the spool folder, finds each job's
// stored print in the print database and sends it to the DICOM printer, keeping a log per run.
// Results: 0 every job printed, -1 a job failed or was dropped, 10 the run did not get to
// its job scan or the scan failed.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class CDicomPrintFolders;
class DVInterface;

// Set when the spooler has shown the printer connection message itself.
extern bool DicomPrintErrorShown;

// The option vector of a run: element 0 is the program name, then one element per word.
using CArgVector = std::vector<std::string>;

// Words of the text separated by blanks (space only); false when a word is longer than 1,023
// characters.
bool SplitBlankArguments(const std::string& text, const char* first, CArgVector& vector);

struct CSpoolJob {
    std::string studyUid;
    std::string seriesUid;
    std::string instanceUid;
    std::string storedPrintPath;
    std::string mediumType;
    std::string destination;
    std::string label;
    std::string priority;
    std::string ownerId;
    unsigned long copies = 0;
};

// Where the spooler writes its lines: the run's log file or the standard error stream.
class CSpoolerLog
{
public:
    CSpoolerLog() = default;
    ~CSpoolerLog() { Close(); }
    CSpoolerLog(const CSpoolerLog&) = delete;
    CSpoolerLog& operator=(const CSpoolerLog&) = delete;

    bool Open(const std::string& path);
    // An empty line, the date and time and "terminating", then the standard error stream again.
    void Close();
    void Line(const std::string& text);
    bool IsFile() const { return m_file != nullptr; }

private:
    std::FILE* m_file = nullptr;
};

// One line of a job file: its keyword and value; true at the end of the file.
bool ReadJobLine(std::FILE* file, std::string& keyword, std::string& value);
// Reads a job file into the job, then renames it to renamedPath (or deletes it, as the
// configuration says); false on any error in it. terminate is set by a "terminate" line.
bool ReadJobFile(const std::string& path, const std::string& renamedPath, CSpoolJob& job,
    bool& terminate, DVInterface& dvi, CSpoolerLog& log);

// The options as one blank-separated text, or as their option vector (element 0 the program
// name), which keeps a value with blanks (a configuration path) whole.
int RunDicomPrintSpooler(const std::string& arguments, CDicomPrintFolders& folders);
int RunDicomPrintSpooler(const CArgVector& args, CDicomPrintFolders& folders);
