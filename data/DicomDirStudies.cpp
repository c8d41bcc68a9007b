/*
 * Turns the DICOMDIR of a medium into a list of studies with their patient and study texts and the
 * newline-separated ids of their files. ReadDicomDirStudies loads the file, falls back on its
 * salvaged part when the whole is refused, and goes down from patients to studies through
 * CRecordWalk. For a study, CollectSeries gathers the file ids, AddSeriesCompanions adds files
 * found beside the last image, and LastImagePresent helps decide whether the study is kept. The
 * program path and the chosen medium folder are process-wide settings, held in function-local
 * statics and used without a lock.
 */
#include "data/DicomDirStudies.h"

#include "base/TextCompare.h"
#include "data/DicomDirSalvage.h"
#include "data/DicomFile.h"
#include "data/DicomValueText.h"
#include "platform/Folders.h"
#include "platform/PathLookup.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdirrec.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// A DICOMDIR larger than this is not read.
constexpr std::uintmax_t kMaxDicomDirBytes = 256u << 20;

std::string& ProgramPathSlot()
{
    static std::string path;
    return path;
}

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Trimmed because code strings are padded with a space to an even length ("IMAGE" is stored as
// "IMAGE "). A missing type gives an empty string, which matches none of the names compared with.
std::string RecordType(DcmItem* record)
{
    std::string type;
    GetDicomDirString(record, DCM_DirectoryRecordType, type);
    return Trimmed(type);
}

// 0 stands for both a missing offset and the end of a chain, so callers need not tell them apart.
Uint32 OffsetOf(DcmItem* record, const DcmTagKey& tag)
{
    Uint32 offset = 0;
    if (record->findAndGetUint32(tag, offset).bad())
        return 0;
    return offset;
}

// Where a record stands in the hierarchy: patients above studies above series above the rest.
int RecordLevel(DcmItem* record)
{
    const std::string type = RecordType(record);
    if (type == "PATIENT")
        return 0;
    if (type == "STUDY")
        return 1;
    if (type == "SERIES")
        return 2;
    return 3;
}

// The records of the directory by their place in the file, walked so that no record is met
// twice: offsets that point back into the walk end it. A directory whose offsets are missing
// (some writers leave them out) is read in file order instead: a record then belongs to the
// nearest record before it of a higher level.
class CRecordWalk
{
public:
    CRecordWalk(DcmSequenceOfItems* records, Uint32 rootOffset)
    {
        // Items are indexed by the position at which they were read, since the offsets in the
        // records refer to positions in the file. Should two share a position, emplace keeps the
        // first.
        for (unsigned long i = 0; records && i < records->card(); ++i) {
            if (auto* record = dynamic_cast<DcmDirectoryRecord*>(records->getItem(i))) {
                m_byOffset.emplace(record->getFileOffset(), record);
                m_inFileOrder.push_back(record);
            }
        }
        m_roots = Chain(rootOffset);
        // Offsets missing: no first record, or records below the top with no record naming
        // its lower level.
        bool lower = false;
        // One record with a lower-level offset is enough to trust the links. Without any, studies
        // and series would be unreachable although they are present.
        bool linked = false;
        for (DcmDirectoryRecord* record : m_inFileOrder) {
            lower = lower || RecordLevel(record) > 0;
            linked = linked
                || OffsetOf(record, DCM_OffsetOfReferencedLowerLevelDirectoryEntity) != 0;
        }
        if (!m_inFileOrder.empty() && (m_roots.empty() || (lower && !linked))) {
            // Chain may have found some roots already; they are dropped, or PlaceInFileOrder would
            // add them a second time.
            m_roots.clear();
            PlaceInFileOrder();
        }
    }

    const std::vector<DcmDirectoryRecord*>& Roots() const { return m_roots; }
    // When offsets are followed, ask only once per record: Chain marks the offsets it visits as
    // seen, so a second call for the same record returns nothing. In file order the answer can be
    // repeated.
    std::vector<DcmDirectoryRecord*> Children(DcmDirectoryRecord* record)
    {
        if (m_fileOrder) {
            auto found = m_children.find(record);
            return found == m_children.end() ? std::vector<DcmDirectoryRecord*>() : found->second;
        }
        return Chain(OffsetOf(record, DCM_OffsetOfReferencedLowerLevelDirectoryEntity));
    }

private:
    // The chain of records that starts at offset.
    std::vector<DcmDirectoryRecord*> Chain(Uint32 offset)
    {
        std::vector<DcmDirectoryRecord*> chain;
        // m_seen is shared by all chains of the walk, not just this one. If A leads to B and B
        // points back to A, the chain ends as A, B; a child offset that points at a record already
        // visited gives an empty chain, so the descent ends too.
        while (offset != 0 && m_seen.insert(offset).second) {
            auto found = m_byOffset.find(offset);
            if (found == m_byOffset.end())
                break;
            chain.push_back(found->second);
            offset = OffsetOf(found->second, DCM_OffsetOfTheNextDirectoryRecord);
        }
        return chain;
    }

    void PlaceInFileOrder()
    {
        m_fileOrder = true;
        // The latest patient, study and series met so far, indexed by RecordLevel.
        DcmDirectoryRecord* above[3] = {};
        for (DcmDirectoryRecord* record : m_inFileOrder) {
            const int level = RecordLevel(record);
            DcmDirectoryRecord* parent = nullptr;
            // Looks upwards for the closest level that is filled, so a series without a study
            // hangs directly under its patient, and a record with nothing above it becomes a root.
            for (int l = level - 1; l >= 0 && !parent; --l)
                parent = above[l];
            if (parent)
                m_children[parent].push_back(record);
            else
                m_roots.push_back(record);
            // Level 3 records never become parents. A new record also clears the levels below it:
            // after PATIENT, STUDY, SERIES, STUDY, an image belongs to the second study and not to
            // the series of the first.
            if (level < 3) {
                above[level] = record;
                for (int l = level + 1; l < 3; ++l)
                    above[l] = nullptr;
            }
        }
    }

    std::map<Uint32, DcmDirectoryRecord*> m_byOffset;
    std::set<Uint32> m_seen;
    std::vector<DcmDirectoryRecord*> m_inFileOrder;
    std::vector<DcmDirectoryRecord*> m_roots;
    bool m_fileOrder = false;
    std::map<DcmDirectoryRecord*, std::vector<DcmDirectoryRecord*>> m_children;
};

// What CollectSeries gathers for one study; a fresh one is needed for each, as the values only
// accumulate.
struct StudyFiles {
    std::string list;
    std::string lastImage;
    unsigned long images = 0;
    // Stays true until an image turns up whose name IsStudyFileName rejects; one such name turns
    // off the companion search for the whole study.
    bool named = true;
    std::string modality;
    bool hasModality = false;
};

void CollectSeries(CRecordWalk& walk, DcmDirectoryRecord* study, StudyFiles& files)
{
    for (DcmDirectoryRecord* series : walk.Children(study)) {
        if (RecordType(series) != "SERIES")
            continue;
        std::string modality;
        // GetDicomDirString succeeds on an empty attribute as well, hence the second test: the
        // first series with a modality that is not blank decides it for the study.
        if (!files.hasModality && GetDicomDirString(series, DCM_Modality, modality)
            && !Trimmed(modality).empty()) {
            files.modality = Trimmed(modality);
            files.hasModality = true;
        }
        for (DcmDirectoryRecord* item : walk.Children(series)) {
            const std::string type = RecordType(item);
            const bool image = type == "IMAGE";
            // Structured reports are listed with the images, but they neither count as images nor
            // become lastImage.
            if (!image && type != "SR DOCUMENT")
                continue;
            std::string id;
            if (!GetDicomDirString(item, DCM_ReferencedFileID, id))
                continue;
            id = Trimmed(id);
            // An id leading out of the medium is neither listed nor opened.
            if (id.empty() || LeavesMedium(id))
                continue;
            files.list += id + "\n";
            if (image) {
                ++files.images;
                // Overwritten by each image, so it ends as the last one in walk order across all
                // series of the study.
                files.lastImage = id;
                if (!IsStudyFileName(id))
                    files.named = false;
            }
        }
    }
}

// The files of the last image's series whose fourth letter is S or P instead of O.
void AddSeriesCompanions(const std::string& medium, StudyFiles& files)
{
    const std::string& last = files.lastImage;
    // Once named holds, the last 8 characters of the id are a name such as S01O0003, which the
    // fixed cuts below rely on. A study without images has an empty lastImage and stops here.
    if (!files.named || last.size() <= 7)
        return;
    // "DICOM\S01O0003" gives the folder part "DICOM\" and the series "S01". The separator stays on
    // the folder part, so that adding a name to it gives a complete id again.
    const std::string folderPart = last.substr(0, last.size() - 8);
    const std::string series = last.substr(last.size() - 8, 3);
    std::string folder = medium;
    if (!folderPart.empty()) {
        folder = FindPathIgnoringCase(medium, folderPart);
        if (folder.empty())
            return;
    }
    // A folder that cannot be read only ends the search for that letter; the study keeps the files
    // listed so far.
    std::error_code error;
    for (const char kind : { 'S', 'P' }) {
        std::vector<std::string> names;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (it->is_regular_file(error) && StartsWithNoCase(name, series + kind))
                names.push_back(name);
        }
        // Directory iteration has no defined order; sorting makes the list the same on every run.
        // The S files come before the P files.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            files.list += folderPart + name + "\n";
    }
}

