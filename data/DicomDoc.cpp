/*
 * Opens, fills and empties the study document. An open drains the earlier loads, makes the
 * document current, hands the descriptor to the parser and keeps the current mark if the
 * descriptor was taken. Loaded images come back through AddLoadedImage, which finds or makes the
 * study and its group; objects that failed go through FileFailedObject and may wait in
 * m_pendingFailures until a study exists. Changes to the study list take "IMAGELIST" first and
 * m_studiesGuard second, and new code must keep that order. DeleteContents moves the study
 * generation on, lets the views go and then deletes the studies.
 */
#include "data/DicomDoc.h"

#include "base/JobCounters.h"
#include "base/LockHolder.h"
#include "base/TextCompare.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomImageLoader.h"
#include "data/RecentFiles.h"
#include "data/ReleaseWorker.h"
#include "data/StudyDescriptor.h"
#include "data/StudyHost.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/TempFiles.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "server/ServerHost.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

namespace
{

constexpr const char* kInvalidStudyFile = "Invalid study file";
constexpr const char* kCompressionNotSupported
    = "Compression mode not supported,\nPlease update the server program\nor download the "
      "viewer\nfrom the server.";
constexpr const char* kStudySaveError = "Study file save error";

// Cuts at the last slash and keeps the root as a folder: "/a/b.txt" gives "/a", "/b.txt" gives
// "/", and "b.txt" gives an empty string.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

void ShowError(const std::string& text)
{
    CDialogService::MessageBox(nullptr, text, std::string(), MB_OK | MB_ICONERROR);
}

// The study panels neither lay out nor draw studies that are half read.
class CStudyReading
{
public:
    // A count instead of a flag lets reads overlap: after +1, +1 and -1 one reading is still
    // noted. The destructor takes the step back on every way out of a read.
    CStudyReading() { StudyHost().ChangeStudyReadingCount(+1); }
    ~CStudyReading() { StudyHost().ChangeStudyReadingCount(-1); }
    // A copy would count down a second time for a single count up.
    CStudyReading(const CStudyReading&) = delete;
    CStudyReading& operator=(const CStudyReading&) = delete;
};

} // namespace

CDicomDoc::~CDicomDoc()
{
    for (const std::string& path : m_temporaryFiles)
        std::remove(path.c_str());
}

// Adds up six counters read one after another, so the sum is no snapshot: a job that moves from
// one counter to another in between can be counted twice or missed.
LONG CDicomDoc::PendingLoadCount()
{
    return g_jobCounters.foregroundDownloads.load() + g_jobCounters.foregroundDecodeJobs.load()
        + g_jobCounters.frameDecodeTurns.load() + g_jobCounters.frameDecodeCompanion.load()
        + g_jobCounters.requestJobs.load() + g_jobCounters.signOnJobs.load();
}

// Stops the earlier study's loading work and waits until its pending loads have ended,
// serving the private messages (through which they finish) and showing what is left.
void CDicomDoc::StopAndDrain()
{
    StudyHost().DrainPendingLoads(FALSE);
    if (JobHost().CacheManager())
        JobHost().CacheManager()->ResumeDownloads();
}

namespace
{

// Makes the document the current one unless one is; true when it did.
bool BecomeCurrentForReading(CDicomDoc* document)
{
    // The loads that the read queues may file and deliver images (from the cache at once)
    // while the read still runs; their notices are taken only for the open document, so it
    // is that document from the start. An image whose last notice were dropped would never
    // count its transfer as ended.
    if (StudyHost().CurrentDocument())
        return false;
    // A true result obliges the caller to clear the current document again if the read fails; on
    // false the mark belongs to an earlier open and must stay.
    StudyHost().SetCurrentDocument(document);
    return true;
}

} // namespace

// Results other than these two show no message here.
void CDicomDoc::ShowOpenFailure(int result) const
{
    if (result == kDescriptorInvalid)
        ShowError(kInvalidStudyFile);
    else if (result == kDescriptorNoCompression)
        ShowError(kCompressionNotSupported);
}

