// The loader's reading of a dataset's elements into the image record: texts, identity, placement,
// presentation, palettes, ultrasound regions, the server's private values and the companion's
// attributes merged in.
#include "data/DicomImageLoader.h"

#include "data/DicomFile.h"
#include "data/DicomImageLoaderShared.h"
#include "data/ImageLoadTask.h"
#include "data/StudyHost.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcerror.h"
#include "dcmtk/dcmdata/dcfcache.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcistrma.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace dicom_loader_shared;

namespace
{

constexpr const char* kPrivateReportClass = "1.2.826.0.1.3680043.2.93.1.0.1";
const DcmTagKey kTagActualBitsUsed(kPrivateGroup, 0xDADA);
const DcmTagKey kTagStudySequence(kPrivateGroup, 0xDA31);
const DcmTagKey kTagSeriesSequence(kPrivateGroup, 0xDA32);
const DcmTagKey kTagInstanceSequence(kPrivateGroup, 0xDA33);

bool IsStructuredReportClass(const OFString& uid)
{
    return uid == "1.2.840.10008.5.1.4.1.1.88.11" || uid == "1.2.840.10008.5.1.4.1.1.88.22"
        || uid == "1.2.840.10008.5.1.4.1.1.88.33";
}

bool IsUninvertedMonochrome1(const std::string& model, const std::string& versions)
{
    return model == "SuperDASM" && versions == "1.0";
}

// First value, with the toolkit's removal of padding.
bool GetText(DcmElement* e, std::string& text)
{
    OFString value;
    if (e->getOFString(value, 0, OFTrue).bad())
        return false;
    text.assign(value.c_str(), value.length());
    return true;
}

// The whole multi-valued value.
bool GetArrayText(DcmElement* e, std::string& text, bool normalise)
{
    OFString value;
    if (e->getOFStringArray(value, normalise ? OFTrue : OFFalse).bad())
        return false;
    text.assign(value.c_str(), value.length());
    return true;
}

bool GetDouble(DcmElement* e, double& value, unsigned long pos)
{
    Float64 v = 0;
    if (e->getFloat64(v, pos).bad())
        return false;
    value = v;
    return true;
}

// A 16-bit value of an element that may be US or SS.
bool GetWord(DcmElement* e, uint16_t& value, unsigned long pos = 0)
{
    Uint16 u = 0;
    if (e->getUint16(u, pos).good()) {
        value = u;
        return true;
    }
    Sint16 s = 0;
    if (e->getSint16(s, pos).good()) {
        value = static_cast<uint16_t>(s);
        return true;
    }
    return false;
}

std::vector<uint16_t> GetWords(DcmElement* e)
{
    std::vector<uint16_t> values;
    unsigned long n = e->getVM();
    if (e->getLength() == 0)
        return values;
    for (unsigned long i = 0; i < n; ++i) {
        uint16_t v = 0;
        if (!GetWord(e, v, i))
            break;
        values.push_back(v);
    }
    return values;
}

bool IsOverlayData(const DcmTagKey& tag)
{
    return tag.getGroup() >= 0x6000 && tag.getGroup() <= 0x60FF && tag.getElement() == 0x3000;
}

// Copies an element of a text, number or sequence representation, or pixel or overlay
// data. Other representations (OB, OW among them) give null.
DcmElement* CopyDicomElement(DcmElement* element)
{
    const DcmTagKey tag = element->getTag();
    if (tag == DCM_PixelData || IsOverlayData(tag))
        return static_cast<DcmElement*>(element->clone());
    switch (element->ident()) {
    case EVR_AE:
    case EVR_AS:
    case EVR_AT:
    case EVR_CS:
    case EVR_DA:
    case EVR_DS:
    case EVR_DT:
    case EVR_FL:
    case EVR_FD:
    case EVR_IS:
    case EVR_LO:
    case EVR_LT:
    case EVR_PN:
    case EVR_SH:
    case EVR_SL:
    case EVR_SQ:
    case EVR_SS:
    case EVR_ST:
    case EVR_TM:
    case EVR_UI:
    case EVR_UL:
    case EVR_US:
    case EVR_UT:
    case EVR_pixelSQ:
        return static_cast<DcmElement*>(element->clone());
    default:
        return nullptr;
    }
}

// Copies every element of source into target, replacing elements of the same tag, except
// the one tagged keep (left alone).
OFCondition MergeItem(DcmItem* target, DcmItem* source, const DcmTagKey* keep)
{
    for (unsigned long i = 0; i < source->card(); ++i) {
        DcmElement* element = source->getElement(i);
        if (!element || (keep && element->getTag() == *keep))
            continue;
        DcmElement* copy = CopyDicomElement(element);
        if (!copy)
            return EC_CorruptedData;
        OFCondition cond = target->insert(copy, OFTrue);
        if (cond.bad()) {
            delete copy;
            return cond;
        }
    }
    return EC_Normal;
}

// The first item of a sequence whose (0008,0018) equals uid; a failure to read an item's
// value ends the search with that failure.
OFCondition FindItemByInstanceUid(
    DcmSequenceOfItems* sequence, const OFString& uid, DcmItem*& found)
{
    found = nullptr;
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmItem* item = sequence->getItem(i);
        OFString value;
        OFCondition cond = item->findAndGetOFString(DCM_SOPInstanceUID, value);
        if (cond.bad())
            return cond;
        if (value == uid) {
            found = item;
            return EC_Normal;
        }
    }
    return EC_Normal;
}

