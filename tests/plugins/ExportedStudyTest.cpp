// The exported interface on a study the stand-in server serves: a plug-in written in C reads it,
// adds a computed image, and the volume, pixel and view services work on its images.
#include "PluginTestSupport.h"

#include "support/ServedStudyScreen.h"
#include "support/TestSlice.h"

#include "app/AppActive.h"
#include "app/AppFrames.h"
#include "app/AppPlugins.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomFile.h"
#include "data/DicomImage.h"
#include "platform/DialogService.h"
#include "plugins/ExportSupport.h"
#include "plugins/PluginModule.h"
#include "server/CacheBlock.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <sstream>

namespace
{

// The UIDs the tests look for are built on this one: series 1 is this text plus ".1", and its
// second slice adds ".1.2".
constexpr const char* kStudy = "1.2.826.0.1.3680043.2.93.968.1";
constexpr int kSize = 16;

// A signed slice of the stack: the server serves it packed, with the value of stored 0.
struct SStackSlice {
    int series;
    int instance;
    double z;
    // Only 1 and 2 may be used here, since WriteSlice writes "1" for 1 and "2" for anything else.
    double slope;
};

// A slice's pixel at (x, y): negative values, so that every slice has its own minimum, over
// a range wider than 8 bits, so that the server sends 16-bit samples.
int16_t Pixel(int series, int instance, int x, int y)
{
    // Both steps are positive, so the minimum is at (0, 0) and the maximum at (15, 15), 900
    // higher. Series 1 instance 4 runs from -280 to 620. The volume tests compute their expected
    // values from this formula, so a change here moves them too.
    return int16_t(-20 * (series * 10 + instance) + 20 * x + 40 * y);
}

// Starts from the common test slice and then sets what the tests read back. The attributes must be
// set after FillTestSlice so that these values are the ones that stay.
bool WriteSlice(const std::string& path, const SStackSlice& s)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    CTestSlice slice;
    slice.study = kStudy;
    slice.series = s.series;
    slice.instance = s.instance;
    slice.rows = kSize;
    slice.columns = kSize;
    FillTestSlice(ds, slice);
    // Marks the samples as two's complement. Without it the -220 at the corner of slice 1.1,
    // stored as 65316, would be read as a large positive number.
    ds->putAndInsertUint16(DCM_PixelRepresentation, 1);
    ds->putAndInsertString(DCM_ImageType, "ORIGINAL\\PRIMARY\\AXIAL");
    // Four values only: the attribute test expects 64 at index 1 and "0" at index 9, past the end.
    const Uint16 matrix[4] = { 0, 64, 64, 0 };
    ds->putAndInsertUint16Array(DCM_AcquisitionMatrix, matrix, 4);
    // Present with no value, which is not the same as a missing attribute.
    ds->putAndInsertString(DCM_PatientBirthDate, "");
    ds->putAndInsertString(DCM_FrameOfReferenceUID, "1.2.826.0.1.3680043.2.93.968.9");
    // Rows run along x and columns along y, so the slice normal is (0, 0, 1) and the z of the
    // position alone orders the stack.
    ds->putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
    ds->putAndInsertString(DCM_PixelSpacing, "0.5\\0.5");
    ds->putAndInsertString(DCM_ImagePositionPatient, ("0\\0\\" + std::to_string(s.z)).c_str());
    ds->putAndInsertString(DCM_RescaleIntercept, "-1024");
    // The slope differs only for series 7, which lets a test offer a slice that fits the stack in
    // place but not in scale.
    ds->putAndInsertString(DCM_RescaleSlope, s.slope == 1 ? "1" : "2");
    DcmItem* item = nullptr;
    // Item number -2 tells DCMTK to append a new item instead of looking for an existing one.
    ds->findOrCreateSequenceItem(DCM_ReferencedImageSequence, item, -2);
    if (item)
        item->putAndInsertString(DCM_ReferencedSOPInstanceUID, "1.2.826.0.1.3680043.2.93.968.77");
    std::vector<uint16_t> samples(kSize * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            samples[size_t(y * kSize + x)] = uint16_t(Pixel(s.series, s.instance, x, y));
    PutSyntheticPixels(ds, samples);
    return SaveSyntheticSlice(file, path);
}

// A colour slice of series 5 at z: the server sends it as it is, with the value of stored 0
// (0) that the file carries.
bool WriteColourSlice(const std::string& path, int instance, double z)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    CTestSlice slice;
    slice.study = kStudy;
    slice.series = 5;
    slice.instance = instance;
    slice.rows = kSize;
    slice.columns = kSize;
    FillTestSlice(ds, slice);
    // Three interleaved 8-bit samples per pixel (RGBRGB...), so a slice holds 16 * 16 * 3 = 768
    // bytes rather than 256 16-bit samples.
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 3);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "RGB");
    ds->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    ds->putAndInsertUint16(DCM_BitsAllocated, 8);
    ds->putAndInsertUint16(DCM_BitsStored, 8);
    ds->putAndInsertUint16(DCM_HighBit, 7);
    ds->putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
    ds->putAndInsertString(DCM_PixelSpacing, "0.5\\0.5");
    ds->putAndInsertString(DCM_ImagePositionPatient, ("0\\0\\" + std::to_string(z)).c_str());
    // The VR is given in the tag because DCMTK cannot take it from its dictionary for a private
    // element it does not know.
    ds->putAndInsertSint32(DcmTag(0xF215, 0xBA21, EVR_SL), 0);
    ds->putAndInsertSint32(DcmTag(0xF215, 0xBA22, EVR_SL), 255);
    std::vector<Uint8> rgb(size_t(kSize) * kSize * 3);
    // The product wraps at 256, for example 37 * 7 = 259 is stored as 3, so the bytes vary over
    // the whole range.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = Uint8(i * 7);
    ds->putAndInsertUint8Array(DCM_PixelData, rgb.data(), static_cast<unsigned long>(rgb.size()));
    return SaveSyntheticSlice(file, path);
}