// Matches the path as text, so it must be spelled exactly as WriteDescriptorFile recorded it. True
// tells that the path was on the list, whether or not the disk removal succeeded.
bool CDicomDoc::RemoveTemporaryFile(const std::string& path)
{
    auto it = std::find(m_temporaryFiles.begin(), m_temporaryFiles.end(), path);
    if (it == m_temporaryFiles.end())
        return false;
    std::remove(path.c_str());
    m_temporaryFiles.erase(it);
    return true;
}

BOOL CDicomDoc::OnOpenDocument(const std::string& path)
{
    m_descriptorText.clear();
    m_loadHandled = FALSE;
    m_collaboration = FALSE;
    m_openedInCollaboration = FALSE;

    // Comes before the file is read, because the read itself queues loads, and those must not be
    // mixed with the earlier study's.
    StopAndDrain();

    std::FILE* file = std::fopen(path.c_str(), "rb");
    // Leaves before m_studyOpen, the folder and the path name are touched, so these keep their
    // earlier values.
    if (!file) {
        ShowError("The study file " + path + " could not be opened.");
        RemoveTemporaryFile(path);
        return FALSE;
    }
    StudyViews().MarkTagSettingsChanged(); // its next addition reads the new study's tags
    const bool madeCurrent = BecomeCurrentForReading(this);
    const int result = ReadDescriptorFile(file);
    std::fclose(file);
    // A descriptor written for the server's answer holds the session id: gone once read, and
    // never offered again among the recent files.
    const bool temporary = RemoveTemporaryFile(path);
    m_studyOpen = result == kDescriptorTaken ? TRUE : FALSE;

    if (!m_studyOpen) {
        if (madeCurrent)
            StudyHost().ClearCurrentDocument();
        ShowOpenFailure(result);
        return FALSE;
    }
    // Needed although the read may have made the document current already: when another one was
    // current, BecomeCurrentForReading left it in place.
    StudyHost().SetCurrentDocument(this);
    // From here WriteDescriptorFile accepts text, as it refuses while this folder is empty.
    m_studyFolder = FolderOf(path);
    m_pathName = path;
    if (!temporary) {
        std::error_code error;
        // The recent list outlives the working folder, so the entry is made absolute and its dot
        // steps are folded: in "/home/u", "../s.txt" becomes "/home/s.txt". If the working folder
        // can't be had, the path is listed as given.
        const std::filesystem::path full = std::filesystem::absolute(path, error);
        AddToRecentFiles(error ? path : full.lexically_normal().string());
    }
    StudyViews().RefreshStudyPanels();
    return TRUE;
}

// Takes the list as text, null counting as empty, and returns 1 or 0. Unlike OnOpenDocument it
// sets neither folder nor path name and adds nothing to the recent files.
int CDicomDoc::OpenStudy(const char* fileList)
{
    StopAndDrain();
    const bool madeCurrent = BecomeCurrentForReading(this);
    const int result = OpenFileList(fileList ? fileList : "");
    m_studyOpen = result == kDescriptorTaken ? TRUE : FALSE;
    if (!m_studyOpen) {
        if (madeCurrent)
            StudyHost().ClearCurrentDocument();
        ShowOpenFailure(result);
        return 0;
    }
    StudyHost().SetCurrentDocument(this);
    StudyViews().RefreshStudyPanels();
    return 1;
}

BOOL CDicomDoc::OnSaveDocument(const std::string& path)
{
    // The study file is the user's descriptor: an existing file is never truncated, a missing
    // one is created empty.
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) {
        ShowError("The file name " + path + " is invalid.");
        return FALSE;
    }
    const bool closed = std::fclose(file) == 0;
    if (!closed) {
        ShowError("The study file " + path + " could not be saved.");
        return FALSE;
    }
    // The file has been created or left as it was by now; the result still depends on whether a
    // study is open.
    if (!m_studyOpen)
        ShowError(kStudySaveError);
    return m_studyOpen;
}

