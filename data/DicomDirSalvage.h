// What is left of a damaged DICOMDIR: its bytes up to the last whole directory record, so that
// a medium cut short or with one record nested too deep still lists the studies before it.
#pragma once

#include <vector>

// Copies the bytes up to the end of the last directory record that is whole and nested no
// deeper than the reader accepts, with the record sequence closed after it; top-level
// elements after a whole record sequence that are damaged are left out as well. FALSE when
// there is nothing to cut (no damage found in the records, damage before them, or an encoding
// other than little endian).
bool SalvageDicomDirRecords(const std::vector<char>& bytes, std::vector<char>& kept);
