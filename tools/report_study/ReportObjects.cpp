/*
 * Builds DICOM report objects in memory and saves them. The two SR makers fill a toolkit document
 * tree, and WriteDocument turns it into a dataset and then sets the caller's identity over the
 * generated one; private elements can only be added after that, straight to the dataset. The
 * dictation object has no document tree and is filled by hand, with waves such as MakeToneWave
 * gives. The makers return a file object the caller owns, and the SR makers return null when the
 * toolkit cannot write the document.
 */
#include "tools/report_study/ReportObjects.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmsr/dsrdoc.h"

#include <cmath>

namespace
{

// The group is odd, as DICOM requires of private elements. The creator at element 00BA claims
// elements BA00 to BAFF, where the private elements below lie.
constexpr Uint16 kGroup = 0xF215;
const char* const kCreator = "QUORBEX HV1";

// The caller gives the value representation because the toolkit's standard dictionary does not
// know the private elements.
void PutText(DcmItem* item, Uint16 group, Uint16 element, DcmEVR vr, const std::string& value)
{
    item->putAndInsertString(DcmTag(group, element, vr), value.c_str());
}

// An absent value leaves the element out, while an empty string writes it without a value, so a
// reader can meet both cases.
void PutPrivate(DcmItem* item, Uint16 element, DcmEVR vr, const std::optional<std::string>& value)
{
    if (value)
        PutText(item, kGroup, element, vr, *value);
}

// The creator element that reserves the block BA of our group.
void PutCreator(DcmItem* item)
{
    PutText(item, kGroup, 0x00BA, EVR_LO, kCreator);
}

// Adds a private sequence with one empty item and returns that item for filling. The parent owns
// the sequence and the sequence owns the item, so the pointer must not be deleted and lives as
// long as the parent. A sequence already under the same tag is replaced.
DcmItem* AddItem(DcmItem* parent, Uint16 element)
{
    auto* sequence = new DcmSequenceOfItems(DcmTag(kGroup, element, EVR_SQ));
    auto* item = new DcmItem();
    sequence->append(item);
    parent->insert(sequence, OFTrue);
    return item;
}

void PutIdentity(DcmItem* ds, const CObjectIdentity& id)
{
    ds->putAndInsertString(DCM_StudyInstanceUID, id.study.c_str());
    ds->putAndInsertString(DCM_SeriesInstanceUID, id.series.c_str());
    ds->putAndInsertString(DCM_SOPInstanceUID, id.instance.c_str());
    ds->putAndInsertString(DCM_SeriesNumber, std::to_string(id.seriesNumber).c_str());
    // An absent number must also remove the one the toolkit wrote into an SR dataset.
    if (id.instanceNumber)
        ds->putAndInsertString(DCM_InstanceNumber, id.instanceNumber->c_str());
    else
        ds->findAndDeleteElement(DCM_InstanceNumber);
    ds->putAndInsertString(DCM_PatientName, id.patientName.c_str());
    ds->putAndInsertString(DCM_PatientID, id.patientId.c_str());
}

// Expects the tree's cursor on the root and leaves it there: it goes down to the new container,
// down to its text, then up twice. Without both goUp calls the next section would be nested inside
// this one.
void AddSection(DSRDocumentTree& tree, const char* sectionCode, const char* sectionMeaning,
    const char* itemCode, const char* itemMeaning, const std::string& text)
{
    tree.addContentItem(DSRTypes::RT_contains, DSRTypes::VT_Container, DSRTypes::AM_belowCurrent);
    tree.getCurrentContentItem().setConceptName(
        DSRCodedEntryValue(sectionCode, "DCM", sectionMeaning));
    tree.addContentItem(DSRTypes::RT_contains, DSRTypes::VT_Text, DSRTypes::AM_belowCurrent);
    tree.getCurrentContentItem().setConceptName(DSRCodedEntryValue(itemCode, "DCM", itemMeaning));
    tree.getCurrentContentItem().setStringValue(text.c_str(), OFFalse);
    tree.goUp();
    tree.goUp();
}

// The identity comes after write, which would otherwise put the toolkit's own generated UIDs over
// it.
std::unique_ptr<DcmFileFormat> WriteDocument(DSRDocument& document, const CObjectIdentity& id)
{
    auto file = std::make_unique<DcmFileFormat>();
    if (document.write(*file->getDataset()).bad())
        return nullptr;
    PutIdentity(file->getDataset(), id);
    return file;
}

} // namespace

