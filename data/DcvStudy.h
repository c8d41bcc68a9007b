// One open study: the root of study -> group -> image. Owns its groups in display order,
// the header texts, the readers, its report reference and its spine-label model, and
// carries the series commands (file, cut, split, sort, join).
#pragma once

#include "platform/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CDcvGroup;
class CDcvImage;
class CDicomDoc;
struct CImageRecord;
class CReport;
class CSpineLabelModel;
class CStudyHeader;

// The description of the series that holds objects whose own series could not be read.
inline constexpr const char* kUnreadableSeriesDescription = "Objects that could not be read";

class CDcvStudy
{
public:
    CDcvStudy();
    ~CDcvStudy(); // DeleteContents, then frees the members
    CDcvStudy(const CDcvStudy&) = delete;
    CDcvStudy& operator=(const CDcvStudy&) = delete;

    // ---- Creation ----
    BOOL Attach(CDicomDoc* document, const std::string& key);
    CDicomDoc* GetOwner() const { return m_pOwner; }
    void SetOwner(CDicomDoc* owner) { m_pOwner = owner; }
    int GetCreationOrdinal() const { return m_ordinal; }
    void SetCreationOrdinal(int ordinal) { m_ordinal = ordinal; }
    CReport* GetReport() const { return m_pReport; }
    CSpineLabelModel* GetSpineLabelModel() const { return m_pSpineLabels; }

    // ---- Texts and lists ----
    void AddStudyTexts(const CImageRecord* record);
    void SetStudyTexts(const CImageRecord* record);
    BOOL AddPatientName(const char* name);
    BOOL AddStudyDate(const char* raw, const char* display);
    BOOL AddStudyTime(const char* raw, const char* display);
    // The joined modalities follow `place` (an image's series and load number, see
    // ModalityPlace), not the order the codes came in: objects answered in any order give one
    // text. Codes without a place (the descriptor's) go first.
    BOOL AddModality(const char* code, std::int64_t place = INT64_MIN);
    static std::int64_t ModalityPlace(int seriesNumber, int loadNumber);
    void ClearPatientNames();
    void ClearStudyDates();
    void ClearStudyTimes();
    void ClearModalities();

    std::string GetPatientNames() const;
    std::vector<std::string> GetPatientNameList() const;
    std::string GetStudyDates() const;
    std::string GetFirstStudyDate() const;
    std::string GetFirstRawStudyDate() const;
    std::string GetStudyTimes() const;
    std::string GetFirstStudyTime() const;
    std::string GetFirstRawStudyTime() const;
    std::string GetModalities() const;
    std::string GetFirstModality() const;
    int GetModalitySettings() const { return m_modalitySetting; } // -1 while none
    // The row of the study's modality in the application's modality table, 0 when unknown.
    int GetModalityIndex() const;

    // The nine header texts that each image record overwrites.
    enum HeaderText {
        kPatientId,
        kBirthDate,
        kSex,
        kReferringPhysician,
        kAccessionNumber,
        kStudyDescription,
        kBodyPart,
        kStudyId,
        kOrderNumber,
        kHeaderTextCount
    };
    std::string GetHeaderText(HeaderText which) const;
    void SetHeaderText(HeaderText which, const std::string& text);

    void SetRadiologists(const char* text);
    std::vector<std::string> GetRadiologists() const { return m_radiologists; }
    std::vector<std::string> GetRadiologistNames() const { return m_radiologistNames; }
    std::string GetRadiologistEntry(const std::string& displayName) const;

    std::string GetTitle() const;
    std::string GetStudyKey() const { return m_studyKey; }
    static std::string CreateNewUid();

    // UID set: Series and SOP Instance UIDs met in this study (duplicates kept).
    void AddUid(const std::string& uid);
    bool HasUid(const std::string& uid) const;
    int GetUidCount() const;

    // The server the study came from: load workers set it while the interface reads it.
    void SetServerParts(
        const std::string& scheme, const std::string& host, WORD port, const std::string& path);
    std::string GetScheme() const { return LockedCopy(m_scheme); }
    std::string GetHost() const { return LockedCopy(m_host); }
    WORD GetPort() const { return LockedCopy(m_port); }
    std::string GetPath() const { return LockedCopy(m_path); }

    void SetFirstImageId(const std::string& id) { m_firstImageId = id; }
    std::string GetFirstImageId() const { return m_firstImageId; }

