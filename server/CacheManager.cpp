/*
 * Sets up and shuts down the disk cache and keeps its bookkeeping in step with the files in its
 * folder. Three records matter: the process-wide table of open handles under HandlesMutex, and the
 * stem index and the list of kept made files, both under m_lock. Creating a file enters it in the
 * index; deleting one first closes a kept handle, then removes the file, its index entry and the
 * folders left empty. HandlesMutex is taken inside m_lock in places, so m_lock must not be
 * requested while HandlesMutex is held.
 */
#include "server/CacheManager.h"

#include "base/LockHolder.h"
#include "server/CacheManagerShared.h"
#include "server/ServerHost.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <thread>
#include <utility>

namespace fs = std::filesystem;
using namespace cache_manager_shared;

namespace
{

// Needs HandlesMutex held, and file.size still as it was when the copy was made, because the
// buffer is freed by that length.
void FreeCopy(COpenFile& file)
{
    if (file.copy)
        MappedFile::FreeReadBuffer(file.copy, std::size_t(file.size));
    file.copy = nullptr;
}

// Files made by lookups that are kept open for the object made next.
constexpr std::size_t kMadeFilesKept = 8;

} // namespace

CCacheManager::CCacheManager(const std::string& folder, DWORD limitHigh, DWORD limitLow)
    : m_pumpList(std::make_unique<CPumpList>())
    , m_lock(std::make_unique<CMutex>("CacheManager"))
    , m_folder(folder)
    , m_scheduler(std::make_unique<CJobScheduler>(
          "CacheScheduler", kCacheSchedulerSlots, kCacheSchedulerLowJobs, kLowPriorityBound))
    , m_limit(limitHigh, limitLow)
{
    // The closing '/' is relied on wherever a path is joined to m_folder or compared with it, so
    // it is added before the folder is opened, cleaned or measured.
    if (m_folder.empty() || m_folder.back() != '/')
        m_folder += '/';
    m_folderHandle = MappedFile::OpenFolder(m_folder);
    Clean();
    Measure();
}

CCacheManager::~CCacheManager()
{
    if (!m_closing.load())
        Shutdown();
    // Walked without m_lock, so no other thread may use the manager by now.
    for (const auto& made : m_madeFiles)
        CloseCacheHandle(made.second);
    MappedFile::Close(m_folderHandle);
}

