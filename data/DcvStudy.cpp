/*
 * Holds one study in memory: the distinct texts gathered from its image records, the sorted list
 * of its series groups and the header views registered on it. A record enters through
 * FindOrAddGroup, which refreshes the header texts and returns the group of its series, creating
 * it in its sorted place when needed; the series commands later move images between groups.
 * m_textLock guards the gathered texts, the host's image-list lock guards the group list, and
 * m_headerViewLock guards the views. Groups are deleted outside the image-list lock. A shared life
 * record, emptied before the contents are torn down, lets other code find out whether the study
 * still exists.
 */
#include "data/DcvStudy.h"

#include "base/LockHolder.h"
#include "base/TextCompare.h"
#include "base/TextEncoding.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvLocks.h"
#include "data/DicomDoc.h"
#include "data/DicomIdentity.h"
#include "data/DicomImageLoader.h"
#include "data/DicomValueText.h"
#include "data/ImageGroupList.h"
#include "data/StudyHost.h"
#include "data/StudyLife.h"

#include <dcmtk/dcmdata/dcuid.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace
{

constexpr const char* kNewUidRoot = "1.2.826.0.1.3680043.2.93.4";

// Takes over a text that was allocated with malloc: copies it, then frees it. Null gives an empty
// string, so a formatter's failure simply empties the field.
std::string TakeText(char* text)
{
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

// NullIfBlank as a text: a blank value empties it.
std::string BlankEmptied(const std::string& text)
{
    const char* kept = NullIfBlank(text.c_str());
    return kept ? std::string(kept) : std::string();
}

} // namespace

namespace
{

// The life records of the live studies.
std::mutex g_livesGuard;
// Callers must hold g_livesGuard. The map is allocated once and not destroyed at program exit, so
// a study that dies during static destruction can still look itself up.
std::unordered_map<const CDcvStudy*, std::shared_ptr<CStudyLife>>& Lives()
{
    static auto* lives = new std::unordered_map<const CDcvStudy*, std::shared_ptr<CStudyLife>>;
    return *lives;
}

} // namespace

// The returned record can outlive the study. A user must lock the record's guard, check that its
// study is not null, and keep the guard for as long as the study is used; the destructor waits on
// that same guard.
std::shared_ptr<CStudyLife> StudyLifeOf(const CDcvStudy* study)
{
    if (!study)
        return nullptr;
    std::lock_guard<std::mutex> guard(g_livesGuard);
    auto it = Lives().find(study);
    return it == Lives().end() ? nullptr : it->second;
}

CDcvStudy::CDcvStudy()
    : m_pSpineLabels(StudyViews().NewSpineLabels())
{
    auto life = std::make_shared<CStudyLife>();
    // The record is complete before it enters the map, so a lookup cannot meet one without its
    // study.
    life->study = this;
    std::lock_guard<std::mutex> guard(g_livesGuard);
    Lives()[this] = std::move(life);
}

CDcvStudy::~CDcvStudy()
{
    // The order matters. Leaving the map first means no new user can get the record; clearing its
    // study under the record's guard then waits for present users; only after that do the contents
    // go. Tearing down first would let a holder of the record reach a half-deleted study.
    std::shared_ptr<CStudyLife> life;
    {
        std::lock_guard<std::mutex> guard(g_livesGuard);
        auto it = Lives().find(this);
        if (it != Lives().end()) {
            life = std::move(it->second);
            Lives().erase(it);
        }
    }
    if (life) {
        // Waits for work that uses the study through its life record right now.
        std::lock_guard<std::mutex> guard(life->guard);
        // A holder that takes the guard from now on finds null and must leave the study alone.
        life->study = nullptr;
    }
    DeleteContents();
}

BOOL CDcvStudy::Attach(CDicomDoc* document, const std::string& key)
{
    m_pOwner = document;
    m_studyKey = key;
    // A repeated Attach changes the owner and the key but keeps the report made the first time.
    if (!m_pReport)
        m_pReport = StudyHost().NewReport(this);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Texts and lists

void CDcvStudy::RebuildJoined(const std::vector<std::string>& list, std::string& joined)
{
    // Builds the text afresh from the whole list: "CT" and "MR" become "CT; MR". The callers that
    // change a list do this under m_textLock, so the list and its joined text stay in step.
    joined.clear();
    for (const std::string& entry : list) {
        if (!joined.empty())
            joined += "; ";
        joined += entry;
    }
}

void CDcvStudy::AddStudyTexts(const CImageRecord* record)
{
    if (!record)
        return;
    // The formatters return allocated text or null. Null adds nothing, and free accepts null, so
    // each text is released without a check.
    char* name = FormatPersonName(record->patientName.c_str());
    if (name)
        AddPatientName(name);
    std::free(name);
    char* date = FormatDicomDate(record->studyDate.c_str());
    if (date)
        AddStudyDate(record->studyDate.c_str(), date);
    std::free(date);
    char* time = FormatDicomTime(record->studyTime.c_str());
    if (time)
        AddStudyTime(record->studyTime.c_str(), time);
    std::free(time);
    if (!record->modality.empty())
        AddModality(record->modality.c_str());
}

void CDcvStudy::SetStudyTexts(const CImageRecord* record)
{
    if (!record)
        return;
    // The texts added here accumulate over the records, while the header texts below are
    // overwritten: a blank value in this record erases what an earlier one gave.
    AddStudyTexts(record);
    std::lock_guard<std::recursive_mutex> guard(m_textLock);
    m_headerTexts[kPatientId] = BlankEmptied(record->patientId);
    m_headerTexts[kSex] = BlankEmptied(record->patientSex);
    m_headerTexts[kOrderNumber] = BlankEmptied(record->orderNumber);
    m_headerTexts[kStudyDescription] = BlankEmptied(record->studyDescription);
    m_headerTexts[kBirthDate] = TakeText(FormatDicomDate(record->patientBirthDate.c_str()));
    m_headerTexts[kReferringPhysician]
        = TakeText(FormatPersonName(record->referringPhysicianName.c_str()));
}

BOOL CDcvStudy::AddPatientName(const char* name)
{
    if (!name)
        return FALSE;
    std::string text(name);
    // DICOM pads values to an even length with a space. Without the trim the same name with and
    // without padding would be listed twice.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    std::lock_guard<std::recursive_mutex> guard(m_textLock);
    // TRUE means that the list grew; a known name gives FALSE.
    if (std::find(m_patientNames.begin(), m_patientNames.end(), text) != m_patientNames.end())
        return FALSE;
    m_patientNames.push_back(text);
    RebuildJoined(m_patientNames, m_patientNamesJoined);
    return TRUE;
}

BOOL CDcvStudy::AddStudyDate(const char* raw, const char* display)
{
    if (!display)
        return FALSE;
    std::lock_guard<std::recursive_mutex> guard(m_textLock);
    // The first date to arrive stays the study's first date until ClearStudyDates, even if an
    // earlier day follows. The flag is separate because the text itself may be empty.
    if (!m_hasFirstDate) {
        m_firstRawDate = raw ? raw : "";
        m_firstDate = display;
        m_hasFirstDate = true;
    }
    // Dates are compared as displayed, so two raw spellings with the same display make one entry.
    if (std::find(m_studyDates.begin(), m_studyDates.end(), display) != m_studyDates.end())
        return FALSE;
    m_studyDates.emplace_back(display);
    RebuildJoined(m_studyDates, m_studyDatesJoined);
    return TRUE;
}

BOOL CDcvStudy::AddStudyTime(const char* raw, const char* display)
{
    if (!display)
        return FALSE;
    std::lock_guard<std::recursive_mutex> guard(m_textLock);
    // Works as in AddStudyDate: the first time to arrive is kept, and later ones only extend the
    // list.
    if (!m_hasFirstTime) {
        m_firstRawTime = raw ? raw : "";
        m_firstTime = display;
        m_hasFirstTime = true;
    }
    if (std::find(m_studyTimes.begin(), m_studyTimes.end(), display) != m_studyTimes.end())
        return FALSE;
    m_studyTimes.emplace_back(display);
    RebuildJoined(m_studyTimes, m_studyTimesJoined);
    return TRUE;
}

// Packs the series number into the upper half and the load number into the lower, so places sort
// by series first and by load order within it. Series 2, load 5 gives 2 * 4294967296 + 5 =
// 8589934597. The multiplication also handles negative series numbers, and the unsigned cast keeps
// a negative load number from reducing the series part.
std::int64_t CDcvStudy::ModalityPlace(int seriesNumber, int loadNumber)
{
    return std::int64_t(seriesNumber) * (std::int64_t(1) << 32) + std::uint32_t(loadNumber);
}

BOOL CDcvStudy::AddModality(const char* code, std::int64_t place)
{
    // An object that failed has no modality: it adds no empty entry.
    if (!code || !*code)
        return FALSE;
    // m_modalities and m_modalityPlaces run in parallel, entry for entry, in ascending order of
    // place. Any change to one must be made to the other at the same index.
    std::lock_guard<std::recursive_mutex> guard(m_textLock);
    // This is the first modality to arrive, not the one with the lowest place; later moves in the
    // list do not change it.
    if (m_firstModality.empty()) {
        m_firstModality = code;
        m_modalitySetting = StudyHost().ModalityIndex(code);
    }
    const auto found = std::find(m_modalities.begin(), m_modalities.end(), code);
    if (found != m_modalities.end()) {
        // An earlier place moves the entry forward.
        const size_t at = size_t(found - m_modalities.begin());
        // An equal or later place leaves the entry where it is.
        if (place >= m_modalityPlaces[at])
            return FALSE;
        m_modalities.erase(found);
        m_modalityPlaces.erase(m_modalityPlaces.begin() + std::ptrdiff_t(at));
        // With the old entry gone, this call inserts the code at its new place and rebuilds the
        // joined text; m_textLock is recursive, so it can be taken again. With CT at 5 and MR at
        // 7, adding MR at 3 gives "MR; CT". The result is still FALSE, because no new modality
        // came in.
        AddModality(code, place);
        return FALSE;
    }
    // upper_bound puts a code behind those with an equal place, so ties keep their order of
    // arrival.
    const auto after = std::upper_bound(m_modalityPlaces.begin(), m_modalityPlaces.end(), place);
    // The index is taken before the insertion, which may invalidate the iterator.
    const auto at = after - m_modalityPlaces.begin();
    m_modalityPlaces.insert(after, place);
    m_modalities.insert(m_modalities.begin() + at, code);
    RebuildJoined(m_modalities, m_modalitiesJoined);
    return TRUE;
}

void CDcvStudy::ClearPatientNames()
{
    std::lock_guard<std::recursive_mutex> guard(m_textLock);
    m_patientNames.clear();
    m_patientNamesJoined.clear();
}

void CDcvStudy::ClearStudyDates()
{
    std::lock_guard<std::recursive_mutex> guard(m_textLock);
    m_studyDates.clear();
    m_studyDatesJoined.clear();
    m_firstRawDate.clear();
    m_firstDate.clear();
    // Lets the next AddStudyDate set a new first date.
    m_hasFirstDate = false;
}

void CDcvStudy::ClearStudyTimes()
{
    std::lock_guard<std::recursive_mutex> guard(m_textLock);
    m_studyTimes.clear();
    m_studyTimesJoined.clear();
    m_firstRawTime.clear();
    m_firstTime.clear();
    m_hasFirstTime = false;
}

void CDcvStudy::ClearModalities()
{
    std::lock_guard<std::recursive_mutex> guard(m_textLock);
    m_modalities.clear();
    m_modalityPlaces.clear();
    m_modalitiesJoined.clear();
    m_firstModality.clear();
    // An empty first modality makes the next AddModality set both it and this index again.
    m_modalitySetting = -1;
}

std::string CDcvStudy::GetPatientNames() const
{
    return LockedCopy(m_patientNamesJoined);
}

std::vector<std::string> CDcvStudy::GetPatientNameList() const
{
    return LockedCopy(m_patientNames);
}

std::string CDcvStudy::GetStudyDates() const
{
    return LockedCopy(m_studyDatesJoined);
}

std::string CDcvStudy::GetFirstStudyDate() const
{
    return LockedCopy(m_firstDate);
}

std::string CDcvStudy::GetFirstRawStudyDate() const
{
    return LockedCopy(m_firstRawDate);
}

std::string CDcvStudy::GetStudyTimes() const
{
    return LockedCopy(m_studyTimesJoined);
}

std::string CDcvStudy::GetFirstStudyTime() const
{
    return LockedCopy(m_firstTime);
}

std::string CDcvStudy::GetFirstRawStudyTime() const
{
    return LockedCopy(m_firstRawTime);
}

std::string CDcvStudy::GetModalities() const
{
    return LockedCopy(m_modalitiesJoined);
}

std::string CDcvStudy::GetFirstModality() const
{
    return LockedCopy(m_firstModality);
}

int CDcvStudy::GetModalityIndex() const
{
    // Looks the index up at each call, whereas m_modalitySetting keeps the one found when the
    // first modality arrived.
    return StudyHost().ModalityIndex(GetFirstModality().c_str());
}

std::string CDcvStudy::GetHeaderText(HeaderText which) const
{
    // A value outside the enumeration reads as empty here, and SetHeaderText ignores it, so the
    // array is not indexed out of bounds.
    if (which < 0 || which >= kHeaderTextCount)
        return {};
    std::lock_guard<std::recursive_mutex> guard(m_textLock);
    return m_headerTexts[which];
}

void CDcvStudy::SetHeaderText(HeaderText which, const std::string& text)
{
    if (which < 0 || which >= kHeaderTextCount)
        return;
    std::lock_guard<std::recursive_mutex> guard(m_textLock);
    m_headerTexts[which] = text;
}

void CDcvStudy::SetRadiologists(const char* text)
{
    if (!text)
        return;
    // Splits the text at '|', trims each part and drops blank ones: "A | |B" gives the entries A
    // and B. Entries are appended, so a second call adds to the first one's.
    const std::string all(text);
    const char* blanks = " \t\r\n";
    size_t pos = 0;
    for (;;) {
        size_t end = all.find('|', pos);
        std::string entry
            = all.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        size_t first = entry.find_first_not_of(blanks);
        if (first != std::string::npos) {
            entry = entry.substr(first, entry.find_last_not_of(blanks) - first + 1);
            m_radiologists.push_back(entry);
            // A name that cannot be formatted becomes an empty string and is still stored. The two
            // lists thus stay equally long, which GetRadiologistEntry relies on to match them by
            // index.
            m_radiologistNames.push_back(TakeText(FormatPersonName(entry.c_str())));
        }
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
}

std::string CDcvStudy::GetRadiologistEntry(const std::string& displayName) const
{
    // Goes back from a display name to the entry it was formatted from. When two entries display
    // alike, the first one wins.
    for (size_t i = 0; i < m_radiologistNames.size() && i < m_radiologists.size(); ++i)
        if (m_radiologistNames[i] == displayName)
            return m_radiologists[i];
    return {};
}

std::string CDcvStudy::GetTitle() const
{
    // One lock spans all three reads, so the title does not mix texts from before and after a
    // change. An empty part gets its placeholder, as in "[Name] - [Date] - CT".
    std::lock_guard<std::recursive_mutex> guard(m_textLock);
    std::string names = m_patientNamesJoined.empty() ? "[Name]" : m_patientNamesJoined;
    std::string date = m_firstDate.empty() ? "[Date]" : m_firstDate;
    std::string modalities = m_modalitiesJoined.empty() ? "[Modality]" : m_modalitiesJoined;
    return names + " - " + date + " - " + modalities;
}

std::string CDcvStudy::CreateNewUid()
{
    // The extra byte is for the terminating zero.
    char uid[kMaxUidLength + 1];
    return GenerateUniqueIdentifier(uid, kNewUidRoot);
}

void CDcvStudy::AddUid(const std::string& uid)
{
    std::lock_guard<std::recursive_mutex> guard(m_textLock);
    // Counts repeats: adding one UID twice leaves one key with count 2 and raises m_uidCount by 2.
    ++m_uids[uid];
    ++m_uidCount;
}

bool CDcvStudy::HasUid(const std::string& uid) const
{
    std::lock_guard<std::recursive_mutex> guard(m_textLock);
    return m_uids.count(uid) > 0;
}

int CDcvStudy::GetUidCount() const
{
    std::lock_guard<std::recursive_mutex> guard(m_textLock);
    return m_uidCount;
}

void CDcvStudy::SetServerParts(
    const std::string& scheme, const std::string& host, WORD port, const std::string& path)
{
    // The four parts change together under the lock, so a reader that holds it cannot pair one
    // server's host with another's port.
    std::lock_guard<std::recursive_mutex> guard(m_textLock);
    m_scheme = scheme;
    m_host = host;
    m_port = port;
    m_path = path;
}

// ---------------------------------------------------------------------------------------------
// Groups

CDcvGroup* CDcvStudy::FindOrAddGroup(const CImageRecord* record)
{
    if (!record)
        return nullptr;
    const CImageRecord& r = *record;
    {
        // The block releases m_textLock before FindOrAddSeries takes the image-list lock. That
        // function takes m_textLock inside the image-list lock, through AddUid, so holding both in
        // the opposite order here could deadlock two threads.
        std::lock_guard<std::recursive_mutex> guard(m_textLock);
        m_headerTexts[kPatientId] = BlankEmptied(r.patientId);
        m_headerTexts[kSex] = BlankEmptied(r.patientSex);
        m_headerTexts[kAccessionNumber] = BlankEmptied(r.accessionNumber);
        m_headerTexts[kStudyDescription] = BlankEmptied(r.studyDescription);
        m_headerTexts[kBodyPart] = BlankEmptied(r.bodyPartExamined);
        m_headerTexts[kStudyId] = BlankEmptied(r.studyId);
        m_headerTexts[kOrderNumber] = BlankEmptied(r.orderNumber);
        m_headerTexts[kBirthDate] = TakeText(FormatDicomDate(r.patientBirthDate.c_str()));
        m_headerTexts[kReferringPhysician]
            = TakeText(FormatPersonName(r.referringPhysicianName.c_str()));
    }

    return FindOrAddSeries(r);
}

CDcvGroup* CDcvStudy::FindOrAddUnreadableGroup()
{
    CImageRecord unreadable;
    // The largest int sorts behind all lower series numbers. As number and UID are the same on
    // every call, all unreadable images end up in one group.
    unreadable.seriesNumber = std::numeric_limits<int>::max();
    unreadable.seriesDescription = kUnreadableSeriesDescription;
    return FindOrAddSeries(unreadable);
}

CDcvGroup* CDcvStudy::FindOrAddSeries(const CImageRecord& r)
{
    const std::string uid = r.seriesInstanceUid;
    const std::string seriesDateTime
        = TakeText(FormatSortableDateTime(r.seriesDate.c_str(), r.seriesTime.c_str()));
    const std::string contentDateTime
        = TakeText(FormatSortableDateTime(r.contentDate.c_str(), r.contentTime.c_str()));
    // The number's text, when the record has one, takes precedence over its numeric field.
    const int number = r.seriesNumberText.empty()
        ? r.seriesNumber
        : static_cast<int>(ParseHexNumber(r.seriesNumberText.c_str()));

    // Held from the search to the insertion, so that two threads loading images of one new series
    // cannot both create its group.
    CAppLockHolder lock(StudyHost().ImageListLock());
    auto insertAt = m_groups.end();
    bool insertFound = false;
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it) {
        CDcvGroup* group = *it;
        // A series is identified by number and UID together, ignoring case in the UID; the dates
        // only affect the order.
        if (group->GetSeriesNumber() == number && CompareNoCase(group->GetSeriesUid(), uid) == 0)
            return group;
        // The insertion place is settled, but the walk goes on, because the wanted group may still
        // come later in the list.
        if (insertFound)
            continue;
        bool before = false;
        // Groups are ordered by series number, then series date and time, then content date and
        // time, then UID. With groups 1, 3 and 5, a new series 4 goes in front of 5; if no group
        // is greater, it goes at the end.
        if (group->GetSeriesNumber() != number) {
            before = group->GetSeriesNumber() > number;
        } else {
            int c = CompareNoCase(group->GetSeriesDateTime(), seriesDateTime);
            if (c == 0)
                c = CompareNoCase(group->GetContentDateTime(), contentDateTime);
            if (c == 0)
                c = CompareNoCase(group->GetSeriesUid(), uid);
            before = c > 0;
        }
        if (before) {
            insertAt = it;
            insertFound = true;
        }
    }

    CDcvGroup* group = new CDcvGroup;
    // The last argument is the group count before the insertion: 0 for the first group made,
    // whatever its place in the list.
    group->SetSeriesNumber(r.seriesNumberText.empty() ? nullptr : r.seriesNumberText.c_str(),
        number, static_cast<int>(m_groups.size()));
    m_groups.insert(insertAt, group);
    group->Init(this, uid, seriesDateTime, contentDateTime, r.seriesDescription);
    // A series without a UID is not counted.
    if (!uid.empty())
        AddUid(uid);
    return group;
}

void CDcvStudy::DeleteGroup(CDcvGroup* group)
{
    if (!group)
        return;
    {
        // A group that is not in the list is left alone. Only addresses are compared, so a pointer
        // to a group already gone is never dereferenced here.
        CAppLockHolder lock(StudyHost().ImageListLock());
        if (std::find(m_groups.begin(), m_groups.end(), group) == m_groups.end())
            return;
    }
    // Deleted outside the lock: the group waits for workers that still hold its images, and
    // their releases take "IMAGELIST".
    delete group;
}

void CDcvStudy::RemoveGroup(CDcvGroup* group)
{
    // Only unlinks; the group itself lives on and belongs to the caller. No lock is taken here, so
    // the caller must hold the image-list lock, as JoinGroup does.
    auto it = std::find(m_groups.begin(), m_groups.end(), group);
    if (it != m_groups.end())
        m_groups.erase(it);
    if (group)
        group->SetStudy(nullptr);
}

CDcvGroup* CDcvStudy::GetPreviousGroup(const CDcvGroup* group) const
{
    // The lock spans both steps, so the index still fits the list when it is used. IndexOfGroup
    // takes it again, which needs a re-entrant lock.
    CAppLockHolder lock(StudyHost().ImageListLock());
    int index = IndexOfGroup(group);
    // Both the first group (0) and an unknown one (-1) have no predecessor.
    return index > 0 ? m_groups[index - 1] : nullptr;
}

CDcvGroup* CDcvStudy::GetNextGroup(const CDcvGroup* group) const
{
    CAppLockHolder lock(StudyHost().ImageListLock());
    int index = IndexOfGroup(group);
    // Without the test for index >= 0 an unknown group would yield -1 + 1 = 0, the first group.
    return index >= 0 && index + 1 < GetGroupCount() ? m_groups[index + 1] : nullptr;
}

int CDcvStudy::IndexOfGroup(const CDcvGroup* group) const
{
    CAppLockHolder lock(StudyHost().ImageListLock());
    auto it = std::find(m_groups.begin(), m_groups.end(), group);
    return it == m_groups.end() ? -1 : static_cast<int>(it - m_groups.begin());
}

int CDcvStudy::GetGroupCount() const
{
    CAppLockHolder lock(StudyHost().ImageListLock());
    return static_cast<int>(m_groups.size());
}

CDcvGroup* CDcvStudy::GetGroup(int index) const
{
    CAppLockHolder lock(StudyHost().ImageListLock());
    return index >= 0 && index < static_cast<int>(m_groups.size()) ? m_groups[index] : nullptr;
}

// A copy, so a caller can walk it while groups are added or moved. The groups still belong to the
// study.
std::vector<CDcvGroup*> CDcvStudy::GetGroups() const
{
    CAppLockHolder lock(StudyHost().ImageListLock());
    return m_groups;
}

CDcvImage* CDcvStudy::FindImageByRef(const char* text) const
{
    if (!text)
        return nullptr;
    const std::string whole(text);
    std::string key = whole;
    size_t dot = key.find('.');
    // A text without a dot, or with nothing after it, is used whole.
    if (dot != std::string::npos && dot + 1 < key.size())
        key = key.substr(dot + 1);
    CAppLockHolder lock(StudyHost().ImageListLock());
    CDcvImage* wholeMatch = nullptr;
    for (CDcvGroup* group : m_groups) {
        for (CDcvImage* image : group->Images()) {
            if (!image)
                continue;
            std::string reference
                = image->GetSopInstanceUid() + "_" + std::to_string(image->GetFrameNumber());
            size_t slash = reference.find('/');
            // What precedes the first '/' in a reference does not count, so "x/1.2.3_1" is
            // compared as "1.2.3_1".
            if (slash != std::string::npos)
                reference = reference.substr(slash + 1);
            // A match on the key ends the search at once. A match on the whole text is only
            // remembered, since a later image may still match the key.
            if (reference == key)
                return image;
            // An image named by its bare UID writes that UID as its figure's reference: the
            // text after its first '.' would never find it again.
            if (!wholeMatch && reference == whole)
                wholeMatch = image;
        }
    }
    return wholeMatch;
}

// ---------------------------------------------------------------------------------------------
// Series commands

void CDcvStudy::CutSmallGroups(int n)
{
    // Breaks each group of 2 to n images into single ones and leaves larger groups as they are.
    // With n = 3, a group of three gives up its first image twice, ending as three groups of one
    // in the old order.
    std::vector<CDcvGroup*> groups = GetGroups(); // groups made on the way are not visited
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
        CDcvGroup* group = *it;
        int count = group->GetImageCount();
        if (count <= 1 || count > n)
            continue;
        while (group->GetImageCount() > 1) {
            int before = group->GetImageCount();
            CutGroup(group, 1, TRUE);
            // A cut that moved nothing would repeat forever.
            if (group->GetImageCount() == before)
                break;
        }
    }
}

int CDcvStudy::SplitGroup(CDcvGroup* group)
{
    if (!group)
        return 0;
    CImageGroupList runs;
    // One run only means that there is nothing to separate, and the result is 0.
    if (!SplitImagesIntoGroups(group->GetImages(), runs) || runs.size() < 2)
        return 0;
    // The last run stays in the original group. Each earlier one goes into a new group directly in
    // front of it, so runs A, B, C end up in that order.
    for (size_t i = 0; i + 1 < runs.size(); ++i)
        MoveImagesToNewGroup(group, runs[i].images, TRUE);
    return 1;
}

int CDcvStudy::SortGroup(CDcvGroup* group)
{
    if (!group)
        return 0;
    group->SortByPosition();
    return 1;
}

void CDcvStudy::CutGroup(CDcvGroup* group, int count, BOOL mark)
{
    if (!group)
        return;
    std::vector<CDcvImage*> images;
    {
        CAppLockHolder lock(StudyHost().ImageListLock());
        const std::vector<CDcvImage*>& all = group->Images();
        // The count must lie between 1 and one less than the group's size, so a cut does not empty
        // its source.
        if (count <= 0 || count >= static_cast<int>(all.size()))
            return;
        // Copied, because the move takes images out of the list they come from.
        images.assign(all.begin(), all.begin() + count);
    }
    MoveImagesToNewGroup(group, images, mark);
}

void CDcvStudy::TellStudyPanels(CDcvGroup* source, CDcvGroup* added, bool addAfter)
{
    StudyViews().TellStudyPanels(source, added, addAfter);
}

CDcvGroup* CDcvStudy::MoveImagesToNewGroup(
    CDcvGroup* group, const std::vector<CDcvImage*>& images, BOOL mark)
{
    if (!group || images.empty())
        return nullptr;
    CAppLockHolder lock(StudyHost().ImageListLock());
    // The lock was free since the caller chose the group, so its presence is checked again before
    // anything moves.
    auto at = std::find(m_groups.begin(), m_groups.end(), group);
    if (at == m_groups.end())
        return nullptr;

    CDcvGroup* added = new CDcvGroup;
    // The new group takes over the source's number, UID, dates and description, so both still
    // count as the same series.
    const std::string numberText = group->GetSeriesNumberText();
    added->SetSeriesNumber(
        numberText.c_str(), group->GetSeriesNumber(), static_cast<int>(m_groups.size()));
    added->SetFirstImageId(group->GetFirstImageId());
    // Placed directly in front of the source. Callers pass leading images, so the images keep
    // their overall order.
    m_groups.insert(at, added);
    added->Init(this, group->GetSeriesUid(), group->GetSeriesDateTime(),
        group->GetContentDateTime(), group->GetSeriesDescription());
    for (CDcvImage* image : images) {
        // Images that have meanwhile left the group are skipped, not taken from their new one.
        if (!image || group->IndexOfImage(image) < 0)
            continue;
        // Unlinked first, so that an image is not listed in two groups at once; its back pointer
        // follows last.
        group->UnlinkImage(image);
        added->AddImageAtTail(image);
        image->SetGroup(added);
    }
    // The mark belongs to the earlier of two neighbours and says that it may be joined with the
    // one after it; JoinGroup reads it that way.
    added->SetJoinable(mark);

    StudyViews().ApplyGroupColors();
    // While images are still loading, the panels are not told about the new group from here.
    if (StudyHost().LoadingCount() <= 0)
        TellStudyPanels(group, added, true);
    return added;
}

void CDcvStudy::JoinGroup(CDcvGroup* group, BOOL backwards)
{
    if (!group)
        return;
    CDcvGroup* partner = nullptr;
    {
        CAppLockHolder lock(StudyHost().ImageListLock());
        partner = backwards ? GetPreviousGroup(group) : GetNextGroup(group);
        if (!partner || partner->GetImageCount() == 0)
            return;
        // The mark is read from whichever of the two groups comes first in the list: the partner
        // when joining backwards, otherwise this group.
        BOOL mark = backwards ? partner->IsJoinable() : group->IsJoinable();
        if (!mark)
            return;
        std::vector<CDcvImage*>& mine = group->RearrangeImages();
        std::vector<CDcvImage*>& theirs = partner->RearrangeImages();
        if (backwards) {
            // Takes the partner's images from its end and puts each at the front, which keeps
            // their order: 1, 2 joined to 3 gives 2, 3 and then 1, 2, 3.
            while (!theirs.empty()) {
                CDcvImage* image = theirs.back();
                theirs.pop_back();
                mine.insert(mine.begin(), image);
                if (image)
                    image->SetGroup(group);
            }
        } else {
            while (!theirs.empty()) {
                CDcvImage* image = theirs.front();
                theirs.erase(theirs.begin());
                mine.push_back(image);
                if (image)
                    image->SetGroup(group);
            }
            // This group now borders on what followed the partner, so it takes over the partner's
            // mark. Joining backwards leaves the following neighbour, and so the mark, unchanged.
            group->SetJoinable(partner->IsJoinable());
        }
        // The partner leaves the list before the panels are told, so they do not find an empty
        // group there.
        RemoveGroup(partner);
        StudyViews().ApplyGroupColors();
        TellStudyPanels(group, nullptr, false);
    }
    delete partner; // empty now; deleted outside the lock
}

// ---------------------------------------------------------------------------------------------
// Header views

void CDcvStudy::AddHeaderView(CStudyHeader* view)
{
    if (!view)
        return;
    std::lock_guard<std::mutex> guard(m_headerViewLock);
    // Each registration needs its own RemoveHeaderView: the study's teardown waits until this list
    // is empty.
    m_headerViews.push_back(view);
}

void CDcvStudy::RemoveHeaderView(CStudyHeader* view)
{
    std::lock_guard<std::mutex> guard(m_headerViewLock);
    auto it = std::find(m_headerViews.begin(), m_headerViews.end(), view);
    if (it != m_headerViews.end())
        m_headerViews.erase(it);
}

CStudyHeader* CDcvStudy::FindHeaderView(const void* panel) const
{
    std::lock_guard<std::mutex> guard(m_headerViewLock);
    for (CStudyHeader* view : m_headerViews)
        if (StudyViews().HeaderPanel(view) == panel)
            return view;
    return nullptr;
}

int CDcvStudy::GetHeaderViewCount() const
{
    std::lock_guard<std::mutex> guard(m_headerViewLock);
    return static_cast<int>(m_headerViews.size());
}

// ---------------------------------------------------------------------------------------------
// Teardown

void CDcvStudy::DeleteContents()
{
    // Pointers are set to null once released, so a second run of the teardown does not release
    // them again.
    if (m_pReport) {
        StudyHost().ReleaseReport(m_pReport);
        m_pReport = nullptr;
    }
    // Takes one group per turn and looks at the list afresh each time. The front is read under the
    // lock, but the deletion happens outside it, for the reason given in DeleteGroup.
    for (;;) {
        CDcvGroup* first = nullptr;
        {
            CAppLockHolder lock(StudyHost().ImageListLock());
            if (m_groups.empty())
                break;
            first = m_groups.front();
        }
        delete first; // its teardown unlinks it
        CAppLockHolder lock(StudyHost().ImageListLock());
        // Makes sure the loop moves on even if the deleted group is still listed. Only its address
        // is compared, never its contents.
        auto stale = std::find(m_groups.begin(), m_groups.end(), first);
        if (stale != m_groups.end())
            m_groups.erase(stale);
    }
    if (m_pOwner) {
        // The document forgets the study only after the groups are gone.
        m_pOwner->RemoveStudy(this);
        m_pOwner = nullptr;
    }
    // Blocks until the last header view has removed itself, since a view left over would refer to
    // a dead study. m_headerViewLock is free during each wait, so RemoveHeaderView can get in.
    while (GetHeaderViewCount() > 0)
        DcvWaitStep();

    m_studyKey.clear();
    {
        std::lock_guard<std::recursive_mutex> guard(m_textLock);
        for (std::string& text : m_headerTexts)
            text.clear();
    }
    ClearPatientNames();
    ClearStudyDates();
    ClearStudyTimes();
    ClearModalities();
    m_radiologists.clear();
    m_radiologistNames.clear();
    if (m_pSpineLabels) {
        StudyViews().DeleteSpineLabels(m_pSpineLabels);
        m_pSpineLabels = nullptr;
        // Runs after the labels are deleted and the pointer cleared, so the settings are applied
        // without this study's labels.
        StudyViews().ApplySpineLabelSettings();
    }
}