// As many slices as the grey stack has, so that a refused colour volume cannot be put down to too
// few images.
constexpr int kColourSlices = 4;

// The served slices: series 1 a stack of four at z 0..3; series 2 two slices 0.2 and 0.1 off
// z 1; series 7 one slice at z 1 with another slope.
const SStackSlice kSlices[] = {
    { 1, 1, 0, 1 },
    { 1, 2, 1, 1 },
    { 1, 3, 2, 1 },
    { 1, 4, 3, 1 },
    { 2, 1, 1.2, 1 },
    { 2, 2, 1.1, 1 },
    { 7, 1, 1, 2 },
};

using ReaderRun = char* (*)(const char*);

bool AllBytesArrived(const CDicomImage* pixels)
{
    // Two equal counters are not enough: while nothing has arrived both may still be 0, and that
    // must not count as complete.
    return pixels && pixels->m_progress1 > 0 && pixels->m_progress1 == pixels->m_progress2;
}

// Turns the plug-in's "key=value" lines into lists. A repeated key collects its values in the
// order of the lines, which is how the tests tell a first "error" from a second. Only the first
// '=' splits, so "a=b=c" gives "b=c" under "a"; lines without one are skipped, and a null answer
// gives an empty map.
std::map<std::string, std::vector<std::string>> ParseAnswer(const char* text)
{
    std::map<std::string, std::vector<std::string>> values;
    std::istringstream lines(text ? text : "");
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            values[line.substr(0, equals)].push_back(line.substr(equals + 1));
    }
    return values;
}

// Takes over a text returned by an exported service: copies it, then frees it with QBFree, so the
// caller must not use the pointer afterwards. A null becomes "(null)", which can be compared and
// printed like any other text.
std::string Take(char* text)
{
    std::string copy = text ? text : "(null)";
    QBFree(text);
    return copy;
}

} // namespace

