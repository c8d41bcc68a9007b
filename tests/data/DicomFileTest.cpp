/*
 * Checks a wrapper around a DCMTK file in its two uses: building a file with CreateNew, the Put
 * methods and WriteFile or WriteToMemory, and reading one from a block of bytes with Read and
 * FindElement. The building tests start from a small source or from nothing and verify the result
 * through the toolkit's data set, a second reading, or a dcmdump run that knows the private names.
 * The reading tests hand over well-formed and damaged bytes, made by hand or by the toolkit. Where
 * the cause of a refusal matters, they compare the text of the condition, which tells a length
 * beyond the data from nesting that is too deep.
 */
#include "data/DicomFile.h"
#include "data/DicomIdentity.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcvrobow.h>

#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// Returns an empty vector when the file cannot be opened.
std::vector<Uint8> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<Uint8>(std::istreambuf_iterator<char>(in), {});
}

// Gives the whole value, with several values joined by backslashes. The condition is ignored, so
// an absent element reads as an empty string.
OFString StringOf(DcmItem* item, const DcmTagKey& key)
{
    OFString value;
    item->findAndGetOFStringArray(key, value);
    return value;
}

// A source file as a plug-in would copy it: a few attributes of a CT image.
DcmFileFormat MakeSource()
{
    // The tests depend on these values: Bits Stored is 16 as US, Image Type is the single value A,
    // and there is no Modality. The study description occurs twice, as "inner" in a sequence item
    // and as "outer" at the top level, which is what the removal tests need.
    DcmFileFormat file;
    DcmDataset* data = file.getDataset();
    data->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    data->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.93.4.1.2.3");
    data->putAndInsertString(DCM_PatientName, "Doe^Jane");
    data->putAndInsertUint16(DCM_BitsStored, 16);
    data->putAndInsertString(DCM_ImageType, "A");
    DcmItem* item = nullptr;
    // Creates the sequence together with its first item; item then points into the data set, which
    // owns it.
    data->findOrCreateSequenceItem(DCM_ReferencedSeriesSequence, item, 0);
    item->putAndInsertString(DCM_SeriesInstanceUID, "1.2.3.4");
    item->putAndInsertString(DCM_StudyDescription, "inner");
    data->putAndInsertString(DCM_StudyDescription, "outer");
    return file;
}

// The dictionary file dcmdump needs to name our attributes: both by tag and by creator.
std::string WriteDictionary(const QTemporaryDir& dir)
{
    const std::string path = dir.filePath("quorbex.dic").toStdString();
    std::ofstream out(path);
    for (const PrivateAttribute& a : PrivateAttributes()) {
        // A negative maximum stands for an open end: a minimum of 1 gives "1-n". Otherwise the
        // minimum alone is written.
        const std::string vm
            = a.vmMax < 0 ? std::to_string(a.vmMin) + "-n" : std::to_string(a.vmMin);
        char tag[16];
        std::snprintf(tag, sizeof tag, "%04X", a.element);
        // The rest of a dictionary line, separated by tabs: VR, name, multiplicity and a closing
        // label.
        const std::string tail = std::string("\t") + DcmVR(a.vr).getVRName() + "\t" + a.name + "\t"
            + vm + "\tHalvern\n";
        // The first form matches the full tag. The second holds the creator's text and just the
        // low two digits of the element, so 0xBA11 becomes "11", because the block digits of a
        // private element depend on where its creator sits.
        out << "(F215," << tag << ")" << tail;
        if (const char* creator = PrivateCreatorOf(a.element))
            out << "(F215,\"" << creator << "\"," << std::string(tag).substr(2) << ")" << tail;
    }
    return path;
}

