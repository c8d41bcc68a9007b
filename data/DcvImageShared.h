#pragma once

// What the cuts of data/DcvImage*.cpp share: the change bits their notices carry.

#include "platform/WinTypes.h"

namespace dcv_image_shared
{

inline constexpr UINT kChangeFullPixels = 256;
inline constexpr UINT kChangeThumbnail = 512;

} // namespace dcv_image_shared