// Texts of the record: the first value, or every value (backslash-separated), normalised or as
// stored.
enum class TextForm { First, All, AllNormalised };

struct CRecordText {
    DcmTagKey tag;
    std::string CImageRecord::*field;
    TextForm form;
};

const CRecordText kRecordTexts[] = {
    { DCM_ImageType, &CImageRecord::imageType, TextForm::AllNormalised },
    { DCM_SOPInstanceUID, &CImageRecord::sopInstanceUid, TextForm::First },
    { DCM_StudyDate, &CImageRecord::studyDate, TextForm::First },
    { DCM_SeriesDate, &CImageRecord::seriesDate, TextForm::First },
    { DCM_ContentDate, &CImageRecord::contentDate, TextForm::First },
    { DCM_StudyTime, &CImageRecord::studyTime, TextForm::First },
    { DCM_SeriesTime, &CImageRecord::seriesTime, TextForm::First },
    { DCM_ContentTime, &CImageRecord::contentTime, TextForm::First },
    { DCM_AccessionNumber, &CImageRecord::accessionNumber, TextForm::First },
    { DCM_Modality, &CImageRecord::modality, TextForm::First },
    { DCM_ReferringPhysicianName, &CImageRecord::referringPhysicianName, TextForm::All },
    { DCM_StudyDescription, &CImageRecord::studyDescription, TextForm::All },
    { DCM_SeriesDescription, &CImageRecord::seriesDescription, TextForm::All },
    { DCM_PatientName, &CImageRecord::patientName, TextForm::All },
    { DCM_PatientID, &CImageRecord::patientId, TextForm::First },
    { DCM_PatientBirthDate, &CImageRecord::patientBirthDate, TextForm::First },
    { DCM_PatientSex, &CImageRecord::patientSex, TextForm::First },
    { DCM_BodyPartExamined, &CImageRecord::bodyPartExamined, TextForm::All },
    { DCM_StudyInstanceUID, &CImageRecord::studyInstanceUid, TextForm::First },
    { DCM_SeriesInstanceUID, &CImageRecord::seriesInstanceUid, TextForm::First },
    { DCM_StudyID, &CImageRecord::studyId, TextForm::First },
    { DCM_FrameOfReferenceUID, &CImageRecord::frameOfReferenceUid, TextForm::First },
    { DCM_RETIRED_InterpretationAuthor, &CImageRecord::interpretationAuthor, TextForm::All },
    { DcmTagKey(kPrivateGroup, 0xBA11), &CImageRecord::bestWindow, TextForm::AllNormalised },
    { DcmTagKey(kPrivateGroup, 0xBA12), &CImageRecord::bestLevel, TextForm::AllNormalised },
};

// 16-bit values of the image pixel module.
struct CRecordWord {
    DcmTagKey tag;
    uint16_t CImageRecord::*field;
};