// Started by fork and exec like every program the workstation starts, which the thread
// checker follows; the shell only sets the dictionary path and takes the output to a file.
std::string Dump(const std::string& dictionary, const std::string& file)
{
    // An empty result means that the tool is absent or could not be run; the callers skip their
    // test in that case.
    if (QStandardPaths::findExecutable("dcmdump").isEmpty())
        return {};
    const std::string output = file + ".dump";
    // The word "sh" after the script fills $0, and the three paths arrive as $1 to $3. Passed this
    // way and quoted in the script, they survive spaces and are not read as shell code.
    const int code = RunProcess("sh",
        { "-c", "DCMDICTPATH=\"$1\" exec dcmdump \"$2\" > \"$3\"", "sh",
            std::string(DCM_DICT_DEFAULT_PATH) + ":" + dictionary, file, output });
    // A negative code counts as a failed run. Any other code goes on to the output file, and a
    // failed dump then shows in the text checks.
    if (code < 0)
        return {};
    std::ifstream in(output);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// Builds a file on top of a source, writes it and reads the dump. The private names can appear
// there only because the dictionary written for the dump supplies them.
TEST(CDicomFileTest, NewFileWrittenAndDumpedShowsIdentityValuesAndPrivateNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DcmFileFormat source = MakeSource();
    auto file = CDicomFile::CreateNew(&source, "plug-in");
    // With a source the condition starts good; without one CreateNew reports EC_IllegalCall,
    // though the object can still be filled and written.
    ASSERT_TRUE(file->GetCondition().good());
    EXPECT_EQ(file->GetState(), CDicomFile::kBuilding);
    EXPECT_EQ(file->GetOwnerText(), "plug-in");
    file->SetTransferSyntax(EXS_LittleEndianExplicit);

    const Float64 spacing[2] = { 0.5, 0.25 };
    EXPECT_TRUE(file->PutFloat64(0x0028, 0x0030, spacing, 2).good());
    const Uint16 rows[1] = { 512 };
    EXPECT_TRUE(file->PutUint16(0x0028, 0x0010, rows, 1).good());
    const Float64 window[2] = { 400, 40.5 };
    // A private element whose VR comes from our dictionary: the two numbers must end up as DS text
    // with six decimals, as for Pixel Spacing above.
    EXPECT_TRUE(file->PutFloat64(kQbPrivateGroup, 0xBA11, window, 2).good());
    const Uint16 bits[1] = { 12 };
    EXPECT_TRUE(file->PutUint16(kQbPrivateGroup, 0xDADA, bits, 1).good());
    // No VR is asked for; the dump must show LT, which the dictionary entry supplies.
    EXPECT_TRUE(
        file->PutString(kQbPrivateGroup, 0xBA01, "report text", CDicomFile::kAnyVR, TRUE).good());

    const std::string path = dir.filePath("new.dcm").toStdString();
    ASSERT_TRUE(file->WriteFile(path.c_str()).good()) << file->GetCondition().text();

    // The file has been written and checked by now, so skipping for want of dcmdump leaves out
    // nothing but the dump checks.
    const std::string dump = Dump(WriteDictionary(dir), path);
    if (dump.empty())
        GTEST_SKIP() << "dcmdump not available";
    EXPECT_NE(dump.find("(0002,0012) UI [1.2.826.0.1.3680043.2.93.0.3.5.1]"), std::string::npos)
        << dump;
    EXPECT_NE(dump.find("(0002,0013) SH [HALVERN_331]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0002,0002) UI =CTImageStorage"), std::string::npos) << dump;
    // The instance UID in the meta header must be the one of the source's data set.
    EXPECT_NE(dump.find("(0002,0003) UI [1.2.826.0.1.3680043.2.93.4.1.2.3]"), std::string::npos)
        << dump;
    EXPECT_NE(dump.find("(0028,0030) DS [0.500000\\0.250000]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0028,0010) US 512"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(f215,ba11) DS [400.000000\\40.500000]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("BestWindow"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(f215,dada) US 12"), std::string::npos) << dump;
    EXPECT_NE(dump.find("ActualBitsUsed"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(f215,ba01) LT [report text]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("QBReport"), std::string::npos) << dump;
}

// In the DICOM scheme, element 0x00BA reserves 0xBA00 to 0xBAFF of the group and 0x00DA reserves
// 0xDA00 to 0xDAFF. With these creators in the file, the names must still be found, now that the
// dictionary lines by creator can apply.
TEST(CDicomFileTest, PrivateNamesAlsoUnderOurCreatorElements)
{
    QTemporaryDir dir;
    auto file = CDicomFile::CreateNew(nullptr, "");
    // An implicit file stores no VR, so the DS in the dump has to come from the dictionary.
    file->SetTransferSyntax(EXS_LittleEndianImplicit);
    EXPECT_TRUE(
        file->PutString(kQbPrivateGroup, 0x00BA, kQbPrivateCreator1, CDicomFile::kAnyVR, TRUE)
            .good());
    EXPECT_TRUE(
        file->PutString(kQbPrivateGroup, 0x00DA, kQbPrivateCreator2, CDicomFile::kAnyVR, TRUE)
            .good());
    EXPECT_TRUE(file->PutString(kQbPrivateGroup, 0xBA12, "40", EVR_DS, TRUE).good());
    EXPECT_TRUE(file->PutString(kQbPrivateGroup, 0xDA21, "folder", EVR_LO, TRUE).good());
    const std::string path = dir.filePath("creators.dcm").toStdString();
    ASSERT_TRUE(file->WriteFile(path.c_str()).good());
    const std::string dump = Dump(WriteDictionary(dir), path);
    if (dump.empty())
        GTEST_SKIP() << "dcmdump not available";
    EXPECT_NE(dump.find("PrivateCreatorHV1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(f215,ba12) DS [40]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("BestLevel"), std::string::npos) << dump;
    EXPECT_NE(dump.find("QBFolder"), std::string::npos) << dump;
}

// A data set that holds a patient's name and no SOP class still needs a class in its meta header;
// the writer puts the private report class there.
TEST(CDicomFileTest, MediaStorageClassWithoutSopClassIsThePrivateReportClass)
{
    QTemporaryDir dir;
    auto file = CDicomFile::CreateNew(nullptr, "");
    EXPECT_EQ(file->GetCondition(), EC_IllegalCall); // no source given
    file->PutString(0x0010, 0x0010, "Doe^John", CDicomFile::kAnyVR, TRUE);
    const std::string path = dir.filePath("report.dcm").toStdString();
    ASSERT_TRUE(file->WriteFile(path.c_str()).good());

    DcmFileFormat written;
    ASSERT_TRUE(written.loadFile(path.c_str()).good());
    // The meta header is read with the plain toolkit, so the check does not lean on the class
    // under test.
    DcmMetaInfo* meta = written.getMetaInfo();
    EXPECT_EQ(StringOf(meta, DCM_MediaStorageSOPClassUID), kQbReportSopClassUid);
    EXPECT_EQ(StringOf(meta, DCM_ImplementationClassUID), kQbImplementationClassUid);
    EXPECT_EQ(StringOf(meta, DCM_ImplementationVersionName), kQbImplementationVersionName);
    // A new instance UID of ours, not the toolkit's.
    EXPECT_EQ(StringOf(meta, DCM_MediaStorageSOPInstanceUID).substr(0, std::strlen(kQbUidRoot)),
        kQbUidRoot);
    // No transfer syntax was set, and the file is written as explicit VR little endian.
    EXPECT_EQ(StringOf(meta, DCM_TransferSyntaxUID), UID_LittleEndianExplicitTransferSyntax);
}

// Writes an implicit file, reads it back from memory and searches it, nested items and meta header
// included.
TEST(CDicomFileTest, ReadFromMemoryAndPrivateVrInImplicitFile)
{
    QTemporaryDir dir;
    DcmFileFormat source = MakeSource();
    auto file = CDicomFile::CreateNew(&source, "");
    file->SetTransferSyntax(EXS_LittleEndianImplicit);
    const Float64 window[1] = { 350 };
    // Without a VR in the file, this element can come back as DS only when the reader knows our
    // private dictionary.
    ASSERT_TRUE(file->PutFloat64(kQbPrivateGroup, 0xBA11, window, 1).good());
    const std::string path = dir.filePath("implicit.dcm").toStdString();
    ASSERT_TRUE(file->WriteFile(path.c_str()).good());

    const std::vector<Uint8> bytes = ReadAll(path);
    CDicomFile read(bytes.data(), bytes.size());
    // The object made from bytes is in the reading state at once, before Read has parsed anything.
    EXPECT_EQ(read.GetState(), CDicomFile::kRead);
    ASSERT_TRUE(read.Read().good()) << read.GetCondition().text();
    DcmElement* best = read.FindElement(DcmTagKey(kQbPrivateGroup, 0xBA11));
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->ident(), EVR_DS);
    // The first match, searching nested items too.
    DcmElement* series = read.FindElement(DCM_SeriesInstanceUID);
    // The source has no series UID at the top level, so this match must come from the sequence
    // item.
    ASSERT_NE(series, nullptr);
    OFString value;
    series->getOFString(value, 0);
    EXPECT_EQ(value, "1.2.3.4");
    EXPECT_NE(read.FindElement(DCM_ImplementationClassUID), nullptr); // meta header too
    EXPECT_EQ(read.FindElement(DCM_PixelData), nullptr);
    // Reading again does nothing: the stream is gone.
    EXPECT_TRUE(read.Read().good());
}

// Damaged or missing input must end in a bad condition, not in a crash or an empty success.
TEST(CDicomFileTest, BadBuffersLeaveABadCondition)
{
    // A CS element that claims 0x7FFF = 32767 bytes and has one. The last case passes its first 3
    // bytes, too few even for a tag.
    const Uint8 garbage[] = { 0x08, 0x00, 0x05, 0x00, 'C', 'S', 0xFF, 0x7F, 'x' };
    struct Case {
        const void* data;
        std::size_t size;
    };
    const Case cases[] = { { nullptr, 0 }, { garbage, sizeof garbage }, { garbage, 3 } };
    for (const Case& c : cases) {
        CDicomFile file(c.data, c.size);
        file.Read();
        EXPECT_TRUE(file.GetCondition().bad()) << c.size;
    }
}

// The source already holds Bits Stored as a 16-bit number. The text "12" must become the number 12
// in the element and not two characters.
TEST(CDicomFileTest, PutStringConvertsToTheElementsBinaryForm)
{
    DcmFileFormat source = MakeSource();
    auto file = CDicomFile::CreateNew(&source, "");
    EXPECT_TRUE(file->PutString(0x0028, 0x0101, "12", EVR_US, TRUE).good());
    Uint16 bits = 0;
    ASSERT_TRUE(file->GetFileFormat()->getDataset()->findAndGetUint16(DCM_BitsStored, bits).good());
    EXPECT_EQ(bits, 12);
}

// The VR of the attribute decides the stored form: DS gets decimal text with six places, FD keeps
// the binary number, and another VR such as the US of Rows is refused.
TEST(CDicomFileTest, FloatSettersWriteDecimalTextForDsAttributes)
{
    auto file = CDicomFile::CreateNew(nullptr, "");
    const Float64 spacing[2] = { 0.5, 0.25 };
    ASSERT_TRUE(file->PutFloat64(0x0028, 0x0030, spacing, 2).good());
    DcmDataset* data = file->GetFileFormat()->getDataset();
    EXPECT_EQ(StringOf(data, DCM_PixelSpacing), "0.500000\\0.250000");
    const Float32 thickness[1] = { 1.25f };
    ASSERT_TRUE(file->PutFloat32(0x0018, 0x0050, thickness, 1).good());
    EXPECT_EQ(StringOf(data, DCM_SliceThickness), "1.250000");
    // A tag the dictionary gives FD.
    const Float64 factor[1] = { 2.5 };
    ASSERT_TRUE(file->PutFloat64(0x0018, 0x9087, factor, 1).good()); // DiffusionBValue, FD
    Float64 stored = 0;
    EXPECT_TRUE(data->findAndGetFloat64(DcmTagKey(0x0018, 0x9087), stored).good());
    EXPECT_EQ(stored, 2.5);
    // A tag the dictionary gives another VR.
    EXPECT_EQ(file->PutFloat64(0x0028, 0x0010, factor, 1), EC_InvalidVR);
    EXPECT_EQ(file->PutFloat32(0x0028, 0x0010, thickness, 1), EC_InvalidVR);
    // A count of 0 is a wrong call, reported apart from a wrong VR.
    EXPECT_EQ(file->PutFloat64(0x0028, 0x0030, factor, 0), EC_IllegalCall);
}

// A setter writes only into an element of a fitting VR; a mismatch is refused and leaves the
// former value in place.
TEST(CDicomFileTest, TypedSettersCheckTheVr)
{
    DcmFileFormat source = MakeSource();
    auto file = CDicomFile::CreateNew(&source, "");
    DcmDataset* data = file->GetFileFormat()->getDataset();
    const Sint16 negative[1] = { -5 };
    // Bits Stored is present as US, so a signed setter must not change it.
    EXPECT_EQ(file->PutSint16(0x0028, 0x0101, negative, 1), EC_InvalidVR);
    Uint16 bits = 0;
    data->findAndGetUint16(DCM_BitsStored, bits);
    EXPECT_EQ(bits, 16); // unchanged

    // A null pointer and a count of 0 are both refused, although the tag itself would accept the
    // value.
    EXPECT_EQ(file->PutSint16(0x0028, 0x0106, nullptr, 1), EC_IllegalCall);
    EXPECT_EQ(file->PutSint16(0x0028, 0x0106, negative, 0), EC_IllegalCall);

    EXPECT_TRUE(file->PutSint16(0x0028, 0x0106, negative, 1).good()); // absent: created as SS
    Sint16 smallest = 0;
    EXPECT_TRUE(data->findAndGetSint16(DcmTagKey(0x0028, 0x0106), smallest).good());
    EXPECT_EQ(smallest, -5);

    // The value -70000 lies below the 16-bit minimum of -32768, so it survives only if it is
    // stored with 32 bits. The count of 1 leaves the second number out.
    const Sint32 low[2] = { -70000, 5 };
    EXPECT_TRUE(file->PutSint32(kQbPrivateGroup, 0xBA21, low, 1).good());
    Sint32 minimum = 0;
    EXPECT_TRUE(data->findAndGetSint32(DcmTagKey(kQbPrivateGroup, 0xBA21), minimum).good());
    EXPECT_EQ(minimum, -70000);

    // 4000000000 is above the signed 32-bit maximum of 2147483647, so it shows that the value
    // stays unsigned.
    const Uint32 sizes[3] = { 1, 2, 4000000000u };
    EXPECT_TRUE(file->PutUint32(0x0009, 0x1001, sizes, 3).good()); // unknown tag: UL
    Uint32 last = 0;
    // Index 2 is the last of the three values, which shows that the count was followed to its end.
    EXPECT_TRUE(data->findAndGetUint32(DcmTagKey(0x0009, 0x1001), last, 2).good());
    EXPECT_EQ(last, 4000000000u);
}

// The last argument chooses between replacing (TRUE) and adding (FALSE). Adding "B" to "A" joins
// them with a backslash, the DICOM separator of values, and replacing with "C" drops both.
TEST(CDicomFileTest, AddingATextKeepsThePresentValue)
{
    DcmFileFormat source = MakeSource();
    auto file = CDicomFile::CreateNew(&source, "");
    DcmDataset* data = file->GetFileFormat()->getDataset();
    EXPECT_TRUE(file->PutString(0x0008, 0x0008, "B", EVR_CS, FALSE).good());
    EXPECT_EQ(StringOf(data, DCM_ImageType), "A\\B");
    EXPECT_TRUE(file->PutString(0x0008, 0x0008, "C", EVR_CS, TRUE).good());
    EXPECT_EQ(StringOf(data, DCM_ImageType), "C");
    // Adding to an element without a value gives that value alone.
    EXPECT_TRUE(file->PutString(0x0008, 0x0060, "CT", EVR_CS, FALSE).good());
    EXPECT_EQ(StringOf(data, DCM_Modality), "CT");
}

// Binary values are given with their length in bytes, and OW data comes back as 16-bit words.
TEST(CDicomFileTest, OtherByteAndWordValues)
{
    auto file = CDicomFile::CreateNew(nullptr, "");
    DcmDataset* data = file->GetFileFormat()->getDataset();
    const Uint8 bytes[4] = { 1, 2, 3, 4 };
    EXPECT_TRUE(file->PutValue(kQbPrivateGroup, 0xBA42, bytes, 4, EVR_OB, TRUE).good());
    // Joining has a meaning for text values only, so adding to a byte value is refused.
    EXPECT_EQ(file->PutValue(kQbPrivateGroup, 0xBA42, bytes, 4, EVR_OB, FALSE), EC_IllegalCall);
    const Uint8* stored = nullptr;
    ASSERT_TRUE(data->findAndGetUint8Array(DcmTagKey(kQbPrivateGroup, 0xBA42), stored).good());
    EXPECT_EQ(stored[3], 4);

    // Four bytes make two words with the low byte first: 1 and 2 become 0x0201.
    EXPECT_TRUE(file->PutValue(0x0009, 0x1002, bytes, 4, EVR_OW, TRUE).good());
    const Uint16* words = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(data->findAndGetUint16Array(DcmTagKey(0x0009, 0x1002), words, &count).good());
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(words[0], 0x0201);
    // The overload for text has no length to offer and cannot fill a word value.
    EXPECT_EQ(file->PutValue(0x0009, 0x1002, "text", EVR_OW, TRUE), EC_IllegalCall);
}

// Contrasts two rules for a new element: PutValue takes the VR it is given, while PutString and
// PutTagValues refuse a VR that the dictionary contradicts.
TEST(CDicomFileTest, PutValueAndPutTagValuesChooseTheVr)
{
    DcmFileFormat source = MakeSource();
    auto file = CDicomFile::CreateNew(&source, "");
    DcmDataset* data = file->GetFileFormat()->getDataset();
    // PutValue: an existing element keeps its VR.
    EXPECT_EQ(file->PutValue(0x0028, 0x0101, "12", EVR_DS, TRUE), EC_InvalidVR);
    // PutValue creates with the VR asked for, whatever the dictionary says.
    EXPECT_TRUE(file->PutValue(0x0020, 0x0013, "7", EVR_LO, TRUE).good());
    DcmElement* element = nullptr;
    ASSERT_TRUE(data->findAndGetElement(DCM_InstanceNumber, element).good());
    EXPECT_EQ(element->ident(), EVR_LO);
    // A sequence is created empty.
    EXPECT_TRUE(file->PutValue(0x0008, 0x1140, "ignored", EVR_SQ, TRUE).good());
    DcmSequenceOfItems* sequence = nullptr;
    ASSERT_TRUE(data->findAndGetSequence(DCM_ReferencedImageSequence, sequence).good());
    // The text handed over with SQ adds no item.
    EXPECT_EQ(sequence->card(), 0u);

    // One request: the tag, the VR asked for, whether it is accepted, and the VR of the new
    // element. Refused requests carry EVR_UNKNOWN, which is never compared.
    struct Case {
        Uint16 group, element;
        DcmEVR requested;
        bool good;
        DcmEVR created;
    };
    const Case cases[] = {
        { 0x0020, 0x0011, EVR_IS, true, EVR_IS }, // dictionary agrees
        { 0x0020, 0x0012, EVR_LO, false, EVR_UNKNOWN }, // dictionary says IS
        { 0x0020, 0x0014, CDicomFile::kAnyVR, true, EVR_IS }, // any: the dictionary's
        { 0x0009, 0x1010, EVR_SH, true, EVR_SH }, // unknown to the dictionary
        { 0x0009, 0x1011, CDicomFile::kAnyVR, true, EVR_UN },
        { 0x7FE0, 0x0010, EVR_OW, true, EVR_OW }, // dictionary allows OB or OW
        { kQbPrivateGroup, 0xBA51, EVR_DA, true, EVR_DA }, // our dictionary entry
        { kQbPrivateGroup, 0xBA52, EVR_DA, false, EVR_UNKNOWN },
    };
    for (const Case& c : cases) {
        // Holds "12" followed by two zeros, so the OW case gets an even count of four bytes.
        const Uint8 value[4] = { '1', '2', 0, 0 };
        // OW is binary and goes in with its length; the other cases pass text.
        const OFCondition cond = c.requested == EVR_OW
            ? file->PutTagValues(c.group, c.element, value, 4, c.requested, TRUE)
            : file->PutString(c.group, c.element, "12", c.requested, TRUE);
        EXPECT_EQ(cond.good(), c.good)
            << std::hex << c.group << "," << c.element << " " << cond.text();
        DcmElement* created = nullptr;
        const bool exists = data->findAndGetElement(DcmTagKey(c.group, c.element), created).good();
        // A refused request must not leave an element behind, not even an empty one.
        EXPECT_EQ(exists, c.good);
        if (exists) {
            EXPECT_EQ(created->getVR(), c.created) << std::hex << c.group << "," << c.element;
        }
    }
    // An existing element: its VR, or any.
    EXPECT_EQ(file->PutString(0x0020, 0x0011, "5", EVR_LO, TRUE), EC_InvalidVR);
    // The element exists because the first case of the table created it as IS; asking for any VR
    // keeps that and replaces the value.
    EXPECT_TRUE(file->PutString(0x0020, 0x0011, "5", CDicomFile::kAnyVR, TRUE).good());
    EXPECT_EQ(StringOf(data, DCM_SeriesNumber), "5");
}

// The tag occurs twice in the source, and each call may take one occurrence away. The third call
// finds nothing and says so with EC_TagNotFound.
TEST(CDicomFileTest, RemoveTagTakesOnlyTheFirstFound)
{
    DcmFileFormat source = MakeSource();
    auto file = CDicomFile::CreateNew(&source, "");
    DcmDataset* data = file->GetFileFormat()->getDataset();
    // The search runs in tag order, so the sequence item (0008,1115) comes before (0008,1030).
    EXPECT_TRUE(file->RemoveTag(0x0008, 0x1030).good());
    DcmItem* item = nullptr;
    ASSERT_TRUE(data->findAndGetSequenceItem(DCM_ReferencedSeriesSequence, item, 0).good());
    const bool innerGone = !item->tagExists(DCM_StudyDescription);
    const bool outerGone = !data->tagExists(DCM_StudyDescription);
    // The test accepts either order of removal; what counts is that one call does not take both.
    EXPECT_NE(innerGone, outerGone); // exactly one of them
    EXPECT_TRUE(file->RemoveTag(0x0008, 0x1030).good());
    EXPECT_EQ(file->RemoveTag(0x0008, 0x1030), EC_TagNotFound);
    EXPECT_FALSE(item->tagExists(DCM_StudyDescription));
    EXPECT_FALSE(data->tagExists(DCM_StudyDescription));
}

// The element is found by its address and not by its tag: inner and outer share a tag, and
// removing one must leave the other.
TEST(CDicomFileTest, RemoveElementFindsThatElement)
{
    DcmFileFormat source = MakeSource();
    auto file = CDicomFile::CreateNew(&source, "");
    DcmDataset* data = file->GetFileFormat()->getDataset();
    DcmItem* item = nullptr;
    ASSERT_TRUE(data->findAndGetSequenceItem(DCM_ReferencedSeriesSequence, item, 0).good());
    DcmElement* outer = nullptr;
    DcmElement* inner = nullptr;
    ASSERT_TRUE(data->findAndGetElement(DCM_StudyDescription, outer).good());
    ASSERT_TRUE(item->findAndGetElement(DCM_StudyDescription, inner).good());
    EXPECT_TRUE(file->RemoveElement(outer).good());
    EXPECT_FALSE(data->tagExists(DCM_StudyDescription));
    EXPECT_TRUE(item->tagExists(DCM_StudyDescription));
    EXPECT_TRUE(file->RemoveElement(inner).good());
    EXPECT_FALSE(item->tagExists(DCM_StudyDescription));
    // Null is refused as a wrong call.
    EXPECT_EQ(file->RemoveElement(nullptr), EC_IllegalCall);
    DcmSequenceOfItems* sequence = nullptr;
    ASSERT_TRUE(data->findAndGetSequence(DCM_ReferencedSeriesSequence, sequence).good());
    // A sequence goes as a whole, with its items. The item pointer belongs to it and is not used
    // after this line.
    EXPECT_TRUE(file->RemoveElement(sequence).good());
    EXPECT_FALSE(data->tagExists(DCM_ReferencedSeriesSequence));
}

// There is no snapshot until TakeSnapshot is called. It keeps the data set of that moment, so
// later removals do not reach it, and a second call replaces it with the current state.
TEST(CDicomFileTest, SnapshotIsAnIndependentCopy)
{
    DcmFileFormat source = MakeSource();
    auto file = CDicomFile::CreateNew(&source, "");
    EXPECT_EQ(file->GetSnapshot(), nullptr);
    file->TakeSnapshot();
    ASSERT_NE(file->GetSnapshot(), nullptr);
    file->RemoveTag(0x0010, 0x0010);
    EXPECT_TRUE(file->GetSnapshot()->getDataset()->tagExists(DCM_PatientName));
    EXPECT_FALSE(file->GetFileFormat()->getDataset()->tagExists(DCM_PatientName));
    file->TakeSnapshot();
    EXPECT_FALSE(file->GetSnapshot()->getDataset()->tagExists(DCM_PatientName));
}

// Written into memory the file is the one written to disk, in every transfer syntax the
// viewer writes; a block too small is told apart so that the writer can try a larger one.
TEST(CDicomFileTest, FileWrittenIntoMemoryIsTheFileOnDisk)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const E_TransferSyntax syntaxes[]
        = { EXS_LittleEndianExplicit, EXS_LittleEndianImplicit, EXS_BigEndianExplicit };
    for (E_TransferSyntax xfer : syntaxes) {
        DcmFileFormat source = MakeSource();
        // Five different words, each with unequal bytes, so that a missing byte swap in the big
        // endian file would show.
        const Uint16 words[5] = { 0x0102, 0x0304, 0x0506, 0x0708, 0x090A };
        source.getDataset()->putAndInsertUint16Array(DCM_PixelData, words, 5);
        auto file = CDicomFile::CreateNew(&source, "");
        file->SetTransferSyntax(xfer);
        const std::string path = dir.filePath("disk.dcm").toStdString();
        ASSERT_TRUE(file->WriteFile(path.c_str()).good());
        std::ifstream in(path, std::ios::binary);
        const std::string disk((std::istreambuf_iterator<char>(in)), {});

        // The length announced before writing must match exactly, since a caller sizes its block
        // by it.
        const size_t length = file->GetWriteLength();
        EXPECT_EQ(length, disk.size()) << DcmXfer(xfer).getXferName();
        // 64 spare bytes with a known filling, to detect writing past the end of the file.
        std::vector<char> block(disk.size() + 64, '\x7f');
        size_t written = 0;
        ASSERT_TRUE(file->WriteToMemory(block.data(), block.size(), &written).good());
        ASSERT_EQ(written, disk.size()) << DcmXfer(xfer).getXferName();
        EXPECT_EQ(std::string(block.data(), written), disk) << DcmXfer(xfer).getXferName();
        EXPECT_EQ(block[written], '\x7f'); // nothing beyond the file

        // With ten bytes too few the condition is EC_StreamNotifyClient, which a caller can tell
        // from a real failure. The count must stay within the smaller block.
        EXPECT_EQ(
            file->WriteToMemory(block.data(), disk.size() - 10, &written), EC_StreamNotifyClient);
        EXPECT_LE(written, disk.size() - 10);
        // A null block fails and resets the count to 0, so a number left from an earlier call
        // cannot be taken for a result.
        EXPECT_TRUE(file->WriteToMemory(nullptr, 100, &written).bad());
        EXPECT_EQ(written, 0u);
    }
}

// A failed write must show both in the returned condition and in the one the object keeps.
TEST(CDicomFileTest, WriteToAnUnwritablePathFails)
{
    auto file = CDicomFile::CreateNew(nullptr, "");
    EXPECT_TRUE(file->WriteFile("/nonexistent-folder/x.dcm").bad());
    EXPECT_TRUE(file->GetCondition().bad());
}

namespace
{

// Data sets nested depth sequences deep, in the given encoding.
class NestedDataSet
{
public:
    // The first flag chooses explicit or implicit VR for the data set; the second chooses
    // delimiters instead of byte counts for sequences and items.
    NestedDataSet(bool explicitVr, bool undefinedLengths)
        : m_explicit(explicitVr)
        , m_undefined(undefinedLengths)
    {
    }

    // A bare data set without a meta header. The patient's name follows the sequences at the top
    // level, so a reader has to come back out of the nesting to reach it.
    std::vector<Uint8> Build(int depth) const
    {
        std::vector<Uint8> out = Sequences(depth);
        Append(out, Element(0x0010, 0x0010, "PN", "Deep^Nest"));
        return out;
    }

    // The same data set as a complete file: 128 zero bytes, the letters DICM, one meta element
    // that names the transfer syntax, then the data.
    std::vector<Uint8> File(int depth, const char* transferSyntax) const
    {
        std::vector<Uint8> out(128, 0);
        out.insert(out.end(), { 'D', 'I', 'C', 'M' });
        std::string uid = transferSyntax;
        // UIDs are padded with a zero byte, not a space. Done here, the length is already even and
        // Element adds no space: the 19 characters of explicit VR little endian become 20.
        if (uid.size() % 2)
            uid.push_back('\0');
        const bool saved = m_explicit;
        m_explicit = true; // the meta group is always explicit
        Append(out, Element(0x0002, 0x0010, "UI", uid));
        m_explicit = saved;
        Append(out, Build(depth));
        return out;
    }

private:
    static void Append(std::vector<Uint8>& to, const std::vector<Uint8>& from)
    {
        to.insert(to.end(), from.begin(), from.end());
    }
    // Low byte first: 0x1115 is written as 15 11.
    static void Word(std::vector<Uint8>& out, Uint16 v)
    {
        out.push_back(v & 0xFF);
        out.push_back(v >> 8);
    }
    static void Long(std::vector<Uint8>& out, Uint32 v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back((v >> (8 * i)) & 0xFF);
    }
    // Explicit VR has two letters and a 16-bit length, implicit VR a 32-bit length. The explicit
    // form is right for VRs such as CS, PN and UI; SQ and OB have a longer header and cannot go
    // through here.
    std::vector<Uint8> Element(
        Uint16 group, Uint16 element, const char* vr, std::string value) const
    {
        // DICOM values have an even length; text is filled up with a space.
        if (value.size() % 2)
            value.push_back(' ');
        std::vector<Uint8> out;
        Word(out, group);
        Word(out, element);
        if (m_explicit) {
            out.push_back(vr[0]);
            out.push_back(vr[1]);
            Word(out, static_cast<Uint16>(value.size()));
        } else {
            Long(out, static_cast<Uint32>(value.size()));
        }
        out.insert(out.end(), value.begin(), value.end());
        return out;
    }
    // Each level written once, outside in: thousands of levels are wanted, and rebuilding
    // the inner levels for every outer one takes minutes under the sanitizers.
    std::vector<Uint8> Sequences(int depth) const
    {
        // The innermost content, 10 bytes in either encoding: 4 for the tag, 4 for VR and length
        // or for the long length, 2 for "CT".
        const std::vector<Uint8> core = Element(0x0008, 0x0060, "CS", "CT");
        // An explicit SQ header has a tag, two letters, two reserved bytes and a 32-bit length, 12
        // bytes in all; the implicit one is tag and length.
        const std::size_t sequenceHeader = m_explicit ? 12 : 8;
        const std::size_t itemHeader = 8;
        // One item delimiter and one sequence delimiter of 8 bytes each.
        const std::size_t delimiters = m_undefined ? 16 : 0;
        // inner[k]: the bytes inside the item of level k (level 0 the outermost).
        std::vector<std::size_t> inner(static_cast<std::size_t>(depth) + 1);
        inner[static_cast<std::size_t>(depth)] = core.size();
        // Sizes are worked out from the inside to the outside, as an outer length counts what lies
        // within it. With explicit VR and defined lengths at depth 2, inner[2] is 10 and inner[1]
        // is 10 + 12 + 8 = 30. Level 0 is not filled in because it is not read.
        for (int k = depth - 1; k > 0; --k)
            inner[std::size_t(k)]
                = inner[std::size_t(k) + 1] + sequenceHeader + itemHeader + delimiters;
        std::vector<Uint8> out;
        for (int k = 0; k < depth; ++k) {
            const std::size_t content = inner[std::size_t(k) + 1];
            Word(out, 0x0008);
            Word(out, 0x1115);
            if (m_explicit) {
                out.push_back('S');
                out.push_back('Q');
                Word(out, 0);
            }
            // A defined sequence length includes the header of its item. In the example of depth 2
            // the outer sequence gets 8 + 30 = 38 and its item 30.
            Long(out, m_undefined ? 0xFFFFFFFF : static_cast<Uint32>(itemHeader + content));
            Word(out, 0xFFFE);
            Word(out, 0xE000);
            Long(out, m_undefined ? 0xFFFFFFFF : static_cast<Uint32>(content));
        }
        Append(out, core);
        // Closes the levels from the inside to the outside, the item before its sequence. With
        // defined lengths nothing is written here.
        for (int k = 0; m_undefined && k < depth; ++k) {
            Word(out, 0xFFFE);
            Word(out, 0xE00D);
            Long(out, 0);
            Word(out, 0xFFFE);
            Word(out, 0xE0DD);
            Long(out, 0);
        }
        return out;
    }

    // Changed by File, a const method, while it writes the meta header, and then set back.
    mutable bool m_explicit;
    bool m_undefined;
};

} // namespace

// Up to 64 nested sequences are accepted and 65 are refused, in explicit and implicit VR, with
// both kinds of length, with and without a meta header. Depth 5000 stands for input made to
// exhaust a reader that goes down level by level.
TEST(CDicomFileTest, NestingDepthIsCheckedBeforeParsing)
{
    struct Case {
        bool explicitVr, undefined, withMeta;
    };
    const Case encodings[]
        = { { true, true, false }, { true, false, false }, { false, true, false },
              { false, false, false }, { true, true, true }, { false, false, true } };
    for (const Case& c : encodings) {
        NestedDataSet maker(c.explicitVr, c.undefined);
        const char* xfer = c.explicitVr ? UID_LittleEndianExplicitTransferSyntax
                                        : UID_LittleEndianImplicitTransferSyntax;
        for (int depth : { 1, 64, 65, 5000 }) {
            // Without a meta header the reader has to recognise the encoding from the data itself.
            const std::vector<Uint8> bytes
                = c.withMeta ? maker.File(depth, xfer) : maker.Build(depth);
            CDicomFile file(bytes.data(), bytes.size());
            file.Read();
            const bool accepted = depth <= 64;
            EXPECT_EQ(file.GetCondition().good(), accepted)
                << "explicit " << c.explicitVr << " undefined " << c.undefined << " meta "
                << c.withMeta << " depth " << depth << ": " << file.GetCondition().text();
            if (accepted) {
                // Modality sits in the innermost item, so finding it shows that the parser went
                // all the way down.
                ASSERT_NE(file.FindElement(DCM_Modality), nullptr) << depth;
            }
        }
    }
}

// The meta header names the deflated syntax, while the nesting depth of 1 could not be the cause
// of a refusal.
TEST(CDicomFileTest, DeflatedBuffersAreRefused)
{
    NestedDataSet maker(true, true);
    const std::vector<Uint8> bytes
        = maker.File(1, UID_DeflatedExplicitVRLittleEndianTransferSyntax);
    CDicomFile file(bytes.data(), bytes.size());
    EXPECT_TRUE(file.Read().bad());
}

// Each buffer claims more bytes than it holds, in a plain element, behind a meta header, in an
// item or in the meta header itself. The refusal must come from comparing lengths and not from an
// attempt to reserve the memory.
TEST(CDicomFileTest, LengthsBeyondTheDataAreRefusedBeforeAllocation)
{
    // (0008,0060) CS "CT", then an OB value claiming 0xF0000000 bytes of which 4 are present.
    const std::vector<Uint8> dataSet = { 0x08, 0x00, 0x60, 0x00, 'C', 'S', 2, 0, 'C', 'T', 0x09,
        0x00, 0x10, 0x10, 'O', 'B', 0, 0, 0x00, 0x00, 0x00, 0xF0, 1, 2, 3, 4 };
    std::vector<Uint8> withMeta(128, 0);
    const std::string xfer = UID_LittleEndianExplicitTransferSyntax;
    // The UID has 19 characters, and the zero byte added after it makes the length of 20 that is
    // written here.
    withMeta.insert(withMeta.end(),
        { 'D', 'I', 'C', 'M', 0x02, 0x00, 0x10, 0x00, 'U', 'I', static_cast<Uint8>(xfer.size() + 1),
            0 });
    withMeta.insert(withMeta.end(), xfer.begin(), xfer.end());
    withMeta.push_back(0);
    withMeta.insert(withMeta.end(), dataSet.begin(), dataSet.end());
    // An item of a sequence claiming more than is left.
    const std::vector<Uint8> item
        = { 0x08, 0x00, 0x15, 0x11, 'S', 'Q', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0xE0,
              0x00, 0x00, 0x00, 0x80, 0x08, 0x00, 0x60, 0x00, 'C', 'S', 2, 0, 'C', 'T' };
    // Meta elements claiming more than the file holds: one with its VR, one whose VR is no VR
    // (read with a 4-byte length in its place, here 0xC8000000).
    std::vector<Uint8> metaTooLong(128, 0);
    // The UID claims 0x1000 = 4096 bytes and three are there.
    metaTooLong.insert(metaTooLong.end(),
        { 'D', 'I', 'C', 'M', 0x02, 0x00, 0x02, 0x00, 'U', 'I', 0x00, 0x10, '1', '.', '2' });
    std::vector<Uint8> metaWithoutVr(128, 0);
    metaWithoutVr.insert(metaWithoutVr.end(),
        { 'D', 'I', 'C', 'M', 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC8, 1, 2, 3, 4 });
    const std::vector<Uint8>* cases[]
        = { &dataSet, &withMeta, &item, &metaTooLong, &metaWithoutVr };
    for (const std::vector<Uint8>* bytes : cases) {
        CDicomFile file(bytes->data(), bytes->size());
        EXPECT_TRUE(file.Read().bad());
        // The text names the length check, so a failure for some other reason does not pass as
        // this one.
        EXPECT_STREQ(file.GetCondition().text(), "Value length larger than the data present");
    }
}

// Lengths hidden where a simple walk over the elements might not look: behind tags of the
// delimiter group, and behind a transfer syntax that cannot be looked up.
TEST(CDicomFileTest, HugeLengthsInStrayDelimitersAndUnknownSyntaxesAreRefused)
{
    // A delimiter-group tag at the top level that the toolkit would read as an element.
    const std::vector<Uint8> strayTag
        = { 0xFE, 0xFF, 0x0A, 0xB6, 0xAC, 0xFF, 0xFF, 0xFF, 0x50, 0x00, 0x00, 0xBA, 0x35 };
    // A meta header naming a transfer syntax nobody knows, then a value claiming 3.75 GB.
    std::vector<Uint8> unknownSyntax(128, 0);
    // Like a real UID it has 19 characters, so the padding below makes an even length and the
    // header itself is well formed.
    const std::string xfer = "1.3.8,0.10008.1.2.1";
    unknownSyntax.insert(unknownSyntax.end(),
        { 'D', 'I', 'C', 'M', 0x02, 0x00, 0x10, 0x00, 'U', 'I', static_cast<Uint8>(xfer.size() + 1),
            0 });
    unknownSyntax.insert(unknownSyntax.end(), xfer.begin(), xfer.end());
    unknownSyntax.push_back(0);
    unknownSyntax.insert(unknownSyntax.end(),
        { 0x09, 0x00, 0x10, 0x10, 'O', 'B', 0, 0, 0x00, 0x00, 0x00, 0xF0, 1, 2, 3, 4 });
    // A stray delimiter-group tag of length 0, after which the toolkit reads on: an element
    // claiming 3.7 GB.
    const std::vector<Uint8> afterStrayTag = { 0xFE, 0xFF, 0x01, 0x00, 0, 0, 0, 0, 0x00, 0x00, 0x00,
        0x00, 0xDE, 0xDE, 0xDE, 0xDE, 0xDE, 0xDE, 0xDE, 0xDE };
    const std::vector<Uint8>* cases[] = { &strayTag, &unknownSyntax, &afterStrayTag };
    for (const std::vector<Uint8>* bytes : cases) {
        CDicomFile file(bytes->data(), bytes->size());
        EXPECT_TRUE(file.Read().bad());
        EXPECT_STREQ(file.GetCondition().text(), "Value length larger than the data present");
    }
}

namespace
{

// The items of a sequence as the toolkit writes them implicit VR little endian, without the
// sequence's own tag and length: with undefined lengths they end with the sequence delimiter.
std::vector<Uint8> ImplicitItems(DcmSequenceOfItems& sequence, bool undefined)
{
    // 64 KiB of room; the sequences passed in here need a few hundred bytes at most, so one call
    // to write is enough.
    std::vector<Uint8> buffer(1 << 16);
    DcmOutputBufferStream stream(buffer.data(), offile_off_t(buffer.size()));
    // Resets the writing state. The test hands the same sequence in more than once, and each pass
    // must start from the beginning.
    sequence.transferInit();
    EXPECT_TRUE(sequence
                    .write(stream, EXS_LittleEndianImplicit,
                        undefined ? EET_UndefinedLength : EET_ExplicitLength, nullptr)
                    .good());
    sequence.transferEnd();
    void* written = nullptr;
    offile_off_t length = 0;
    // Gives the address and the number of the bytes produced, which still lie in buffer.
    stream.flushBuffer(written, length);
    const auto* bytes = static_cast<const Uint8*>(written);
    // Skips the sequence's implicit header of 4 bytes for the tag and 4 for the length, and copies
    // the rest before buffer goes away.
    return std::vector<Uint8>(bytes + 8, bytes + length);
}

// A file, written by the toolkit explicit VR little endian, that carries the given items as an
// element of VR UN; with undefined length the element's length is then set to undefined, as a
// writer that keeps the sequence's own delimiters does.
std::vector<Uint8> FileWithUnknownVrSequence(const char* sopClass, const DcmTagKey& key,
    const std::vector<Uint8>& items, bool undefined, const char* privateCreator = nullptr)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, sopClass);
    ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.9.7.1");
    ds->putAndInsertString(DCM_Modality, "RTDOSE");
    // A creator in element 0x0010 reserves 0x1000 to 0x10FF of the group, the block in which
    // (0029,1010) lies.
    if (privateCreator)
        ds->putAndInsertString(DcmTagKey(key.getGroup(), 0x0010), privateCreator);
    // The data set takes over the element with insert, so it is not deleted here.
    auto* unknown = new DcmOtherByteOtherWord(DcmTag(key, EVR_UN));
    unknown->putUint8Array(items.data(), items.size());
    ds->insert(unknown, OFTrue);
    QTemporaryDir folder;
    const std::string path = (folder.path() + "/un.dcm").toStdString();
    EXPECT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
    // The bytes are read while the temporary folder still exists; it is removed at the end of the
    // function.
    std::vector<Uint8> bytes = ReadAll(path);
    if (undefined) {
        // Tag and VR as an explicit little endian file holds them, so (0029,1010) is looked for as
        // 29 00 10 10 followed by UN.
        const Uint8 header[6] = { Uint8(key.getGroup() & 0xFF), Uint8(key.getGroup() >> 8),
            Uint8(key.getElement() & 0xFF), Uint8(key.getElement() >> 8), 'U', 'N' };
        auto at = std::search(bytes.begin(), bytes.end(), header, header + 6);
        EXPECT_NE(at, bytes.end());
        // After the six bytes found come two reserved ones, so the 32-bit length lies at offsets 8
        // to 11, and 0xFF in all four means undefined. The test for the end keeps a failed search
        // from writing outside the vector.
        if (at != bytes.end())
            std::fill(at + 8, at + 12, 0xFF);
    }
    return bytes;
}

} // namespace

TEST(CDicomFileTest, SequencesOfUnknownVrAreReadAsImplicitLittleEndian)
{
    // A plan reference as an RT dose carries it, and a private sequence of an image.
    DcmSequenceOfItems plan(DCM_ReferencedRTPlanSequence);
    // Inserting the item passes it to the sequence, which deletes it.
    auto* planItem = new DcmItem();
    planItem->putAndInsertString(DCM_ReferencedSOPClassUID, "1.2.840.10008.5.1.4.1.1.481.5");
    planItem->putAndInsertString(DCM_ReferencedSOPInstanceUID, "1.2.826.0.1.3680043.9.7.2");
    plan.insert(planItem);
    DcmSequenceOfItems privateSequence(DcmTagKey(0x0029, 0x1010));
    // Two items with long texts, so that the walk has to step over an item's end and find the next
    // one.
    for (int i = 0; i < 2; ++i) {
        auto* item = new DcmItem();
        item->putAndInsertString(DCM_SeriesDescription, "private item with a longer text value");
        item->putAndInsertUint16(DCM_Rows, Uint16(512 + i));
        privateSequence.insert(item);
    }
    struct Case {
        const char* name;
        const char* sopClass;
        DcmSequenceOfItems* sequence;
        const char* privateCreator;
        bool undefined;
    };
    const Case cases[] = {
        { "RT dose, defined length", UID_RTDoseStorage, &plan, nullptr, false },
        { "RT dose, undefined length", UID_RTDoseStorage, &plan, nullptr, true },
        { "private, defined length", UID_CTImageStorage, &privateSequence, "QB TEST", false },
        { "private, undefined length", UID_CTImageStorage, &privateSequence, "QB TEST", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The items are written with the same kind of length that the element around them gets,
        // since an undefined length needs the closing sequence delimiter.
        const std::vector<Uint8> bytes = FileWithUnknownVrSequence(c.sopClass, c.sequence->getTag(),
            ImplicitItems(*c.sequence, c.undefined), c.undefined, c.privateCreator);
        CDicomFile file(bytes.data(), bytes.size());
        file.Read();
        // The content is implicit although the file around it is explicit. A reader that kept to
        // the explicit rules inside the element would take its lengths from the wrong bytes.
        ASSERT_TRUE(file.GetCondition().good()) << file.GetCondition().text();
        ASSERT_NE(file.FindElement(DCM_Modality), nullptr);
        EXPECT_EQ(StringOf(file.GetFileFormat()->getDataset(), DCM_SOPClassUID), c.sopClass);
    }
}

// Reading UN content as sequences must not open a way past the depth and length checks.
TEST(CDicomFileTest, HostileSequencesOfUnknownVrAreStillRefused)
{
    // Items nested far too deep, and an item claiming more than is left, inside UN elements.
    NestedDataSet implicitNesting(false, true);
    // 200 levels, well above the 64 that are accepted, in the implicit encoding that UN content
    // uses.
    const std::vector<Uint8> deep = implicitNesting.Build(200);
    // An item of undefined length around the nested data, closed by an item delimiter and a
    // sequence delimiter, so that depth is the one thing wrong with it.
    std::vector<Uint8> deepItems = { 0xFE, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF };
    deepItems.insert(deepItems.end(), deep.begin(), deep.end());
    deepItems.insert(deepItems.end(), { 0xFE, 0xFF, 0x0D, 0xE0, 0, 0, 0, 0 });
    deepItems.insert(deepItems.end(), { 0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0 });
    // The item claims 0x80000000 bytes and is followed by 10.
    const std::vector<Uint8> longItem = { 0xFE, 0xFF, 0x00, 0xE0, 0x00, 0x00, 0x00, 0x80, 0x08,
        0x00, 0x60, 0x00, 0x02, 0x00, 0x00, 0x00, 'C', 'T' };
    struct Case {
        const char* name;
        std::vector<Uint8> items;
        bool undefined;
        const char* condition;
    };
    const Case cases[] = {
        { "nested 200 deep", deepItems, true, "Sequence nesting too deep" },
        { "item beyond the data, undefined length", longItem, true,
            "Value length larger than the data present" },
        { "item beyond the data, defined length", longItem, false,
            "Value length larger than the data present" },
    };
    // Each case must fail for its own reason, which the condition's text shows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Uint8> bytes = FileWithUnknownVrSequence(
            UID_CTImageStorage, DcmTagKey(0x0029, 0x1010), c.items, c.undefined, "QB TEST");
        CDicomFile file(bytes.data(), bytes.size());
        EXPECT_TRUE(file.Read().bad());
        EXPECT_STREQ(file.GetCondition().text(), c.condition);
    }
}

// Without a meta header nothing names the byte order, so the reader must notice it from the first
// tag.
TEST(CDicomFileTest, BigEndianDataSetWithoutMetaHeaderIsRead)
{
    DcmDataset ds;
    ds.putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds.putAndInsertString(DCM_Modality, "OT");
    ds.putAndInsertString(DCM_PatientName, "Big^Endian");
    ds.putAndInsertUint16(DCM_Rows, 16);
    ds.putAndInsertUint16(DCM_Columns, 16);
    // 16 rows of 16 columns make 256 samples.
    const std::vector<Uint16> samples(256, 0x0123);
    ds.putAndInsertUint16Array(DCM_PixelData, samples.data(), samples.size());
    QTemporaryDir folder;
    const std::string path = (folder.path() + "/big.dcm").toStdString();
    // Saving the data set and not a file format leaves out the preamble and the meta header.
    ASSERT_TRUE(ds.saveFile(path.c_str(), EXS_BigEndianExplicit).good());
    const std::vector<Uint8> bytes = ReadAll(path);
    // The first element is (0008,0016), so big endian starts with 00 where little endian would
    // start with 08.
    ASSERT_EQ(bytes[0], 0x00); // the group of the first element, high byte first
    CDicomFile file(bytes.data(), bytes.size());
    file.Read();
    ASSERT_TRUE(file.GetCondition().good()) << file.GetCondition().text();
    EXPECT_EQ(StringOf(file.GetFileFormat()->getDataset(), DCM_PatientName), "Big^Endian");
}

namespace
{

// A multi-frame object of `pixelBytes` zero bytes (zeros read as one short element after
// another in any encoding, so a walk that enters them goes through all of them), with the
// meta header naming explicit VR little endian. `pixelAt` gets where the pixel value begins.
std::vector<Uint8> LargePixelFile(std::size_t pixelBytes, std::size_t& pixelAt)
{
    // The toolkit writes the file, so its header and lengths are correct and a test can damage
    // just the part it means to.
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, UID_XRayAngiographicImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.9.7.3");
    ds->putAndInsertString(DCM_Modality, "XA");
    ds->putAndInsertString(DCM_NumberOfFrames, "64");
    const std::vector<Uint8> pixels(pixelBytes, 0);
    ds->putAndInsertUint8Array(DCM_PixelData, pixels.data(), Uint32(pixels.size()));
    QTemporaryDir folder;
    const std::string path = (folder.path() + "/frames.dcm").toStdString();
    EXPECT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
    std::vector<Uint8> bytes = ReadAll(path);
    // The tag (7FE0,0010) in little endian, VR OB and two reserved bytes.
    const Uint8 header[] = { 0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0 };
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(header), std::end(header));
    EXPECT_NE(at, bytes.end());
    // The 8 bytes searched for and the 32-bit length after them come before the value.
    pixelAt = std::size_t(at - bytes.begin()) + 12;
    return bytes;
}

} // namespace

TEST(CDicomFileTest, ChecksLeaveAWellFormedPixelValueUnread)
{
    // The pages of the pixel value are made unreadable: a check that reads them faults. The
    // toolkit leaves long values in the buffer and never reads them either.
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    std::size_t pixelAt = 0;
    // 4 MiB of pixels, enough for many whole pages between the first and the last.
    const std::vector<Uint8> bytes = LargePixelFile(std::size_t(4) << 20, pixelAt);
    // Makes sure that at least one full page lies inside the pixel value; otherwise nothing would
    // be locked and the test would prove nothing.
    ASSERT_GT(bytes.size(), pixelAt + 3 * page);
    // Rounds up to whole pages, with at least one byte to spare. With pages of 4096, a size of
    // 10000 gives 3 * 4096 = 12288.
    const std::size_t mapped = (bytes.size() / page + 1) * page;
    // Protection works on whole pages, so the copy lives in a mapping of its own and not in heap
    // memory shared with other data.
    void* block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    auto* data = static_cast<Uint8*>(block);
    std::copy(bytes.begin(), bytes.end(), data);
    // The first page that starts inside the pixel value. The page before it also holds the headers
    // and must stay readable.
    const std::size_t lockedFrom = (pixelAt / page + 1) * page;
    // The page with the last bytes stays readable too. Pixel Data is the last element, so nothing
    // but pixels lies in the locked range.
    const std::size_t lockedTo = (bytes.size() / page) * page;
    ASSERT_EQ(mprotect(data + lockedFrom, lockedTo - lockedFrom, PROT_NONE), 0);
    // The check runs in the program started again, not in a fork: a forked child's exit would
    // join worker threads that live only in the parent (the sanitizer's own thread in the
    // child can even take such a thread's place, and the join never ends).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child ends with 0 when Read succeeds and Modality is found. Reading a locked page ends
    // it with a signal, which does not count as exit code 0. In the threadsafe style the child
    // runs the test from its start, so it sets up its own mapping.
    EXPECT_EXIT(
        {
            CDicomFile file(data, bytes.size());
            std::exit(file.Read(true).good() && file.FindElement(DCM_Modality) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    munmap(block, mapped);
}

// Stepping over a long pixel value must not mean trusting it: its length still has to fit the
// data, and what follows it is still checked.
TEST(CDicomFileTest, LargeObjectsCutShortOrNestedPastTheirPixelsAreStillRefused)
{
    std::size_t pixelAt = 0;
    const std::vector<Uint8> whole = LargePixelFile(std::size_t(4) << 20, pixelAt);
    // Cut short in its pixel value.
    const std::vector<Uint8> cutShort(whole.begin(), whole.begin() + long(pixelAt) + 4096);
    // Sequences nested far too deep after the pixel value, in the file's own encoding and in
    // implicit VR, which the walk in that encoding finds only by going on past the pixels
    // (zeros behind them take the long step the file's own walk makes over its first tag).
    std::vector<Uint8> deepAfter = whole;
    // 200 levels again, placed behind 4 MiB of zeros, where they are found only if the walk goes
    // on after the pixels.
    const std::vector<Uint8> deepExplicit = NestedDataSet(true, true).Build(200);
    deepAfter.insert(deepAfter.end(), deepExplicit.begin(), deepExplicit.end());
    std::vector<Uint8> deepImplicitAfter = whole;
    const std::vector<Uint8> deepImplicit = NestedDataSet(false, true).Build(200);
    deepImplicitAfter.insert(deepImplicitAfter.end(), deepImplicit.begin(), deepImplicit.end());
    deepImplicitAfter.resize(deepImplicitAfter.size() + 0x10000, 0);
    // A null condition marks the case that must be accepted.
    struct Case {
        const char* name;
        const std::vector<Uint8>* bytes;
        const char* condition;
    };
    const Case cases[] = {
        { "whole", &whole, nullptr },
        { "cut short", &cutShort, "Value length larger than the data present" },
        { "nested after the pixels", &deepAfter, "Sequence nesting too deep" },
        { "nested implicit after the pixels", &deepImplicitAfter, "Sequence nesting too deep" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDicomFile file(c.bytes->data(), c.bytes->size());
        const OFCondition read = file.Read(true);
        // The untouched file is the control: it shows that the other cases are refused for what
        // was changed in them and not for their size.
        if (!c.condition) {
            EXPECT_TRUE(read.good()) << read.text();
            continue;
        }
        EXPECT_TRUE(read.bad());
        EXPECT_STREQ(read.text(), c.condition);
    }
}