// Writes the slices to a temporary folder, has them served and opened as a study, waits for their
// pixels, then loads the reader plug-in and fetches its entry point. Tests drive the plug-in
// through Run or call the exported services directly with ids from IdOf.
class CExportedStudyTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        ResetPluginStates();
        // The application's own manager is set aside, not destroyed; until TearDown puts it back,
        // m_before is its only owner.
        m_before = AppPlugins().m_pPluginManager.release();
        AppPlugins().m_pPluginManager = std::make_unique<CPluginManager>();
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        m_images = Folders::JoinPath(
            Folders::TempFolder(), "exported-images-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_images);
        for (const SStackSlice& s : kSlices)
            ASSERT_TRUE(WriteSlice(m_images + "/s" + std::to_string(s.series) + "i"
                    + std::to_string(s.instance) + ".dcm",
                s));
        // Instance i lies at z i - 1, so the colour slices stand at z 0 to 3 just like series 1.
        for (int i = 1; i <= kColourSlices; ++i)
            ASSERT_TRUE(WriteColourSlice(m_images + "/c" + std::to_string(i) + ".dcm", i, i - 1));
        // A fatal failure inside a helper only leaves the helper; this wrapper makes it end SetUp
        // as well.
        ASSERT_NO_FATAL_FAILURE(OpenWithFrames());
        // The services read the full pixels of every image: all their bytes are in.
        ASSERT_TRUE(PumpUntil(
            [this] {
                // Counted afresh on every poll, because groups and images can still be added while
                // the study loads.
                int complete = 0;
                for (CDcvStudy* study : OpenStudies())
                    for (CDcvGroup* group : study->GetGroups())
                        for (CDcvImage* image : group->GetImages())
                            complete += AllBytesArrived(image->GetPixelImage()) ? 1 : 0;
                // 7 grey and 4 colour slices make 11, or 10 when one is held back. The comparison
                // is exact, so the held slice must not arrive before the other ten are seen
                // complete: at 11 the condition would not be met.
                return complete
                    == int(std::size(kSlices)) + kColourSlices - (m_stalled.empty() ? 0 : 1);
            },
            60));
        // Signing on reloads the plug-ins: this one comes once the study is open.
        ASSERT_TRUE(
            AppPlugins().m_pPluginManager->LoadPluginByPath(TestPluginPath("qbtest_reader")));
        // With RTLD_NOLOAD this gives a handle only if the library is already in the process. The
        // entry point therefore belongs to the copy the manager loaded, and a null means that the
        // manager did not load it.
        void* library = dlopen(TestPluginPath("qbtest_reader").c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr);
        m_run = reinterpret_cast<ReaderRun>(dlsym(library, "QBReaderRun"));
        // Drops only the reference taken by dlopen here. The manager still holds the library, so
        // m_run stays callable; it is checked after the close so that a missing symbol does not
        // leak the handle.
        dlclose(library);
        ASSERT_NE(m_run, nullptr);
    }
    void TearDown() override
    {
        // The base teardown runs first, while this test's manager is still installed. The reset
        // after it destroys that manager and returns the one set aside in SetUp.
        CServedStudyScreenTest::TearDown();
        AppPlugins().m_pPluginManager.reset(m_before);
        // With an error code the removal does not throw, so a folder that cannot be deleted does
        // not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_images, ignored);
    }

    // The written slices served with each object's frames by reference, packed to their range,
    // with the value a stored 0 stands for.
    void OpenWithFrames()
    {
        m_serverOptions = { "--frames" };
        // The stall has to be among the options before the server starts, which is why m_stalled
        // must be set by then.
        if (!m_stalled.empty())
            m_serverOptions.insert(
                m_serverOptions.end(), { "--stall", m_stalled, "--stall-seconds", "20" });
        ASSERT_NO_FATAL_FAILURE(OpenServedFolder("exported", m_images, kStudy));
    }

    // Sends one command to the plug-in and returns its parsed answer. The text is released with
    // std::free, not QBFree, so the plug-in has to return memory from malloc; the map holds copies
    // and outlives it.
    std::map<std::string, std::vector<std::string>> Run(const std::string& command)
    {
        char* answer = m_run(command.c_str());
        auto values = ParseAnswer(answer);
        std::free(answer);
        return values;
    }

    // The image id of a served slice.
    static std::string IdOf(int series, int instance)
    {
        // Slices are found by SOP Instance UID, for example study UID plus ".2.1" for series 2
        // instance 1, since the viewer assigns the image ids itself. A slice that is not open
        // gives an empty id.
        const std::string sop
            = std::string(kStudy) + "." + std::to_string(series) + "." + std::to_string(instance);
        for (CDcvStudy* study : OpenStudies())
            for (CDcvGroup* group : study->GetGroups())
                for (CDcvImage* image : group->GetImages())
                    if (image->GetSopInstanceUid() == sop)
                        return image->GetImageID();
        return {};
    }

    // Points into the plug-in's library and is valid only while the manager keeps that library
    // loaded.
    ReaderRun m_run = nullptr;
    std::string m_images;
    // The server holds back the frame requests that hold this text.
    std::string m_stalled;

private:
    // Owned through this raw pointer between SetUp and TearDown; null when there was no manager.
    CPluginManager* m_before = nullptr;
};

