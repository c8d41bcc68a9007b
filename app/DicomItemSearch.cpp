/*
 * Looks up an attribute by tag in a toolkit item; the string look-up builds on the element look-up
 * and copies the text out.
 */
#include "app/DicomItemSearch.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcstack.h>

DcmElement* FindDicomElement(DcmItem* item, const DcmTagKey& tag)
{
    if (!item)
        return nullptr;
    DcmStack stack;
    if (item->search(tag, stack, ESM_fromHere, OFTrue).bad())
        return nullptr;
    // The search leaves the match on top of the stack; an object that is no element gives null
    // here.
    return dynamic_cast<DcmElement*>(stack.top());
}

BOOL GetDicomString(DcmItem* item, const DcmTagKey& tag, std::string& value)
{
    DcmElement* element = FindDicomElement(item, tag);
    if (!element)
        return FALSE;
    char* text = nullptr;
    if (element->getString(text).bad() || !text)
        return FALSE;
    value = text;
    return TRUE;
}
