#include "server/CacheManager.h"

#include "base/JobCounters.h"
#include "base/LockHolder.h"
#include "base/TextCompare.h"
#include "platform/DialogService.h"
#include "server/CacheFileHeader.h"
#include "server/HttpRequest.h"
#include "server/ServerHost.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace
{

constexpr char kStemAlphabet[] = "QWERTYUIOPASDFGHJKLZXCVBNM1234567890_";
constexpr int kWalkDepthLimit = 10;
constexpr std::uint64_t kFileTimeUnitsPerDay = 864000000000ULL;
constexpr const char* kFilePrefix = "file://";
// "X/Y/" and the eight characters of a file stem: the key of the lookup index.
constexpr size_t kStemKeyLength = 12;

// The place of each character in the stem alphabet, -1 for the others.
constexpr std::array<signed char, 256> MakeStemDigits()
{
    std::array<signed char, 256> digits {};
    for (signed char& digit : digits)
        digit = -1;
    for (int i = 0; i < 37; ++i)
        digits[static_cast<unsigned char>(kStemAlphabet[i])] = static_cast<signed char>(i);
    return digits;
}
constexpr std::array<signed char, 256> kStemDigits = MakeStemDigits();

// The ten stem characters of "X/Y/" and a file stem as one number of base 37 (37^10 < 2^64),
// so that the index hashes and compares a word instead of a string. False for text that no
// lookup makes: a file whose stem holds any other character is never looked for.
bool PackStemKey(std::string_view text, std::uint64_t* key)
{
    if (text.size() < kStemKeyLength || text[1] != '/' || text[3] != '/')
        return false;
    std::uint64_t packed = 0;
    for (size_t i = 0; i < kStemKeyLength; ++i) {
        if (i == 1 || i == 3)
            continue;
        const int digit = kStemDigits[static_cast<unsigned char>(text[i])];
        if (digit < 0)
            return false;
        packed = packed * 37 + std::uint64_t(digit);
    }
    *key = packed;
    return true;
}

// A stem's file, "X/Y/" and the stem, "_", the serial in six digits or more, "." and the
// kind: built without a formatted print, which costs as much as the rest of a lookup.
std::string StemFileName(const std::string& stem, int serial, const std::string& kind)
{
    char digits[12];
    int count = 0;
    unsigned value = serial > 0 ? unsigned(serial) : 0u;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count < 6)
        digits[count++] = '0';
    std::string name;
    name.reserve(stem.size() + size_t(count) + 2 + kind.size());
    name += stem;
    name += '_';
    while (count > 0)
        name += digits[--count];
    name += '.';
    name += kind;
    return name;
}

// Where a file's name sits among a stem's files, sorted by name.
bool FileBefore(const std::string& file, std::string_view other)
{
    return std::string_view(file) < other;
}

bool StartsWithFile(const std::string& s)
{
    return s.compare(0, 7, kFilePrefix) == 0;
}

void WalkFolder(const std::string& root, const std::string& relative, int depth, bool skipInfo,
    bool inInfo, std::vector<CCacheWalkEntry>* out)
{
    std::error_code ec;
    fs::directory_iterator it(root + relative, ec);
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
        if (MappedFile::Stat(root + rel, &file.size, &file.writeTime))
            out->push_back(std::move(file));
    }
}

// Files ordered by the high word of their last-write time (steps of about 7 minutes), then
// by their relative paths.
std::vector<CCacheWalkEntry> InEvictionOrder(std::vector<CCacheWalkEntry> entries)
{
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

// The process's own record of open cache files (handle -> full path, and the size the
// lookup that opened the file saw).
struct COpenFile {
    std::string path;
    std::int64_t size = -1;
    BYTE* copy = nullptr; // the whole file as the lookup read it (size bytes), or null
};

void FreeCopy(COpenFile& file)
{
    if (file.copy)
        MappedFile::FreeReadBuffer(file.copy, std::size_t(file.size));
    file.copy = nullptr;
}

std::mutex& HandlesMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<QbFileHandle, COpenFile>& OpenHandles()
{
    static std::map<QbFileHandle, COpenFile> handles;
    return handles;
}

// The serial of a stem's file, "XXXXXXXX_000123.kind".
int SerialOf(const std::string& file)
{
    int serial = 0;
    for (size_t i = 9;
         i < 15 && i < file.size() && std::isdigit(static_cast<unsigned char>(file[i])); ++i)
        serial = serial * 10 + (file[i] - '0');
    return serial;
}

// Free space beyond which a file filled with writes has its space claimed by the writes
// themselves: nothing takes that much in the moment before its first write.
constexpr std::uint64_t kPlentyOfRoom = std::uint64_t(1) << 30;
// Files filled with writes from this size on are claimed ahead, whatever the free space.
constexpr std::uint64_t kClaimedAheadFrom = std::uint64_t(512) << 10;
// How long the free space seen last is taken as it was, less what was handed out since.
constexpr auto kFreeSpaceSeenFor = std::chrono::milliseconds(100);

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
    for (const auto& made : m_madeFiles)
        CloseCacheHandle(made.second);
    MappedFile::Close(m_folderHandle);
}

