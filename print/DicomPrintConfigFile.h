// A private copy of a print configuration file with our folders in force, for the print
// toolkit's objects of one renderer or spooler run; deleted with the object.
#pragma once

#include <string>

class CDicomPrintFolders;

class CDicomPrintConfigFile
{
public:
    CDicomPrintConfigFile() = default;
    ~CDicomPrintConfigFile();
    CDicomPrintConfigFile(const CDicomPrintConfigFile&) = delete;
    CDicomPrintConfigFile& operator=(const CDicomPrintConfigFile&) = delete;

    // False when the source cannot be read (or is far larger than any configuration) or the
    // copy cannot be written.
    bool Create(const std::string& sourcePath, const CDicomPrintFolders& folders);
    const std::string& GetPath() const { return m_path; }

private:
    std::string m_path;
};