const CRecordWord kRecordWords[] = {
    { DCM_SamplesPerPixel, &CImageRecord::samplesPerPixel },
    { DCM_PlanarConfiguration, &CImageRecord::planarConfiguration },
    { DCM_Rows, &CImageRecord::rows },
    { DCM_Columns, &CImageRecord::columns },
    { DCM_BitsAllocated, &CImageRecord::bitsAllocated },
    { DCM_BitsStored, &CImageRecord::bitsStored },
    { DCM_HighBit, &CImageRecord::highBit },
    { DCM_PixelRepresentation, &CImageRecord::pixelRepresentation },
    { DCM_LargestImagePixelValue, &CImageRecord::largestImagePixelValue },
};

const DcmTagKey kTagCemaxCreator(0x0029, 0x0010);
const DcmTagKey kTagServerMinValues(kPrivateGroup, 0xBA21);
const DcmTagKey kTagServerMaxValues(kPrivateGroup, 0xBA22);
const DcmTagKey kTagDictation(kPrivateGroup, 0xBA83);

// Up to kWindowsKept values of a multi-valued number; the count read.
template <class Values> int32_t GetDoubles(DcmElement* e, Values& values)
{
    int n = 0;
    for (; n < CImageRecord::kWindowsKept; ++n)
        if (!GetDouble(e, values[n], n))
            break;
    return n;
}

} // namespace

bool CDicomImageLoader::ReadRecordText(DcmElement* e, const DcmTagKey& tag)
{
    for (const CRecordText& text : kRecordTexts) {
        if (text.tag != tag)
            continue;
        std::string& field = m_record.*text.field;
        if (text.form == TextForm::First)
            GetText(e, field);
        else
            GetArrayText(e, field, text.form == TextForm::AllNormalised);
        return true;
    }
    for (const CRecordWord& word : kRecordWords) {
        if (word.tag != tag)
            continue;
        GetWord(e, m_record.*word.field);
        return true;
    }
    return false;
}

bool CDicomImageLoader::ReadImageIdentity(DcmElement* e, const DcmTagKey& tag)
{
    CImageRecord& r = m_record;
    if (tag == DCM_SeriesNumber || tag == DCM_InstanceNumber) {
        const bool series = tag == DCM_SeriesNumber;
        GetText(e, series ? r.seriesNumberText : r.instanceNumberText);
        Sint32 v = 0;
        if (e->getSint32(v).good())
            (series ? r.seriesNumber : r.instanceNumber) = v;
    } else if (tag == DCM_SecondaryCaptureDeviceManufacturerModelName) {
        GetText(e, m_modelName);
    } else if (tag == DCM_SecondaryCaptureDeviceSoftwareVersions) {
        GetText(e, m_softwareVersions);
    } else if (tag == kTagCemaxCreator) {
        std::string v;
        if (GetText(e, v))
            r.cemaxIcon = v == "CEMAX-ICON" ? 1 : 0;
    } else {
        return false;
    }
    return true;
}

bool CDicomImageLoader::ReadPlacement(DcmElement* e, const DcmTagKey& tag)
{
    CImageRecord& r = m_record;
    if (tag == DCM_PatientOrientation) {
        OFString v;
        if (e->getOFString(v, 0, OFTrue).good())
            std::snprintf(r.rowDirection, sizeof r.rowDirection, "%.3s", v.c_str());
        if (e->getOFString(v, 1, OFTrue).good())
            std::snprintf(r.columnDirection, sizeof r.columnDirection, "%.3s", v.c_str());
    } else if (tag == DCM_ImagePositionPatient) {
        for (unsigned long k = 0; k < 3; ++k)
            GetDouble(e, r.imagePosition[k], k);
    } else if (tag == DCM_ImageOrientationPatient) {
        for (unsigned long k = 0; k < 6; ++k)
            GetDouble(e, r.imageOrientation[k], k);
    } else if (tag == DCM_PixelSpacing) {
        GetDouble(e, r.verticalSpacing, 0);
        GetDouble(e, r.horizontalSpacing, 1);
    } else if (tag == DCM_SequenceOfUltrasoundRegions) {
        ReadUltrasoundRegions(e);
    } else {
        return false;
    }
    return true;
}

