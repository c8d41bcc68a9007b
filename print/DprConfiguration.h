// The printer configuration as the DICOM print settings read it: "[[level 2]]" sections holding
// "[level 1]" sections of "key = value" entries, names and order as written. A line without an
// equals sign inside a section continues the value before it.
#pragma once

#include <string>
#include <vector>

struct CDprConfigSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
};

struct CDprConfigGroup {
    std::string name;
    std::vector<CDprConfigSection> sections;
};

class CDprConfiguration
{
public:
    static CDprConfiguration FromText(const std::string& text);
    // False when the file cannot be read.
    bool LoadFile(const std::string& path);

    // The first level-2 section of that name (case ignored); null when absent.
    const CDprConfigGroup* FindGroup(const std::string& name) const;

    std::vector<CDprConfigGroup> m_groups;
};

// Case-ignoring comparison of two names.
bool SameName(const std::string& a, const std::string& b);
std::string TrimBlanks(const std::string& text);

// The value of a printer's entry in "COMMUNICATION": the first section whose "TYPE" is
// "PRINTER" (upper-cased, trimmed) and whose name, trimmed, is the printer (case ignored); its
// first entry of that key (case ignored). Empty when any of these is missing.
std::string LookUpPrinterEntry(
    const CDprConfiguration* config, const std::string& printer, const std::string& key);
// The first entry of that key in "GENERAL"/"PRINT"; empty when missing.
std::string LookUpGeneralEntry(const CDprConfiguration* config, const std::string& key);
