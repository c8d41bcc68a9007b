/*
 * Reads a report or addendum from an SR dataset and writes it out as named lines. Read must run
 * first: it parses the content tree, finds the private sequence items and decides between report
 * and addendum. WriteLines then joins two sources, taking the impression and finding texts from
 * the content tree and the identifiers, dates and people mostly from the private items. Reports
 * need both the results and the interpretation item, addenda only the latter.
 */
#include "report/InterpretationDocument.h"

#include "report/DicomReportText.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmsr/dsrcodvl.h"

#include <cstdio>

namespace
{

// An odd group number marks private elements in DICOM, so the standard dictionary does not name
// these, and they are spelled out here.
const DcmTagKey kStatusTag(0xF215, 0xBA02);
const DcmTagKey kFigureTag(0xF215, 0xBA03);
const DcmTagKey kLastModifiedDateTag(0xF215, 0xBA51);
const DcmTagKey kLastModifiedTimeTag(0xF215, 0xBA52);
const DcmTagKey kResultsSequenceTag(0xF215, 0xBA81);
const DcmTagKey kInterpretationSequenceTag(0xF215, 0xBA82);
const DcmTagKey kReferencedDictationUidTag(0xF215, 0xBA93);

const DcmTagKey kResultsIdTag(0x4008, 0x0040);
const DcmTagKey kInterpretationRecorderTag(0x4008, 0x0102);
const DcmTagKey kTranscriptionDateTag(0x4008, 0x0108);
const DcmTagKey kTranscriptionTimeTag(0x4008, 0x0109);
const DcmTagKey kTranscriberTag(0x4008, 0x010A);
const DcmTagKey kInterpretationAuthorTag(0x4008, 0x010C);
const DcmTagKey kInterpretationIdTag(0x4008, 0x0200);
const DcmTagKey kInterpretationTypeIdTag(0x4008, 0x0210);
const DcmTagKey kInterpretationStatusIdTag(0x4008, 0x0212);
const DcmTagKey kReasonTag(0x0040, 0x1002);

// The coding scheme is not stored: IsConcept compares every entry against "DCM".
struct ConceptCode {
    const char* value;
    const char* meaning;
};
constexpr ConceptCode kImpressionsSection { "121072", "Impressions" };
constexpr ConceptCode kImpressionItem { "121073", "Impression" };
constexpr ConceptCode kFindingsSection { "121070", "Findings" };
constexpr ConceptCode kAddendumSection { "121078", "Addendum" };
constexpr ConceptCode kFindingItem { "121071", "Finding" };

// The meaning is left out: another writer may word it differently.
bool IsConcept(const DSRCodedEntryValue& name, const ConceptCode& code)
{
    // An entry that states a scheme version does not match, even with the right value.
    return name.getCodeValue() == code.value && name.getCodingSchemeDesignator() == "DCM"
        && name.getCodingSchemeVersion().empty();
}

// The string value of the first non-container item named by the item code after (or just
// before) the first container named by the section code.
std::string FindConceptText(DSRDocumentTree& tree, const ConceptCode& section, const ConceptCode& item)
{
    bool sectionFound = false;
    std::optional<std::string> found;
    if (tree.gotoRoot() == 0)
        return {};
    // Visits the tree depth first and stops once both the section and an item have been seen.
    // Until the section turns up, a later match replaces an earlier one, which leaves the nearest
    // one before it. If none came before, the first match after the section ends the walk. Nesting
    // is not checked, only order.
    do {
        const DSRContentItem& current = tree.getCurrentContentItem();
        const DSRCodedEntryValue& name = current.getConceptName();
        if (current.getValueType() == DSRTypes::VT_Container) {
            if (IsConcept(name, section))
                sectionFound = true;
        } else if (IsConcept(name, item)) {
            found = std::string(current.getStringValue().c_str());
        }
    } while (!(sectionFound && found) && tree.iterate() != 0);
    return found.value_or(std::string());
}

} // namespace

CInterpretationDocument::CInterpretationDocument(const DcmItem& dataset)
    : DSRDocument(DSRTypes::DT_BasicTextSR)
    , CDicomReportObject(dataset)
{
}

