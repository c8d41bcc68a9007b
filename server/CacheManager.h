// The one local disk cache: a folder of cache files, each starting with its 458-byte
// header. Lookup searches the files of one name stem that the manager knows of (an index of
// file names by stem, built when the folder is measured and kept as files are made and
// deleted); a miss makes the object's file at the next serial, and reads the stem's folder
// only when a file came there behind the manager's back. Measuring and eviction read the
// headers. Also owns the "CacheScheduler" and the live-request list.
#pragma once

#include "platform/MappedFile.h"
#include "platform/Mutex.h"
#include "platform/WinTypes.h"
#include "server/CacheBlock.h"
#include "server/CacheManagerStemIndex.h"
#include "server/JobScheduler.h"
#include "server/PumpList.h"

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A 64-bit byte count of the cache, as (high word, low word).
struct CLargeCount {
    std::uint64_t value = 0;

    CLargeCount() = default;
    CLargeCount(DWORD high, DWORD low)
        : value((std::uint64_t(high) << 32) | low)
    {
    }
    static CLargeCount FromBytes(std::uint64_t bytes)
    {
        CLargeCount c;
        c.value = bytes;
        return c;
    }
    DWORD High() const { return DWORD(value >> 32); }
    DWORD Low() const { return DWORD(value); }
    auto operator<=>(const CLargeCount&) const = default;
};

// Modes of MapCachedFile / OpenBackingFile.
constexpr int kMapCreateNoEvict = 0; // new file; no eviction for room (background)
constexpr int kMapOpenExisting = 1;
constexpr int kMapCreate = 2; // new file; evicts for room
constexpr int kMapMemoryOnly = 4;

constexpr int kCacheSchedulerSlots = 4;
constexpr int kCacheSchedulerLowJobs = 1;
constexpr LONG kLowPriorityBound = 410;

// A file found by the folder walk.
struct CCacheWalkEntry {
    std::string relativePath; // below the cache folder, '/'-separated, no leading separator
    std::uint64_t size = 0;
    std::uint64_t writeTime = 0; // 100 ns units since 1601
    bool inInfo = false; // below an "Info" folder: never counted in the used bytes
};

class CCacheManager
{
public:
    // folder: an existing folder; a trailing separator is added when missing.
    CCacheManager(const std::string& folder, DWORD limitHigh, DWORD limitLow);
    ~CCacheManager();
    CCacheManager(const CCacheManager&) = delete;
    CCacheManager& operator=(const CCacheManager&) = delete;

    void Shutdown();
    CJobScheduler* GetScheduler() const { return m_scheduler.get(); }
    CPumpList* GetPumpList() const { return m_pumpList.get(); }
    BOOL IsClosing() const { return m_closing.load() ? TRUE : FALSE; }
    const std::string& GetFolder() const { return m_folder; }
    CLargeCount GetUsedBytes();
    CLargeCount GetLimit() const { return m_limit; }

    // Lookup and creation. readNow: the caller maps the found file at once and reads the
    // object (handle needed). A file the manager knows to hold the object is then read whole,
    // header and data in one read outside the cache lock (of the length it saw last, whose
    // end that read finds), judged as under the lock (a file shorter than its header says is
    // passed over), and a complete object up to CCacheBlock::kLargestReadCopy goes with the
    // handle to the block that MapCachedFile makes over it, as the copy its first view is (no
    // second read of the file).
    bool OpenCachedFile(const std::string& name, std::string* path, const std::string& kind,
        QbFileHandle* handle = nullptr, bool readNow = false);
    // byWrites: the caller fills a new object through CCacheBlock::Write, so its file is left
    // empty, no zeros written (a view fills faster over zeros), and the block claims its disk
    // space with the first write; it is claimed here for large objects, and for any when the
    // disk is close to full.
    bool MapCachedFile(const char* path, DWORD dataSize, int mode, CCacheBlock** block,
        QbFileHandle handle = kInvalidFileHandle, BOOL prefetch = FALSE, bool byWrites = false);
    bool OpenBackingFile(const std::string& path, std::uint64_t* size, int mode,
        QbFileHandle* handle, BYTE** view, BOOL prefetch, bool byWrites = false);
    bool RecreateCachedFile(CCacheBlock* block, DWORD newDataSize, BOOL prefetch);
    bool DeleteCacheFile(const std::string& path);
    void CloseAndDiscard(
        QbFileHandle handle, const std::string& path, DWORD sizeHigh, DWORD sizeLow);
    QbFileHandle CreateCachePath(
        const std::string& folder, const std::string& relativePath, bool foldersOnly);
    int DeleteRelativeFile(const std::string& folder, const std::string& relativePath);
    void RemoveEmptyFolders(const std::string& folder, bool removeSelf);
    // The stem folders are separated by '/' here; the cache always asks for (2, 1, 10).
    static std::string MakeCacheStem(
        const std::string& name, int separators, int groupLength, int stemLength);

    // Protected names: list 0 open studies, list 1 the current prefetch pass.
    void AddName(const std::string& name, BOOL prefetchList);
    void ClearNameList(int which);
    BOOL IsProtected(const std::string& name, BOOL includePrefetchList);

    // Download control: 1 foreground, 2 prefetch, 3 everything and refuse new requests.
    void StopDownloads(int mode);
    void ResumeDownloads();
    // Starts the prefetch pass on a thread of its own at idle priority and returns at once;
    // the pass counts as a running background activity until it has ended.
    void StartPrefetch();