std::unique_ptr<DcmFileFormat> MakeInterpretationSr(const CInterpretationSr& sr)
{
    DSRDocument document(DSRTypes::DT_BasicTextSR);
    document.createNewSeriesInStudy(sr.id.study.c_str());
    document.setPatientName(sr.id.patientName.c_str());
    DSRDocumentTree& tree = document.getTree();
    tree.addContentItem(DSRTypes::RT_isRoot, DSRTypes::VT_Container);
    tree.getCurrentContentItem().setConceptName(
        DSRCodedEntryValue("18782-3", "LN", "Radiology Study observation"));
    // Only the exact text "REPORT" makes findings and impressions; another type takes the finding
    // as its one section and does not use the impression.
    const bool report = sr.typeId == "REPORT";
    if (report) {
        // A report not written yet has no findings: a text item may not be empty.
        if (!sr.finding.empty())
            AddSection(tree, "121070", "Findings", "121071", "Finding", sr.finding);
        if (!sr.impression.empty())
            AddSection(tree, "121072", "Impressions", "121073", "Impression", sr.impression);
    } else {
        AddSection(tree, "121078", "Addendum", "121071", "Finding", sr.finding);
    }
    if (sr.verifier) {
        // The toolkit refuses to verify a document that is not marked complete, so this call has
        // to come first.
        document.completeDocument();
        document.verifyDocument(sr.verifier->c_str(), "Quorbex test", sr.verifyDateTime.c_str());
    }
    auto file = WriteDocument(document, sr.id);
    if (!file)
        return nullptr;
    DcmDataset* ds = file->getDataset();
    // Replaces the class that write set for Basic Text SR; the content tree stays the same.
    if (sr.sopClass)
        ds->putAndInsertString(DCM_SOPClassUID, sr.sopClass);
    ds->putAndInsertString(DCM_ContentDate, sr.contentDate.c_str());
    ds->putAndInsertString(DCM_ContentTime, sr.contentTime.c_str());
    ds->putAndInsertString(DCM_ReasonForTheRequestedProcedure, "Check-up & follow");
    PutCreator(ds);
    PutPrivate(ds, 0xBA02, EVR_IS, sr.status);
    PutPrivate(ds, 0xBA51, EVR_DA, sr.lastDate);
    PutPrivate(ds, 0xBA52, EVR_TM, sr.lastTime);
    if (sr.withResults) {
        DcmItem* results = AddItem(ds, 0xBA81);
        results->putAndInsertString(DCM_SOPInstanceUID, (sr.id.instance + ".1").c_str());
        PutText(results, 0x4008, 0x0040, EVR_SH, "RES-" + std::to_string(sr.id.seriesNumber));
    }
    if (sr.withInterpretation) {
        DcmItem* interpretation = AddItem(ds, 0xBA82);
        // A creator holds only for the item it stands in, so this item needs its own for the BA
        // elements below. The results item has none, as its elements are all in even, standard
        // groups.
        PutCreator(interpretation);
        interpretation->putAndInsertString(DCM_SOPInstanceUID, (sr.id.instance + ".2").c_str());
        PutText(interpretation, 0x4008, 0x0200, EVR_SH, "INT");
        PutText(interpretation, 0x4008, 0x0210, EVR_CS, sr.typeId);
        PutText(interpretation, 0x4008, 0x0212, EVR_CS, sr.statusId);
        if (sr.author)
            PutText(interpretation, 0x4008, 0x010C, EVR_PN, *sr.author);
        PutPrivate(interpretation, 0xBA03, EVR_LT, sr.figure);
        PutPrivate(interpretation, 0xBA93, EVR_UI, sr.dictationUid);
    }
    return file;
}

