// A medium as the program finds it on a CD: DICOM files in folders, a DICOMDIR made by the
// toolkit's dcmmkdir and a link to the program beside it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct MediumFile {
    std::string fileId; // "S1\S01O0001": folders and names in upper case, at most 8 letters
    std::string patientName;
    std::string patientId;
    std::string studyUid;
    std::string studyDate;
    std::string studyTime;
    std::string accession;
    std::string description;
    std::string modality = "CT";
    std::string seriesUid; // empty: the study's UID + ".1"
    bool report = false; // a structured report instead of an image
};

// Writes the files and the DICOMDIR into folder; false when dcmmkdir fails.
bool MakeMedium(const std::filesystem::path& folder, const std::vector<MediumFile>& files);
// A link named "quorbex" beside the DICOMDIR to the running program: the program path.
std::string PlaceProgramLink(const std::filesystem::path& folder);
// Replaces bytes of the DICOMDIR by as many others (the record offsets stay right).
bool PatchDicomDir(
    const std::filesystem::path& folder, const std::string& from, const std::string& to);
// The medium's path of a file id.
std::filesystem::path MediumPath(const std::filesystem::path& folder, const std::string& fileId);
