// The cache's protected names, its downloads held and resumed, and its size kept: walked,
// measured, cleaned and purged.
#include "server/CacheManager.h"

#include "base/JobCounters.h"
#include "base/LockHolder.h"
#include "base/TextCompare.h"
#include "platform/DialogService.h"
#include "server/CacheFileHeader.h"
#include "server/ServerHost.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace fs = std::filesystem;

namespace
{

// The cache folder itself is depth 0, so files up to ten folders below it are listed. Anything
// deeper is neither measured nor evicted, because the callers work from this walk.
constexpr int kWalkDepthLimit = 10;
// File times count steps of 100 nanoseconds: 24 * 60 * 60 seconds times 10,000,000.
constexpr std::uint64_t kFileTimeUnitsPerDay = 864000000000ULL;

// Walks depth first and appends to out. root and relative are joined without a separator, so root
// must end with one. inInfo passes down, which marks a file at any depth below an "info" folder.
void WalkFolder(const std::string& root, const std::string& relative, int depth, bool skipInfo,
    bool inInfo, std::vector<CCacheWalkEntry>* out)
{
    std::error_code ec;
    fs::directory_iterator it(root + relative, ec);
    // A folder that cannot be opened adds nothing, and the walk goes on with its siblings.
    if (ec)
        return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const fs::directory_entry& entry = *it;
        std::string name = entry.path().filename().string();
        std::string rel = relative.empty() ? name : relative + "/" + name;
        std::error_code sec;
        if (entry.is_symlink(sec))
            continue; // never follow links out of the cache folder
        if (entry.is_directory(sec)) {
            // The name matches in any letter case and at any depth. With skipInfo set the whole
            // subtree is left out, not just the files directly inside.
            bool info = EqualsNoCase(name, "info");
            if (skipInfo && info)
                continue;
            if (depth < kWalkDepthLimit)
                WalkFolder(root, rel, depth + 1, skipInfo, inInfo || info, out);
            continue;
        }
        CCacheWalkEntry file;
        file.relativePath = rel;
        file.inInfo = inInfo;
        // A file that cannot be measured is left out, so the callers get entries with a real size
        // and time.
        if (MappedFile::Stat(root + rel, &file.size, &file.writeTime))
            out->push_back(std::move(file));
    }
}

// Files ordered by the high word of their last-write time (steps of about 7 minutes), then
// by their relative paths.
std::vector<CCacheWalkEntry> InEvictionOrder(std::vector<CCacheWalkEntry> entries)
{
    // Dropping the low 32 bits makes near times equal: 0x100000005 and 0x1FFFFFFFF both give key
    // 1, so the path decides between them even though the second was written later.
    std::sort(
        entries.begin(), entries.end(), [](const CCacheWalkEntry& a, const CCacheWalkEntry& b) {
            std::uint64_t ka = a.writeTime >> 32;
            std::uint64_t kb = b.writeTime >> 32;
            if (ka != kb)
                return ka < kb;
            return a.relativePath < b.relativePath;
        });
    return entries;
}

} // namespace

// ---- Protected names ----

void CCacheManager::AddName(const std::string& name, BOOL prefetchList)
{
    CSingleLock lock(m_lock.get());
    WaitForLockHeld(&lock);
    // Names are not checked for duplicates; one listed twice stays protected until its list is
    // cleared.
    m_names[prefetchList ? 1 : 0].push_back(name);
}

void CCacheManager::ClearNameList(int which)
{
    CSingleLock lock(m_lock.get());
    WaitForLockHeld(&lock);
    m_names[which ? 1 : 0].clear();
}

// Names must match exactly, letter case included. The first list protects for every caller, the
// prefetch list for those that ask for it.
BOOL CCacheManager::IsProtected(const std::string& name, BOOL includePrefetchList)
{
    CSingleLock lock(m_lock.get());
    WaitForLockHeld(&lock);
    for (const std::string& listed : m_names[0])
        if (listed == name)
            return TRUE;
    if (includePrefetchList)
        for (const std::string& listed : m_names[1])
            if (listed == name)
                return TRUE;
    return FALSE;
}

// ---- Download control ----