void CCacheManager::Shutdown()
{
    m_closing = 1;
    for (;;) {
        StopDownloads(kJobsAll);
        if (JobHost().ProcScheduler())
            JobHost().ProcScheduler()->AbortJobs(kJobsAll);
        if (JobHost().StartScheduler())
            JobHost().StartScheduler()->AbortJobs(kJobsAll);
        LONG prefetching = JobHost().GetPrefetchActivityCount();
        if (JobHost().IsGuiThread())
            JobHost().PumpMessages(WM_APP, 0xFFFF);
        if (prefetching <= 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Waits for the running downloads to see their abort.
    m_scheduler.reset();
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
        auto at = std::lower_bound(files.begin(), files.end(), file,
            [](const CIndexedFile& e, std::string_view f) { return FileBefore(e.file, f); });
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
    auto at = std::lower_bound(files->begin(), files->end(), file,
        [](const CIndexedFile& e, std::string_view f) { return FileBefore(e.file, f); });
    if (at != files->end() && at->file == file)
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
    if (foldersOnly)
        return kInvalidFileHandle;
    QbFileHandle fd = MappedFile::CreateNew(base + relativePath);
    if (fd != kInvalidFileHandle && base == m_folder)
        IndexFile(relativePath, true);
    return fd;
}

int CCacheManager::DeleteRelativeFile(const std::string& folder, const std::string& relativePath)
{
    std::string base = folder;
    if (!base.empty() && base.back() != '/')
        base += '/';
    if (base == m_folder)
        CloseMadeFile(base + relativePath);
    if (!MappedFile::Remove(base + relativePath))
        return 1;
    if (base == m_folder)
        IndexFile(relativePath, false);
    std::string rel = relativePath;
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
    m_used.value = bytes > m_used.value ? 0 : m_used.value - bytes;
}

void CCacheManager::CloseAndDiscard(
    QbFileHandle handle, const std::string& path, DWORD sizeHigh, DWORD sizeLow)
{
    if (handle == kInvalidFileHandle)
        return;
    CloseCacheHandle(handle);
    if (sizeLow == 0xFFFFFFFFu)
        return;
    CSingleLock lock(m_lock.get());
    WaitForLockHeld(&lock);
    if (DeleteCacheFile(path))
        SubtractUsed(CLargeCount(sizeHigh, sizeLow).value);
}

// A header of this version that fits the file it sits in. Sizes that claim more than the
// file holds mark a damaged or foreign file, which is then passed over like one.
static bool SoundHeader(const CCacheFileHeader& header, std::uint64_t fileSize)
{
    if (header.CheckVersion() != 0)
        return false;
    std::uint64_t room = fileSize - kCacheHeaderSize;
    if (header.GetTotalSize() > room)
        return false;
    if (header.GetTotalSize() != 0 && header.GetBytesPresent() > header.GetTotalSize())
        return false;
    return header.GetBytesPresent() <= room;
}

bool CCacheManager::ReadHeaderOf(const std::string& fullPath, BYTE* header, bool)
{
    QbFileHandle handle = MappedFile::Open(fullPath, MappedFile::kRead);
    if (handle == kInvalidFileHandle)
        return false;
    bool ok
        = MappedFile::ReadAt(handle, header, kCacheHeaderSize, 0) == std::int64_t(kCacheHeaderSize);
    MappedFile::Close(handle);
    return ok;
}

bool CCacheManager::OpenIfNamed(const std::string& full, const std::string& name, std::string* path,
    QbFileHandle* handle, std::optional<std::size_t>* headerNameHash, std::uint64_t* seenSize)
{
    std::int64_t fileSize = -1;
    QbFileHandle fd = MappedFile::Open(full, MappedFile::kReadWrite, &fileSize);
    *seenSize = fd == kInvalidFileHandle ? 0 : std::uint64_t(std::max<std::int64_t>(fileSize, 0));
    if (fd == kInvalidFileHandle)
        return false;
    BYTE raw[kCacheHeaderSize];
    bool found = fileSize >= std::int64_t(kCacheHeaderSize)
        && MappedFile::ReadAt(fd, raw, kCacheHeaderSize, 0) == std::int64_t(kCacheHeaderSize);
    if (found) {
        CCacheFileHeader header(raw);
        found = SoundHeader(header, std::uint64_t(fileSize));
        // An empty name is a header caught between its start and its name (a writer fills
        // a mapped header field by field): nothing to learn from.
        if (found && headerNameHash) {
            const std::string held = header.GetName();
            if (!held.empty())
                *headerNameHash = std::hash<std::string>()(held);
        }
        found = found && header.NameEquals(name.c_str());
    }
    if (!found) {
        MappedFile::Close(fd);
        return false;
    }
    if (path)
        *path = full;
    if (handle) {
        *handle = fd;
        RecordHandle(fd, full, fileSize);
    } else {
        MappedFile::Close(fd);
    }
    return true;
}

void CCacheManager::NoteFileSize(const std::string& relativePath, std::uint64_t size)
{
    std::uint64_t key = 0;
    if (relativePath.size() <= kStemKeyLength || !PackStemKey(relativePath, &key))
        return;
    const std::string_view file = std::string_view(relativePath).substr(4);
    CSingleLock lock(m_lock.get());
    WaitForLockHeld(&lock);
    std::vector<CIndexedFile>* files = m_stemIndex.Find(key);
    if (!files)
        return;
    auto at = std::lower_bound(files->begin(), files->end(), file,
        [](const CIndexedFile& e, std::string_view f) { return FileBefore(e.file, f); });
    if (at != files->end() && at->file == file)
        at->size = size;
}

bool CCacheManager::ReadKnownFile(QbFileHandle fd, std::uint64_t lengthSeen, std::int64_t* fileSize,
    BYTE** bytes, BYTE* headerOnly)
{
    // The length seen last, when the buffer has room for one byte more: one read of the
    // system that stops short of it at the file's end tells the length too, without measuring
    // the file. Any other count (the file grew, shrank or was made anew) measures it.
    if (lengthSeen >= kCacheHeaderSize && lengthSeen < CCacheBlock::kLargestReadCopy
        && MappedFile::ReadBufferCapacity(std::size_t(lengthSeen)) > lengthSeen) {
        *bytes = static_cast<BYTE*>(MappedFile::TakeReadBuffer(std::size_t(lengthSeen)));
        if (!*bytes)
            return false;
        const std::int64_t n = MappedFile::ReadOnce(fd, *bytes, std::size_t(lengthSeen) + 1, 0);
        if (n == std::int64_t(lengthSeen)) {
            *fileSize = n;
            return true;
        }
        MappedFile::FreeReadBuffer(*bytes, std::size_t(lengthSeen));
        *bytes = nullptr;
    }
    *fileSize = MappedFile::Size(fd);
    if (*fileSize < std::int64_t(kCacheHeaderSize))
        return false;
    if (std::uint64_t(*fileSize) >= CCacheBlock::kLargestReadCopy)
        return MappedFile::ReadAt(fd, headerOnly, kCacheHeaderSize, 0)
            == std::int64_t(kCacheHeaderSize);
    *bytes = static_cast<BYTE*>(MappedFile::TakeReadBuffer(std::size_t(*fileSize)));
    if (*bytes && MappedFile::ReadAt(fd, *bytes, std::size_t(*fileSize), 0) == *fileSize)
        return true;
    MappedFile::FreeReadBuffer(*bytes, std::size_t(*fileSize));
    *bytes = nullptr;
    return false;
}

bool CCacheManager::OpenKnown(const std::string& stem, std::uint64_t stemKey,
    const std::string& name, std::size_t nameHash, const std::string& kind, bool readWhole,
    std::string* path, QbFileHandle* handle)
{
    std::string relative;
    std::uint64_t lengthSeen = 0;
    {
        CSingleLock lock(m_lock.get());
        WaitForLockHeld(&lock);
        const std::vector<CIndexedFile>* files = m_stemIndex.Find(stemKey);
        if (!files)
            return false;
        const std::string suffix = "." + kind;
        for (const CIndexedFile& entry : *files) {
            const std::string& file = entry.file;
            if (entry.nameKnown && entry.nameHash == nameHash && file.size() > 9 + suffix.size()
                && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0) {
                relative = stem.substr(0, 4) + file;
                lengthSeen = entry.size;
                break;
            }
        }
    }
    if (relative.empty())
        return false;
    // Without the lock: the header read here decides, as under it, and a file that another
    // thread deleted or made anew meanwhile is either not opened or judged by what it holds.
    // The loads of a study open their objects on many workers at once.
    const std::string full = m_folder + relative;
    std::int64_t fileSize = -1;
    std::int64_t* measured = readWhole ? nullptr : &fileSize;
    QbFileHandle fd = m_folderHandle != kInvalidFileHandle
        ? MappedFile::OpenAt(m_folderHandle, relative, MappedFile::kReadWrite, measured)
        : MappedFile::Open(full, MappedFile::kReadWrite, measured);
    if (fd == kInvalidFileHandle)
        return false;
    BYTE headerOnly[kCacheHeaderSize];
    BYTE* bytes = nullptr;
    const bool found = readWhole ? ReadKnownFile(fd, lengthSeen, &fileSize, &bytes, headerOnly)
                                 : fileSize >= std::int64_t(kCacheHeaderSize)
            && MappedFile::ReadAt(fd, headerOnly, kCacheHeaderSize, 0)
                == std::int64_t(kCacheHeaderSize);
    bool complete = false;
    bool holds = false;
    if (found) {
        CCacheFileHeader header(bytes ? bytes : headerOnly);
        // A file shorter than its header says is passed over as under the lock.
        holds = SoundHeader(header, std::uint64_t(fileSize)) && header.NameEquals(name.c_str());
        complete = header.GetTotalSize() != 0 && header.GetBytesPresent() >= header.GetTotalSize();
    }
    if (!holds) {
        MappedFile::FreeReadBuffer(bytes, std::size_t(std::max<std::int64_t>(fileSize, 0)));
        MappedFile::Close(fd);
        if (fileSize >= 0)
            NoteFileSize(relative, std::uint64_t(fileSize));
        return false;
    }
    // Recorded: eviction, purge and clear pass over a file held open.
    RecordHandle(fd, full, fileSize);
    if (bytes && complete) {
        std::lock_guard<std::mutex> guard(HandlesMutex());
        OpenHandles()[fd].copy = bytes;
        bytes = nullptr;
    }
    MappedFile::FreeReadBuffer(bytes, std::size_t(fileSize));
    if (std::uint64_t(fileSize) != lengthSeen)
        NoteFileSize(relative, std::uint64_t(fileSize));
    if (path)
        *path = full;
    *handle = fd;
    return true;
}

bool CCacheManager::OpenCachedFile(const std::string& name, std::string* path,
    const std::string& kind, QbFileHandle* handle, bool readNow)
{
    if (handle)
        *handle = kInvalidFileHandle;
    if (StartsWithFile(name)) {
        if (path)
            *path = name;
        if (!handle)
            return false;
        *handle = MappedFile::Open(name.substr(7), MappedFile::kRead);
        return *handle != kInvalidFileHandle;
    }
    std::string stem = MakeCacheStem(name, 2, 1, 10);
    std::uint64_t stemKey = 0;
    if (stem.size() != kStemKeyLength || !PackStemKey(stem, &stemKey)) {
        if (path)
            path->clear();
        return false;
    }
    const std::size_t nameHash = std::hash<std::string>()(name);
    if (handle && OpenKnown(stem, stemKey, name, nameHash, kind, readNow, path, handle))
        return true;
    std::string stemFolders = stem.substr(0, 4); // "X/Y/"
    std::string fileStem = stem.substr(4);
    std::string prefix = fileStem + "_";
    std::string suffix = "." + kind;
    auto isCandidate = [&](const std::string& file) {
        return file.size() >= prefix.size() + suffix.size()
            && file.compare(0, prefix.size(), prefix) == 0
            && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0;
    };

    auto relativeAt = [&](int serial) { return StemFileName(stem, serial, kind); };
    // A miss: the file made for the object (when it could be) is indexed and kept open for
    // the block that fills it.
    auto madeFile = [&](const std::string& relative, QbFileHandle fd) {
        if (fd != kInvalidFileHandle) {
            IndexFile(relative, true, &name);
            KeepMadeFile(m_folder + relative, fd);
        }
        if (path)
            *path = m_folder + relative;
        return false;
    };

    CSingleLock lock(m_lock.get());
    WaitForLockHeld(&lock);

    // The files this manager knows under the stem are tried first, passing over those known
    // to hold another object: a hit costs one open and no folder read. Many names share a
    // stem.
    int nextSerial = 0;
    // Nothing below changes the index while the stem's files are gone through.
    if (std::vector<CIndexedFile>* known = m_stemIndex.Find(stemKey)) {
        std::vector<CIndexedFile>& files = *known;
        for (auto entry = files.begin(); entry != files.end();) {
            if (!isCandidate(entry->file)) {
                ++entry;
                continue;
            }
            if (!entry->nameKnown || entry->nameHash == nameHash) {
                const std::string full = m_folder + stemFolders + entry->file;
                std::optional<std::size_t> held;
                if (OpenIfNamed(full, name, path, handle, &held, &entry->size))
                    return true;
                // A file still without a header (made for an object being written) keeps
                // the name it was made for: forgotten, a lookup that caught the header half
                // written would learn a name the file never holds.
                if (held) {
                    entry->nameKnown = true;
                    entry->nameHash = *held;
                }
                // A file deleted behind the manager's back leaves the index and its serial.
                if (!held && entry->size == 0 && !MappedFile::Stat(full, nullptr, nullptr)) {
                    entry = files.erase(entry);
                    continue;
                }
            }
            nextSerial = std::max(nextSerial, SerialOf(entry->file) + 1);
            ++entry;
        }
        if (files.empty())
            m_stemIndex.Erase(stemKey);
    }

    // A miss makes the object's file at the serial after those the index knows, without
    // reading the folder: the index holds every file that was there at the start and every
    // one made since. A file already at that path came behind the manager's back, and then
    // the folder decides.
    const std::string relative = relativeAt(nextSerial);
    bool folderMissing = false;
    QbFileHandle fd = MappedFile::CreateNewAt(m_folderHandle, relative, &folderMissing);
    if (fd == kInvalidFileHandle && folderMissing) {
        // The stem's folder is made, and its parent first when that is missing too.
        const std::string folder = stemFolders.substr(0, 3);
        if (MappedFile::MakeFolderAt(m_folderHandle, folder)
            || (MappedFile::MakeFolderAt(m_folderHandle, folder.substr(0, 1))
                && MappedFile::MakeFolderAt(m_folderHandle, folder)))
            fd = MappedFile::CreateNewAt(m_folderHandle, relative);
    }
    if (fd != kInvalidFileHandle)
        return madeFile(relative, fd);

    // The folder gives the next serial then; the index learns what it holds (files may have
    // come or gone behind the manager's back).
    nextSerial = 0;
    std::vector<std::string> files;
    const bool folderExists = MappedFile::ListFolder(m_folder + stemFolders, prefix, &files);
    std::vector<CIndexedFile> ofStem;
    ofStem.reserve(files.size());
    for (std::string& file : files) {
        if (file.size() > prefix.size())
            ofStem.push_back(CIndexedFile { std::move(file) });
    }
    std::sort(ofStem.begin(), ofStem.end());
    bool found = false;
    for (CIndexedFile& entry : ofStem) {
        if (found || !isCandidate(entry.file))
            continue;
        nextSerial = std::max(nextSerial, SerialOf(entry.file) + 1);
        std::optional<std::size_t> held;
        found = OpenIfNamed(
            m_folder + stemFolders + entry.file, name, path, handle, &held, &entry.size);
        entry.nameKnown = held.has_value();
        entry.nameHash = held.value_or(0);
    }
    if (ofStem.empty())
        m_stemIndex.Erase(stemKey);
    else
        m_stemIndex.At(stemKey) = std::move(ofStem);
    if (found)
        return true;

    const std::string afterFolder = relativeAt(nextSerial);
    // The stem's folders were just read: only a missing folder needs making.
    return madeFile(afterFolder,
        folderExists ? MappedFile::CreateNew(m_folder + afterFolder)
                     : CreateCachePath(m_folder, afterFolder, false));
}

bool CCacheManager::MapCachedFile(const char* path, DWORD dataSize, int mode, CCacheBlock** block,
    QbFileHandle handle, BOOL prefetch, bool byWrites)
{
    if (!block)
        return false;
    *block = nullptr;
    std::string pathText = path ? path : "";
    if (StartsWithFile(pathText)) {
        std::string plain = pathText.substr(7);
        QbFileHandle fd
            = handle != kInvalidFileHandle ? handle : MappedFile::Open(plain, MappedFile::kRead);
        if (fd == kInvalidFileHandle)
            return false;
        *block = new CCacheBlock(plain, fd, 0, false);
        (*block)->SetPopulateViews(true);
        return true;
    }

    std::uint64_t size = dataSize;
    QbFileHandle fd = handle;
    BYTE* view = nullptr;
    bool result = OpenBackingFile(pathText, &size, mode, &fd, &view, prefetch, byWrites);
    std::string relative;
    if (result && fd != kInvalidFileHandle && mode != kMapOpenExisting
        && IsInsideCache(pathText, &relative))
        NoteFileSize(relative, size); // the length it is made at
    if (fd != kInvalidFileHandle) {
        // The size the lookup saw spares measuring the file again.
        if (size == 0 && mode == kMapOpenExisting)
            size = std::uint64_t(std::max<std::int64_t>(RecordedSize(fd), 0));
        *block = new CCacheBlock(pathText, fd, size, true);
        // An object that exists is there to be read; a new one is written with file writes.
        (*block)->SetPopulateViews(mode == kMapOpenExisting);
        std::int64_t copySize = 0;
        if (mode == kMapOpenExisting) {
            if (BYTE* copy = TakeReadCopy(fd, &copySize))
                (*block)->AdoptReadCopy(copy, std::uint64_t(copySize));
        }
        if (result && byWrites && mode != kMapOpenExisting)
            (*block)->SetEmptyFile();
        return result;
    }
    if (view) {
        *block = new CCacheBlock(size, view);
        return result;
    }
    return false;
}

bool CCacheManager::OpenBackingFile(const std::string& path, std::uint64_t* size, int mode,
    QbFileHandle* handle, BYTE** view, BOOL prefetch, bool byWrites)
{
    if (view)
        *view = nullptr;
    if (mode == kMapOpenExisting) {
        if (*handle == kInvalidFileHandle) {
            CSingleLock lock(m_lock.get());
            WaitForLockHeld(&lock);
            *handle = MappedFile::Open(path, MappedFile::kReadWrite);
            RecordHandle(*handle, path);
        }
        return *handle != kInvalidFileHandle;
    }

    *size += kCacheHeaderSize + kCacheSpareBytes;
    if (mode == kMapCreateNoEvict || mode == kMapCreate) {
        CSingleLock lock(m_lock.get());
        WaitForLockHeld(&lock);
        bool room = m_used.value + *size <= m_limit.value;
        if (!room && mode == kMapCreate) {
            lock.Unlock();
            room = MakeRoomFor(CLargeCount::FromBytes(*size), 0, prefetch, FALSE) != 0;
            WaitForLockHeld(&lock);
        }
        if (room) {
            // The file the lookup just made is still open, and empty.
            std::int64_t existing = 0;
            QbFileHandle fd = TakeMadeFile(path);
            if (fd == kInvalidFileHandle)
                fd = MappedFile::Open(path, MappedFile::kReadWrite, &existing);
            if (fd != kInvalidFileHandle) {
                // Recorded and counted first: eviction passes over the file while it is made.
                RecordHandle(fd, path);
                m_used.value += *size;
                lock.Unlock();
                // The file is made at its full length, all zeros, with its disk space
                // reserved: a write through the view can then never fault for lack of disk
                // space, and nothing that was in the file before reads as an object. Made
                // outside the lock, as large objects take a while.
                // A file filled with writes is left empty: the block gives it its length with
                // the first write, which claims what RoomForWrites did not claim here.
                const bool made = byWrites
                    ? (existing == 0 || MappedFile::SetSize(fd, 0)) && RoomForWrites(fd, *size)
                    : (existing <= std::int64_t(*size) || MappedFile::SetSize(fd, *size))
                        && MappedFile::FillWithZeros(fd, *size);
                if (made) {
                    *handle = fd;
                    JobHost().AddToCacheCounter(prefetch, *size);
                    return true;
                }
                WaitForLockHeld(&lock);
                SubtractUsed(*size);
                CloseCacheHandle(fd);
            }
        }
        DeleteCacheFile(path);
    }
    // No room on disk (or asked for): memory only.
    if (view)
        *view = static_cast<BYTE*>(MappedFile::MapAnonymous(static_cast<std::size_t>(*size)));
    return mode == kMapMemoryOnly && view && *view;
}

bool CCacheManager::RoomForWrites(QbFileHandle fd, std::uint64_t size)
{
    // Claiming the space ahead takes as long as a small object's write. Writes into claimed
    // space go faster, by about as much for every megabyte, so large files are claimed ahead
    // always; smaller ones only when the disk is close to full, where the object is then held
    // in memory instead of failing its first write.
    if (size >= kClaimedAheadFrom)
        return MappedFile::ReserveSpace(fd, size);
    {
        std::lock_guard<std::mutex> guard(m_freeSpaceMutex);
        const auto now = std::chrono::steady_clock::now();
        bool plenty = now - m_freeSpaceSeenAt < kFreeSpaceSeenFor
            && m_freeSpaceLeft >= size + kPlentyOfRoom;
        if (!plenty) {
            const std::int64_t free = MappedFile::FreeSpace(fd);
            m_freeSpaceSeenAt = now;
            m_freeSpaceLeft = free >= 0 ? std::uint64_t(free) : 0;
            plenty = m_freeSpaceLeft >= size + kPlentyOfRoom;
        }
        if (plenty) {
            m_freeSpaceLeft -= size;
            return true;
        }
    }
    return MappedFile::ReserveSpace(fd, size);
}

bool CCacheManager::RecreateCachedFile(CCacheBlock* block, DWORD newDataSize, BOOL prefetch)
{
    if (!block)
        return false;
    std::string path = block->GetPath();
    std::uint64_t oldSize = block->GetSize().value;
    bool hadFile = !block->IsMemoryOnly();
    block->Detach();
    if (!hadFile) // held in memory only: a new view of the new size
        return block->ReattachMemory(
            std::uint64_t(newDataSize) + kCacheHeaderSize + kCacheSpareBytes);
    std::string relative;
    if (path.empty() || !IsInsideCache(path, &relative))
        return false;
    {
        CSingleLock lock(m_lock.get());
        WaitForLockHeld(&lock);
        // The old file's bytes leave the total with it.
        if (DeleteCacheFile(path) && hadFile)
            SubtractUsed(oldSize);
        MappedFile::Close(CreateCachePath(m_folder, relative, false));
    }
    std::uint64_t size = newDataSize;
    QbFileHandle fd = kInvalidFileHandle;
    BYTE* view = nullptr;
    if (!OpenBackingFile(path, &size, kMapCreate, &fd, &view, prefetch)
        || fd == kInvalidFileHandle) {
        if (view)
            MappedFile::UnmapAnonymous(view, static_cast<std::size_t>(size));
        return false;
    }
    return block->Reattach(path, fd, size);
}

// ---- Protected names ----

void CCacheManager::AddName(const std::string& name, BOOL prefetchList)
{
    CSingleLock lock(m_lock.get());
    WaitForLockHeld(&lock);
    m_names[prefetchList ? 1 : 0].push_back(name);
}

void CCacheManager::ClearNameList(int which)
{
    CSingleLock lock(m_lock.get());
    WaitForLockHeld(&lock);
    m_names[which ? 1 : 0].clear();
}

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
    if (m_scheduler)
        m_scheduler->AbortJobs(mode);
}

void CCacheManager::ResumeDownloads()
{
    m_pumpList->ClearStop();
}

// ---- Walking, measuring, cleaning ----

std::vector<CCacheWalkEntry> CCacheManager::WalkCache(bool skipInfo)
{
    std::vector<CCacheWalkEntry> entries;
    WalkFolder(m_folder, "", 0, skipInfo, false, &entries);
    return entries;
}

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
        if (it->is_directory(sec) && !it->is_symlink(sec))
            continue;
        std::string full = m_folder + it->path().filename().string();
        if (!IsFileOpen(full))
            MappedFile::Remove(full);
    }
    RemoveEmptyFolders(m_folder, false);
}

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

