// The exported services that turn a plug-in's computed image into a secondary capture DICOM
// file of an open study and add it to the viewer as an image of a (new) series.
#include "plugins/ExportSupport.h"

#include "app/AppCards.h"
#include "app/AppDocument.h"
#include "app/AppPlugins.h"
#include "app/AppStudyDoc.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomFile.h"
#include "data/DicomImageLoader.h"
#include "data/ImageLoadTask.h"
#include "data/InsertedImageInfo.h"
#include "frames/StudyPanel.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginModule.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <set>

namespace
{

constexpr Uint16 kPrivateGroup = 0xF215;
const DcmTagKey kMinPixelValue(kPrivateGroup, 0xBA21);
const DcmTagKey kMaxPixelValue(kPrivateGroup, 0xBA22);
constexpr const char* kSecondaryCapture = "1.2.840.10008.5.1.4.1.1.7";
constexpr const char* kExplicitLittleEndian = "1.2.840.10008.1.2.1";
constexpr size_t kErrorRoom = 99;

// Files made and not yet added or destroyed: the handles a plug-in may still change. A handle
// that is not here (added, destroyed or never made) is never read.
std::set<CDicomFile*>& BuildingFiles()
{
    static std::set<CDicomFile*> files;
    return files;
}

// Turns a handle back into a file only while the set still holds it. The set compares the address
// alone, so the lookup must stay before GetState, which reads the object; a destroyed file would
// otherwise be read.
CDicomFile* BuildingFile(QBNewFile handle)
{
    auto* file = reinterpret_cast<CDicomFile*>(handle);
    return file && BuildingFiles().count(file) && file->GetState() == CDicomFile::kBuilding
        ? file
        : nullptr;
}

DcmDataset* DatasetOf(CDicomFile* file)
{
    DcmFileFormat* format = file ? file->GetFileFormat() : nullptr;
    return format ? format->getDataset() : nullptr;
}

// Gives an empty text for a null data set or an absent tag; of a multi-valued tag only the first
// value is read.
std::string ReadText(DcmDataset* dataset, const DcmTagKey& tag)
{
    OFString value;
    if (!dataset || dataset->findAndGetOFString(tag, value).bad())
        return {};
    return value.c_str();
}

bool StudyHasSopInstance(CDcvStudy* study, const std::string& uid)
{
    for (CDcvGroup* group : study->GetGroups())
        for (CDcvImage* image : group->GetImages())
            if (image && image->GetSopInstanceUid() == uid)
                return true;
    return false;
}

std::string FormatDouble(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// strncpy pads with zeros, so even a short text writes all 99 bytes and the caller's buffer must
// have that room. It adds no terminator when the text fills the 98 bytes, as the message about the
// study instance UID does exactly, hence the last line.
void CopyError(char* error, const char* text)
{
    if (!error)
        return;
    std::strncpy(error, text, kErrorRoom - 1);
    error[kErrorRoom - 1] = '\0';
}

// The bit length of the highest sample, at least 1.
int BitsStoredFor(unsigned highest)
{
    // Shifts until nothing is left: 0 gives 1, 255 gives 8, 256 gives 9 and 4095 gives 12. The
    // result stops at 16, the widest sample written here.
    int bits = 1;
    while (bits < 16 && (highest >> bits) != 0)
        ++bits;
    return bits;
}

// Runs put only for a file still being built, with values present and a count of at least 1. Most
// setters below cast count to Uint32 and rely on this: a negative count would become a huge
// length.
template <class T, class Put>
void SetValues(QBNewFile handle, const T* values, int32_t count, Put put)
{
    CDicomFile* file = BuildingFile(handle);
    if (!file || !values || count < 1)
        return;
    put(file);
}

} // namespace

extern "C" {

// Starts from the source image's header, replaces what describes the pixels and stores the
// plug-in's samples. Type 0 is 8-bit grey, 1 is 16-bit grey and 2 is 8-bit RGB with three samples
// per pixel. The result is a handle that stays usable until QBNewFileAddToViewer or
// QBDestroyNewFile takes it; null means that no handle was made.
QBNewFile QBCreateNewDicomFile(const char* pluginId, const char* sourceImageId, const void* pixels,
    int32_t type, int32_t columns, int32_t rows, const char* sopInstanceUid) noexcept
{
    return Guarded<QBNewFile>(nullptr, [&]() -> QBNewFile {
        CPluginManager* manager = AppPlugins().m_pPluginManager.get();
        CPluginModule* module = manager && pluginId ? manager->FindModule(pluginId) : nullptr;
        if (!module || type < 0 || type > 2 || columns < 1 || rows < 1 || !pixels)
            return nullptr;
        // The sample count must fit the pixel element's 32-bit length.
        const uint64_t samples = uint64_t(columns) * uint64_t(rows) * (type == 2 ? 3u : 1u);
        // Counted in 64 bits so that the product cannot wrap before the test: 40000 by 40000 in
        // RGB is 4,800,000,000 bytes, above the 4,294,967,295 limit, and is refused.
        const uint64_t bytes = samples * (type == 1 ? 2u : 1u);
        if (bytes >= std::numeric_limits<Uint32>::max())
            return nullptr;
        CDcvImage* source = FindImageById(sourceImageId);
        CDcvGroup* group = source ? source->GetGroup() : nullptr;
        CDcvStudy* study = group ? group->GetStudy() : nullptr;
        // Holds the source file for the whole call, since its data set is read again below for the
        // pixel range and the rescale values.
        const std::shared_ptr<CDicomFile> sourceFile = source ? source->GetFileRef() : nullptr;
        if (!study || !sourceFile || !sourceFile->GetFileFormat())
            return nullptr;

        std::unique_ptr<CDicomFile> file
            = CDicomFile::CreateNew(sourceFile->GetFileFormat(), pluginId);
        DcmDataset* dataset = DatasetOf(file.get());
        DcmMetaInfo* meta = file->GetFileFormat()->getMetaInfo();
        if (!dataset || !meta)
            return nullptr;

        file->SetTransferSyntax(EXS_LittleEndianExplicit);
        meta->putAndInsertString(DCM_TransferSyntaxUID, kExplicitLittleEndian);

        // The elements are gathered first because removing one shifts the indexes that
        // getElement() works with. remove() hands the element to the caller, hence the delete.
        // What goes is the private group, the orientation and the largest pixel value, which need
        // not hold for the new pixels.
        std::vector<DcmElement*> removed;
        for (unsigned long i = 0; i < dataset->card(); ++i) {
            DcmElement* element = dataset->getElement(i);
            const DcmTagKey tag = element->getTag();
            if (tag.getGroup() == kPrivateGroup || tag == DCM_PatientOrientation
                || tag == DCM_LargestImagePixelValue)
                removed.push_back(element);
        }
        for (DcmElement* element : removed)
            delete dataset->remove(element);

        // A UID from the plug-in is kept only if no image of the study has it; otherwise a fresh
        // one is made, so that the study gains no duplicate. The data set and the meta header must
        // carry the same UID.
        std::string uid = sopInstanceUid ? sopInstanceUid : "";
        if (uid.empty() || StudyHasSopInstance(study, uid))
            uid = CDcvStudy::CreateNewUid();
        dataset->putAndInsertString(DCM_SOPInstanceUID, uid.c_str());
        meta->putAndInsertString(DCM_MediaStorageSOPInstanceUID, uid.c_str());

        unsigned highest = 0;
        if (type == 1) {
            const auto* words = static_cast<const Uint16*>(pixels);
            for (uint64_t i = 0; i < samples; ++i)
                highest = std::max<unsigned>(highest, words[i]);
        } else {
            const auto* bytes8 = static_cast<const Uint8*>(pixels);
            for (uint64_t i = 0; i < samples; ++i)
                highest = std::max<unsigned>(highest, bytes8[i]);
        }
        // The bit depth follows the data, not the type: a 16-bit image whose highest sample is
        // 4095 gets 12 bits stored, with 11 as its high bit, in 16 allocated.
        const int bitsStored = BitsStoredFor(highest);
        dataset->putAndInsertUint16(DCM_Columns, Uint16(columns));
        dataset->putAndInsertUint16(DCM_Rows, Uint16(rows));
        dataset->putAndInsertUint16(DCM_BitsAllocated, type == 1 ? 16 : 8);
        dataset->putAndInsertUint16(DCM_BitsStored, Uint16(bitsStored));
        dataset->putAndInsertUint16(DCM_HighBit, Uint16(bitsStored - 1));
        dataset->putAndInsertString(DCM_NumberOfFrames, "1");

        // Read from the source, as the loop above took the private group out of the new data set.
        // Both values must be there, or the rescale tags stay as they are.
        DcmDataset* sourceSet = sourceFile->GetFileFormat()->getDataset();
        Sint32 minValue = 0;
        Sint32 maxValue = 0;
        if (sourceSet && sourceSet->findAndGetSint32(kMinPixelValue, minValue).good()
            && sourceSet->findAndGetSint32(kMaxPixelValue, maxValue).good()) {
            Float64 intercept = 0;
            Float64 slope = 1;
            if (sourceSet->findAndGetFloat64(DCM_RescaleIntercept, intercept).bad())
                intercept = 0;
            if (sourceSet->findAndGetFloat64(DCM_RescaleSlope, slope).bad())
                slope = 1;
            // Sample 0 of the new file then stands for the source's minimum. With a minimum of
            // -1000, slope 2 and intercept 10 the new intercept is -1990; a maximum below the
            // minimum marks an inverted range and turns the slope to -2.
            const double newIntercept = minValue * slope + intercept;
            const double newSlope = maxValue < minValue ? -slope : slope;
            dataset->putAndInsertString(DCM_RescaleIntercept, FormatDouble(newIntercept).c_str());
            dataset->putAndInsertString(DCM_RescaleSlope, FormatDouble(newSlope).c_str());
        }

        meta->putAndInsertString(DCM_MediaStorageSOPClassUID, kSecondaryCapture);
        dataset->putAndInsertString(DCM_SOPClassUID, kSecondaryCapture);
        dataset->putAndInsertString(DCM_ImageType, "DERIVED\\SECONDARY");
        dataset->putAndInsertString(DCM_Manufacturer, "Halvern");
        dataset->putAndInsertString(DCM_ManufacturerModelName, "Quorbex");
        dataset->putAndInsertString(
            DCM_SecondaryCaptureDeviceManufacturer, module->m_humanName.c_str());
        dataset->putAndInsertString(DCM_SecondaryCaptureDeviceManufacturerModelName, pluginId);
        dataset->putAndInsertString(
            DCM_PhotometricInterpretation, type == 2 ? "RGB" : "MONOCHROME2");
        dataset->putAndInsertUint16(DCM_SamplesPerPixel, type == 2 ? 3 : 1);
        // Planar configuration 0 means the samples lie as RGBRGB. The tag belongs to colour images
        // only, so one that came with the header is taken out for grey; remove() gives null when
        // there is none, which delete accepts.
        if (type == 2)
            dataset->putAndInsertUint16(DCM_PlanarConfiguration, 0);
        else
            delete dataset->remove(DCM_PlanarConfiguration);

        // The length is counted in samples, not bytes. DCMTK copies the array, so the plug-in may
        // free its buffer after the call.
        const OFCondition put = type == 1
            ? dataset->putAndInsertUint16Array(DCM_PixelData, static_cast<const Uint16*>(pixels),
                static_cast<unsigned long>(samples))
            : dataset->putAndInsertUint8Array(DCM_PixelData, static_cast<const Uint8*>(pixels),
                static_cast<unsigned long>(samples));
        if (put.bad())
            return nullptr;
        // The copied data set may come from a compressed file: it is explicit little endian now.
        dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
        dataset->updateOriginalXfer();

        CDicomFile* made = file.release();
        BuildingFiles().insert(made);
        return reinterpret_cast<QBNewFile>(made);
    });
}

QBNewFile QBCreateNewFile(const char* pluginId, const char* sourceImageId, const void* pixels,
    int32_t type, int32_t columns, int32_t rows) noexcept
{
    return QBCreateNewDicomFile(pluginId, sourceImageId, pixels, type, columns, rows, nullptr);
}

// Erasing the entry makes a second call with the same handle do nothing. A file already added to
// the viewer is no longer in the set and is left alone.
void QBDestroyNewFile(QBNewFile handle) noexcept
{
    GuardedVoid([&] {
        CDicomFile* file = BuildingFile(handle);
        if (!file)
            return;
        BuildingFiles().erase(file);
        delete file;
    });
}

// Gives the file a series UID, number, date and time. It changes nothing unless the study named in
// the file is still open. A null UID asks for a new one, and number 0 for one above the highest:
// with series 2 and 7 in the study it becomes 8, with none it becomes 1.
void QBNewFileNewSeriesUID(QBNewFile handle, const char* seriesUid, uint32_t seriesNumber) noexcept
{
    GuardedVoid([&] {
        CDicomFile* file = BuildingFile(handle);
        DcmDataset* dataset = DatasetOf(file);
        if (!dataset)
            return;
        CDcvStudy* study = FindOpenStudy(ReadText(dataset, DCM_StudyInstanceUID));
        if (!study)
            return;
        const std::string uid = seriesUid ? seriesUid : CDcvStudy::CreateNewUid();
        dataset->putAndInsertString(DCM_SeriesInstanceUID, uid.c_str());
        unsigned long number = seriesNumber;
        if (number == 0) {
            long highest = 0;
            for (CDcvGroup* group : study->GetGroups())
                highest = std::max<long>(highest, group->GetSeriesNumber());
            number = static_cast<unsigned long>(highest) + 1;
        }
        dataset->putAndInsertString(DCM_SeriesNumber, std::to_string(number).c_str());
        const std::time_t now = std::time(nullptr);
        std::tm local {};
        localtime_r(&now, &local);
        char date[16];
        char time[16];
        std::strftime(date, sizeof date, "%Y%m%d", &local);
        std::strftime(time, sizeof time, "%H%M%S", &local);
        dataset->putAndInsertString(DCM_SeriesDate, date);
        dataset->putAndInsertString(DCM_SeriesTime, time);
    });
}

// Numbers the file within its series, hands it to a load task and returns the new image's id text,
// or null on failure. The handle is spent once the load begins, even if no image comes of it; in
// that case error stays empty.
char* QBNewFileAddToViewer(QBNewFile handle, char* error) noexcept
{
    return Guarded<char*>(nullptr, [&]() -> char* {
        if (error)
            error[0] = '\0';
        if (!handle)
            return nullptr;
        CDicomFile* file = BuildingFile(handle);
        if (!file) {
            CopyError(error, "hFile already added to the viewer");
            return nullptr;
        }
        DcmDataset* dataset = DatasetOf(file);
        CDcvStudy* study = FindOpenStudy(ReadText(dataset, DCM_StudyInstanceUID));
        if (!study || !AppDocument().m_pStudyDoc) {
            CopyError(error,
                "Error: study instance UID of this dicom file does not mach any study currently "
                "open in the viewer.");
            return nullptr;
        }
        // Each group with the same series UID counts, as a series may be spread over several: with
        // 10 and 5 images the new one is number 16, and in a new series it is number 1.
        const std::string seriesUid = ReadText(dataset, DCM_SeriesInstanceUID);
        unsigned long instance = 1;
        for (CDcvGroup* group : study->GetGroups())
            if (group->GetSeriesUid() == seriesUid)
                instance += static_cast<unsigned long>(group->GetImageCount());
        dataset->putAndInsertString(DCM_InstanceNumber, std::to_string(instance).c_str());

        // From here on the viewer owns the file: the image the load files takes it over.
        BuildingFiles().erase(file);
        file->SetState(CDicomFile::kHandedOver);
        // Taken while the file is still this function's to read; once the loader owns it, only the
        // task and the image are used.
        const std::string creator = file->GetOwnerText();
        auto* task = new CImageLoadTask(AppDocument().m_pStudyDoc, 0, 0);
        task->AddNewFile(file);
        task->GetLoader()->SetOwnsFile(true);
        task->GetLoader()->Load();
        CDcvImageRef image(task->GetFrameImage());
        if (image && image->GetGroup())
            image->GetGroup()->GetStudy()->AddUid(image->GetSopInstanceUid());
        task->NotifyProgress();
        task->Finish();
        if (!image)
            return nullptr;
        image->SetInsertedInfo(std::make_unique<CInsertedImageInfo>(creator, image->GetFileRef()));
        AppStudyDoc().ApplyGroupColors();
        if (AppStudyDoc().m_loadingCount <= 0)
            for (CStudyPanel* panel : AppCards().m_pStudyPanels)
                if (panel)
                    panel->Refresh(1, 0);
        return HeapText(image->GetBaseID() + "_1");
    });
}

// Makes one exported setter per value type. Put is pasted into a lambda, so it may name file,
// group, element, values and count; it runs through SetValues and so only for a valid handle and a
// count of at least 1.
#define QB_SETTER(Name, T, Put)                                                                    \
    void Name(QBNewFile handle, uint16_t group, uint16_t element, const T* values,                 \
        int32_t count) noexcept                                                                    \
    {                                                                                              \
        GuardedVoid([&] { SetValues(handle, values, count, [&](CDicomFile* file) { Put; }); });    \
    }

QB_SETTER(QBNewFileSetDatasetSint8, int8_t,
    file->PutTagValues(group, element, values, count, CDicomFile::kAnyVR, TRUE))
QB_SETTER(QBNewFileSetDatasetSint16, int16_t,
    file->PutSint16(group, element, reinterpret_cast<const Sint16*>(values), Uint32(count)))
QB_SETTER(QBNewFileSetDatasetUint16, uint16_t,
    file->PutUint16(group, element, reinterpret_cast<const Uint16*>(values), Uint32(count)))
QB_SETTER(QBNewFileSetDatasetSint32, int32_t,
    file->PutSint32(group, element, reinterpret_cast<const Sint32*>(values), Uint32(count)))
QB_SETTER(QBNewFileSetDatasetUint32, uint32_t,
    file->PutUint32(group, element, reinterpret_cast<const Uint32*>(values), Uint32(count)))
QB_SETTER(QBNewFileSetDatasetFloat32, float,
    file->PutFloat32(group, element, reinterpret_cast<const Float32*>(values), Uint32(count)))
QB_SETTER(QBNewFileSetDatasetFloat64, double,
    file->PutFloat64(group, element, reinterpret_cast<const Float64*>(values), Uint32(count)))
#undef QB_SETTER

void QBNewFileSetDatasetUint8(QBNewFile handle, uint16_t group, uint16_t element,
    const uint8_t* values, int32_t count) noexcept
{
    // Only the pointer type changes, the bytes do not: 200 reads as -56 but has the same bits.
    QBNewFileSetDatasetSint8(
        handle, group, element, reinterpret_cast<const int8_t*>(values), count);
}

void QBNewFileSetDatasetUint8Array(QBNewFile handle, uint16_t group, uint16_t element,
    const uint8_t* values, int32_t count) noexcept
{
    QBNewFileSetDatasetSint8(
        handle, group, element, reinterpret_cast<const int8_t*>(values), count);
}

// Insert and set are the same operation here: both names end in the same PutTagValues call.
void QBNewFileInsertDatasetUint8Array(QBNewFile handle, uint16_t group, uint16_t element,
    const uint8_t* values, int32_t count) noexcept
{
    QBNewFileSetDatasetSint8(
        handle, group, element, reinterpret_cast<const int8_t*>(values), count);
}

void QBNewFileInsertDatasetFloat64(QBNewFile handle, uint16_t group, uint16_t element,
    const double* values, int32_t count) noexcept
{
    QBNewFileSetDatasetFloat64(handle, group, element, values, count);
}

// A null text leaves the tag unchanged; taking a tag out needs QBNewFileRemoveDatasetTag.
void QBNewFileSetDatasetString(
    QBNewFile handle, uint16_t group, uint16_t element, const char* text) noexcept
{
    GuardedVoid([&] {
        CDicomFile* file = BuildingFile(handle);
        if (file && text)
            file->PutString(group, element, text, CDicomFile::kAnyVR, TRUE);
    });
}

void QBNewFileRemoveDatasetTag(QBNewFile handle, uint16_t group, uint16_t element) noexcept
{
    GuardedVoid([&] {
        if (CDicomFile* file = BuildingFile(handle))
            file->RemoveTag(group, element);
    });
}

} // extern "C"
