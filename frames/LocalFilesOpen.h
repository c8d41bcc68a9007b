// Opening the user's own DICOM files (File > Open): the names of a folder's DICOM files, the
// local-files text a study opens from, and the DICOMDIR of a chosen folder in the CD browser.
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <vector>

// The study's local-files text: one name a line.
std::string LocalFilesText(const std::vector<std::string>& names);
// The DICOM files under the folder (by their mark, or named .dcm or .dicom), relative to it and
// sorted; the DICOMDIR and hidden files are left out.
std::vector<std::string> ListDicomFiles(const std::string& folder);
// Closes the open study when the user lets it go and opens the files, named relative to the
// folder, as one; FALSE when nothing was opened.
BOOL OpenLocalFiles(const std::string& folder, const std::vector<std::string>& names);
// Reads the folder's DICOMDIR into the CD browser and shows it; FALSE when it has none.
BOOL ShowDicomDirOf(const std::string& folder);
