// The loader's image record: the fields read from the dataset, the report documents it files,
// the companion attributes merged in and the values written back.
#include "data/DicomImageLoader.h"

#include "LoaderTestImages.h"
#include "LoaderTestShared.h"
#include "LosslessJpegStreams.h"
#include "data/DicomFile.h"
#include "data/ImageLoadTask.h"
#include "support/StubStudyHost.h"
#include "support/TestPaths.h"

#include "dcmtk/dcmdata/dcuid.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace loader_test_shared;

namespace
{

// A companion dataset: study item with one element and a series sequence.
std::unique_ptr<DcmFileFormat> MakeCompanion(bool seriesItemHasUid)
{
    RegisterTestCodecs();
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset* ds = file->getDataset();
    DcmItem* study = nullptr;
    // Item 0 is the first item; DCMTK creates the sequence and the item when they are not there
    // yet. The series sequence below is nested inside this study item, not beside it.
    ds->findOrCreateSequenceItem(DcmTagKey(0xF215, 0xDA31), study, 0);
    study->putAndInsertString(DCM_StudyDescription, "FROM COMPANION");
    DcmItem* series = nullptr;
    study->findOrCreateSequenceItem(DcmTagKey(0xF215, 0xDA32), series, 0);
    // The merge needs this UID in the series item: without it the load ends with kMergeFailed,
    // which SeriesItemWithoutUidFailsTheLoad relies on.
    if (seriesItemHasUid)
        series->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.93.99.3");
    series->putAndInsertString(DCM_SeriesDescription, "SERIES FROM COMPANION");
    return file;
}

} // namespace