bool CDicomImageLoader::ReadFrameCount(DcmElement* e, const DcmTagKey& tag)
{
    CImageRecord& r = m_record;
    if (tag == DCM_NumberOfFrames) {
        Sint32 v = 0;
        if (e->getSint32(v).good()) {
            r.frameCount = static_cast<uint16_t>(std::clamp<Sint32>(v, 1, 0xFFFF));
            r.framesFromNuclearMedicine = 0;
        }
    } else if (tag == DCM_SliceVector) {
        r.sliceVector = GetWords(e);
        r.framesFromNuclearMedicine = 1;
    } else if (tag == DCM_NumberOfSlices) {
        uint16_t v = 0;
        if (GetWord(e, v)) {
            r.frameCount = v;
            r.framesFromNuclearMedicine = 1;
        }
    } else {
        return false;
    }
    return true;
}

bool CDicomImageLoader::ReadPresentation(DcmElement* e, const DcmTagKey& tag)
{
    CImageRecord& r = m_record;
    if (tag == DCM_PhotometricInterpretation) {
        if (!GetText(e, r.photometricInterpretation))
            return true;
        const std::string& p = r.photometricInterpretation;
        r.invert = 0;
        if (p.rfind("MONOCHROME", 0) == 0) {
            r.colourKind = kColourMonochrome;
            if (p == "MONOCHROME1" && !IsUninvertedMonochrome1(m_modelName, m_softwareVersions))
                r.invert = 1;
        } else if (p == "PALETTE COLOR") {
            r.colourKind = kColourPalette;
        } else if (p == "RGB") {
            r.colourKind = kColourRgb;
        } else if (p == "YBR_FULL") {
            r.colourKind = kColourYbrFull;
        }
    } else if (tag == DCM_WindowCenter) {
        r.windowCenterCount = GetDoubles(e, r.windowCenters);
    } else if (tag == DCM_WindowWidth) {
        r.windowWidthCount = GetDoubles(e, r.windowWidths);
    } else if (tag == DCM_WindowCenterWidthExplanation) {
        int n = 0;
        for (; n < CImageRecord::kWindowsKept && n < int(e->getVM()); ++n) {
            OFString v;
            if (e->getOFString(v, n, OFTrue).bad())
                break;
            r.windowExplanations[n].assign(v.c_str(), v.length());
        }
        r.explanationCount = n;
    } else if (tag == DCM_RescaleIntercept) {
        GetDouble(e, r.rescaleIntercept, 0);
    } else if (tag == DCM_RescaleSlope) {
        GetDouble(e, r.rescaleSlope, 0);
    } else {
        return false;
    }
    return true;
}

bool CDicomImageLoader::ReadPaletteElement(DcmElement* e, const DcmTagKey& tag, bool& remove)
{
    static const DcmTagKey descriptors[] = { DCM_RedPaletteColorLookupTableDescriptor,
        DCM_GreenPaletteColorLookupTableDescriptor, DCM_BluePaletteColorLookupTableDescriptor };
    static const DcmTagKey tables[] = { DCM_RedPaletteColorLookupTableData,
        DCM_GreenPaletteColorLookupTableData, DCM_BluePaletteColorLookupTableData };
    for (int channel = 0; channel < 3; ++channel) {
        if (tag == descriptors[channel]) {
            uint16_t entries = 0, first = 0, bits = 0;
            if (GetWord(e, entries, 0)) {
                // An entry count of 0 means 65,536 entries.
                m_paletteEntries[channel] = entries ? entries : 0x10000;
                if (GetWord(e, first, 1))
                    m_paletteFirst[channel] = first;
                if (GetWord(e, bits, 2))
                    m_paletteBits[channel] = bits;
            }
            return true;
        }
        if (tag == tables[channel]) {
            ReadPalette(e, channel);
            remove = true;
            return true;
        }
    }
    return false;
}