void CCacheManager::StopDownloads(int mode)
{
    m_pumpList->StopAll(mode);
    // The scheduler may be absent; then the pump list alone is stopped.
    if (m_scheduler)
        m_scheduler->AbortJobs(mode);
}

// Lifts the stop of the pump list and nothing more: jobs that StopDownloads aborted in the
// scheduler are not brought back here.
void CCacheManager::ResumeDownloads()
{
    m_pumpList->ClearStop();
}

// ---- Walking, measuring, cleaning ----

std::vector<CCacheWalkEntry> CCacheManager::WalkCache(bool skipInfo)
{
    // Takes no lock itself, and the result is a snapshot. A caller that deletes from it checks
    // again whether a file is open, and holds the lock so that the answer stays true.
    std::vector<CCacheWalkEntry> entries;
    WalkFolder(m_folder, "", 0, skipInfo, false, &entries);
    return entries;
}

// Works in three steps: empty files anywhere outside "info", then the files lying directly in the
// cache folder whatever their size, then folders left empty. Folder removal comes last because the
// first steps can empty a folder. Open files are kept throughout.
void CCacheManager::Clean()
{
    CSingleLock lock(m_lock.get());
    WaitForLockHeld(&lock);
    for (const CCacheWalkEntry& entry : WalkCache(true))
        if (entry.size == 0 && !IsFileOpen(m_folder + entry.relativePath))
            DeleteRelativeFile(m_folder, entry.relativePath);
    std::error_code ec;
    for (fs::directory_iterator it(m_folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::error_code sec;
        // Real folders are passed over; a link to a folder is handled like a file.
        if (it->is_directory(sec) && !it->is_symlink(sec))
            continue;
        std::string full = m_folder + it->path().filename().string();
        if (!IsFileOpen(full))
            MappedFile::Remove(full);
    }
    RemoveEmptyFolders(m_folder, false);
}

// Rebuilds the used bytes and the stem index from one walk under one lock, so that both describe
// the same files. Both are reset first, otherwise a second call would count files twice.
void CCacheManager::Measure()
{
    CSingleLock lock(m_lock.get());
    WaitForLockHeld(&lock);
    m_used.value = 0;
    m_stemIndex.Clear();
    for (const CCacheWalkEntry& entry : WalkCache(true)) {
        m_used.value += entry.size;
        IndexFile(entry.relativePath, true);
    }
    // The excess is what must go: with a limit of 1000 and 1100 used, 100 is asked for. MakeRoom
    // takes the lock again, which works because it is re-entrant.
    if (m_used > m_limit)
        MakeRoom(CLargeCount::FromBytes(m_used.value - m_limit.value), TRUE);
}

void CCacheManager::SetStatus(const char* text)
{
    UiHost().SetStatusText(0, text, 0);
}

// ---- Size management ----

void CCacheManager::GetOnePercentOfLimit(CLargeCount* result) const
{
    if (result)
        *result = CLargeCount(0, m_limit.Low() / 100);
}

// Evicts in order of age while holding the lock for the whole pass, so lookups wait until it ends.
// MakeRoomFor is the variant that lets them in between files.
BOOL CCacheManager::MakeRoom(CLargeCount amount, BOOL includePrefetchList)
{
    CSingleLock lock(m_lock.get());
    WaitForLockHeld(&lock);
    if (m_used.value + amount.value < m_limit.value)
        return TRUE;
    // Small requests are rounded up to a twentieth, so that the next few do not walk the cache
    // again: with a limit of 1000, asking for 10 frees at least 50 if enough files can go.
    std::uint64_t target = std::max<std::uint64_t>(amount.value, m_limit.Low() / 20);
    // More than the whole limit cannot be freed, so no file is sacrificed for it.
    if (target > m_limit.value)
        return FALSE;
    SetStatus("Clearing Cache ...");
    std::uint64_t freed = 0;
    BYTE raw[kCacheHeaderSize];
    for (const CCacheWalkEntry& entry : InEvictionOrder(WalkCache(true))) {
        if (freed >= target)
            break;
        std::string full = m_folder + entry.relativePath;
        // A file whose header cannot be read has no name to check against the protected lists, so
        // it stays.
        if (IsFileOpen(full) || !ReadHeaderOf(full, raw, true))
            continue;
        CCacheFileHeader header(raw);
        if (header.CheckVersion() > 0 || IsProtected(header.GetName(), includePrefetchList))
            continue;
        // Zero means deleted. Used bytes drop for files really gone, not for those whose deletion
        // failed.
        if (DeleteRelativeFile(m_folder, entry.relativePath) == 0) {
            SubtractUsed(entry.size);
            freed += entry.size;
        }
    }
    SetStatus("Ready");
    return freed > amount.value ? TRUE : FALSE;
}

BOOL CCacheManager::MakeRoomFor(
    CLargeCount amount, int statusPane, BOOL includePrefetchList, BOOL alreadyLocked)
{
    (void)alreadyLocked; // the lock is re-entrant: a caller that holds it keeps it throughout
    std::uint64_t goal;
    bool enough;
    {
        CSingleLock lock(m_lock.get());
        WaitForLockHeld(&lock);
        // The first eviction adds spare room; one that starts while another runs asks for its
        // amount alone. With limit 1000, used 980 and amount 10, the first has target 50 and goal
        // 950 and must evict, while the second returns at once because 990 fits.
        std::uint64_t target = m_evictions > 0
            ? amount.value
            : std::max<std::uint64_t>(amount.value, m_limit.Low() / 20);
        enough = m_used.value + target <= m_limit.value;
        // Clamped to 0, since an unsigned difference would wrap round to a huge goal and end the
        // pass after one file.
        goal = m_limit.value > target ? m_limit.value - target : 0;
        if (enough)
            return TRUE;
        // Paired with the decrement at the end; a return added between the two must also count
        // down.
        ++m_evictions;
    }
    UiHost().SetStatusText(statusPane, "Clearing Cache ...", 0);
    bool goOn = true;
    BYTE raw[kCacheHeaderSize];
    // Listed without the lock, so a file may have been opened or deleted before its turn comes.
    // The checks below are therefore made per file.
    for (const CCacheWalkEntry& entry : InEvictionOrder(WalkCache(true))) {
        if (!goOn)
            break;
        std::string full = m_folder + entry.relativePath;
        // Checked and deleted under the lock, so that a lookup cannot open the file between.
        CSingleLock lock(m_lock.get());
        WaitForLockHeld(&lock);
        if (IsFileOpen(full) || !ReadHeaderOf(full, raw, true))
            continue;
        CCacheFileHeader header(raw);
        if (header.CheckVersion() > 0 || IsProtected(header.GetName(), includePrefetchList))
            continue;
        if (DeleteRelativeFile(m_folder, entry.relativePath) != 0)
            continue;
        SubtractUsed(entry.size);
        // Deleting goes on down to the goal, but success needs room for the amount alone: from 980
        // used, dropping a file of 20 already makes 10 fit under 1000, although 960 is still above
        // the goal of 950.
        goOn = m_used.value > goal;
        if (m_used.value + amount.value <= m_limit.value)
            enough = true;
    }
    UiHost().SetStatusText(statusPane, "Ready", 0);
    CSingleLock lock(m_lock.get());
    WaitForLockHeld(&lock);
    --m_evictions;
    return enough ? TRUE : FALSE;
}

void CCacheManager::ComputePrefetchRoom(CLargeCount* room, BOOL includePrefetchList)
{
    if (!room)
        return;
    // Sums the files that eviction would have to keep; evictable ones count as room, because they
    // can be deleted when needed.
    std::uint64_t occupied = 0;
    BYTE raw[kCacheHeaderSize];
    for (const CCacheWalkEntry& entry : InEvictionOrder(WalkCache(true))) {
        if (!ReadHeaderOf(m_folder + entry.relativePath, raw, false))
            continue;
        CCacheFileHeader header(raw);
        if (header.CheckVersion() > 0 || IsProtected(header.GetName(), includePrefetchList))
            occupied += entry.size;
    }
    room->value = occupied < m_limit.value ? m_limit.value - occupied : 0;
    CLargeCount onePercent;
    GetOnePercentOfLimit(&onePercent);
    // A sliver is reported as none: with limit 1000 and 995 occupied, the 5 left are below one
    // percent (10), so the room is 0.
    if (*room < onePercent)
        room->value = 0;
}

void CCacheManager::PurgeOlderThan(DWORD days)
{
    QbFileTime now = MappedFile::NowFileTime();
    std::uint64_t span = std::uint64_t(days) * kFileTimeUnitsPerDay;
    // A span reaching back before the start of file time gives a cut-off of 0, and then no file is
    // old enough to go.
    QbFileTime cutOff = span < now ? now - span : 0;
    SetStatus("Purge Cache ...");
    {
        CSingleLock lock(m_lock.get());
        WaitForLockHeld(&lock);
        // Unlike eviction, the purge includes "info" files and does not consult the protected
        // names: age alone decides, apart from open files.
        for (const CCacheWalkEntry& entry : WalkCache(false)) {
            if (entry.writeTime >= cutOff || IsFileOpen(m_folder + entry.relativePath))
                continue;
            // "Info" files were never counted in the used bytes.
            if (DeleteRelativeFile(m_folder, entry.relativePath) == 0 && !entry.inInfo)
                SubtractUsed(entry.size);
        }
        RemoveEmptyFolders(m_folder, false);
    }
    SetStatus("Ready");
}

void CCacheManager::ClearCache()
{
    if (g_jobCounters.LoadingCount() >= 1) {
        ++g_jobCounters.foregroundDecodeJobs; // the open question counts as loading
        int answer = CDialogService::MessageBox(nullptr,
            "Study loading in progress\nSchedule clearing the cache at the end of loading?",
            "Clear cache", MB_YESNO | MB_ICONQUESTION);
        g_jobCounters.pendingClear = answer == IDYES ? TRUE : FALSE;
        --g_jobCounters.foregroundDecodeJobs;
        // Other decoding still running, or any answer but yes, leaves the cache alone for now; a
        // yes stays recorded in pendingClear.
        if (g_jobCounters.foregroundDecodeJobs.load() != 0 || answer != IDYES)
            return;
        // Loading may have ended while the question was open.
        if (g_jobCounters.LoadingCount() == 0)
            ClearCache();
        return;
    }

    // Clearing starts now, so a scheduled clear is no longer due.
    g_jobCounters.pendingClear = FALSE;
    int firstLevelFolders = 0;
    std::error_code ec;
    // Counted ahead to give the progress bar its number of steps, one per first-level folder.
    for (fs::directory_iterator it(m_folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::error_code sec;
        if (it->is_directory(sec))
            ++firstLevelFolders;
    }
    const std::unique_ptr<CHostProgress> progress = UiHost().MakeProgress();
    progress->Create("", firstLevelFolders);
    progress->ShowCentered();
    // Stopped before the lock is taken; the result tells whether there is a timer to start again
    // at the end.
    BOOL timerRan = UiHost().StopPrefetchTimer(TRUE, progress.get());
    progress->Reset();
    progress->SetText("Clearing Cache");
    {
        CSingleLock lock(m_lock.get());
        WaitForLockHeld(&lock);
        // Files that lookups made and keep open for their objects go as well.
        for (const auto& made : m_madeFiles)
            CloseCacheHandle(made.second);
        // Emptied before the walk, which skips files that are still open.
        m_madeFiles.clear();
        std::string currentFolder;
        for (const CCacheWalkEntry& entry : WalkCache(false)) {
            // "A/B/file" belongs to folder "A"; a file directly in the cache folder has none. The
            // walk finishes one subtree before the next, so comparing with the last folder is
            // enough to step once per folder.
            size_t slash = entry.relativePath.find('/');
            std::string folder
                = slash == std::string::npos ? std::string() : entry.relativePath.substr(0, slash);
            if (!folder.empty() && folder != currentFolder) {
                currentFolder = folder;
                progress->StepBy(1);
            }
            if (IsFileOpen(m_folder + entry.relativePath))
                continue;
            if (DeleteRelativeFile(m_folder, entry.relativePath) == 0 && !entry.inInfo)
                SubtractUsed(entry.size);
        }
        // Folders without files made no step, so the bar is filled here.
        progress->Complete();
        RemoveEmptyFolders(m_folder, false);
    }
    progress->Hide();
    if (timerRan)
        UiHost().StartPrefetchTimer();
}
