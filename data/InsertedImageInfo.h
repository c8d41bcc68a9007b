// The record an image made by a plug-in carries: which plug-in module made it, and the DICOM
// file the plug-in built, which can be written out again.
#pragma once

#include "platform/WinTypes.h"

#include <memory>
#include <string>
#include <utility>

class CDicomFile;

class CInsertedImageInfo
{
public:
    explicit CInsertedImageInfo(std::string creator, std::shared_ptr<CDicomFile> file = nullptr)
        : m_creator(std::move(creator))
        , m_file(std::move(file))
    {
    }

    // The unique id of the plug-in module that made the image.
    const std::string& GetCreator() const { return m_creator; }
    // The DICOM data of the image; null when it has none.
    CDicomFile* GetDicomFile() const { return m_file.get(); }
    // Writes the DICOM data into a file; FALSE without data or when writing fails.
    BOOL SaveToFile(const char* path) const;

private:
    std::string m_creator;
    std::shared_ptr<CDicomFile> m_file;
};
