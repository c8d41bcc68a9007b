/*
 * Writes the held DICOM file to disk; a null path fails too.
 */
#include "data/InsertedImageInfo.h"

#include "data/DicomFile.h"

BOOL CInsertedImageInfo::SaveToFile(const char* path) const
{
    return m_file && path && m_file->WriteFile(path).good() ? TRUE : FALSE;
}