void CDicomDoc::OnCloseDocument()
{
    m_studyFolder.clear();
    m_collaborationConnected = FALSE;
    StudyHost().ClearAttributeTags();
    StudyHost().SetViewSessionId(nullptr);
    StudyHost().SetThisUrl(nullptr);
    StudyHost().SetNextUrl(nullptr);
    StudyHost().SetPrevUrl(nullptr);
    StudyHost().ClearFocusRecords();
    StudyHost().ClearReportStore();
    DeleteContents();
    // DeleteContents puts the flag back to what it found, which is TRUE after MarkClosing, so the
    // close has to end it here.
    m_closing = FALSE; // set by the close that began it
    m_pathName.clear();
}

// Does nothing while no document is current. The order matters: new loads are shut out, then the
// views let go, and the studies are deleted last.
void CDicomDoc::DeleteContents()
{
    if (!StudyHost().CurrentDocument())
        return;
    // Keeps the earlier value for the end of the method: called on its own the flag falls back to
    // FALSE, called within a marked close it stays TRUE.
    const BOOL wasClosing = std::exchange(m_closing, TRUE);
    // AddLoadedImage compares generations, so an image still arriving for these studies is turned
    // away instead of creating its study anew.
    StudyHost().AdvanceStudyGeneration();
    StudyViews().RelayoutAllFrames();
    StudyHost().ClearSessionNames();
    // The info card, the thumbnails and the monitor card's miniatures hold the images: they let
    // go before the studies do.
    StudyViews().ReleaseStudyViews();
    // Nothing can reach the studies' images once they are out of the list: their files and
    // pixels are freed behind the close.
    CReleaseWorker::CDeferScope deferred;
    // Reads the front afresh in each round, since deleting a study changes the list. "IMAGELIST"
    // is released before the delete, so the study's destructor doesn't run under this method's
    // lock.
    for (;;) {
        CDcvStudy* first = nullptr;
        {
            CAppLockHolder lock(StudyHost().ImageListLock());
            if (m_studies.empty())
                break;
            first = m_studies.front();
        }
        delete first; // takes itself out of the list
        CAppLockHolder lock(StudyHost().ImageListLock());
        std::lock_guard<std::mutex> guard(m_studiesGuard);
        // Covers a study that is still listed after its delete; without this the loop would meet
        // the same pointer again. The search compares addresses and doesn't look into the study.
        auto stale = std::find(m_studies.begin(), m_studies.end(), first);
        if (stale != m_studies.end())
            m_studies.erase(stale);
    }
    // Failures still waiting belong to the closed study and would otherwise be filed into the next
    // one.
    m_pendingFailures.clear();
    if (StudyHost().CurrentDocument() == this)
        StudyHost().ClearCurrentDocument();
    StudyHost().SelectModalitySettings("");
    m_studyOpen = FALSE;
    m_closing = wasClosing;
}

// Load workers add studies while the interface thread asks how many there are.
int CDicomDoc::GetStudyCount() const
{
    CAppLockHolder lock(StudyHost().ImageListLock());
    return static_cast<int>(m_studies.size());
}

int CDicomDoc::ReadDescriptorFile(std::FILE* file)
{
    CStudyReading reading;
    return ReadStudyDescriptor(file, this, kPassOpen);
}

int CDicomDoc::OpenFileList(const char* text)
{
    CStudyReading reading;
    return ParseStudyDescriptor(text, this, kPassOpen, TRUE);
}

// Once written, the file is owned by m_temporaryFiles: OnOpenDocument removes it after reading it,
// or the destructor does if it is never opened.
char* CDicomDoc::WriteDescriptorFile(const char* text)
{
    if (m_studyFolder.empty() || !text)
        return nullptr;
    const std::string folder = Folders::TempFolder();
    if (folder.empty())
        return nullptr;
    std::string path;
    const TempFiles::WriteResult written
        = TempFiles::WriteUnique(folder, "qbs", ".tmp", text, &path);
    if (written == TempFiles::WriteResult::kNotCreated)
        return nullptr;
    if (written == TempFiles::WriteResult::kWriteFailed) {
        ShowError("The study file " + path + " could not be saved.");
        return nullptr;
    }
    // Recorded before the command is built, so the file is still cleaned up when the allocation
    // below fails.
    m_temporaryFiles.push_back(path);
    const std::string command = "[open(\"" + path + "\")]";
    // Uses malloc because the caller releases the text with free(). The extra byte holds the
    // terminator: for "/tmp/qbs1.tmp" the command has 23 characters and takes 24 bytes.
    char* result = static_cast<char*>(std::malloc(command.size() + 1));
    if (!result)
        return nullptr;
    std::memcpy(result, command.c_str(), command.size() + 1);
    return result;
}

