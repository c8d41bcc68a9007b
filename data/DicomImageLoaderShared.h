#pragma once

// What the cuts of data/DicomImageLoader*.cpp share: the server's private tags.

#include "dcmtk/dcmdata/dctagkey.h"

namespace dicom_loader_shared
{

inline constexpr Uint16 kPrivateGroup = 0xF215;

inline const DcmTagKey kTagPixeldataReference(kPrivateGroup, 0xBABA);

} // namespace dicom_loader_shared