TEST_F(CExportedStudyTest, APlugInListsTheStudyAndReadsAttributes)
{
    const auto listed = Run("list");
    // On a map this count is 0 or 1: it shows that the key is there before at() is used, which
    // would throw otherwise.
    ASSERT_EQ(listed.count("study"), 1u);
    EXPECT_EQ(listed.at("study"), std::vector<std::string> { kStudy });
    // Collected by walking groups and then images, and compared as a list, so the plug-in must
    // report the ids in this order and not merely the same set.
    std::vector<std::string> expected;
    for (CDcvGroup* group : FindOpenStudy(kStudy)->GetGroups())
        for (CDcvImage* image : group->GetImages())
            expected.push_back(image->GetImageID());
    ASSERT_EQ(listed.count("image"), 1u);
    EXPECT_EQ(listed.at("image"), expected);
    EXPECT_EQ(expected.size(), std::size(kSlices) + kColourSlices);

    const std::string id = IdOf(1, 2);
    const auto read = Run("read " + id);
    EXPECT_EQ(read.at("imagetype")[0], "ORIGINAL\\PRIMARY\\AXIAL");
    EXPECT_EQ(read.at("matrix1")[0], "64");
    EXPECT_EQ(read.at("matrix9")[0], "0"); // past the values
    EXPECT_EQ(read.at("items")[0], "1");
    EXPECT_EQ(read.at("referenced")[0], "1.2.826.0.1.3680043.2.93.968.77");
    // An attribute that exists without a value reads as this text, while an unknown image, further
    // down, reads as "(null)".
    EXPECT_EQ(read.at("empty")[0], "Empty Value");
    EXPECT_EQ(read.at("series")[0], std::string(kStudy) + ".1");
    EXPECT_EQ(read.at("sop")[0], std::string(kStudy) + ".1.2");

    // An id no image has reads nothing.
    const auto none = Run("read no-such-image");
    EXPECT_EQ(none.at("imagetype")[0], "(null)");
    EXPECT_EQ(none.at("empty")[0], "(null)");
    EXPECT_EQ(none.count("matrix1"), 0u);
}

// The plug-in builds a file from slice 1.1, adds it and tries to add it again. The test then
// checks the image in the viewer and, after saving, the attributes of the file itself.
TEST_F(CExportedStudyTest, AComputedImageBecomesANewSeriesOfTheStudy)
{
    const std::string source = IdOf(1, 1);
    const auto added = Run("add " + source);
    ASSERT_EQ(added.at("added").size(), 1u);
    const std::string id = added.at("added")[0];
    ASSERT_NE(id, "(null)");
    EXPECT_EQ(added.at("error")[0], "");
    // The answer holds the results of both attempts: the first gives an id and an empty error, the
    // second no id and the error at index 1.
    EXPECT_EQ(added.at("again")[0], "(null)");
    EXPECT_EQ(added.at("error")[1], "hFile already added to the viewer");
    EXPECT_EQ(added.at("candelete")[0], "1");

    CDcvImage* image = FindImageById(id.c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(id, image->GetBaseID() + "_1");
    ASSERT_NE(image->GetInsertedInfo(), nullptr);
    EXPECT_EQ(image->GetInsertedInfo()->GetCreator(), "test.reader");
    // Series 5 is in the study as well; 8 is the first number above all the served ones.
    EXPECT_EQ(image->GetGroup()->GetSeriesNumber(), 8); // beside 1, 2 and 7
    EXPECT_EQ(image->GetGroup()->GetStudy(), FindOpenStudy(kStudy));

    // What the toolkit reads back from the file the viewer holds.
    const std::string path = m_images + "/added.dcm";
    // Saved into the fixture's folder, so TearDown removes it with the slices.
    ASSERT_TRUE(image->GetInsertedInfo()->SaveToFile(path.c_str()));
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    DcmDataset* ds = file.getDataset();
    auto text = [&](const DcmTagKey& tag) {
        OFString value;
        // The array form joins all values with backslashes; the plain getter would return only
        // "DERIVED" for the image type. A missing attribute leaves the text empty.
        ds->findAndGetOFStringArray(tag, value);
        return std::string(value.c_str());
    };
    auto number = [&](const DcmTagKey& tag) {
        // Stays 0 when the attribute is missing, so such a case fails the comparison instead of
        // passing on a stray value.
        Uint16 value = 0;
        ds->findAndGetUint16(tag, value);
        return int(value);
    };
    EXPECT_EQ(number(DCM_BitsStored), 12);
    // The high bit is counted from 0, so 12 stored bits end at bit 11.
    EXPECT_EQ(number(DCM_HighBit), 11);
    EXPECT_EQ(number(DCM_BitsAllocated), 16);
    EXPECT_EQ(number(DCM_Rows), 16); // the setter after the add changed nothing
    // The source is 16 columns wide, so 32 shows that the size comes from the plug-in's pixels and
    // not from the copied attributes.
    EXPECT_EQ(number(DCM_Columns), 32);
    // The standard UID of Secondary Capture Image Storage. The file's meta header must name the
    // same class as the dataset, which is checked below.
    EXPECT_EQ(text(DCM_SOPClassUID), "1.2.840.10008.5.1.4.1.1.7");
    EXPECT_EQ(text(DCM_ImageType), "DERIVED\\SECONDARY");
    EXPECT_EQ(text(DCM_Manufacturer), "Halvern");
    EXPECT_EQ(text(DCM_ManufacturerModelName), "Quorbex");
    EXPECT_EQ(text(DCM_SecondaryCaptureDeviceManufacturer), "Reader plug-in");
    EXPECT_EQ(text(DCM_SecondaryCaptureDeviceManufacturerModelName), "test.reader");
    EXPECT_EQ(text(DCM_PhotometricInterpretation), "MONOCHROME2");
    EXPECT_EQ(text(DCM_SeriesNumber), "8");
    EXPECT_EQ(text(DCM_InstanceNumber), "1");
    EXPECT_EQ(text(DCM_StudyInstanceUID), kStudy);
    // The study UID is kept so that the image joins the open study, but series and instance need
    // UIDs of their own or they would clash with the source's.
    EXPECT_NE(text(DCM_SeriesInstanceUID), std::string(kStudy) + ".1");
    EXPECT_NE(text(DCM_SOPInstanceUID), std::string(kStudy) + ".1.1");
    OFString xfer;
    file.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, xfer);
    // Explicit VR Little Endian, an uncompressed transfer syntax.
    EXPECT_EQ(std::string(xfer.c_str()), "1.2.840.10008.1.2.1");
    OFString mediaClass;
    file.getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPClassUID, mediaClass);
    EXPECT_EQ(std::string(mediaClass.c_str()), "1.2.840.10008.5.1.4.1.1.7");
    // The source's private attributes do not travel.
    EXPECT_EQ(ds->tagExists(DcmTagKey(0xF215, 0xBA21)), OFFalse);

    // Another plug-in's id may not delete it; an image of the study is no plug-in's.
    EXPECT_EQ(QBCanDeleteImage("test.other", id.c_str()), 0);
    EXPECT_EQ(QBCanDeleteImage("test.reader", source.c_str()), 0);
}