    // Lock check: 2 once the server answered a lock request, 0 when no lock applies.
    int m_lockRequestFlag = 0;
    // 1 while the dictation's audio may not be played or recorded here.
    int m_audioLock = 0;
    // Of the lock job: 16 asking, 17 failed, 18 granted.
    std::atomic<int> m_lockRequestState { 0 };
    // A lock was granted while a locally saved report of the study lay on disk; cleared when
    // the local report is saved again or deleted.
    BOOL m_localReportFound = FALSE;

    // ---- Groups ----
    CDcvGroup* FindOrAddGroup(const CImageRecord* record);
    // The series that holds objects whose own series could not be read; it sorts last.
    CDcvGroup* FindOrAddUnreadableGroup();
    void DeleteGroup(CDcvGroup* group);
    void RemoveGroup(CDcvGroup* group); // no lock: callers hold "IMAGELIST"
    CDcvGroup* GetPreviousGroup(const CDcvGroup* group) const;
    CDcvGroup* GetNextGroup(const CDcvGroup* group) const;
    int IndexOfGroup(const CDcvGroup* group) const;
    // These take "IMAGELIST" (workers add groups while the user-interface thread reads).
    int GetGroupCount() const;
    CDcvGroup* GetGroup(int index) const;
    std::vector<CDcvGroup*> GetGroups() const; // a copy taken under "IMAGELIST"
    CDcvImage* FindImageByRef(const char* text) const;

    // ---- Series commands ----
    void CutSmallGroups(int n);
    int SplitGroup(CDcvGroup* group);
    int SortGroup(CDcvGroup* group);
    void CutGroup(CDcvGroup* group, int count, BOOL mark);
    void JoinGroup(CDcvGroup* group, BOOL backwards);
    CDcvGroup* MoveImagesToNewGroup(
        CDcvGroup* group, const std::vector<CDcvImage*>& images, BOOL mark);

    // ---- Header views ----
    void AddHeaderView(CStudyHeader* view);
    void RemoveHeaderView(CStudyHeader* view);
    CStudyHeader* FindHeaderView(const void* panel) const;
    int GetHeaderViewCount() const;

private:
    CDcvGroup* FindOrAddSeries(const CImageRecord& record); // takes "IMAGELIST"

    void DeleteContents();
    void RebuildJoined(const std::vector<std::string>& list, std::string& joined);
    template <class T> T LockedCopy(const T& member) const
    {
        std::lock_guard<std::recursive_mutex> guard(m_textLock);
        return member;
    }
    void TellStudyPanels(CDcvGroup* source, CDcvGroup* added, bool addAfter);

    // Header texts, names, dates, times, modalities and the server parts are written by load
    // workers and read by the user-interface thread.
    mutable std::recursive_mutex m_textLock;

    // Each identifier once, with how often it was added: the frames of one object add theirs
    // each.
    std::map<std::string, int> m_uids;
    int m_uidCount = 0; // of all adds
    std::string m_scheme;
    std::string m_host;
    WORD m_port = 0;
    std::string m_path;
    std::vector<std::string> m_patientNames;
    std::string m_patientNamesJoined;
    std::string m_headerTexts[kHeaderTextCount];
    std::vector<std::string> m_radiologists;
    std::vector<std::string> m_radiologistNames;
    std::vector<std::string> m_studyDates;
    std::string m_firstRawDate;
    std::string m_firstDate;
    bool m_hasFirstDate = false;
    std::string m_studyDatesJoined;
    std::vector<std::string> m_studyTimes;
    std::string m_firstRawTime;
    std::string m_firstTime;
    bool m_hasFirstTime = false;
    std::string m_studyTimesJoined;
    std::vector<std::string> m_modalities;
    std::vector<std::int64_t> m_modalityPlaces; // beside m_modalities, ascending
    std::string m_modalitiesJoined;
    std::string m_firstModality;
    int m_ordinal = 0;
    CDicomDoc* m_pOwner = nullptr;
    std::vector<CDcvGroup*> m_groups;
    int m_modalitySetting = -1;
    mutable std::mutex m_headerViewLock;
    std::vector<CStudyHeader*> m_headerViews;
    std::string m_firstImageId;
    CReport* m_pReport = nullptr;
    CSpineLabelModel* m_pSpineLabels = nullptr;
    std::string m_studyKey;
};