// The loader's file keeps its long values after the buffer it was read from is gone: images
// hold the file for the life of the study.
TEST(CDicomImageLoaderRecord, LongValuesStayWithTheFileWhenTheBufferGoes)
{
    // By default DCMTK leaves values longer than 4096 bytes in the input stream until they are
    // asked for. 6000 characters are over that limit, so a value still tied to the buffer would
    // show up here; a short one would pass either way.
    const std::string comments(6000, 'c');
    CTestImage image = Grey8(40, 60, MakeGradient(40 * 60 * 3, 8, 2), 3);
    image.attributes.push_back({ DCM_ImageComments, comments });
    auto bytes = EncodeTestImage(image, EXS_LittleEndianExplicit);
    ASSERT_FALSE(bytes.empty());
    // Declared before the loader, which is given its plain pointer, so it is destroyed after the
    // loader.
    auto task = std::make_unique<CRecordingTask>();
    CDicomImageLoader loader(bytes.data(), DWORD(bytes.size()), task.get());
    ASSERT_EQ(loader.Load(), 0) << loader.GetFailureText();
    ASSERT_EQ(task->frames.size(), 3u);
    // Zeroed before it is freed: freed memory often keeps its old bytes, and a value still read
    // from there could otherwise look right.
    std::fill(bytes.begin(), bytes.end(), uint8_t(0));
    bytes.clear();
    bytes.shrink_to_fit();
    OFString text;
    ASSERT_TRUE(loader.GetFile()
                    ->GetFileFormat()
                    ->getDataset()
                    ->findAndGetOFStringArray(DCM_ImageComments, text)
                    .good());
    EXPECT_EQ(std::string(text.c_str()), comments);
    // The three frames have been delivered by now, and the kept file does not hold the pixel data
    // a second time.
    EXPECT_EQ(loader.GetFile()->FindElement(DCM_PixelData), nullptr);
}
TEST(CDicomImageLoaderRecord, FieldsMatchTheDataset)
{
    CTestImage image = Grey16(2, 3, std::vector<uint16_t>(6, 100));
    // Some values are picked for what the loader does to them: a padded ID, an orientation word
    // longer than its field, more window centres than the record holds, and centres and widths
    // that differ in number.
    image.attributes = {
        { DCM_PatientName, "Doe^Jane" },
        { DCM_PatientID, "PID42 " },
        { DCM_StudyDate, "20260102" },
        { DCM_ImageType, "ORIGINAL\\PRIMARY\\AXIAL" },
        { DCM_SeriesNumber, "7" },
        { DCM_InstanceNumber, "12" },
        { DCM_PixelSpacing, "0.5\\0.25" },
        { DCM_ImagePositionPatient, "-10.5\\20\\30.25" },
        { DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0" },
        { DCM_PatientOrientation, "LEFT\\P" },
        { DCM_RescaleIntercept, "-1024" },
        { DCM_RescaleSlope, "2" },
        { DCM_WindowCenter, "1\\2\\3\\4\\5\\6\\7\\8" },
        { DCM_WindowWidth, "10\\20" },
        { DCM_WindowCenterWidthExplanation, "SOFT\\BONE" },
        { DCM_BodyPartExamined, "CHEST" },
        { DCM_StudyDescription, "CT\\THORAX" },
    };
    image.attributes.push_back({ DCM_Modality, "CT" });
    auto loaded = LoadImage(image, EXS_LittleEndianExplicit);
    ASSERT_EQ(loaded->result, 0);
    const CImageRecord& r = loaded->record();
    EXPECT_EQ(r.patientName, "Doe^Jane");
    // The space that pads the value to an even length is removed.
    EXPECT_EQ(r.patientId, "PID42");
    EXPECT_EQ(r.studyDate, "20260102");
    EXPECT_EQ(r.imageType, "ORIGINAL\\PRIMARY\\AXIAL");
    EXPECT_EQ(r.modality, "CT");
    // The series number is kept twice, as a number and as the text it was read from.
    EXPECT_EQ(r.seriesNumber, 7);
    EXPECT_EQ(r.seriesNumberText, "7");
    EXPECT_EQ(r.instanceNumberText, "12");
    // Pixel Spacing gives the distance between rows first, so 0.5 is the vertical spacing and 0.25
    // the horizontal one. Swapping them would go unnoticed with square pixels, hence two different
    // values.
    EXPECT_DOUBLE_EQ(r.verticalSpacing, 0.5);
    EXPECT_DOUBLE_EQ(r.horizontalSpacing, 0.25);
    EXPECT_DOUBLE_EQ(r.imagePosition[0], -10.5);
    EXPECT_DOUBLE_EQ(r.imagePosition[2], 30.25);
    // Index 4 is the y component of the column direction, the second group of three in
    // 1\0\0\0\1\0.
    EXPECT_DOUBLE_EQ(r.imageOrientation[4], 1.0);
    // The direction field keeps three characters, so LEFT is cut to LEF.
    EXPECT_STREQ(r.rowDirection, "LEF");
    EXPECT_STREQ(r.columnDirection, "P");
    EXPECT_DOUBLE_EQ(r.rescaleIntercept, -1024.0);
    EXPECT_DOUBLE_EQ(r.rescaleSlope, 2.0);
    EXPECT_EQ(r.windowCenterCount, 7); // eight given, seven kept
    EXPECT_DOUBLE_EQ(r.windowCenters[6], 7.0);
    // Centres and widths are counted apart: seven and two here, so code that pairs them cannot use
    // one count for both.
    EXPECT_EQ(r.windowWidthCount, 2);
    EXPECT_EQ(r.explanationCount, 2);
    EXPECT_EQ(r.windowExplanations[1], "BONE");
    EXPECT_EQ(r.bodyPartExamined, "CHEST");
    // The backslash separates values in DICOM, yet the description keeps both parts as one text.
    EXPECT_EQ(r.studyDescription, "CT\\THORAX");
    EXPECT_EQ(r.sopInstanceUid, "1.2.826.0.1.3680043.2.93.99.1");
    // Instance numbers of the frames count up from the dataset's.
    ASSERT_EQ(loaded->task->frames.size(), 1u);
    // The first frame takes Instance Number 12 itself; counting starts there, not at 13.
    EXPECT_EQ(loaded->task->frames[0].instanceNumber, 12);
    // Pixel data is dropped from the dataset once read.
    EXPECT_EQ(loaded->loader->GetFile()->FindElement(DCM_PixelData), nullptr);
}
TEST(CDicomImageLoaderRecord, Monochrome1Inversion)
{
    struct Case {
        const char* model;
        const char* versions;
        int invert;
    };
    // Only the first pair of model and version leaves the image as it is. The second changes just
    // the version and the third just the model, so both must match for the exception to apply.
    const Case cases[]
        = { { "SuperDASM", "1.0", 0 }, { "SuperDASM", "1.1", 1 }, { "Other", "1.0", 1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.versions);
        CTestImage image = Grey8(2, 2, { 1, 2, 3, 4 });
        image.photometric = "MONOCHROME1";
        image.attributes = { { DCM_SecondaryCaptureDeviceManufacturerModelName, c.model },
            { DCM_SecondaryCaptureDeviceSoftwareVersions, c.versions } };
        auto loaded = LoadImage(image, EXS_LittleEndianExplicit);
        ASSERT_EQ(loaded->result, 0);
        EXPECT_EQ(loaded->record().invert, c.invert);
        // Inversion is recorded in its own field; the colour kind is monochrome whether or not it
        // is set.
        EXPECT_EQ(loaded->record().colourKind, kColourMonochrome);
    }
}
TEST(CDicomImageLoaderRecord, LargestPixelValueLowersHighBit)
{
    auto file = MakeTestFile(Grey16(2, 2, { 0, 4095, 10, 20 }));
    file->getDataset()->putAndInsertUint16(DCM_LargestImagePixelValue, 4095);
    auto loaded = LoadBytes(EncodeTestFile(*file, EXS_LittleEndianExplicit));
    ASSERT_EQ(loaded->result, 0);
    // 4095 is 2^12 - 1 and fills bits 0 to 11, so the high bit becomes 11 and the frame below
    // takes the 12-bit grey format.
    EXPECT_EQ(loaded->record().highBit, 11);
    ASSERT_EQ(loaded->task->frames.size(), 1u);
    EXPECT_EQ(loaded->task->frames[0].formatCode, kFormatGrey12);
}
TEST(CDicomImageLoaderRecord, SliceVectorNumbersTheFrames)
{
    // Twelve pixels make three frames of 2 x 2.
    CTestImage image = Grey8(2, 2, std::vector<uint16_t>(12, 9), 3);
    auto file = MakeTestFile(image);
    const Uint16 vector[3] = { 3, 1, 2 };
    file->getDataset()->putAndInsertUint16Array(DCM_SliceVector, vector, 3);
    auto loaded = LoadBytes(EncodeTestFile(*file, EXS_LittleEndianExplicit));
    ASSERT_EQ(loaded->result, 0);
    ASSERT_EQ(loaded->task->frames.size(), 3u);
    // The vector gives the numbers but does not reorder: frames arrive in file order, numbered 3,
    // 1, 2 instead of counting up.
    EXPECT_EQ(loaded->task->frames[0].instanceNumber, 3);
    EXPECT_EQ(loaded->task->frames[1].instanceNumber, 1);
    EXPECT_EQ(loaded->task->frames[2].instanceNumber, 2);
    // The flag is set by the slice vector here; this test gives no Modality.
    EXPECT_EQ(loaded->record().framesFromNuclearMedicine, 1);
}
// Structured reports and dictation documents reach the report store under their study; other
// objects leave it alone.
TEST(CDicomImageLoaderRecord, ReportDocumentsReachTheReportStore)
{
    struct ReportCase {
        const char* name;
        const char* sopClass; // null: the test image's own
        bool dictation;
        int srDocuments;
        int dictationDocuments;
    };
    const ReportCase cases[] = {
        { "plain image", nullptr, false, 0, 0 },
        { "basic text report", UID_BasicTextSRStorage, false, 1, 0 },
        { "comprehensive report", UID_ComprehensiveSRStorage, false, 1, 0 },
        { "dictation", nullptr, true, 0, 1 },
    };
    for (const ReportCase& c : cases) {
        // A new host for each case starts with empty counts. It is not passed to LoadBytes, so it
        // has to exist before the load runs.
        CStubStudyHost host;
        auto file = MakeTestFile(Grey8(2, 2, { 1, 2, 3, 4 }));
        DcmDataset* ds = file->getDataset();
        ds->putAndInsertString(DCM_StudyInstanceUID, "1.2.3.4");
        if (c.sopClass)
            ds->putAndInsertString(DCM_SOPClassUID, c.sopClass);
        // The sequence is empty and the SOP class stays the image's own: the presence of this
        // element is enough to file the object as dictation. The dataset owns the inserted
        // sequence.
        if (c.dictation)
            ds->insert(new DcmSequenceOfItems(DcmTag(0xF215, 0xBA83, EVR_SQ)), OFTrue);
        auto loaded = LoadBytes(EncodeTestFile(*file, EXS_LittleEndianExplicit));
        // Nothing stored under another study, nothing for a plain image.
        const auto expected = [](int count) {
            // A count of zero expects an empty map, not an entry holding zero.
            return count ? std::map<std::string, int> { { "1.2.3.4", count } }
                         : std::map<std::string, int> {};
        };
        EXPECT_EQ(host.srDocuments, expected(c.srDocuments)) << c.name;
        EXPECT_EQ(host.dictationDocuments, expected(c.dictationDocuments)) << c.name;
    }
}
// The report store keeps its copy of a document after the buffer it was read from is gone,
// long values and all.
TEST(CDicomImageLoaderRecord, StoredReportDocumentsKeepTheirLongValues)
{
    // Both kinds of document are tried, since a dictation is recognised by its sequence and a
    // report by its SOP class.
    for (const bool dictation : { false, true }) {
        SCOPED_TRACE(dictation ? "dictation" : "structured report");
        CStubStudyHost host;
        const std::string comments(6000, 'r');
        auto file = MakeTestFile(Grey8(2, 2, { 1, 2, 3, 4 }));
        DcmDataset* ds = file->getDataset();
        ds->putAndInsertString(DCM_StudyInstanceUID, "1.2.3.4");
        // Long enough that DCMTK would leave it in the stream by default, as in
        // LongValuesStayWithTheFileWhenTheBufferGoes.
        ds->putAndInsertString(DCM_ImageComments, comments.c_str());
        if (dictation)
            ds->insert(new DcmSequenceOfItems(DcmTag(0xF215, 0xBA83, EVR_SQ)), OFTrue);
        else
            ds->putAndInsertString(DCM_SOPClassUID, UID_BasicTextSRStorage);
        auto loaded = LoadBytes(EncodeTestFile(*file, EXS_LittleEndianExplicit));
        // Checked before the buffer is cleared, so a document that was never stored is told apart
        // from one that lost its value.
        ASSERT_TRUE(host.lastDocument);
        // Only the buffer goes here. The loader is still alive, so this shows that the stored copy
        // does not depend on the bytes, not that it outlives the loader.
        std::fill(loaded->bytes.begin(), loaded->bytes.end(), uint8_t(0));
        loaded->bytes.clear();
        loaded->bytes.shrink_to_fit();
        OFString text;
        ASSERT_TRUE(host.lastDocument->findAndGetOFStringArray(DCM_ImageComments, text).good());
        EXPECT_EQ(std::string(text.c_str()), comments);
    }
}
TEST(CDicomImageLoaderRecord, NuclearMedicineFrameCountComesFromNumberOfSlices)
{
    // Three frames named only by Number of Slices: all three are delivered.
    CTestImage image = Grey8(2, 2, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 });
    // Number of Frames is not given to the image, so the count of 3 has to come from Number of
    // Slices. Twelve bytes at four a frame agree with it.
    image.attributes = { { DCM_Modality, "NM" }, { DCM_NumberOfSlices, "3" } };
    auto loaded = LoadImage(image, EXS_LittleEndianExplicit);
    ASSERT_EQ(loaded->result, 0) << loaded->loader->GetFailureText();
    EXPECT_EQ(loaded->record().frameCount, 3);
    EXPECT_EQ(loaded->record().framesFromNuclearMedicine, 1);
    ASSERT_EQ(loaded->task->frames.size(), 3u);
    // The third frame starts at byte 2 x 4 = 8, so it holds the values 9 to 12.
    EXPECT_EQ(loaded->task->frames[2].bytes, (std::vector<uint8_t> { 9, 10, 11, 12 }));
}
TEST(CDicomImageLoaderRecord, ReferencedPixelDataCallsProcessData)
{
    CTestImage image;
    // One element with three values, split at the backslashes, which gives the reference count of
    // 3 below.
    image.attributes = { { DcmTagKey(0xF215, 0xBABA), "a\\b\\c" } };
    auto loaded = LoadImage(image, EXS_LittleEndianExplicit);
    ASSERT_EQ(loaded->result, 0);
    EXPECT_EQ(loaded->record().formatCode, kFormatReferenced);
    EXPECT_EQ(loaded->record().pixelDataReferenceCount, 3);
    // The object holds references in place of pixels to deliver, so the task is called once to
    // process them and receives no frame.
    EXPECT_EQ(loaded->task->processCalls, 1);
    EXPECT_TRUE(loaded->task->frames.empty());
}
TEST(CDicomImageLoaderRecord, PrivateReportBecomesTheCompanionFile)
{
    CTestImage image;
    // DCMTK keeps a dataset in tag order, so SOP Class UID (0008,0016) is read before Patient's
    // Name (0010,0010), however they are listed here.
    image.attributes = { { DCM_SOPClassUID, "1.2.826.0.1.3680043.2.93.1.0.1" },
        { DCM_PatientName, "After^TheClass" } };
    auto loaded = LoadImage(image, EXS_LittleEndianExplicit);
    ASSERT_EQ(loaded->result, 0);
    // The file has changed hands: the task holds it as its companion. The loader still returns the
    // pointer but no longer owns it, or the file would be deleted twice.
    EXPECT_FALSE(loaded->loader->OwnsFile());
    EXPECT_EQ(loaded->task->GetCompanionFile(), loaded->loader->GetFile());
    // The walk stopped at the SOP Class UID.
    EXPECT_TRUE(loaded->record().patientName.empty());
}
TEST(CDicomImageLoaderCompanion, MergesStudyAndSeriesItems)
{
    auto image = MakeTestFile(CTestImage());
    DcmDataset* ds = image->getDataset();
    // Set beforehand to show that the companion's value replaces one the image already has.
    ds->putAndInsertString(DCM_StudyDescription, "ORIGINAL");
    auto companion = MakeCompanion(true);
    // Called on the two datasets directly, without a load. Elements of the study item and of the
    // series item nested in it both end up at the top level of the image's dataset.
    ASSERT_TRUE(CDicomImageLoader::MergeCompanionAttributes(ds, companion->getDataset()).good());
    OFString text;
    ds->findAndGetOFString(DCM_StudyDescription, text);
    EXPECT_EQ(text, "FROM COMPANION");
    ds->findAndGetOFString(DCM_SeriesDescription, text);
    EXPECT_EQ(text, "SERIES FROM COMPANION");
    // The series sequence itself is not copied.
    EXPECT_FALSE(ds->tagExists(DcmTagKey(0xF215, 0xDA32)));
}
TEST(CDicomImageLoaderCompanion, SeriesItemWithoutUidFailsTheLoad)
{
    auto companion = MakeCompanion(false);
    auto companionBytes = EncodeTestFile(*companion, EXS_LittleEndianExplicit);
    auto file = std::make_unique<CDicomFile>(companionBytes.data(), companionBytes.size());
    ASSERT_TRUE(file->Read().good());

    auto bytes = EncodeTestImage(Grey8(2, 2, { 1, 2, 3, 4 }), EXS_LittleEndianExplicit);
    CRecordingTask task;
    // release() gives up ownership, so from here on the file must not be deleted in this test.
    task.SetCompanionFile(file.release());
    auto loader = std::make_unique<CDicomImageLoader>(bytes.data(), DWORD(bytes.size()), &task);
    // Taken before the move below, which leaves the unique_ptr empty; the pointer is good for as
    // long as the task keeps the loader.
    CDicomImageLoader* raw = loader.get();
    task.SetLoader(std::move(loader));
    // The failed merge ends the load before a frame is delivered, though the image itself is the
    // same plain kind that loads elsewhere.
    EXPECT_EQ(raw->Load(), CDicomImageLoader::kMergeFailed);
    EXPECT_TRUE(task.frames.empty());
}
TEST(CDicomImageLoaderRecord, MeasuredValuesAreWrittenBackIntoTheDataset)
{
    // Declared unsigned, stored as two's complement: becomes signed, with 12 bits used.
    std::vector<uint16_t> values(64, 0);
    // Stored as 65536 - 1000 = 64536. Read as unsigned, this would be the largest value; read as
    // signed, the range is -1000 to 2000.
    values[20] = uint16_t(int16_t(-1000));
    values[40] = 2000;
    CTestImage image = Grey16(8, 8, values);
    // All 16 bits must count as stored, since the two's complement form of -1000 uses the top
    // bits.
    image.bitsStored = 16;
    auto loaded = LoadImage(image, EXS_LittleEndianExplicit);
    ASSERT_EQ(loaded->result, 0);
    DcmFileFormat* format = loaded->loader->GetFile()->GetFileFormat();
    DcmDataset* ds = format->getDataset();
    Uint16 value = 0;
    ASSERT_TRUE(ds->findAndGetUint16(DCM_PixelRepresentation, value).good());
    EXPECT_EQ(value, 1);
    ASSERT_TRUE(ds->findAndGetUint16(DcmTagKey(0xF215, 0xDADA), value).good());
    // 2000 is below 2^11 = 2048 and needs 11 bits; the sign adds one, which makes 12. -1000 fits
    // in the same width.
    EXPECT_EQ(value, 12);
    // The record carries the same measured width as the dataset, with one entry in each list for
    // this single frame.
    EXPECT_EQ(loaded->record().actualBitsUsed, std::vector<uint16_t> { 12 });
    EXPECT_EQ(loaded->record().minValues, std::vector<int32_t> { -1000 });
    EXPECT_EQ(loaded->record().maxValues, std::vector<int32_t> { 2000 });
}
TEST(CDicomImageLoaderRecord, UltrasoundRegionsNewestFirst)
{
    auto file = MakeTestFile(Grey8(2, 2, { 1, 2, 3, 4 }));
    DcmDataset* ds = file->getDataset();
    for (int i = 0; i < 2; ++i) {
        // Item number -2 asks DCMTK to append a new item, so the second pass does not overwrite
        // the first. The items get minX0 10 and 11, and a delta of 0.5 and 1.0.
        DcmItem* item = nullptr;
        ASSERT_TRUE(ds->findOrCreateSequenceItem(DCM_SequenceOfUltrasoundRegions, item, -2).good());
        item->putAndInsertUint32(DCM_RegionLocationMinX0, Uint32(10 + i));
        item->putAndInsertUint16(DCM_PhysicalUnitsXDirection, 3);
        item->putAndInsertFloat64(DCM_PhysicalDeltaY, 0.5 * (i + 1));
    }
    auto loaded = LoadBytes(EncodeTestFile(*file, EXS_LittleEndianExplicit));
    ASSERT_EQ(loaded->result, 0);
    const auto& regions = loaded->record().ultrasoundRegions;
    // Two regions and one empty record that closes the list; code that walks the list meets that
    // record too.
    ASSERT_EQ(regions.size(), 3u);
    auto it = regions.begin();
    EXPECT_EQ(it->minX0, 11u); // the second item, read last, comes first
    // One flag for each of the three elements set on the item, 0x841 together. Fields that were
    // absent leave their flags clear.
    EXPECT_EQ(it->flags, 0x001u | 0x040u | 0x800u);
    EXPECT_DOUBLE_EQ(it->physicalDeltaY, 1.0);
    ++it;
    EXPECT_EQ(it->minX0, 10u);
    ++it;
    EXPECT_EQ(it->flags, 0u); // the closing empty record
}