TEST_F(CExportedStudyTest, NewFilesRefuseWhatTheyCannotBuild)
{
    const std::string source = IdOf(1, 1);
    const uint16_t pixels[4] = { 0, 1, 2, 3 };
    const uint8_t bytes[4] = { 0, 1, 2, 3 };
    struct Case {
        const char* name;
        const char* plugin;
        const char* image;
        const void* pixels;
        int type, columns, rows;
    };
    // Each case spoils one argument of a call that is otherwise valid, so the refusal can have
    // only that cause. The last asks for 65536 * 65536 16-bit samples, 2^33 bytes, more than a
    // 32-bit DICOM length can state; it must be refused before the pixels are read, as the array
    // holds only four.
    const Case cases[] = {
        { "unknown plug-in", "test.none", source.c_str(), pixels, 1, 2, 2 },
        { "unknown image", "test.reader", "none_1", pixels, 1, 2, 2 },
        { "no pixels", "test.reader", source.c_str(), nullptr, 1, 2, 2 },
        { "type 3", "test.reader", source.c_str(), pixels, 3, 2, 2 },
        { "no columns", "test.reader", source.c_str(), pixels, 1, 0, 2 },
        { "too large for one value", "test.reader", source.c_str(), pixels, 1, 65536, 65536 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            QBCreateNewDicomFile(c.plugin, c.image, c.pixels, c.type, c.columns, c.rows, nullptr),
            nullptr);
    }

    // A file moved to a study that is not open cannot be added; destroyed, it is gone.
    QBNewFile file = QBCreateNewFile("test.reader", source.c_str(), pixels, 1, 2, 2);
    ASSERT_NE(file, nullptr);
    // Tag (0020,000D) is the Study Instance UID, by which the add looks for the open study.
    QBNewFileSetDatasetString(file, 0x0020, 0x000D, "1.2.3.4.5");
    // Starts as "x" so that a call that writes no message is noticed. The longest message expected
    // here has 98 characters and its terminator, which just fits; a longer one needs a larger
    // buffer.
    char error[100] = "x";
    EXPECT_EQ(QBNewFileAddToViewer(file, error), nullptr);
    EXPECT_STREQ(error,
        "Error: study instance UID of this dicom file does not mach any study currently open in "
        "the viewer.");
    QBDestroyNewFile(file);
    // The handle is passed on purpose after its file is gone. The service has to recognise that
    // without reading through the pointer, and it answers as for a file already added.
    EXPECT_EQ(QBNewFileAddToViewer(file, error), nullptr);
    EXPECT_STREQ(error, "hFile already added to the viewer");

    // A SOP Instance UID an image of the study has is replaced by a new one.
    const std::string taken = std::string(kStudy) + ".1.3";
    file = QBCreateNewDicomFile("test.reader", source.c_str(), bytes, 0, 2, 2, taken.c_str());
    ASSERT_NE(file, nullptr);
    // The opaque handle is the address of a CDicomFile, which lets the test look at the dataset
    // before anything is added.
    auto* made = reinterpret_cast<CDicomFile*>(file);
    OFString uid;
    made->GetFileFormat()->getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid);
    EXPECT_NE(std::string(uid.c_str()), taken);
    EXPECT_FALSE(uid.empty());
    Uint16 bits = 0;
    made->GetFileFormat()->getDataset()->findAndGetUint16(DCM_BitsStored, bits);
    // Values up to 3 need two bits, so the stored bits follow the data and not the 8-bit type.
    EXPECT_EQ(bits, 2); // highest byte 3
    // This file was never added to the viewer, so the test has to destroy it itself.
    QBDestroyNewFile(file);
}

