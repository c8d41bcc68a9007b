// Fuzz entry for image state texts with annotation records: what the list writes must read
// back into a list with as many records, and rereading must settle on a text that writes
// itself again unchanged. The seed corpus replays as a test.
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
    // A free-hand outline read back is simplified again, and a vertex may only now lie
    // between its new neighbours; every such pass drops a vertex, so the text settles.
    std::string previous = written;
    for (std::size_t pass = 0;; ++pass) {
        CAnnotationList again;
        again.Parse(("sized 512 512 1 0\nlight 0 0 0 0\n" + previous).c_str(), 512, 512, FALSE);
        if (again.GetCount() != list.GetCount())
            std::abort();
        const std::string next = again.FormatAll(FALSE);
        if (next == previous)
            break;
        if (pass > written.size())
            std::abort();
        previous = next;
    }
    return read ? 0 : -1;
}

} // namespace fuzz