BOOL CCacheManager::MakeRoom(CLargeCount amount, BOOL includePrefetchList)
{
    CSingleLock lock(m_lock.get());
    WaitForLockHeld(&lock);
    if (m_used.value + amount.value < m_limit.value)
        return TRUE;
    std::uint64_t target = std::max<std::uint64_t>(amount.value, m_limit.Low() / 20);
    if (target > m_limit.value)
        return FALSE;
    SetStatus("Clearing Cache ...");
    std::uint64_t freed = 0;
    BYTE raw[kCacheHeaderSize];
    for (const CCacheWalkEntry& entry : InEvictionOrder(WalkCache(true))) {
        if (freed >= target)
            break;
        std::string full = m_folder + entry.relativePath;
        if (IsFileOpen(full) || !ReadHeaderOf(full, raw, true))
            continue;
        CCacheFileHeader header(raw);
        if (header.CheckVersion() > 0 || IsProtected(header.GetName(), includePrefetchList))
            continue;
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
        std::uint64_t target = m_evictions > 0
            ? amount.value
            : std::max<std::uint64_t>(amount.value, m_limit.Low() / 20);
        enough = m_used.value + target <= m_limit.value;
        goal = m_limit.value > target ? m_limit.value - target : 0;
        if (enough)
            return TRUE;
        ++m_evictions;
    }
    UiHost().SetStatusText(statusPane, "Clearing Cache ...", 0);
    bool goOn = true;
    BYTE raw[kCacheHeaderSize];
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
    if (*room < onePercent)
        room->value = 0;
}