TEST_F(CExportedStudyTest, LockAndReleaseLeaveTheCacheBlockAsItWas)
{
    const std::string id = IdOf(1, 3);
    CDcvImage* image = FindImageById(id.c_str());
    ASSERT_NE(image, nullptr);
    CCacheBlock* block = image->GetPixelImage()->GetPixelBuffer();
    ASSERT_NE(block, nullptr);
    // The counts are taken first and compared relatively, because the viewer may hold references
    // of its own on the block.
    const LONG refs = block->GetRefCount();
    const LONG uses = block->GetUseCount();
    // The samples are read as uint16_t below, which is only right for two bytes per pixel.
    ASSERT_EQ(image->GetPixelImage()->GetBytesPerPixel(), 2);
    EXPECT_EQ(QBImageGetType(id.c_str()), 1);
    // The pointer may be used only up to the matching QBReleaseImageData, since the lock is what
    // holds the extra reference on the block.
    const auto* samples = static_cast<const uint16_t*>(QBLockImageData(id.c_str()));
    ASSERT_NE(samples, nullptr);
    EXPECT_EQ(block->GetRefCount(), refs + 1);
    // Stored samples plus the value a stored 0 stands for give the pixel.
    int32_t minimum = 0;
    ASSERT_EQ(QBImageGetQBMin(id.c_str(), &minimum), 1);
    // Pixel(1, 3, 4, 5) is -260 + 80 + 200 = 20. With the slice's lowest pixel, -260, as the value
    // of stored 0, the sample at index 84 holds 280.
    EXPECT_EQ(samples[5 * kSize + 4] + minimum, Pixel(1, 3, 4, 5));
    QBReleaseImageData(id.c_str());
    EXPECT_EQ(block->GetRefCount(), refs);
    EXPECT_EQ(block->GetUseCount(), uses);
    // A release without a lock takes nothing.
    QBReleaseImageData(id.c_str());
    // An extra release must not lower the count, or the block could be given up while the viewer
    // still uses it.
    EXPECT_EQ(block->GetRefCount(), refs);
    EXPECT_EQ(block->GetUseCount(), uses);
    EXPECT_EQ(QBLockImageData("none_1"), nullptr);

    // Tables: bits above 16 give none; 12 bits give 4096 entries that rise with the value.
    EXPECT_EQ(QBCreateConvertQBTab8(400, 40, 0, id.c_str(), 17), nullptr);
    EXPECT_EQ(QBCreateConvertModTab8(400, 40, 0, id.c_str(), 31), nullptr);
    // 12 bits give 2^12 = 4096 entries, so 4095 is the last valid index. The table belongs to the
    // caller and is freed with QBFree.
    uint8_t* table = QBCreateConvertModTab8(4096, 0, 0, id.c_str(), 12);
    ASSERT_NE(table, nullptr);
    EXPECT_LE(table[0], table[4095]);
    EXPECT_LT(table[0], table[4095]);
    QBFree(table);
}

