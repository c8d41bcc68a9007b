/*
 * Checks how the directory of a DICOM medium becomes rows of a study grid: one row per study, its
 * cells, the list of its file ids, and a result that tells whether the whole directory was usable.
 * The fixture builds a medium in a temporary folder, places a program link there and hands the
 * link's path to the loader, which looks for the DICOMDIR beside it. Files are therefore renamed,
 * patched or cut before the load they are meant to affect. The damage tests rewrite the DICOMDIR's
 * bytes directly and rely on explicit VR little endian with defined lengths. The tests after them
 * need no medium and cover name rules, path rules and fuzz seeds.
 */
#include "data/DicomDirStudies.h"
#include "frames/DicomDirRows.h"
#include "frames/GridListCtrl.h"

#include "tests/fuzz/DicomDirFuzzEntries.h"
#include "tests/fuzz/FuzzCorpus.h"
#include "support/DicomDirMedium.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace
{

// Column indexes of a study row; their order has to match the order in which the loader adds the
// cells.
enum { kName, kId, kDate, kAccession, kDescription, kModality, kImages };

MediumFile Image(const std::string& id, const std::string& patient, const std::string& study,
    const std::string& date = "20200102")
{
    MediumFile f;
    f.fileId = id;
    f.patientName = patient;
    f.patientId = "ID-" + patient.substr(0, 3);
    f.studyUid = study;
    f.studyDate = date;
    f.studyTime = "101112";
    f.accession = "ACC" + study.substr(study.size() - 1);
    f.description = "Study " + study.substr(study.size() - 1);
    return f;
}

std::string CellText(const CGridRow* row, int column)
{
    const CGridCellBase* cell = row ? row->GetCell(column) : nullptr;
    return cell ? cell->GetText() : "<none>";
}

// The study's file ids as the row carries them, each followed by a newline, in listing order.
std::string FileList(const CGridRow* row)
{
    return row && row->GetStudyRef() ? row->GetStudyRef()->m_text : "<none>";
}

class CDicomDirStudiesTest : public ::testing::Test
{
protected:
    void SetUp() override { m_folder = MakeTestFolder("qb-dicomdir"); }
    void TearDown() override
    {
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // The medium with its program link; loads it into m_rows.
    BOOL Load(const std::vector<MediumFile>& files)
    {
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns BOOL.
        EXPECT_TRUE(MakeMedium(m_folder, files));
        m_program = PlaceProgramLink(m_folder);
        return LoadDicomDirStudies(m_rows, m_program);
    }
    // Puts a file on the medium that has no record in the DICOMDIR. It may run before the medium
    // is made, so it creates the parent folder itself.
    void Touch(const std::string& fileId)
    {
        const fs::path path = MediumPath(m_folder, fileId);
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }

    fs::path m_folder;
    std::string m_program;
    // Tests that load more than once reuse this list, so their row counts also show that a load
    // replaces the earlier rows.
    CGridRowList m_rows;
};

TEST_F(CDicomDirStudiesTest, OneRowPerStudyWithTheCellsOfItsPatientStudyAndSeries)
{
    // The first two images share a study and so make one row with 2 images. The third has the same
    // patient but another study, which gives it a row of its own.
    ASSERT_TRUE(Load({ Image("P1\\S01O0001", "Doe^John", "1.2.3.1"),
        Image("P1\\S01O0002", "Doe^John", "1.2.3.1"),
        Image("P1\\S02O0001", "Doe^John", "1.2.3.2", "20191231"),
        Image("P2\\S01O0001", "Roe^Anna^B", "1.2.3.3") }));
    ASSERT_EQ(m_rows.GetRowCount(), 3);
    const CGridRow* first = m_rows.GetRow(0);
    EXPECT_EQ(CellText(first, kName), "Doe, John");
    EXPECT_EQ(CellText(first, kId), "ID-Doe");
    EXPECT_EQ(CellText(first, kDate), "Jan 02, 2020 10:11:12");
    EXPECT_EQ(CellText(first, kAccession), "ACC1");
    EXPECT_EQ(CellText(first, kDescription), "Study 1");
    EXPECT_EQ(CellText(first, kModality), "CT");
    EXPECT_EQ(CellText(first, kImages), "2");
    EXPECT_EQ(FileList(first), "P1\\S01O0001\nP1\\S01O0002\n");
    EXPECT_EQ(first->GetCell(kName)->GetTextColor(), 0xFF0000u);
    EXPECT_EQ(CellText(m_rows.GetRow(1), kDate), "Dec 31, 2019 10:11:12");
    EXPECT_EQ(CellText(m_rows.GetRow(2), kName), "Roe, Anna B");
    EXPECT_EQ(FileList(m_rows.GetRow(2)), "P2\\S01O0001\n");
}

TEST_F(CDicomDirStudiesTest, OnlyTheLastImagesSeriesIsSearchedForCompanionFiles)
{
    // Bait for the search: S01S0001 belongs to the series number of the first image, the other
    // three to that of the last. Only the S and P files of S02 are expected in the list; the X
    // file is not.
    Touch("P1\\S01S0001");
    Touch("P1\\S02S0001");
    Touch("P1\\S02P0001");
    Touch("P1\\S02X0001");
    MediumFile second = Image("P1\\S02O0001", "Doe^John", "1.2.3.1");
    // A series of its own within the same study, so the row count stays 1.
    second.seriesUid = "1.2.3.1.2";
    ASSERT_TRUE(Load({ Image("P1\\S01O0001", "Doe^John", "1.2.3.1"), second }));
    ASSERT_EQ(m_rows.GetRowCount(), 1);
    EXPECT_EQ(
        FileList(m_rows.GetRow(0)), "P1\\S01O0001\nP1\\S02O0001\nP1\\S02S0001\nP1\\S02P0001\n");
    // Companion files are listed but not counted: four files, two images.
    EXPECT_EQ(CellText(m_rows.GetRow(0), kImages), "2");
}

TEST_F(CDicomDirStudiesTest, FilesOutsideTheNamingAreListedButNotSearched)
{
    // The last image is IMG00001, which gives the search no series to look for, so this file must
    // stay out of the list even though it lies in the same folder.
    Touch("P1\\IMG0S001");
    ASSERT_TRUE(Load({ Image("P1\\S01O0001", "Doe^John", "1.2.3.1"),
        Image("P1\\IMG00001", "Doe^John", "1.2.3.1") }));
    ASSERT_EQ(m_rows.GetRowCount(), 1);
    EXPECT_EQ(FileList(m_rows.GetRow(0)), "P1\\S01O0001\nP1\\IMG00001\n");
}

TEST_F(CDicomDirStudiesTest, AReportAloneCountsNoImageAndIsListed)
{
    MediumFile report = Image("P1\\SR000001", "Doe^John", "1.2.3.9");
    report.report = true;
    ASSERT_TRUE(Load({ report }));
    ASSERT_EQ(m_rows.GetRowCount(), 1);
    // The image count is not the length of the file list: the report is listed, yet the count is
    // 0.
    EXPECT_EQ(CellText(m_rows.GetRow(0), kImages), "0");
    EXPECT_EQ(FileList(m_rows.GetRow(0)), "P1\\SR000001\n");
    EXPECT_EQ(CellText(m_rows.GetRow(0), kModality), "SR");
}

TEST_F(CDicomDirStudiesTest, APatientWithoutANameHasAnEmptyNameCell)
{
    ASSERT_TRUE(Load({ Image("P1\\S01O0001", "", "1.2.3.1") }));
    ASSERT_EQ(m_rows.GetRowCount(), 1);
    EXPECT_EQ(CellText(m_rows.GetRow(0), kName), "");
}

TEST_F(CDicomDirStudiesTest, FileIdsAndTheDicomDirAreFoundInAnyLetterCase)
{
    ASSERT_TRUE(MakeMedium(m_folder, { Image("P1\\S01O0001", "Doe^John", "1.2.3.1") }));
    // The file is renamed before its folder, as its path still goes through "P1". The ids inside
    // the DICOMDIR stay in upper case, so each lookup has to bridge the difference.
    fs::rename(m_folder / "P1" / "S01O0001", m_folder / "P1" / "s01o0001");
    fs::rename(m_folder / "P1", m_folder / "p1");
    fs::rename(m_folder / "DICOMDIR", m_folder / "dicomdir");
    m_program = PlaceProgramLink(m_folder);
    EXPECT_TRUE(LoadDicomDirStudies(m_rows, m_program));
    EXPECT_EQ(m_rows.GetRowCount(), 1);
}

// One broken study is left out; the others are still listed, and the load says not all passed.
TEST_F(CDicomDirStudiesTest, AStudyWithAMissingLastFileIsSkipped)
{
    ASSERT_TRUE(MakeMedium(m_folder,
        { Image("P1\\S01O0001", "Doe^John", "1.2.3.1"),
            Image("P1\\S02O0001", "Doe^John", "1.2.3.2"),
            Image("P2\\S01O0001", "Roe^Anna", "1.2.3.3") }));
    // Removed only after the medium is made, so the DICOMDIR still holds the record of a file that
    // is gone.
    fs::remove(m_folder / "P1" / "S02O0001");
    m_program = PlaceProgramLink(m_folder);
    // FALSE does not mean an empty list: the two intact studies are still there.
    EXPECT_FALSE(LoadDicomDirStudies(m_rows, m_program));
    ASSERT_EQ(m_rows.GetRowCount(), 2);
    EXPECT_EQ(FileList(m_rows.GetRow(0)), "P1\\S01O0001\n");
    EXPECT_EQ(FileList(m_rows.GetRow(1)), "P2\\S01O0001\n");
}

TEST_F(CDicomDirStudiesTest, FileIdsLeavingTheMediumAreNeitherListedNorCounted)
{
    ASSERT_TRUE(MakeMedium(m_folder,
        { Image("P1\\S01O0001", "Doe^John", "1.2.3.1"),
            Image("P1\\S01O0002", "Doe^John", "1.2.3.1"),
            Image("P2\\S01O0001", "Roe^Anna", "1.2.3.3") }));
    // Same lengths, so the record offsets stay right.
    ASSERT_TRUE(PatchDicomDir(m_folder, "P1\\S01O0002", "..\\S01O0002"));
    // This was the only file of its study, so the whole row goes; the study patched above keeps
    // one of its two images.
    ASSERT_TRUE(PatchDicomDir(m_folder, "P2\\S01O0001", "\\P\\S01O0001"));
    m_program = PlaceProgramLink(m_folder);
    EXPECT_FALSE(LoadDicomDirStudies(m_rows, m_program));
    ASSERT_EQ(m_rows.GetRowCount(), 1);
    EXPECT_EQ(FileList(m_rows.GetRow(0)), "P1\\S01O0001\n");
    EXPECT_EQ(CellText(m_rows.GetRow(0), kImages), "1");
}

// Every "next record" offset of 0 made to point back at the first patient: the walk meets
// each record once and ends.
TEST_F(CDicomDirStudiesTest, RecordOffsetsThatLoopBackEndTheWalk)
{
    ASSERT_TRUE(MakeMedium(m_folder,
        { Image("P1\\S01O0001", "Doe^John", "1.2.3.1"),
            Image("P2\\S01O0001", "Roe^Anna", "1.2.3.3") }));
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile((m_folder / "DICOMDIR").c_str()).good());
    // The offset of the first patient's record, used below as the target of the loops.
    Uint32 root = 0;
    ASSERT_TRUE(
        file.getDataset()
            ->findAndGetUint32(DCM_OffsetOfTheFirstDirectoryRecordOfTheRootDirectoryEntity, root)
            .good());
    std::string bytes;
    {
        std::ifstream in(m_folder / "DICOMDIR", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A next-record element (0004,1400) of type UL, length 4 and value 0. The explicit size of 12
    // is needed because the bytes contain zeros, at which a plain literal would end.
    const std::string next("\x04\x00\x00\x14UL\x04\x00\x00\x00\x00\x00", 12);
    std::string looped = next.substr(0, 8);
    // Writes the offset low byte first, after the 8 header bytes kept above: 0x17A becomes 7A 01
    // 00 00. The element keeps its size, so no other offset moves.
    for (int i = 0; i < 4; ++i)
        looped.push_back(static_cast<char>((root >> (8 * i)) & 0xFF));
    int patched = 0;
    for (auto at = bytes.find(next); at != std::string::npos; at = bytes.find(next, at + 1)) {
        bytes.replace(at, next.size(), looped);
        ++patched;
    }
    // Several records are the last of their siblings, such as the single study of each patient.
    // Without this check a pattern that never matched would leave the directory unchanged and the
    // test would prove nothing.
    ASSERT_GT(patched, 2);
    // The temporary stream is closed at the end of the statement, so the load below sees the
    // complete file.
    std::ofstream(m_folder / "DICOMDIR", std::ios::binary | std::ios::trunc) << bytes;
    m_program = PlaceProgramLink(m_folder);
    EXPECT_TRUE(LoadDicomDirStudies(m_rows, m_program));
    EXPECT_EQ(m_rows.GetRowCount(), 2);
}

// A directory cut short anywhere lists the studies whose records all came before the cut,
// and says it was not read whole.
TEST_F(CDicomDirStudiesTest, ADirectoryCutShortListsTheStudiesBeforeTheCut)
{
    ASSERT_TRUE(MakeMedium(m_folder,
        { Image("P1\\S01O0001", "Doe^John", "1.2.3.1"),
            Image("P1\\S02O0001", "Doe^John", "1.2.3.2"),
            Image("P2\\S01O0001", "Roe^Anna", "1.2.3.3") }));
    m_program = PlaceProgramLink(m_folder);
    std::string whole;
    {
        std::ifstream in(m_folder / "DICOMDIR", std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The ends of the image records (the items that carry a file id), each the last record of
    // its study here; the records are items of defined length.
    const std::size_t records = whole.find(std::string("\x04\x00\x20\x12SQ", 6));
    ASSERT_NE(records, std::string::npos);
    // Reads a little-endian length from the top byte down; the cast to unsigned char stops bytes
    // from 0x80 up being sign-extended.
    auto le32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(whole[at + std::size_t(i)]);
        return v;
    };
    std::vector<std::size_t> imageEnds;
    // The sequence header takes 12 bytes: tag 4, VR 2, reserved 2, length 4. The first item
    // follows it.
    for (std::size_t at = records + 12; at + 8 <= whole.size();) {
        ASSERT_EQ(whole.compare(at, 4, std::string("\xFE\xFF\x00\xE0", 4)), 0) << at;
        // An item is an 8-byte header plus its length: one at 400 with length 120 ends at 528,
        // where the next begins.
        const std::size_t end = at + 8 + le32(at + 4);
        // The file ids used here contain "S0" and the other record values do not, so this picks
        // out the image records; the count of 3 below confirms it.
        if (whole.substr(at, end - at).find("S0") != std::string::npos)
            imageEnds.push_back(end);
        at = end;
    }
    ASSERT_EQ(imageEnds.size(), 3u);
    // Cuts in the sequence header, just before the first image ends, inside the record after it,
    // and just before the second and third images end expect 0, 0, 1, 1 and 2 rows. The last cut
    // drops a single byte.
    const std::vector<std::size_t> cuts = { records + 4, imageEnds[0] - 2, imageEnds[0] + 40,
        imageEnds[1] - 2, imageEnds[2] - 2, whole.size() - 1 };
    for (const std::size_t cut : cuts) {
        int before = 0;
        // A study counts only if its image record lies wholly before the cut; a record ending
        // exactly at the cut is whole.
        for (std::size_t end : imageEnds)
            before += end <= cut ? 1 : 0;
        // Each round cuts the untouched bytes in memory, not the file left by the round before.
        std::ofstream(m_folder / "DICOMDIR", std::ios::binary | std::ios::trunc)
            << whole.substr(0, cut);
        EXPECT_FALSE(LoadDicomDirStudies(m_rows, m_program)) << cut;
        EXPECT_EQ(m_rows.GetRowCount(), before) << cut;
        if (before > 0) {
            EXPECT_EQ(FileList(m_rows.GetRow(0)), "P1\\S01O0001\n") << cut;
        }
    }
}

namespace
{

// The DICOMDIR's bytes without the record offsets (0004,1400) and (0004,1420) and the root's
// (0004,1200) and (0004,1202), as some writers leave them out. The item lengths are made right;
// the sequence's own length too unless staleSequence, which keeps the length that still counts
// the offsets. Explicit VR little endian with items of defined length, as dcmmkdir writes.
std::string WithoutRecordOffsets(const std::string& whole, bool staleSequence)
{
    auto le16 = [](const std::string& b, std::size_t at) {
        return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8;
    };
    auto le32 = [&](const std::string& b, std::size_t at) {
        return le16(b, at) | le16(b, at + 2) << 16;
    };
    auto put32 = [](std::uint32_t v) {
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i)
            out[std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
        return out;
    };
    auto isOffset = [&](const std::string& b, std::size_t at) {
        const std::uint32_t group = le16(b, at);
        const std::uint32_t element = le16(b, at + 2);
        return group == 0x0004
            && (element == 0x1400 || element == 0x1420 || element == 0x1200 || element == 0x1202);
    };
    // An element's size with its header: long VRs have a 4-byte length after 2 reserved bytes.
    auto elementSize = [&](const std::string& b, std::size_t at) {
        const std::string vr = b.substr(at + 4, 2);
        // The length is added as it stands, so an undefined length would send the walk past the
        // end; the input must have defined lengths.
        if (vr == "SQ" || vr == "OB" || vr == "OW" || vr == "UN" || vr == "UT")
            return std::size_t(12) + le32(b, at + 8);
        // Short form: 4 bytes of tag, 2 of VR, 2 of length. An offset of type UL thus takes 8 + 4
        // = 12 bytes.
        return std::size_t(8) + le16(b, at + 6);
    };
    // The 128-byte preamble and the 4-byte "DICM" mark come first. The group 0002 elements after
    // them are kept as they are, and stripping starts with the data set.
    std::size_t at = 132;
    while (le16(whole, at) == 0x0002)
        at += elementSize(whole, at);
    std::string out = whole.substr(0, at);
    while (at + 8 <= whole.size()) {
        const std::size_t size = elementSize(whole, at);
        if (isOffset(whole, at)) {
            at += size;
            continue;
        }
        // The record sequence (0004,1220) is taken apart, since its items hold offsets of their
        // own; other elements are copied whole.
        if (le16(whole, at) == 0x0004 && le16(whole, at + 2) == 0x1220) {
            std::string items;
            for (std::size_t item = at + 12; item < at + size;) {
                const std::size_t itemEnd = item + 8 + le32(whole, item + 4);
                std::string body;
                for (std::size_t e = item + 8; e < itemEnd; e += elementSize(whole, e))
                    if (!isOffset(whole, e))
                        body += whole.substr(e, elementSize(whole, e));
                // The item length is taken from the stripped body: a 200-byte record that loses
                // two 12-byte offsets is written with length 176.
                items += whole.substr(item, 4) + put32(std::uint32_t(body.size())) + body;
                item = itemEnd;
            }
            // Tag, VR and reserved bytes are copied and only the length differs. With ten records
            // that each lose 24 bytes, the stale length is 240 too large.
            out += whole.substr(at, 8)
                + put32(staleSequence ? le32(whole, at + 8) : std::uint32_t(items.size())) + items;
        } else {
            out += whole.substr(at, size);
        }
        at += size;
    }
    return out;
}

} // namespace

// Without record offsets the records are taken in file order; a sequence whose length still
// counts the offsets left out is read to the end of the file, and the load says it was damaged.
TEST_F(CDicomDirStudiesTest, RecordsWithoutOffsetsAreReadInFileOrder)
{
    // Two images in one study, two studies for one patient and then a second patient: with no
    // offsets, only the order of the records can tell which parent each belongs to.
    ASSERT_TRUE(MakeMedium(m_folder,
        { Image("P1\\S01O0001", "Doe^John", "1.2.3.1"),
            Image("P1\\S01O0002", "Doe^John", "1.2.3.1"),
            Image("P1\\S02O0001", "Doe^John", "1.2.3.2", "20191231"),
            Image("P2\\S01O0001", "Roe^Anna", "1.2.3.3") }));
    m_program = PlaceProgramLink(m_folder);
    std::string whole;
    {
        std::ifstream in(m_folder / "DICOMDIR", std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const bool stale : { false, true }) {
        SCOPED_TRACE(stale ? "sequence length stale" : "lengths right");
        const std::string stripped = WithoutRecordOffsets(whole, stale);
        ASSERT_LT(stripped.size(), whole.size());
        // Makes sure the next-record offsets are really gone; otherwise the loader could still
        // follow them.
        ASSERT_EQ(stripped.find(std::string("\x04\x00\x00\x14UL", 6)), std::string::npos);
        std::ofstream(m_folder / "DICOMDIR", std::ios::binary | std::ios::trunc) << stripped;
        EXPECT_EQ(LoadDicomDirStudies(m_rows, m_program), stale ? FALSE : TRUE);
        ASSERT_EQ(m_rows.GetRowCount(), 3);
        EXPECT_EQ(CellText(m_rows.GetRow(0), kName), "Doe, John");
        EXPECT_EQ(FileList(m_rows.GetRow(0)), "P1\\S01O0001\nP1\\S01O0002\n");
        EXPECT_EQ(CellText(m_rows.GetRow(0), kImages), "2");
        EXPECT_EQ(CellText(m_rows.GetRow(1), kDate), "Dec 31, 2019 10:11:12");
        EXPECT_EQ(FileList(m_rows.GetRow(1)), "P1\\S02O0001\n");
        EXPECT_EQ(CellText(m_rows.GetRow(2), kName), "Roe, Anna");
        EXPECT_EQ(FileList(m_rows.GetRow(2)), "P2\\S01O0001\n");
    }
}

TEST_F(CDicomDirStudiesTest, NoReadableDicomDirLeavesTheListEmpty)
{
    // A row left from before, to show that a failed load also clears the list.
    m_rows.AddRow(std::make_unique<CGridRow>());
    m_program = PlaceProgramLink(m_folder);
    EXPECT_FALSE(LoadDicomDirStudies(m_rows, m_program));
    EXPECT_EQ(m_rows.GetRowCount(), 0);
    // Now the file exists but cannot be parsed, a different failure from the missing file above.
    std::ofstream(m_folder / "DICOMDIR") << "not a directory";
    EXPECT_FALSE(LoadDicomDirStudies(m_rows, m_program));
    EXPECT_EQ(m_rows.GetRowCount(), 0);
}

TEST(DicomDirNames, StudyFileNamesAndMediumPaths)
{
    // The two checks are independent: "..\\S01O0001" has a valid study file name and still leaves
    // the medium. The name is what follows the last backslash, so "P1/../S01O0001" fails as a
    // name. A ".." component counts as leaving even where the path would end up inside again,
    // while "..S01O0001" is just a name.
    const struct {
        const char* id;
        BOOL studyName;
        bool leaves;
    } cases[] = {
        { "S01O0001", TRUE, false },
        { "P1\\S99O9999", TRUE, false },
        { "P1\\S01S0001", FALSE, false },
        { "P1\\s01o0001", FALSE, false },
        { "P1\\S01O001", FALSE, false },
        { "P1\\S0AO0001", FALSE, false },
        { "P1\\IMG00001", FALSE, false },
        { "..\\S01O0001", TRUE, true },
        { "P1\\..\\..\\S01O0001", TRUE, true },
        { "P1/../S01O0001", FALSE, true },
        { "\\ETC\\S01O0001", TRUE, true },
        { "/etc/passwd", FALSE, true },
        { "C:\\S01O0001", TRUE, true },
        { "P1\\..S01O0001", FALSE, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsStudyFileName(c.id), c.studyName) << c.id;
        EXPECT_EQ(LeavesMedium(c.id), c.leaves) << c.id;
    }
}

TEST(DicomDirNames, TheMediumIsTheFolderOfTheProgramPath)
{
    EXPECT_EQ(GetProgramFolderOf("/media/cdrom/quorbex"), "/media/cdrom/");
    EXPECT_EQ(GetProgramFolderOf("/quorbex"), "/");
    // A bare name was found on the search path: the running program's folder.
    EXPECT_EQ(GetProgramFolderOf("quorbex").back(), '/');
    // The exact folder depends on where the test program lies, so only its form is checked; this
    // expects the program not to sit in the root folder.
    EXPECT_NE(GetProgramFolderOf("quorbex"), "/");
}

// The fuzz target's seeds, each named after the number of studies it lists ("rows2-..."):
// damaged directories list the studies they still describe and never crash.
TEST(DicomDirFuzzCorpus, SeedsReplay)
{
    const auto files = fuzz::CorpusFiles("dicomdir");
    // With no seeds the loop would run zero times and the test would pass without checking
    // anything.
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        const auto bytes = fuzz::ReadCorpusFile(path);
        const int rows = fuzz::LoadDicomDirBytes(bytes.data(), bytes.size());
        if (name.rfind("rows", 0) == 0) {
            // stoi stops at the first character that is not a digit, so "rows2-..." gives 2. A
            // name that starts with "rows" needs a number next, or stoi throws; seeds with other
            // names are only replayed.
            EXPECT_EQ(rows, std::stoi(name.substr(4))) << name;
        }
    }
}

} // namespace