void CInterpretationDocument::Read()
{
    ReadIdentity();
    DcmItem* dataset = GetDataset();
    // Our own documents are read strictly: anything odd is left to the reading as a foreign
    // report.
    if (read(*dataset, 0).bad())
        ThrowReportError("Could not read SR Document from dataset\n");
    m_status = ReadElementText(dataset, kStatusTag);
    m_lastDate = ReadElementText(dataset, kLastModifiedDateTag);
    m_lastTime = ReadElementText(dataset, kLastModifiedTimeTag);
    // Both pointers lead into the dataset copy this object holds, so they are not owned here and
    // must not outlive it.
    m_pResults = FirstSequenceItem(dataset, kResultsSequenceTag);
    m_pInterpretation = FirstSequenceItem(dataset, kInterpretationSequenceTag);
    if (!m_pInterpretation)
        ThrowReportError("No item found in Interpretation Sequence\n");
    // The comparison is exact, and an absent type compares unequal to any string. Whatever is not
    // "REPORT" therefore counts as an addendum and needs no results item.
    if (ReadElementText(m_pInterpretation, kInterpretationTypeIdTag) == std::string("REPORT")) {
        m_kind = kReport;
        if (!m_pResults)
            ThrowReportError("SR Document should contain Results Item, but there is no item "
                             "found in Results Sequence\n");
    } else {
        m_kind = kAddendum;
    }
    m_instanceNumber = ParseIntegerString(ReadElementText(dataset, DCM_InstanceNumber));
}

long CInterpretationDocument::GetStatus() const
{
    // An absent or non-numeric status gives 0, so callers can't tell it from a stored 0.
    return ParseIntegerString(m_status).value_or(0);
}

void CInterpretationDocument::WriteLines(
    CReportTextWriter& out, long key, const std::string& studyUid)
{
    // These checks repeat those in Read because the pointers are null until Read has succeeded.
    if (!m_pInterpretation)
        ThrowReportError("Missing Interpretation Sequence\n");
    if (m_kind == kReport && !m_pResults)
        ThrowReportError("Missing Results Sequence\n");
    DcmItem* dataset = GetDataset();
    DSRDocumentTree& tree = getTree();
    // These names carry no key, unlike the "int<key>_" lines below, so two reports written to the
    // same output would use the same names.
    if (m_kind == kReport) {
        out.Value("res_sopiuid", ReadElementText(m_pResults, DCM_SOPInstanceUID));
        out.Value("resid", ReadElementText(m_pResults, kResultsIdTag));
        out.Always("impression", FindConceptText(tree, kImpressionsSection, kImpressionItem));
        out.Value("reason", ReadElementText(dataset, kReasonTag));
    }
    const std::string p = "int" + std::to_string(key) + "_";
    DcmItem* item = m_pInterpretation;
    out.Value(p + "sopiuid", ReadElementText(item, DCM_SOPInstanceUID));
    out.Value(p + "intid", ReadElementText(item, kInterpretationIdTag));
    out.Value(p + "typeid", ReadElementText(item, kInterpretationTypeIdTag));
    out.Value(p + "statid", ReadElementText(item, kInterpretationStatusIdTag));
    // The time goes out only with a date; a content time on its own is ignored.
    const std::optional<std::string> contentDate = ReadElementText(dataset, DCM_ContentDate);
    if (contentDate) {
        out.Value(p + "recdate", contentDate);
        out.Value(p + "rectime", ReadElementText(dataset, DCM_ContentTime));
    }
    out.Value(p + "recorder", ReadElementText(item, kInterpretationRecorderTag));
    out.Value(p + "tscdate", ReadElementText(item, kTranscriptionDateTag));
    out.Value(p + "tsctime", ReadElementText(item, kTranscriptionTimeTag));
    out.Value(p + "tscriber", ReadElementText(item, kTranscriberTag));
    // Both kinds keep their body in a "Finding" item; only the section around it differs.
    // FindConceptText starts from the root each time, so the earlier impression search does not
    // affect this one.
    const ConceptCode& section = m_kind == kReport ? kFindingsSection : kAddendumSection;
    out.Always(p + "text", FindConceptText(tree, section, kFindingItem));
    out.Value(p + "author", ReadElementText(item, kInterpretationAuthorTag));
    // For study 1.2 and dictation 3.4 the sound reference ends in "1.2/3.4.wav?0". Without a
    // dictation UID neither line is written.
    const std::optional<std::string> dictation = ReadElementText(item, kReferencedDictationUidTag);
    if (dictation) {
        out.Value(p + "dictuid", dictation);
        // The store knows no file of the dictation: its time stamp is 0.
        out.Always(p + "soundreference",
            "/cases/listen.cgi/" + studyUid + "/" + *dictation + ".wav?0");
    }
    WriteApproval(out, *this, p, false);
    out.Value(p + "figure", ReadElementText(item, kFigureTag));
}
