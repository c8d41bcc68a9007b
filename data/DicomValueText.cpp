/*
 * Picks a raw string for the element, its value or a placeholder, and passes it to the formatter
 * for its VR; placeholders take the same path as real values.
 */
#include "data/DicomValueText.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcelem.h>

#include <cstring>
#include <string>

char* FormatElementText(DcmElement* element)
{
    if (!element)
        return nullptr;
    std::string raw;
    if (element->getLength() == 0) {
        raw = "Empty Value";
    } else if (!element->valueLoaded()) {
        raw = "Value Not Loaded";
    } else {
        OFString value;
        element->getOFStringArray(value, OFFalse);
        raw.assign(value.c_str(), value.length());
    }
    switch (element->ident()) {
    case EVR_DA:
        return FormatDateText(raw.c_str());
    case EVR_DT:
        return FormatDateTimeText(raw.c_str());
    case EVR_PN:
        return FormatPersonNameText(raw.c_str());
    case EVR_TM:
        return FormatTimeText(raw.c_str());
    default:
        // Copied with strdup because the caller releases the text with free().
        return strdup(raw.c_str());
    }
}