// Returns the study with the record's UID, ignoring case, or inserts a new one; a study found
// keeps its radiologists. "IMAGELIST" is held from the search to the insertion, so two workers
// with images of one new study can't both create it.
CDcvStudy* CDicomDoc::CreateStudy(const CImageRecord* record, const std::string& radiologists)
{
    if (!record)
        return nullptr;
    const std::string& key = record->studyInstanceUid;
    CAppLockHolder lock(StudyHost().ImageListLock());
    auto before = m_studies.end();
    for (auto it = m_studies.begin(); it != m_studies.end(); ++it) {
        const std::string otherKey = (*it)->GetStudyKey();
        if (CompareNoCase(otherKey, key) == 0)
            return *it;
        // Notes the first place that fits, newest date first and equal dates by ascending UID.
        // With 20240301 and 20240110 listed, 20240215 goes before the second. The loop runs on
        // after that, because a later entry may still be the same study. UIDs compare as text, so
        // "1.2.10" comes before "1.2.9".
        if (before == m_studies.end()) {
            const int dates = CompareNoCase((*it)->GetFirstRawStudyDate(), record->studyDate);
            if (dates < 0 || (dates == 0 && CompareNoCase(otherKey, key) > 0))
                before = it;
        }
    }
    auto* study = new CDcvStudy();
    // Taken from the list size before insertion: it tells the order of arrival, not the place in
    // the display.
    study->SetCreationOrdinal(static_cast<int>(m_studies.size()));
    study->SetRadiologists(radiologists.c_str());
    // Whole before it is listed: the interface thread reads listed studies without
    // "IMAGELIST".
    if (!study->Attach(this, key)) {
        delete study;
        return nullptr;
    }
    // Taken just for the insertion, so GetStudies waits briefly at most. The place found above
    // still holds, as other threads need "IMAGELIST" to change the list.
    std::lock_guard<std::mutex> guard(m_studiesGuard);
    m_studies.insert(before, study);
    return study;
}

// Appends at the end without looking at date or UID; the sorted place and the check for duplicates
// are CreateStudy's.
void CDicomDoc::AddStudy(CDcvStudy* study)
{
    CAppLockHolder lock(StudyHost().ImageListLock());
    std::lock_guard<std::mutex> guard(m_studiesGuard);
    m_studies.push_back(study);
}

// Takes the pointer off the list without deleting the study; one that isn't listed is ignored.
void CDicomDoc::RemoveStudy(CDcvStudy* study)
{
    CAppLockHolder lock(StudyHost().ImageListLock());
    std::lock_guard<std::mutex> guard(m_studiesGuard);
    auto it = std::find(m_studies.begin(), m_studies.end(), study);
    if (it != m_studies.end())
        m_studies.erase(it);
    if (m_studies.empty())
        m_studies.shrink_to_fit();
}

// Copies the pointers, not the studies: the copy doesn't keep a study alive, and later changes to
// the list don't show in it.
std::vector<CDcvStudy*> CDicomDoc::GetStudies() const
{
    std::lock_guard<std::mutex> guard(m_studiesGuard);
    return m_studies;
}

// Gives -1 for a study that isn't listed. The index can be out of date as soon as the guard is
// released, since an insertion shifts the studies behind it.
int CDicomDoc::GetStudyIndex(const CDcvStudy* study) const
{
    std::lock_guard<std::mutex> guard(m_studiesGuard);
    auto it = std::find(m_studies.begin(), m_studies.end(), study);
    return it == m_studies.end() ? -1 : static_cast<int>(it - m_studies.begin());
}

