// The study browser's rows of the DICOMDIR beside the program (data/DicomDirStudies.h reads it):
// one row per study with its patient, date, accession number, description, modality and image
// count, and the list of its files relative to the DICOMDIR's folder.
#pragma once

#include "platform/WinTypes.h"

#include <string>

class CGridRowList;

// Empties the rows and appends one per study of the DICOMDIR in the medium's folder. TRUE when
// the DICOMDIR was read whole and every study passed the file checks; a study without files or
// whose last image file is missing is left out and the others are still listed, and of a
// DICOMDIR cut short or nested too deep the studies before the damage are listed.
BOOL LoadDicomDirStudies(CGridRowList& rows);
BOOL LoadDicomDirStudies(CGridRowList& rows, const std::string& programPath);