void CCacheManager::PurgeOlderThan(DWORD days)
{
    QbFileTime now = MappedFile::NowFileTime();
    std::uint64_t span = std::uint64_t(days) * kFileTimeUnitsPerDay;
    QbFileTime cutOff = span < now ? now - span : 0;
    SetStatus("Purge Cache ...");
    {
        CSingleLock lock(m_lock.get());
        WaitForLockHeld(&lock);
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
        if (g_jobCounters.foregroundDecodeJobs.load() != 0 || answer != IDYES)
            return;
        // Loading may have ended while the question was open.
        if (g_jobCounters.LoadingCount() == 0)
            ClearCache();
        return;
    }

    g_jobCounters.pendingClear = FALSE;
    int firstLevelFolders = 0;
    std::error_code ec;
    for (fs::directory_iterator it(m_folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::error_code sec;
        if (it->is_directory(sec))
            ++firstLevelFolders;
    }
    const std::unique_ptr<CHostProgress> progress = UiHost().MakeProgress();
    progress->Create("", firstLevelFolders);
    progress->ShowCentered();
    BOOL timerRan = UiHost().StopPrefetchTimer(TRUE, progress.get());
    progress->Reset();
    progress->SetText("Clearing Cache");
    {
        CSingleLock lock(m_lock.get());
        WaitForLockHeld(&lock);
        // Files that lookups made and keep open for their objects go as well.
        for (const auto& made : m_madeFiles)
            CloseCacheHandle(made.second);
        m_madeFiles.clear();
        std::string currentFolder;
        for (const CCacheWalkEntry& entry : WalkCache(false)) {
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
        progress->Complete();
        RemoveEmptyFolders(m_folder, false);
    }
    progress->Hide();
    if (timerRan)
        UiHost().StartPrefetchTimer();
}