CDcvImage* CDicomDoc::AddLoadedImage(const char* id, int loadNumber, int frameNumber,
    int fullPixelMode, int thumbPixelMode, const CImageRecord* record, WORD generation,
    BOOL frameStarted)
{
    // Must come first: past this point a late image would bring its closed study back into the
    // list.
    if (generation != JobHost().StudyGeneration())
        return nullptr;
    // Also catches a null record, for which CreateStudy returns null, before the group is asked
    // for with it.
    CDcvStudy* study = CreateStudy(record);
    if (!study)
        return nullptr;
    CDcvGroup* group = study->FindOrAddGroup(record);
    if (!group)
        return nullptr;
    CDcvImage* image = group->AddImage(
        id, loadNumber, frameNumber, fullPixelMode, thumbPixelMode, record, frameStarted);
    if (!image)
        return nullptr;
    // The first image of a group names the group, and the study too while that group is its only
    // one. The first image of a second series leaves the study's id alone.
    if (group->GetImageCount() == 1) {
        group->SetFirstImageId(image->GetImageID());
        if (study->GetGroupCount() == 1)
            study->SetFirstImageId(image->GetImageID());
    }
    return image;
}

CDcvImage* CDicomDoc::FileFailedObject(
    const std::string& id, int loadNumber, const CImageRecord* identity, const std::string& failure)
{
    const std::string why = failure.empty() ? std::string("not loaded") : failure;
    CDcvStudy* study = nullptr;
    CDcvGroup* group = nullptr;
    // Without a study UID the object can't be assigned, so the first listed study takes it.
    if (identity && !identity->studyInstanceUid.empty()) {
        study = CreateStudy(identity);
        if (study)
            group = identity->seriesInstanceUid.empty() ? study->FindOrAddUnreadableGroup()
                                                        : study->FindOrAddGroup(identity);
    } else {
        {
            CAppLockHolder lock(StudyHost().ImageListLock());
            if (!m_studies.empty())
                study = m_studies.front();
        }
        if (!study) {
            // The record isn't kept, because on this path it is null or has no study UID.
            m_pendingFailures.push_back({ id, loadNumber, why });
            return nullptr;
        }
        group = study->FindOrAddUnreadableGroup();
    }
    if (!group)
        return nullptr;
    // An empty record stands in for a missing one, so AddImage gets a valid pointer either way.
    const CImageRecord none;
    const CImageRecord* record = identity ? identity : &none;
    CDcvImage* image = group->AddImage(id.c_str(), loadNumber, 0, 0, 0, record, FALSE);
    if (!image)
        return nullptr;
    image->SetLoadFailure(why);
    if (group->GetImageCount() == 1) {
        group->SetFirstImageId(image->GetImageID());
        if (study->GetGroupCount() == 1)
            study->SetFirstImageId(image->GetImageID());
    }
    return image;
}

// Returns the images filed now. Without a study and without force the failures stay queued for a
// later call.
std::vector<CDcvImage*> CDicomDoc::FilePendingFailures(BOOL force)
{
    std::vector<CDcvImage*> filed;
    if (m_pendingFailures.empty())
        return filed;
    bool hasStudy = false;
    {
        CAppLockHolder lock(StudyHost().ImageListLock());
        hasStudy = !m_studies.empty();
    }
    if (!hasStudy) {
        if (!force)
            return filed;
        // Nothing of the study could be read: the failures get a study of their own.
        const CImageRecord unknown;
        if (!CreateStudy(&unknown))
            return filed;
    }
    std::vector<CPendingFailure> pending;
    // Emptied before filing, because FileFailedObject appends to m_pendingFailures when it finds
    // no study; looping over the member itself could then break the iteration.
    pending.swap(m_pendingFailures);
    for (const CPendingFailure& entry : pending)
        if (CDcvImage* image = FileFailedObject(entry.id, entry.loadNumber, nullptr, entry.failure))
            filed.push_back(image);
    return filed;
}
