// Fuzz entry for image state texts with annotation records: what the list writes must read
// back into a list that writes it again unchanged. The seed corpus replays as a test.
#pragma once

#include "annotations/AnnotationList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz
{

// Returns 0 when the text had its view lines (records were read), else -1.
inline int ReadAnnotationStateText(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CAnnotationList list;
    const BOOL read = list.Parse(text.c_str(), 512, 512, FALSE);
    const std::string written = list.FormatAll(FALSE);
    if (!read && !written.empty())
        std::abort(); // records count only after the view lines
    CAnnotationList again;
    again.Parse(("sized 512 512 1 0\nlight 0 0 0 0\n" + written).c_str(), 512, 512, FALSE);
    if (again.FormatAll(FALSE) != written)
        std::abort();
    return read ? 0 : -1;
}

} // namespace fuzz