void CCacheManager::Shutdown()
{
    m_closing = 1;
    // The aborts are repeated every 10 ms because a prefetch pass that is still running may queue
    // further jobs. The loop ends once no prefetch activity is counted.
    for (;;) {
        StopDownloads(kJobsAll);
        if (JobHost().ProcScheduler())
            JobHost().ProcScheduler()->AbortJobs(kJobsAll);
        if (JobHost().StartScheduler())
            JobHost().StartScheduler()->AbortJobs(kJobsAll);
        // Read before the messages are pumped, so that what a pass posted before it ended is still
        // handled in the last round.
        LONG prefetching = JobHost().GetPrefetchActivityCount();
        if (JobHost().IsGuiThread())
            JobHost().PumpMessages(WM_APP, 0xFFFF);
        if (prefetching <= 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Waits for the running downloads to see their abort.
    m_scheduler.reset();
    // Taken only after the scheduler is gone: a running download that needed this lock could not
    // end while we waited for it here.
    CSingleLock lock(m_lock.get());
    WaitForLockHeld(&lock);
    m_names[0].clear();
    m_names[1].clear();
}

CLargeCount CCacheManager::GetUsedBytes()
{
    CSingleLock lock(m_lock.get());
    WaitForLockHeld(&lock);
    return m_used;
}

// ---- Open-file record ----

void CCacheManager::RecordHandle(
    QbFileHandle handle, const std::string& fullPath, std::int64_t size)
{
    if (handle == kInvalidFileHandle)
        return;
    std::lock_guard<std::mutex> guard(HandlesMutex());
    COpenFile& file = OpenHandles()[handle];
    // Must come before the size is replaced, as an old copy is freed by its old size.
    FreeCopy(file);
    file.path = fullPath;
    file.size = size;
}

std::int64_t CCacheManager::RecordedSize(QbFileHandle handle)
{
    std::lock_guard<std::mutex> guard(HandlesMutex());
    auto known = OpenHandles().find(handle);
    return known == OpenHandles().end() ? -1 : known->second.size;
}

BYTE* CCacheManager::TakeReadCopy(QbFileHandle handle, std::int64_t* size)
{
    std::lock_guard<std::mutex> guard(HandlesMutex());
    auto known = OpenHandles().find(handle);
    if (known == OpenHandles().end() || !known->second.copy)
        return nullptr;
    *size = known->second.size;
    // Leaves null in the record, so that CloseCacheHandle does not free the buffer a second time.
    // The caller also needs the size to give it back.
    return std::exchange(known->second.copy, nullptr);
}

void CCacheManager::KeepMadeFile(const std::string& fullPath, QbFileHandle handle)
{
    if (handle == kInvalidFileHandle)
        return;
    // Recorded as open: eviction, purge and clear leave it alone while it is kept.
    RecordHandle(handle, fullPath, 0);
    CSingleLock lock(m_lock.get());
    WaitForLockHeld(&lock);
    // The front is the oldest: with eight files kept, a ninth closes the first of them. The closed
    // file stays on disk and in the index.
    if (m_madeFiles.size() >= kMadeFilesKept) {
        CloseCacheHandle(m_madeFiles.front().second);
        m_madeFiles.erase(m_madeFiles.begin());
    }
    m_madeFiles.emplace_back(fullPath, handle);
}

QbFileHandle CCacheManager::TakeMadeFile(const std::string& fullPath)
{
    CSingleLock lock(m_lock.get());
    WaitForLockHeld(&lock);
    for (auto it = m_madeFiles.rbegin(); it != m_madeFiles.rend(); ++it) {
        if (it->first == fullPath) {
            const QbFileHandle handle = it->second;
            // std::next(it).base() is the forward iterator to the element that it refers to;
            // it.base() would be the one after. The handle stays recorded as open, and the caller
            // now has to close it.
            m_madeFiles.erase(std::next(it).base());
            return handle;
        }
    }
    return kInvalidFileHandle;
}

void CCacheManager::CloseMadeFile(const std::string& fullPath)
{
    CSingleLock lock(m_lock.get());
    WaitForLockHeld(&lock);
    for (auto it = m_madeFiles.begin(); it != m_madeFiles.end(); ++it) {
        if (it->first == fullPath) {
            CloseCacheHandle(it->second);
            m_madeFiles.erase(it);
            return;
        }
    }
}

void CCacheManager::CloseCacheHandle(QbFileHandle handle)
{
    if (handle == kInvalidFileHandle)
        return;
    {
        // The record goes before the handle is closed. In the other order the system could give
        // the same handle value to another thread's new file, and that file's record would be
        // erased here.
        std::lock_guard<std::mutex> guard(HandlesMutex());
        auto known = OpenHandles().find(handle);
        if (known != OpenHandles().end()) {
            FreeCopy(known->second);
            OpenHandles().erase(known);
        }
    }
    MappedFile::Close(handle);
}

bool CCacheManager::IsFileOpen(const std::string& fullPath)
{
    std::lock_guard<std::mutex> guard(HandlesMutex());
    // Compares text, so the path must be spelled as it was recorded.
    for (const auto& [handle, file] : OpenHandles())
        if (file.path == fullPath)
            return true;
    return false;
}

// ---- Names and paths ----

void CCacheManager::IndexFile(
    const std::string& relativePath, bool present, const std::string* objectName)
{
    // Only names of the lookup's form, "X/Y/" + the stem + "_" + serial and kind, are kept.
    if (relativePath.size() <= kStemKeyLength || relativePath[1] != '/' || relativePath[3] != '/'
        || relativePath[kStemKeyLength] != '_' || relativePath.find('/', 4) != std::string::npos)
        return;
    std::uint64_t key = 0;
    if (!PackStemKey(relativePath, &key))
        return;
    const std::string_view file = std::string_view(relativePath).substr(4);
    CSingleLock lock(m_lock.get());
    WaitForLockHeld(&lock);
    if (present) {
        std::vector<CIndexedFile>& files = m_stemIndex.At(key);
        // The insertion keeps the list sorted by file name, which the searches rely on, and a file
        // already listed gets no second entry.
        auto at = PlaceOfFile(files, file);
        if (at == files.end() || at->file != file)
            at = files.insert(at, CIndexedFile { std::string(file) });
        // A file made anew under an old path is known anew.
        at->nameKnown = objectName != nullptr;
        at->nameHash = objectName ? std::hash<std::string>()(*objectName) : 0;
        at->size = 0;
        return;
    }
    std::vector<CIndexedFile>* files = m_stemIndex.Find(key);
    if (!files)
        return;
    if (const auto at = FindFile(*files, file); at != files->end())
        files->erase(at);
    if (files->empty())
        m_stemIndex.Erase(key);
}

std::string CCacheManager::MakeCacheStem(
    const std::string& name, int separators, int groupLength, int stemLength)
{
    if (stemLength <= 0)
        return {};
    // Character i of the stem sums f * f * ch over the name's characters ch, f being i plus
    // the character's place from 1, all in bytes. Every lookup computes it: the sums of up to
    // kLanes stem characters are taken in one pass over the name, in a local array of a fixed
    // length that the compiler can keep in registers.
    constexpr int kLanes = 16;
    std::string stem;
    stem.reserve(static_cast<size_t>(stemLength) + static_cast<size_t>(std::max(separators, 0)));
    int inserted = 0;
    for (int first = 0; first < stemLength; first += kLanes) {
        std::uint8_t sums[kLanes] = {};
        // Continues the numbering for the later passes. Bytes wrap at 256: for the name "A" (65),
        // character 0 sums 1 * 1 * 65 = 65 and takes alphabet place 65 % 37 = 28; character 1 sums
        // 2 * 2 * 65 = 260, kept as 4. Other arithmetic would give other paths, and files already
        // stored would not be found.
        std::uint8_t k = static_cast<std::uint8_t>(first);
        for (unsigned char ch : name) {
            ++k;
            for (int lane = 0; lane < kLanes; ++lane) {
                const std::uint8_t f = static_cast<std::uint8_t>(k + lane);
                sums[lane] = static_cast<std::uint8_t>(sums[lane] + f * f * ch);
            }
        }
        for (int i = first; i < std::min(stemLength, first + kLanes); ++i) {
            stem += kStemAlphabet[sums[i - first] % 37];
            // Separators do not count towards stemLength: (2, 1, 10) gives "X/Y/" and eight more
            // characters, 12 in all.
            if (groupLength > 0 && (i + 1) % groupLength == 0 && inserted < separators) {
                stem += '/';
                ++inserted;
            }
        }
    }
    return stem;
}

bool CCacheManager::IsInsideCache(const std::string& path, std::string* relative) const
{
    // As m_folder ends in '/', a sibling such as "cache2" does not pass for "cache", and the
    // folder itself is not inside.
    if (path.size() <= m_folder.size() || path.compare(0, m_folder.size(), m_folder) != 0)
        return false;
    if (relative)
        *relative = path.substr(m_folder.size());
    return true;
}

QbFileHandle CCacheManager::CreateCachePath(
    const std::string& folder, const std::string& relativePath, bool foldersOnly)
{
    std::string base = folder;
    if (!base.empty() && base.back() != '/')
        base += '/';
    size_t pos = 0;
    for (;;) {
        size_t slash = relativePath.find('/', pos);
        if (slash == std::string::npos)
            break;
        if (!MappedFile::MakeFolder(base + relativePath.substr(0, slash)))
            return kInvalidFileHandle;
        pos = slash + 1;
    }
    // The result is kInvalidFileHandle here even though the folders were made.
    if (foldersOnly)
        return kInvalidFileHandle;
    QbFileHandle fd = MappedFile::CreateNew(base + relativePath);
    if (fd != kInvalidFileHandle && base == m_folder)
        IndexFile(relativePath, true);
    return fd;
}

// Returns 0 when the file was removed and 1 when not.
int CCacheManager::DeleteRelativeFile(const std::string& folder, const std::string& relativePath)
{
    std::string base = folder;
    if (!base.empty() && base.back() != '/')
        base += '/';
    // A kept handle must not outlive its file: TakeMadeFile would hand it out, and the new object
    // would be written into a file that no longer has a name.
    if (base == m_folder)
        CloseMadeFile(base + relativePath);
    if (!MappedFile::Remove(base + relativePath))
        return 1;
    if (base == m_folder)
        IndexFile(relativePath, false);
    std::string rel = relativePath;
    // Climbs from the innermost folder until one cannot be removed: for "A/B/x" it tries "A/B",
    // then "A", and stops short of base.
    for (;;) {
        size_t slash = rel.rfind('/');
        if (slash == std::string::npos)
            break;
        rel.resize(slash);
        if (!MappedFile::RemoveFolder(base + rel))
            break;
    }
    return 0;
}

void CCacheManager::RemoveEmptyFolders(const std::string& folder, bool removeSelf)
{
    std::error_code ec;
    std::vector<std::string> subfolders;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::error_code sec;
        // Links are not followed, so the walk stays within the tree. The subfolders are gathered
        // first, so that nothing is removed while the listing runs, and are handled before their
        // parent, which may become empty through it.
        if (!it->is_symlink(sec) && it->is_directory(sec))
            subfolders.push_back(it->path().string());
    }
    for (const std::string& sub : subfolders)
        RemoveEmptyFolders(sub, true);
    if (removeSelf)
        MappedFile::RemoveFolder(folder); // fails, as wanted, when anything is left
}

bool CCacheManager::DeleteCacheFile(const std::string& path)
{
    std::string relative;
    if (IsInsideCache(path, &relative))
        return DeleteRelativeFile(m_folder, relative) == 0;
    return MappedFile::Remove(path);
}

void CCacheManager::SubtractUsed(std::uint64_t bytes)
{
    // Stops at 0, since an unsigned count would wrap to a huge one and the cache would seem
    // overfull. Call it with m_lock held.
    m_used.value = bytes > m_used.value ? 0 : m_used.value - bytes;
}

void CCacheManager::CloseAndDiscard(
    QbFileHandle handle, const std::string& path, DWORD sizeHigh, DWORD sizeLow)
{
    if (handle == kInvalidFileHandle)
        return;
    CloseCacheHandle(handle);
    // This low word means close only: the file stays and the used bytes do not change.
    if (sizeLow == 0xFFFFFFFFu)
        return;
    CSingleLock lock(m_lock.get());
    WaitForLockHeld(&lock);
    // DeleteCacheFile takes m_lock again through CloseMadeFile and IndexFile, so the lock has to
    // let its owner in twice. The bytes are subtracted only when the file is really gone.
    if (DeleteCacheFile(path))
        SubtractUsed(CLargeCount(sizeHigh, sizeLow).value);
}
