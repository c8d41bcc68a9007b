// The record an image made by a plug-in carries: which plug-in module made it.
// Least interface until the plug-ins are built: only the creator's name; no DICOM data is kept.
#pragma once

#include <string>
#include <utility>

class CInsertedImageInfo
{
public:
    explicit CInsertedImageInfo(std::string creator)
        : m_creator(std::move(creator))
    {
    }

    // The module name of the plug-in that made the image.
    const std::string& GetCreator() const { return m_creator; }

private:
    std::string m_creator;
};