TEST_F(CExportedStudyTest, ViewsAndTheirRecords)
{
    // Opening a study may leave no panel active, in which case one that has a cell is activated
    // first.
    auto* panel = QBGetActiveImagePanel();
    if (!panel) {
        // The first image panel of the pages is made active as a user's click does.
        for (CImagePanel* shown : AppFrames().m_imagePanels)
            if (shown && shown->GetCell()) {
                AppActive().SetActivePanel(shown, TRUE);
                break;
            }
        panel = QBGetActiveImagePanel();
    }
    ASSERT_NE(panel, nullptr);
    const int32_t count = QBGetViewCount(panel);
    ASSERT_GT(count, 0);
    // Valid indexes run from 0 to count - 1; the value on either side must give null.
    EXPECT_EQ(QBGetView(panel, -1), nullptr);
    EXPECT_EQ(QBGetView(panel, count), nullptr);
    EXPECT_EQ(QBGetViewCount(nullptr), 0);
    QBView view = QBGetView(panel, 0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(QBGetImagePanelOfView(view), panel);
    EXPECT_EQ(QBGetImagePanelOfPlace(QBGetPlaceOfImagePanel(panel)), panel);
    // The view handle is the address of a CImageTile, so the exported values can be compared with
    // the tile's own fields.
    auto* tile = reinterpret_cast<CImageTile*>(view);
    EXPECT_EQ(Take(QBGetImageID(view)), tile->GetImage()->GetImageID());

    // The pattern 0xAB makes it visible which bytes a call has written and which it has left
    // alone.
    std::vector<uint8_t> bytes(1056, 0xAB);
    auto* record = reinterpret_cast<QBWindowLevelRecord*>(bytes.data());
    // The caller states the record's size in its first use. One byte short of 1056 is refused, and
    // the width must still show the pattern.
    record->size = 1055;
    QBGetWindowLevel(view, record);
    EXPECT_EQ(record->windowWidth, int32_t(0xABABABAB));
    record->size = 1056;
    QBGetWindowLevel(view, record);
    EXPECT_EQ(record->windowWidth, tile->m_windowWidth);
    EXPECT_EQ(record->windowCentre, tile->m_windowCentre);
    // Even a successful call leaves this field as the caller had it.
    EXPECT_EQ(record->reserved, int32_t(0xABABABAB));
    EXPECT_EQ(record->imageWindowUpper, tile->GetImage()->GetBarUpper());
    EXPECT_EQ(std::string(record->presetName), tile->GetLightSettingName());

    QBZoomRecord zoom;
    std::memset(&zoom, 0xAB, sizeof zoom);
    zoom.size = 56;
    QBGetZoomFactor(view, &zoom);
    EXPECT_EQ(zoom.zoomX, tile->m_zoomX);
    // The cleared bytes are set to zero while the reserved ones keep the pattern, so the call does
    // not simply wipe the whole record.
    EXPECT_EQ(zoom.cleared[23], 0);
    EXPECT_EQ(zoom.reserved[0], 0xAB);

    // The panel's window, set through the export, reaches its views.
    QBImagePanelSetWindowLevel(panel, 321, 45);
    Settle();
    record->size = 1056;
    QBGetWindowLevel(view, record);
    EXPECT_EQ(record->windowWidth, 321);
    EXPECT_EQ(record->windowCentre, 45);
}

TEST_F(CExportedStudyTest, VolumesOfTheServedStacks)
{
    const std::string s1[4] = { IdOf(1, 1), IdOf(1, 2), IdOf(1, 3), IdOf(1, 4) };
    auto ids
        = [](std::initializer_list<std::string> list) { return std::vector<std::string>(list); };
    // The pointers refer to the strings in the list, which may be a temporary that is gone after
    // the call. The volume's own ids, read later, must therefore not point into it.
    auto create = [](const std::vector<std::string>& list, int flags) {
        std::vector<const char*> pointers;
        for (const std::string& id : list)
            pointers.push_back(id.c_str());
        return QBCreateVolume(int32_t(pointers.size()), pointers.data(), flags);
    };

    {
        // Answers the message box that the refusal opens, so the test does not wait for a user,
        // and records its text and flags.
        CScriptedDialogs dialogs;
        dialogs.AnswerBox(IDOK);
        EXPECT_EQ(create(ids({ s1[0], s1[1], s1[2] }), 0), nullptr);
        ASSERT_EQ(dialogs.Boxes().size(), 1u);
        EXPECT_EQ(dialogs.Boxes()[0].text, "Too few images for volume generation");
        // The bits under 0xF0 hold the icon of a message box, and 0x30 is the warning icon.
        EXPECT_EQ(dialogs.Boxes()[0].flags & 0xF0u, 0x30u);
    }

    struct Case {
        const char* name;
        std::vector<std::string> stack;
        bool made;
    };
    // Only the second slice is exchanged each time. At z 1.2 the gaps are 1.2 and 0.8 and the
    // stack is refused; at z 1.1 they are 1.1 and 0.9 and it is accepted, so the tolerance lies
    // between. Slope 2 beside slope 1 is refused too.
    const Case cases[] = {
        { "a slice 0.2 off", ids({ s1[0], IdOf(2, 1), s1[2], s1[3] }), false },
        { "a slice 0.1 off", ids({ s1[0], IdOf(2, 2), s1[2], s1[3] }), true },
        { "another slope", ids({ s1[0], IdOf(7, 1), s1[2], s1[3] }), false },
        { "an unknown id", ids({ s1[0], "none_1", s1[2], s1[3] }), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QBVolume* volume = create(c.stack, 0);
        EXPECT_EQ(volume != nullptr, c.made);
        // Also called with null after a refusal, which the service accepts.
        QBReleaseVolume(volume);
    }

    // A colour stack would be read as 16-bit samples: refused, though it has all else.
    const std::vector<std::string> colour = ids({ IdOf(5, 1), IdOf(5, 2), IdOf(5, 3), IdOf(5, 4) });
    for (const std::string& id : colour) {
        int32_t minimum = -1;
        EXPECT_EQ(QBImageGetType(id.c_str()), 2);
        EXPECT_EQ(QBImageGetQBMin(id.c_str(), &minimum), 1);
    }
    EXPECT_EQ(create(colour, 0), nullptr);
    EXPECT_EQ(create(colour, QB_VOLUME_NO_BUFFER), nullptr);

    // Listed from the last slice to the first, the volume still starts at z 0.
    for (int flags : { 0, QB_VOLUME_NO_BUFFER }) {
        SCOPED_TRACE(flags);
        QBVolume* volume = create(ids({ s1[3], s1[2], s1[1], s1[0] }), flags);
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(std::string(volume->imageIds[0]), s1[0]);
        EXPECT_EQ(volume->sliceCount, 4);
        EXPECT_EQ(volume->columns, kSize);
        EXPECT_DOUBLE_EQ(volume->position[2], 0);
        // The normal of rows along x and columns along y, pointing from the first slice to the
        // last.
        EXPECT_DOUBLE_EQ(volume->sliceDirection[2], 1);
        EXPECT_DOUBLE_EQ(volume->sliceSpacing, 1);
        EXPECT_DOUBLE_EQ(volume->pixelSpacing[0], 0.5);
        EXPECT_DOUBLE_EQ(volume->rescaleIntercept, -1024);
        EXPECT_EQ(std::string(volume->frameOfReference), "1.2.826.0.1.3680043.2.93.968.9");
        EXPECT_EQ(flags == 0, volume->samples != nullptr);
        // Every slice on one scale: a value is the pixel less the volume's minimum.
        const int minimum = Pixel(1, 4, 0, 0);
        EXPECT_EQ(volume->minimum, minimum);
        int highest = 0;
        for (int k = 0; k < 4; ++k)
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) {
                    // Slice 1 at (0, 0) is -220, which becomes 60. Its last pixel, 680, becomes
                    // 960, the maximum of the volume.
                    const int expected = Pixel(1, k + 1, x, y) - minimum;
                    highest = std::max(highest, expected);
                    ASSERT_EQ(volume->slices[k][y * kSize + x], expected) << k;
                }
        EXPECT_EQ(volume->maximum, highest);
        // The pixels have not changed since the volume was made, so an update must arrive at the
        // same maximum.
        EXPECT_EQ(QBUpdateVolume(volume), 1);
        EXPECT_EQ(volume->maximum, highest);
        QBReleaseVolume(volume);
    }
}

// A slice whose pixels have not arrived yet.
class CStalledSliceTest : public CExportedStudyTest
{
protected:
    // The full frame of slice 1.3 ("_" travels as "%5f").
    CStalledSliceTest() { m_stalled = std::string(kStudy) + ".1.3%5f1.j2k"; }
};

TEST_F(CStalledSliceTest, ASliceNotLoadedYetStaysZeroInTheSharedBuffer)
{
    const std::string s1[4] = { IdOf(1, 1), IdOf(1, 2), IdOf(1, 3), IdOf(1, 4) };
    const char* stack[4] = { s1[0].c_str(), s1[1].c_str(), s1[2].c_str(), s1[3].c_str() };
    // Makes sure that the slice really is still missing; had it arrived, the zeros expected below
    // would be wrong.
    ASSERT_EQ(QBLockImageData(stack[2]), nullptr);
    // The lowest pixel lies in slice 4, which has arrived, so the missing slice does not change
    // the volume's minimum.
    const int minimum = Pixel(1, 4, 0, 0);
    for (int flags : { 0, QB_VOLUME_NO_BUFFER }) {
        SCOPED_TRACE(flags);
        QBVolume* volume = QBCreateVolume(4, stack, flags);
        ASSERT_NE(volume, nullptr);
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            // The missing slice has a readable buffer too, with and without the joined one, so a
            // plug-in can walk all slices without a check.
            ASSERT_NE(volume->slices[k], nullptr);
            const int x = 3, y = 5;
            // With its pixels slice 3 would give 0 - (-280) = 280 here, so the 0 can only mean not
            // loaded. Slice 1 gives 40 + 280 = 320.
            const int expected = k == 2 ? 0 : Pixel(1, k + 1, x, y) - minimum;
            EXPECT_EQ(volume->slices[k][y * kSize + x], expected);
        }
        if (flags == 0) {
            // In the joined buffer the slices lie end to end, 256 samples each, so the third
            // starts at sample 512 even when it is empty.
            EXPECT_EQ(volume->slices[2], volume->samples + 2 * kSize * kSize);
        }
        QBReleaseVolume(volume);
    }
}