// Every field of a region reaches its own place in the record, each marking its own flag.
TEST(CDicomImageLoaderRecord, UltrasoundRegionFieldsReachTheirPlaces)
{
    auto file = MakeTestFile(Grey8(2, 2, { 1, 2, 3, 4 }));
    DcmItem* item = nullptr;
    ASSERT_TRUE(file->getDataset()
                    ->findOrCreateSequenceItem(DCM_SequenceOfUltrasoundRegions, item, -2)
                    .good());
    // The twelve values all differ, so two fields exchanged on the way would show. The reference
    // pixel is negative because it is signed and may lie outside the region.
    item->putAndInsertUint32(DCM_RegionLocationMinX0, 11);
    item->putAndInsertUint32(DCM_RegionLocationMinY0, 12);
    item->putAndInsertUint32(DCM_RegionLocationMaxX1, 13);
    item->putAndInsertUint32(DCM_RegionLocationMaxY1, 14);
    item->putAndInsertSint32(DCM_ReferencePixelX0, -15);
    item->putAndInsertSint32(DCM_ReferencePixelY0, -16);
    item->putAndInsertUint16(DCM_PhysicalUnitsXDirection, 3);
    item->putAndInsertUint16(DCM_PhysicalUnitsYDirection, 4);
    item->putAndInsertFloat64(DCM_ReferencePixelPhysicalValueX, 1.5);
    item->putAndInsertFloat64(DCM_ReferencePixelPhysicalValueY, 2.5);
    item->putAndInsertFloat64(DCM_PhysicalDeltaX, 0.25);
    item->putAndInsertFloat64(DCM_PhysicalDeltaY, 0.125);
    auto loaded = LoadBytes(EncodeTestFile(*file, EXS_LittleEndianExplicit));
    ASSERT_EQ(loaded->result, 0);
    // front() on an empty list is undefined, so the test stops here if no region was read.
    ASSERT_FALSE(loaded->record().ultrasoundRegions.empty());
    const CUltrasoundRegion& region = loaded->record().ultrasoundRegions.front();
    // Twelve fields set give twelve flags, the low twelve bits: 0xFFF.
    EXPECT_EQ(region.flags, 0xFFFu);
    EXPECT_EQ(region.minX0, 11u);
    EXPECT_EQ(region.minY0, 12u);
    EXPECT_EQ(region.maxX1, 13u);
    EXPECT_EQ(region.maxY1, 14u);
    EXPECT_EQ(region.referencePixelX0, -15);
    EXPECT_EQ(region.referencePixelY0, -16);
    EXPECT_EQ(region.physicalUnitsX, 3u);
    EXPECT_EQ(region.physicalUnitsY, 4u);
    EXPECT_DOUBLE_EQ(region.referencePhysicalValueX, 1.5);
    EXPECT_DOUBLE_EQ(region.referencePhysicalValueY, 2.5);
    EXPECT_DOUBLE_EQ(region.physicalDeltaX, 0.25);
    EXPECT_DOUBLE_EQ(region.physicalDeltaY, 0.125);
}