bool LastImagePresent(const std::string& medium, const StudyFiles& files)
{
    // A study holding only reports has no image to look for and passes. Otherwise one image stands
    // for the whole study; the other files are not checked.
    if (files.lastImage.empty())
        return true;
    const std::string path = FindPathIgnoringCase(medium, files.lastImage);
    std::error_code error;
    return !path.empty() && fs::is_regular_file(path, error);
}

// The trimmed value of the record's attribute; nothing when it is missing.
std::optional<std::string> TrimmedValue(DcmItem* record, const DcmTagKey& tag)
{
    std::string value;
    // A missing attribute gives no value, while one that is present but blank gives an empty
    // string; MakeStudy passes this difference on to the entry.
    if (!GetDicomDirString(record, tag, value))
        return std::nullopt;
    return Trimmed(value);
}

CDicomDirStudy MakeStudy(DcmItem* patient, DcmItem* study, const StudyFiles& files)
{
    CDicomDirStudy entry;
    entry.patientName = TrimmedValue(patient, DCM_PatientName);
    entry.patientId = TrimmedValue(patient, DCM_PatientID);
    entry.date = TrimmedValue(study, DCM_StudyDate);
    entry.time = TrimmedValue(study, DCM_StudyTime);
    entry.accession = TrimmedValue(study, DCM_AccessionNumber);
    entry.description = TrimmedValue(study, DCM_StudyDescription);
    // Left unset when no series named a modality, so that it reads as missing rather than blank.
    if (files.hasModality)
        entry.modality = files.modality;
    entry.images = files.images;
    entry.files = files.list;
    return entry;
}