    // Size management.
    void ClearCache();
    void PurgeOlderThan(DWORD days);
    void ComputePrefetchRoom(CLargeCount* room, BOOL includePrefetchList);
    void GetOnePercentOfLimit(CLargeCount* result) const;
    BOOL MakeRoom(CLargeCount amount, BOOL includePrefetchList);
    BOOL MakeRoomFor(
        CLargeCount amount, int statusPane, BOOL includePrefetchList, BOOL alreadyLocked);

    // The record of the cache files held open by this process (shared by all managers).
    // Linux lets a file be deleted while open; eviction, purge and clear skip recorded files.
    static void CloseCacheHandle(QbFileHandle handle);
    static bool IsFileOpen(const std::string& fullPath);

    // The folder walk: every file below the cache folder, optionally leaving out "Info".
    std::vector<CCacheWalkEntry> WalkCache(bool skipInfo);

private:
    void Clean();
    void Measure();
    static void RecordHandle(
        QbFileHandle handle, const std::string& fullPath, std::int64_t size = -1);
    // The file's size when it was recorded by the lookup that opened it, or -1.
    static std::int64_t RecordedSize(QbFileHandle handle);
    // The copy of the whole file that the lookup which opened it read, taken over by the
    // caller (who gives it back with MappedFile::FreeReadBuffer), or null.
    static BYTE* TakeReadCopy(QbFileHandle handle, std::int64_t* size);
    // The lookup of a file the index knows to hold the object: opened, and its header read (or
    // with readWhole the whole file, as readNow asks), without the cache lock. False (nothing
    // left open) when there is none or it does not hold the object after all.
    bool OpenKnown(const std::string& stem, std::uint64_t stemKey, const std::string& name,
        std::size_t nameHash, const std::string& kind, bool readWhole, std::string* path,
        QbFileHandle* handle);
    // The read of OpenKnown with readWhole: the file's bytes into a read buffer (fileSize of them)
    // or only its header when it is too large for a copy; false when the file cannot be read.
    static bool ReadKnownFile(QbFileHandle fd, std::uint64_t lengthSeen, std::int64_t* fileSize,
        BYTE** bytes, BYTE* headerOnly);
    // A file made empty by a lookup that missed stays open for the object that is then made
    // in it, so that making the object does not open it again.
    void KeepMadeFile(const std::string& fullPath, QbFileHandle handle);
    QbFileHandle TakeMadeFile(const std::string& fullPath);
    void CloseMadeFile(const std::string& fullPath);
    // A file of a stem in the lookup index, with a hint of the object it holds (a hash of
    // the name; only a hint: the header is always read before a file is taken).
    struct CIndexedFile {
        std::string file;
        std::size_t nameHash = 0;
        bool nameKnown = false;
        std::uint64_t size = 0; // the file's length when last seen, 0 when not known
        bool operator<(const CIndexedFile& other) const { return file < other.file; }
    };
    // Adds a file below the cache folder to the lookup index (with the name of the object it
    // is made for, when known), or takes it out.
    void IndexFile(
        const std::string& relativePath, bool present, const std::string* objectName = nullptr);
    // Opens the cache file when its header is sound and names the object. headerNameHash
    // receives the hash of the name a sound header holds, whatever it is (none when the name
    // is empty), and seenSize the file's length (0 when it could not be read).
    bool OpenIfNamed(const std::string& full, const std::string& name, std::string* path,
        QbFileHandle* handle, std::optional<std::size_t>* headerNameHash, std::uint64_t* seenSize);
    // Notes the length of a file below the cache folder in the lookup index.
    void NoteFileSize(const std::string& relativePath, std::uint64_t size);
    bool ReadHeaderOf(const std::string& fullPath, BYTE* header, bool exclusive);
    // Whether a new file filled with writes has room for size bytes, claimed ahead or not
    // (see MapCachedFile).
    bool RoomForWrites(QbFileHandle fd, std::uint64_t size);
    bool IsInsideCache(const std::string& path, std::string* relative) const;
    void SubtractUsed(std::uint64_t bytes);
    void SetStatus(const char* text);

    std::list<std::string> m_names[2];
    // "X/Y/" + stem, packed into a number -> that stem's files in their folder, sorted by
    // file name.
    CCacheStemTable<std::vector<CIndexedFile>> m_stemIndex;
    // Files made by lookups and still open, newest last (under m_lock).
    std::vector<std::pair<std::string, QbFileHandle>> m_madeFiles;
    std::unique_ptr<CPumpList> m_pumpList;
    std::unique_ptr<CMutex> m_lock;
    std::string m_folder;
    QbFileHandle m_folderHandle = kInvalidFileHandle; // the folder held open for lookups
    std::unique_ptr<CJobScheduler> m_scheduler;
    CLargeCount m_used;
    CLargeCount m_limit;
    LONG m_evictions = 0;
    std::atomic<BYTE> m_closing { 0 };
    // The free space on the cache's disk seen last, less what was handed out since, and when.
    std::mutex m_freeSpaceMutex;
    std::chrono::steady_clock::time_point m_freeSpaceSeenAt;
    std::uint64_t m_freeSpaceLeft = 0;
};