std::unique_ptr<DcmFileFormat> MakeForeignSr(const CForeignSr& sr)
{
    DSRDocument document(DSRTypes::DT_ComprehensiveSR);
    document.createNewSeriesInStudy(sr.id.study.c_str());
    DSRDocumentTree& tree = document.getTree();
    tree.addContentItem(DSRTypes::RT_isRoot, DSRTypes::VT_Container);
    // The tree hands out one content item object that follows its cursor, so the root's settings
    // must be made before the next item is added.
    DSRContentItem& root = tree.getCurrentContentItem();
    root.setConceptName(DSRCodedEntryValue("11528-7", "LN", "Radiology Report"));
    root.setContinuityOfContent(sr.separate ? DSRTypes::COC_Separate : DSRTypes::COC_Continuous);
    if (!sr.observation.empty())
        root.setObservationDateTime(sr.observation.c_str(), OFFalse);
    // Goes below the root. The items after it are added without a mode, which places them after
    // the current one, so they become its siblings under the root.
    tree.addContentItem(
        DSRTypes::RT_hasObsContext, DSRTypes::VT_PName, DSRTypes::AM_belowCurrent);
    tree.getCurrentContentItem().setConceptName(
        DSRCodedEntryValue("121008", "DCM", "Person Observer Name"));
    // Another source's name may hold anything: it is written unchecked.
    tree.getCurrentContentItem().setStringValue(sr.observer.c_str(), OFFalse);
    if (!sr.finding.empty()) {
        tree.addContentItem(DSRTypes::RT_contains, DSRTypes::VT_Text);
        tree.getCurrentContentItem().setConceptName(
            DSRCodedEntryValue("121071", "DCM", "Finding"));
        tree.getCurrentContentItem().setStringValue(sr.finding.c_str(), OFFalse);
    }
    if (!sr.imageClass.empty()) {
        tree.addContentItem(DSRTypes::RT_contains, DSRTypes::VT_Image);
        tree.getCurrentContentItem().setConceptName(
            DSRCodedEntryValue("121080", "DCM", "Best illustration of finding"));
        tree.getCurrentContentItem().setImageReference(
            DSRImageReferenceValue(sr.imageClass.c_str(), sr.imageInstance.c_str()), OFFalse);
    }
    if (!sr.diameter.empty()) {
        tree.addContentItem(DSRTypes::RT_contains, DSRTypes::VT_Num);
        tree.getCurrentContentItem().setConceptName(DSRCodedEntryValue("M-02550", "SRT", "Diameter"));
        // The number is passed as text, so its digits are kept as the caller wrote them.
        tree.getCurrentContentItem().setNumericValue(DSRNumericMeasurementValue(
            sr.diameter.c_str(), DSRCodedEntryValue("mm", "UCUM", "millimeter")));
    }
    return WriteDocument(document, sr.id);
}

std::unique_ptr<DcmFileFormat> MakeDictationObject(
    const CObjectIdentity& id, const std::vector<CDictationSound>& sounds)
{
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset* ds = file->getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, "1.2.826.0.1.3680043.2.93.1.0.2");
    PutIdentity(ds, id);
    ds->putAndInsertString(DCM_Modality, "OT");
    PutCreator(ds);
    // The sequence is written even when there are no sounds, and is then empty. Sounds keep the
    // order of the vector.
    auto* sequence = new DcmSequenceOfItems(DcmTag(kGroup, 0xBA83, EVR_SQ));
    for (const CDictationSound& sound : sounds) {
        auto* item = new DcmItem();
        PutCreator(item);
        // A sound may lack its UID or its wave; the item is still added, without that element.
        if (sound.uid)
            item->putAndInsertString(DCM_SOPInstanceUID, sound.uid->c_str());
        if (!sound.wave.empty())
            item->putAndInsertUint8Array(
                DcmTag(kGroup, 0xBA31, EVR_OB), sound.wave.data(), sound.wave.size());
        sequence->append(item);
    }
    ds->insert(sequence, OFTrue);
    return file;
}

std::vector<std::uint8_t> MakeToneWave(int milliseconds)
{
    const std::uint32_t rate = 8000;
    // One second gives 8000 samples and 16000 data bytes. The product is 32 bits wide, so the
    // length must not be negative or exceed 536870 ms.
    const std::uint32_t samples = rate * static_cast<std::uint32_t>(milliseconds) / 1000;
    const std::uint32_t data = samples * 2;
    std::vector<std::uint8_t> wave;
    const auto text = [&](const char* four) {
        for (int i = 0; i < 4; ++i)
            wave.push_back(static_cast<std::uint8_t>(four[i]));
    };
    // Writes the lowest byte first, as RIFF requires: 8000 is 0x1F40 and becomes 40 1F 00 00 in
    // four bytes.
    const auto le = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wave.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    text("RIFF");
    // The size counts what follows this field: 4 bytes for "WAVE", 24 for the fmt chunk and 8 for
    // the data chunk's header make 36, plus the samples.
    le(36 + data, 4);
    text("WAVE");
    text("fmt ");
    le(16, 4);
    le(1, 2); // PCM
    le(1, 2); // mono
    le(rate, 4);
    // Bytes per second, then bytes per sample frame, then bits per sample; these must agree with
    // the rate, the single channel and the two-byte samples.
    le(rate * 2, 4);
    le(2, 2);
    le(16, 2);
    text("data");
    le(data, 4);
    for (std::uint32_t i = 0; i < samples; ++i) {
        const double phase = 2.0 * M_PI * 440.0 * i / rate;
        // The peak of 8000 fits well within 16 bits. Going through int16_t keeps the sign in two's
        // complement: -1 becomes 0xFFFF and is written as FF FF.
        le(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(phase))), 2);
    }
    return wave;
}

bool SaveReportObject(DcmFileFormat& file, const std::string& path)
{
    // Explicit encoding stores each element's value representation in the file, so a reader can
    // tell the types of private elements without a dictionary for them.
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}