// The whole file in memory, or nothing when it is missing, unreadable or too large.
bool ReadWholeFile(const std::string& path, std::vector<char>& bytes)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    // The size is checked before the buffer is made, so an oversized file costs no memory.
    if (error || size == 0 || size > kMaxDicomDirBytes)
        return false;
    std::ifstream in(path, std::ios::binary);
    bytes.resize(static_cast<std::size_t>(size));
    // Fewer bytes than the size taken before count as a failure, for instance when the medium
    // stops reading halfway.
    return in.read(bytes.data(), static_cast<std::streamsize>(size)).gcount()
        == static_cast<std::streamsize>(size);
}

// The file read from the bytes under the nesting and length checks, which run before the
// toolkit parses the records; null when it is refused or unreadable.
std::unique_ptr<CDicomFile> ReadChecked(const std::vector<char>& bytes)
{
    // The file is given a pointer to the bytes, so the caller keeps the vector alive and unchanged
    // for as long as it uses the result.
    auto file = std::make_unique<CDicomFile>(bytes.data(), bytes.size());
    if (file->Read().bad() || !file->GetFileFormat())
        return nullptr;
    return file;
}

} // namespace

void SetProgramPath(const std::string& path)
{
    ProgramPathSlot() = path;
}

const std::string& GetProgramPath()
{
    return ProgramPathSlot();
}

std::string GetProgramFolderOf(const std::string& programPath)
{
    // "/media/cd/viewer" gives "/media/cd/", with the slash kept so that names can be appended. A
    // path that already ends in a slash comes back unchanged.
    const auto slash = programPath.find_last_of('/');
    if (slash == std::string::npos)
        return Folders::ProgramFolder() + "/";
    return programPath.substr(0, slash + 1);
}

namespace
{

std::string& ChosenMediumSlot()
{
    static std::string folder;
    return folder;
}

} // namespace

void SetMediumFolder(const std::string& folder)
{
    std::string& slot = ChosenMediumSlot();
    slot = folder;
    // The slash is added so that the result has the same form as that of GetProgramFolderOf. An
    // empty folder stays empty, which undoes the choice and makes GetMediumFolder fall back on the
    // program's folder.
    if (!slot.empty() && slot.back() != '/')
        slot += '/';
}

std::string GetMediumFolder()
{
    const std::string& chosen = ChosenMediumSlot();
    return chosen.empty() ? GetProgramFolderOf(GetProgramPath()) : chosen;
}