bool CDicomImageLoader::ReadServerValues(DcmElement* e, const DcmTagKey& tag, bool& dictation)
{
    CImageRecord& r = m_record;
    if (tag == kTagServerMinValues || tag == kTagServerMaxValues) {
        // The server's values only size the lists; the frames' own measured values are
        // appended from the start when the frames end. Frames served by reference are not
        // measured here: for them the server's values are kept as they are.
        const bool minimum = tag == kTagServerMinValues;
        std::vector<int32_t>& list = minimum ? r.minValues : r.maxValues;
        list.reserve(list.size() + e->getLength() / sizeof(int32_t));
        std::vector<int32_t>& server = minimum ? r.serverMinValues : r.serverMaxValues;
        server.clear();
        Sint32 value = 0;
        for (unsigned long i = 0; i < e->getVM() && e->getSint32(value, i).good(); ++i)
            server.push_back(value);
    } else if (tag == kTagDictation) {
        dictation = true;
    } else if (tag == kTagPixeldataReference) {
        r.formatCode = kFormatReferenced;
        CountPixelDataReferences();
    } else if (tag == kTagActualBitsUsed) {
        r.actualBitsUsed = GetWords(e);
    } else {
        return false;
    }
    return true;
}

OFCondition CDicomImageLoader::ParseDataset(DcmItem* item, bool metaGroup)
{
    if (!item)
        return EC_IllegalCall;
    std::vector<DcmElement*> removals;
    bool structuredReport = false;
    bool dictation = false;
    bool privateReport = false;

    for (unsigned long i = 0; i < item->card() && !privateReport; ++i) {
        DcmElement* e = item->getElement(i);
        if (!e)
            continue;
        const DcmTagKey tag = e->getTag();
        if (metaGroup && tag.getGroup() != 0x0002)
            continue;
        if (!IsBackground())
            RegisterTag(tag.getGroup(), tag.getElement());

        bool remove = false;
        if (tag == DCM_SOPClassUID) {
            OFString uid;
            if (e->getOFString(uid, 0, OFTrue).good()) {
                if (IsStructuredReportClass(uid))
                    structuredReport = true;
                else if (uid == kPrivateReportClass)
                    privateReport = true;
            }
        } else if (tag == DCM_PixelData) {
            ReadPixelData(e);
            remove = true;
        } else if (tag == DCM_IconImageSequence || IsOverlayData(tag)) {
            remove = true;
        } else if (!ReadRecordText(e, tag) && !ReadImageIdentity(e, tag) && !ReadPlacement(e, tag)
            && !ReadFrameCount(e, tag) && !ReadPresentation(e, tag)
            && !ReadPaletteElement(e, tag, remove)) {
            ReadServerValues(e, tag, dictation);
        }
        if (remove)
            removals.push_back(e);
    }

    // The stores keep copies of the document past the buffer its long values were left in.
    if ((structuredReport || dictation) && m_valuesInBuffer)
        item->loadAllDataIntoMemory();
    if (structuredReport)
        StudyHost().StoreSrDocument(m_record.studyInstanceUid, item);
    if (dictation)
        StudyHost().StoreDictationDocument(m_record.studyInstanceUid, item);
    if (privateReport && m_task && m_file) {
        m_ownsFile = false;
        m_task->SetCompanionFile(m_file);
    }
    for (DcmElement* e : removals) {
        if (item->remove(e))
            delete e;
    }
    return EC_Normal;
}

void CDicomImageLoader::ReadUltrasoundRegions(DcmElement* element)
{
    if (element->ident() != EVR_SQ)
        return;
    auto* sequence = static_cast<DcmSequenceOfItems*>(element);
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmItem* item = sequence->getItem(i);
        CUltrasoundRegion region;
        for (unsigned long k = 0; item && k < item->card(); ++k) {
            DcmElement* e = item->getElement(k);
            const DcmTagKey t = e->getTag();
            if (t.getGroup() != 0x0018)
                continue;
            Uint32 u = 0;
            Sint32 s = 0;
            uint16_t w = 0;
            double d = 0;
            // A value read sets its field and marks it present.
            const auto take = [&region](bool read, auto& field, const auto& value, uint32_t flag) {
                if (read) {
                    field = value;
                    region.flags |= flag;
                }
            };
            switch (t.getElement()) {
            case 0x6018:
                take(e->getUint32(u).good(), region.minX0, u, 0x001);
                break;
            case 0x601A:
                take(e->getUint32(u).good(), region.minY0, u, 0x002);
                break;
            case 0x601C:
                take(e->getUint32(u).good(), region.maxX1, u, 0x004);
                break;
            case 0x601E:
                take(e->getUint32(u).good(), region.maxY1, u, 0x008);
                break;
            case 0x6020:
                take(e->getSint32(s).good(), region.referencePixelX0, s, 0x010);
                break;
            case 0x6022:
                take(e->getSint32(s).good(), region.referencePixelY0, s, 0x020);
                break;
            case 0x6024:
                take(GetWord(e, w), region.physicalUnitsX, w, 0x040);
                break;
            case 0x6026:
                take(GetWord(e, w), region.physicalUnitsY, w, 0x080);
                break;
            case 0x6028:
                take(GetDouble(e, d, 0), region.referencePhysicalValueX, d, 0x100);
                break;
            case 0x602A:
                take(GetDouble(e, d, 0), region.referencePhysicalValueY, d, 0x200);
                break;
            case 0x602C:
                take(GetDouble(e, d, 0), region.physicalDeltaX, d, 0x400);
                break;
            case 0x602E:
                take(GetDouble(e, d, 0), region.physicalDeltaY, d, 0x800);
                break;
            default:
                break;
            }
        }
        m_record.ultrasoundRegions.push_front(region);
    }
}

