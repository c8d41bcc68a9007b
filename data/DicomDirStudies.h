// The study browser's reading of a DICOMDIR beside the program: one entry per study with its
// patient, date, accession number, description, modality and image count, and the list of its
// files relative to the DICOMDIR's folder (the browser's rows are made of them in
// frames/DicomDirRows.h).
#pragma once

#include "platform/WinTypes.h"

#include <optional>
#include <string>
#include <vector>

class DcmItem;
class DcmTagKey;

// The program path as the command line gave it (its first element); the medium the program
// runs from is its folder.
void SetProgramPath(const std::string& path);
const std::string& GetProgramPath();
// The program path's folder with its trailing separator; the running program's own folder
// when the path names no folder.
std::string GetProgramFolderOf(const std::string& programPath);
// The folder whose DICOMDIR the browser reads and against which local file names are found:
// the program's folder unless a folder was chosen (File > Open); empty goes back to it.
void SetMediumFolder(const std::string& folder);
std::string GetMediumFolder();

// One study of the DICOMDIR. The texts are trimmed; one the records leave out is absent.
struct CDicomDirStudy {
    std::optional<std::string> patientName; // as stored
    std::optional<std::string> patientId;
    std::optional<std::string> date;
    std::optional<std::string> time;
    std::optional<std::string> accession;
    std::optional<std::string> description;
    std::optional<std::string> modality; // of the study's first series that gives one
    unsigned long images = 0;
    std::string files; // the file ids, one a line
};

// Empties the list and appends one entry per study of the DICOMDIR in the program path's folder.
// TRUE when the DICOMDIR was read whole and every study passed the file checks; a study without
// files or whose last image file is missing is left out and the others are still listed, and of
// a DICOMDIR cut short or nested too deep the studies before the damage are listed.
BOOL ReadDicomDirStudies(std::vector<CDicomDirStudy>& studies, const std::string& programPath);

// The whole value of the record's attribute as text; FALSE when it is missing.
BOOL GetDicomDirString(DcmItem* record, const DcmTagKey& tag, std::string& text);
// "S", two digits, "O", four digits after the last '\'.
BOOL IsStudyFileName(const std::string& fileId);
// An id that would lead out of the medium: absolute, with a drive or with a step up.
bool LeavesMedium(const std::string& fileId);
