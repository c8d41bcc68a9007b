// The cache's files opened, mapped and made again: known names found on disk, headers checked,
// room made for writes.
#include "server/CacheManager.h"

#include "base/LockHolder.h"
#include "server/CacheFileHeader.h"
#include "server/CacheManagerShared.h"
#include "server/ServerHost.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

using namespace cache_manager_shared;

namespace
{

constexpr const char* kFilePrefix = "file://";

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

bool StartsWithFile(const std::string& s)
{
    return s.compare(0, 7, kFilePrefix) == 0;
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

} // namespace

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
    if (const auto at = FindFile(*files, file); at != files->end())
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