void CDicomImageLoader::CountPixelDataReferences()
{
    DcmElement* element = m_file ? m_file->FindElement(kTagPixeldataReference) : nullptr;
    if (!element)
        return;
    OFString value;
    if (element->getOFStringArray(value, OFFalse).bad()) {
        m_record.pixelDataReferenceCount = 0;
        return;
    }
    // Pieces separated by backslashes; a blank or the end of the value ends the list.
    int count = 0;
    size_t pos = 0;
    const size_t n = value.length();
    while (pos < n && value[pos] != ' ') {
        ++count;
        size_t next = value.find('\\', pos);
        if (next == OFString_npos)
            break;
        pos = next + 1;
    }
    m_record.pixelDataReferenceCount = count;
}

void CDicomImageLoader::ReadPalette(DcmElement* element, int channel)
{
    const uint32_t entries = m_paletteEntries[channel];
    const uint16_t bits = m_paletteBits[channel];
    std::vector<uint16_t>& table = m_palette[channel];
    table.clear();
    if (entries == 0 || (bits != 8 && bits != 16))
        return;
    Uint16* words = nullptr;
    const size_t wordCount = element->getLength() / 2;
    if (wordCount == 0 || element->getUint16Array(words).bad() || !words)
        return;
    // Entries the data does not hold stay 0.
    table.assign(entries, 0);
    if (bits == 16) {
        std::copy_n(words, std::min<size_t>(entries, wordCount), table.begin());
    } else {
        // Each byte of the data, in file order, is one entry kept in the high byte.
        const size_t available = std::min<size_t>(entries, wordCount * 2);
        for (size_t i = 0; i < available; ++i) {
            uint16_t w = words[i / 2];
            uint8_t b = (i & 1) ? uint8_t(w >> 8) : uint8_t(w & 0xFF);
            table[i] = uint16_t(b << 8);
        }
    }
}

OFCondition CDicomImageLoader::MergeCompanionAttributes(DcmItem* dataset, DcmItem* companion)
{
    if (!dataset || !companion)
        return EC_IllegalCall;
    DcmItem* study = nullptr;
    OFCondition cond = companion->findAndGetSequenceItem(kTagStudySequence, study, 0);
    if (cond == EC_TagNotFound)
        return EC_Normal;
    if (cond.bad() || !study)
        return cond.bad() ? cond : EC_IllegalCall;
    cond = MergeItem(dataset, study, &kTagSeriesSequence);
    if (cond.bad())
        return cond;

    OFString seriesUid;
    if (dataset->findAndGetOFString(DCM_SeriesInstanceUID, seriesUid).bad())
        return EC_Normal;
    DcmSequenceOfItems* seriesSequence = nullptr;
    if (study->findAndGetSequence(kTagSeriesSequence, seriesSequence).bad() || !seriesSequence)
        return EC_Normal;
    DcmItem* series = nullptr;
    cond = FindItemByInstanceUid(seriesSequence, seriesUid, series);
    if (cond.bad())
        return cond;
    if (!series)
        return EC_Normal;
    cond = MergeItem(dataset, series, &kTagInstanceSequence);
    if (cond.bad())
        return cond;

    OFString instanceUid;
    if (dataset->findAndGetOFString(DCM_SOPInstanceUID, instanceUid).bad())
        return EC_Normal;
    DcmSequenceOfItems* instances = nullptr;
    if (series->findAndGetSequence(kTagInstanceSequence, instances).bad() || !instances)
        return EC_Normal;
    DcmItem* instance = nullptr;
    cond = FindItemByInstanceUid(instances, instanceUid, instance);
    if (cond.bad())
        return cond;
    return instance ? MergeItem(dataset, instance, nullptr) : EC_Normal;
}

