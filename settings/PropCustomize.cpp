#include "settings/PropCustomize.h"

#include "platform/TextCodec.h"

namespace
{

struct Page {
    UINT bit;
    const char* name;
};

// The "Prefetch" and "Cache" pages are never added.
const Page kPages[] = { { 0x001, "Settings" }, { 0x002, "View" }, { 0x004, "Layout" },
    { 0x008, "Images" }, { 0x010, "Dicom fields" }, { 0x020, "Hash marks" }, { 0x100, "Colors" },
    { 0x200, "Advanced" }, { 0x400, " Spine" } };

} // namespace

CPropCustomize::CPropCustomize(
    const std::string& caption, CCustomizeSettings* record, int modality, UINT mask)
    : m_pRecord(record)
    , m_modality(modality)
    , m_mask(mask)
{
    setWindowTitle(AnsiToQString(caption));
}

std::vector<std::string> CPropCustomize::PageNames(UINT mask)
{
    std::vector<std::string> names;
    for (const Page& page : kPages)
        if (mask & page.bit)
            names.push_back(page.name);
    return names;
}
