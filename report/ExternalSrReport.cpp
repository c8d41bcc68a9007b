/*
 * Turns a structured report of foreign origin into prefixed lines: a fixed type and status, a
 * date, the text, the author and the approval. Read parses a dataset into a toolkit document;
 * WriteLines and GetDocumentText work on that document, so Read has to come first. The text comes
 * from a recursive walk over the content tree. The methods share the tree's single cursor, which
 * is why a search starts with gotoRoot and a finished level ends with goUp.
 */
#include "report/ExternalSrReport.h"

#include "data/DicomIdentity.h"
#include "report/DicomReportText.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmsr/dsrdoc.h"

namespace
{

const DcmTagKey kObservationDateTimeTag(0x0040, 0xA032);

// A code as a reader meets it: its meaning, else "[value/scheme]".
std::string CodeText(const DSRCodedEntryValue& code)
{
    // A unit with the meaning "millimeter" reads as that word; with value "mm", scheme "UCUM" and
    // no meaning it reads "[mm/UCUM]".
    if (!code.getCodeMeaning().empty())
        return code.getCodeMeaning().c_str();
    return "[" + std::string(code.getCodeValue().c_str()) + "/"
        + code.getCodingSchemeDesignator().c_str() + "]";
}

// "[name/instance]" of a referenced object, the class by its name where it has one.
std::string ReferenceText(const DSRCompositeReferenceValue& reference)
{
    const char* uid = reference.getSOPClassUID().c_str();
    const char* name = FindNameOfUid(uid);
    return "[" + std::string(name ? name : uid) + "/" + reference.getSOPInstanceUID().c_str()
        + "]";
}

} // namespace

// Both are defined here because the unique_ptr member needs DSRDocument as a complete type to
// destroy it, and the header only declares it.
CExternalSrReport::CExternalSrReport() = default;
CExternalSrReport::~CExternalSrReport() = default;

void CExternalSrReport::Read(DcmItem& dataset)
{
    m_pDocument = std::make_unique<DSRDocument>();
    const size_t flags
        = DSRTypes::RF_acceptUnknownRelationshipType | DSRTypes::RF_ignoreRelationshipConstraints;
    if (m_pDocument->read(dataset, flags).bad())
        ThrowReportError("HV Exception");
}

void CExternalSrReport::WriteLines(CReportTextWriter& out, int k)
{
    const std::string p = "ext" + std::to_string(k) + "_";
    out.Always(p + "typeid", "REPORT");
    out.Always(p + "statid", "APPROVED");
    DSRDocumentTree& tree = m_pDocument->getTree();
    std::string observed;
    if (tree.gotoRoot() != 0)
        observed = tree.getCurrentContentItem().getObservationDateTime().c_str();
    // The root's observation time wins over the content date. A 14-character value splits into 8
    // characters of date and 6 of time, and whatever follows is dropped. With 8 characters or
    // fewer the time is written empty; the size test also keeps substr from throwing on a start
    // past the end.
    if (!observed.empty()) {
        out.Always(p + "recdate", observed.substr(0, 8));
        out.Always(p + "rectime", observed.size() > 8 ? observed.substr(8, 6) : std::string());
    } else {
        OFString date;
        OFString time;
        // A content time is written only beside a content date; with no date neither line appears.
        if (m_pDocument->getContentDate(date).good() && !date.empty()) {
            out.Always(p + "recdate", date.c_str());
            if (m_pDocument->getContentTime(time).good() && !time.empty())
                out.Always(p + "rectime", time.c_str());
        }
    }
    out.Always(p + "text", GetDocumentText());
    // The observer's name from the root's observation context.
    std::string author;
    // GetDocumentText has moved the cursor, so the search starts again at the root. It looks only
    // at the root's direct children and takes the first match; without one the author is empty.
    if (tree.gotoRoot() != 0 && tree.goDown() != 0) {
        do {
            const DSRContentItem& item = tree.getCurrentContentItem();
            const DSRCodedEntryValue& name = item.getConceptName();
            if (item.getRelationshipType() == DSRTypes::RT_hasObsContext
                && item.getValueType() == DSRTypes::VT_PName && name.getCodeValue() == "121008"
                && name.getCodingSchemeDesignator() == "DCM") {
                author = item.getStringValue().c_str();
                break;
            }
        } while (tree.gotoNext() != 0);
    }
    out.Always(p + "author", author);
    WriteApproval(out, *m_pDocument, p, true);
}

std::string CExternalSrReport::GetDocumentText()
{
    std::string text;
    AppendDocumentText(text);
    return text;
}

void CExternalSrReport::AppendDocumentText(std::string& text)
{
    DSRDocumentTree& tree = m_pDocument->getTree();
    if (!tree.isValid() || tree.gotoRoot() == 0)
        return;
    const DSRContentItem& root = tree.getCurrentContentItem();
    if (root.getValueType() != DSRTypes::VT_Container
        || root.getRelationshipType() != DSRTypes::RT_isRoot)
        return;
    AppendLevelText(text, root.getContinuityOfContent() == DSRTypes::COC_Separate);
}

void CExternalSrReport::AppendLevelText(std::string& text, bool separate)
{
    DSRDocumentTree& tree = m_pDocument->getTree();
    if (tree.goDown() == 0)
        return;
    do {
        const DSRContentItem& item = tree.getCurrentContentItem();
        // In a do-while, continue jumps to the condition, so gotoNext still advances. Items with
        // other relationships leave neither text nor separator.
        if (item.getRelationshipType() != DSRTypes::RT_contains)
            continue;
        if (separate)
            text += CodeText(item.getConceptName()) + ": ";
        switch (item.getValueType()) {
        case DSRTypes::VT_Text:
        case DSRTypes::VT_DateTime:
        case DSRTypes::VT_Date:
        case DSRTypes::VT_Time:
        case DSRTypes::VT_UIDRef:
        case DSRTypes::VT_PName:
            text += item.getStringValue().c_str();
            break;
        case DSRTypes::VT_Code:
            if (item.getCodeValue().isValid())
                text += CodeText(item.getCodeValue());
            break;
        case DSRTypes::VT_Num: {
            const DSRNumericMeasurementValue& number = item.getNumericValue();
            if (number.isValid()) {
                // A concept "Length" with 12 and unit "mm" gives "Length: 12 mm" in separate mode
                // and "12 mm Length" in continuous mode, where no label went in front.
                text += std::string(number.getNumericValue().c_str()) + " "
                    + CodeText(number.getMeasurementUnit());
                if (!separate)
                    text += " " + CodeText(item.getConceptName());
            }
            break;
        }
        case DSRTypes::VT_Composite:
            if (item.getCompositeReference().isValid())
                text += ReferenceText(item.getCompositeReference());
            break;
        case DSRTypes::VT_Image:
            if (item.getImageReference().isValid())
                text += ReferenceText(item.getImageReference());
            break;
        case DSRTypes::VT_Waveform:
            if (item.getWaveformReference().isValid())
                text += ReferenceText(item.getWaveformReference());
            break;
        case DSRTypes::VT_Container: {
            text += "\n\n";
            const bool childSeparate = item.getContinuityOfContent() == DSRTypes::COC_Separate;
            // The nested container follows its own continuity mode, not its parent's. The call
            // returns with the cursor back on this container, so gotoNext below finds its sibling.
            AppendLevelText(text, childSeparate);
            break;
        }
        default: // coordinates say nothing in words
            break;
        }
        text += separate ? "\n\n" : " ";
    } while (tree.gotoNext() != 0);
    tree.goUp();
}