void CDicomImageLoader::SetActualBitsUsed(uint16_t value)
{
    if (!m_file)
        return;
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    m_file->PutValue(kPrivateGroup, 0xDADA, text, EVR_US, TRUE);
    DcmElement* element = m_file->FindElement(kTagActualBitsUsed);
    if (element)
        m_record.actualBitsUsed = GetWords(element);
    if (!IsBackground())
        RegisterTag(kPrivateGroup, 0xDADA);
}

void CDicomImageLoader::SetPixelRepresentation(uint16_t value)
{
    m_record.pixelRepresentation = value;
    if (m_file) {
        m_file->PutString(0x0028, 0x0103, std::to_string(value).c_str(), CDicomFile::kAnyVR, TRUE);
    }
    if (!IsBackground())
        RegisterTag(0x0028, 0x0103);
}

void CDicomImageLoader::SetBitsStored(uint16_t value)
{
    m_record.bitsStored = value;
    if (m_file)
        m_file->PutString(0x0028, 0x0101, std::to_string(value).c_str(), CDicomFile::kAnyVR, TRUE);
    if (!IsBackground())
        RegisterTag(0x0028, 0x0101);
}

void CDicomImageLoader::SetHighBit(uint16_t value)
{
    m_record.highBit = value;
    if (m_file)
        m_file->PutString(0x0028, 0x0102, std::to_string(value).c_str(), CDicomFile::kAnyVR, TRUE);
    if (!IsBackground())
        RegisterTag(0x0028, 0x0102);
}

void CDicomImageLoader::AppendMinValue(int32_t value)
{
    m_record.minValues.push_back(value);
}

void CDicomImageLoader::AppendMaxValue(int32_t value)
{
    m_record.maxValues.push_back(value);
}

void CDicomImageLoader::AppendText(std::string& text, size_t& length, int32_t value)
{
    char piece[16];
    std::snprintf(piece, sizeof piece, length == 0 ? "%ld" : "\\%ld", static_cast<long>(value));
    // The first append writes over a text read from the dataset.
    text.resize(length);
    text += piece;
    length = text.size();
}

std::vector<int> ReadListNumbers(const std::string& text)
{
    std::vector<int> numbers;
    if (text.empty())
        return numbers;
    for (size_t pos = 0;;) {
        size_t end = text.find('\\', pos);
        if (end == std::string::npos)
            end = text.size();
        numbers.push_back(std::atoi(text.substr(pos, end - pos).c_str()));
        if (end == text.size())
            return numbers;
        pos = end + 1;
    }
}

std::shared_ptr<const CBestWindowLists> ReadBestWindowLists(const CImageRecord& record)
{
    auto lists = std::make_shared<CBestWindowLists>();
    lists->widths = ReadListNumbers(record.bestWindow);
    lists->centres = ReadListNumbers(record.bestLevel);
    lists->windowLength = record.bestWindow.size();
    lists->levelLength = record.bestLevel.size();
    return lists;
}

void CDicomImageLoader::AppendBestWindow(int32_t value)
{
    AppendText(m_record.bestWindow, m_bestWindowLength, value);
}

void CDicomImageLoader::AppendBestLevel(int32_t value)
{
    AppendText(m_record.bestLevel, m_bestLevelLength, value);
}

void CDicomImageLoader::PassPrivateValues()
{
    if (IsBackground())
        return;
    RegisterTag(kPrivateGroup, 0xBA11);
    RegisterTag(kPrivateGroup, 0xBA12);
    RegisterTag(kPrivateGroup, 0xBA21);
    RegisterTag(kPrivateGroup, 0xBA22);
}