// The result tells whether the attribute is present, not whether it holds text: TRUE with an empty
// text is possible. A null record or a missing attribute gives FALSE, and text is cleared in
// either case.
BOOL GetDicomDirString(DcmItem* record, const DcmTagKey& tag, std::string& text)
{
    text.clear();
    if (!record)
        return FALSE;
    if (!record->tagExists(tag))
        return FALSE;
    // The whole value: a file id's components are its values. An empty value is no failure.
    OFString value;
    // The values come joined by backslashes, so a file id of DICOM and S01O0003 reads as
    // "DICOM\S01O0003".
    if (record->findAndGetOFStringArray(tag, value).good())
        text = value.c_str();
    return TRUE;
}

BOOL IsStudyFileName(const std::string& fileId)
{
    const auto slash = fileId.find_last_of('\\');
    const std::string name = slash == std::string::npos ? fileId : fileId.substr(slash + 1);
    // The form is S, two digits, O, four digits, in capitals and with no extension:
    // "DICOM\S01O0003" fits, "S1O0003" does not. AddSeriesCompanions depends on this exact length.
    if (name.size() != 8 || name[0] != 'S' || name[3] != 'O')
        return FALSE;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return digit(name[1]) && digit(name[2]) && digit(name[4]) && digit(name[5]) && digit(name[6])
            && digit(name[7])
        ? TRUE
        : FALSE;
}

bool LeavesMedium(const std::string& fileId)
{
    if (fileId.empty())
        return false;
    // Absolute paths are refused, and so is a colon anywhere, which covers drive letters.
    if (fileId[0] == '/' || fileId[0] == '\\' || fileId.find(':') != std::string::npos)
        return true;
    std::size_t start = 0;
    while (start <= fileId.size()) {
        const auto end = fileId.find_first_of("/\\", start);
        const std::string part
            = fileId.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Whole parts are compared: "A\..\B" is refused, while "A..B" is an ordinary name. Even a
        // ".." that would stay inside the medium is refused.
        if (part == "..")
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// FALSE does not mean that the list is empty: it is also returned when studies were found but the
// directory was damaged or a study was left out. Callers must look at studies as well as the
// result.
BOOL ReadDicomDirStudies(std::vector<CDicomDirStudy>& studies, const std::string& programPath)
{
    studies.clear();
    if (programPath.empty())
        return FALSE;
    // The medium is the folder part of programPath; the folder set by SetMediumFolder plays no
    // part here unless the caller passes it in.
    const std::string medium = GetProgramFolderOf(programPath);
    const std::string path = FindPathIgnoringCase(medium, "DICOMDIR");
    std::vector<char> bytes;
    if (path.empty() || !ReadWholeFile(path, bytes))
        return FALSE;
    BOOL complete = TRUE;
    std::vector<char> kept; // what is left of a damaged file; the file read refers to it
    // Declared after bytes and kept, so it is destroyed before the buffers it refers to.
    std::unique_ptr<CDicomFile> file = ReadChecked(bytes);
    if (!file && SalvageDicomDirRecords(bytes, kept)) {
        // Cut short or nested too deep: the studies described before the damage are listed.
        complete = FALSE;
        // The salvage keeps the leading bytes in place and changes at most the sequence length, so
        // the record offsets inside them still match their positions.
        file = ReadChecked(kept);
    }
    if (!file)
        return FALSE;
    DcmDataset* dataset = file->GetFileFormat()->getDataset();
    DcmSequenceOfItems* records = nullptr;
    if (!dataset || dataset->findAndGetSequence(DCM_DirectoryRecordSequence, records).bad()
        || !records)
        return FALSE;
    CRecordWalk walk(
        records, OffsetOf(dataset, DCM_OffsetOfTheFirstDirectoryRecordOfTheRootDirectoryEntity));
    for (DcmDirectoryRecord* patient : walk.Roots()) {
        if (RecordType(patient) != "PATIENT")
            continue;
        for (DcmDirectoryRecord* study : walk.Children(patient)) {
            if (RecordType(study) != "STUDY")
                continue;
            StudyFiles files;
            // Must run before AddSeriesCompanions, which works from the lastImage and named values
            // set here.
            CollectSeries(walk, study, files);
            AddSeriesCompanions(medium, files);
            // One broken study no longer ends the reading: it is left out.
            if (files.list.empty() || !LastImagePresent(medium, files)) {
                // The study is skipped, but the result still reports that something is missing
                // from the list.
                complete = FALSE;
                continue;
            }
            studies.push_back(MakeStudy(patient, study, files));
        }
    }
    return complete;
}
