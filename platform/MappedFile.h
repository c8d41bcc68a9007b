// Files and memory mappings of the disk cache: thin POSIX wrappers with the checks the
// cache relies on (no view past the end of a file, private modes for what we create).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using QbFileHandle = int;
constexpr QbFileHandle kInvalidFileHandle = -1;

// File times are counted in 100 ns units since 1601-01-01 UTC, as the cache's eviction
// order and the purge expect.
using QbFileTime = std::uint64_t;

namespace MappedFile
{

enum OpenMode { kRead = 0, kReadWrite = 1 };

// Opens an existing regular file; kInvalidFileHandle on failure. size, when given, receives
// the file's size.
QbFileHandle Open(const std::string& path, OpenMode mode, std::int64_t* size = nullptr);
// A folder held open, so that files below it are opened by their paths relative to it
// (OpenAt), which spares walking the folder's own path each time. Without size, a file opened
// for writing is neither measured nor checked to be a regular file (a folder never opens so;
// the caller judges what it reads).
QbFileHandle OpenFolder(const std::string& path);
QbFileHandle OpenAt(QbFileHandle folder, const std::string& relativePath, OpenMode mode,
    std::int64_t* size = nullptr);
// Creates a new file (fails when it exists), mode 0600.
QbFileHandle CreateNew(const std::string& path);
// The same below a folder held open (OpenFolder). folderMissing, when given, tells whether it
// failed because a folder on the way is not there.
QbFileHandle CreateNewAt(
    QbFileHandle folder, const std::string& relativePath, bool* folderMissing = nullptr);
void Close(QbFileHandle handle);

// Size of the open file or of the file at a path; -1 on failure.
std::int64_t Size(QbFileHandle handle);
std::int64_t SizeOf(const std::string& path);
// Grows or shrinks the open file to exactly size bytes.
bool SetSize(QbFileHandle handle, std::uint64_t size);
// Reads up to size bytes at offset with one read of the system; returns the count read or -1.
// A regular file gives fewer than asked only at its end.
std::int64_t ReadOnce(QbFileHandle handle, void* buffer, std::size_t size, std::uint64_t offset);
// Reads up to size bytes at offset; returns the count read or -1.
std::int64_t ReadAt(QbFileHandle handle, void* buffer, std::size_t size, std::uint64_t offset);
std::int64_t WriteAt(
    QbFileHandle handle, const void* buffer, std::size_t size, std::uint64_t offset);
// Pieces of memory written one after the other from offset in one call; true when all of
// them were written.
struct Piece {
    const void* bytes;
    std::size_t size;
};
bool WritePiecesAt(QbFileHandle handle, const Piece* pieces, int count, std::uint64_t offset);

// Writes zeros over the first size bytes of the file (from `from` on), which reserves their
// disk space: a full disk is reported here (false) instead of by SIGBUS on a later write
// through a view.
bool FillWithZeros(QbFileHandle handle, std::uint64_t size, std::uint64_t from = 0);
// Claims the disk space of the first size bytes without changing the file's length or
// contents, so that writes there cannot fail for want of room (false when there is none).
// Where the file system cannot claim space ahead, nothing is claimed and the writes report
// a full disk themselves.
bool ReserveSpace(QbFileHandle handle, std::uint64_t size);
// Bytes free for this user on the file system of the open file; -1 when not known.
std::int64_t FreeSpace(QbFileHandle handle);
// Maps size bytes of the file from its start. Refuses (nullptr) when the file is shorter
// than size, so that no page of the view lies past the end of the file. populate: the view's
// pages are entered in one call, so that reading it takes no page fault per page (such a
// view below 2 MB is not placed: see ViewsKeepEveryFolioWithinOnePageTable for the others).
void* Map(QbFileHandle handle, std::size_t size, bool writable, bool populate = false);
// Zero-filled memory backed by no file, given back with UnmapAnonymous (never Unmap). Blocks
// given back are kept (up to a budget) for the next of their size; a block that none of them
// serves, and a new view of a file up to the largest kept block (16 MB), send twice as many
// bytes of them back to the system first.
void* MapAnonymous(std::size_t size);
// The same, but a block given back before may serve it as it was left: for a caller that
// writes every byte before anything reads it, which spares clearing it.
void* MapAnonymousUncleared(std::size_t size);
void UnmapAnonymous(void* view, std::size_t size);
// The bytes of given-back blocks kept on a machine of physicalBytes (0: unknown): an eighth of
// it, so that a study of thousands of images serves the one opened next, and at least 256 MB
// (what ReleaseIdleMemory leaves kept).
std::size_t KeptBlockBudget(std::uint64_t physicalBytes);
// Gives kept blocks back, the latest kept first, until no more than keep bytes stay kept.
void TrimKeptBlocks(std::size_t keep);
// Memory of at least size bytes for a copy of a file read into it, its contents undefined;
// given back with FreeReadBuffer. Buffers given back (up to 2 MB each) serve later ones of about
// their size, whose pages are then already entered.
void* TakeReadBuffer(std::size_t size);
// How many bytes the buffer that TakeReadBuffer gives for size bytes holds.
std::size_t ReadBufferCapacity(std::size_t size);
void FreeReadBuffer(void* buffer, std::size_t size);
// Gives the kept read buffers and the heaps' free pages back to the system: for when no study
// is open, whose next open would otherwise start on top of what the last one left.
void ReleaseUnusedMemory();
// The same, and the kept blocks beyond the least budget: for when none has been open a while.
void ReleaseIdleMemory();
void Unmap(void* view, std::size_t size);
// Lets the whole pages within size bytes from at of a view of a file go: the process holds
// them no longer, and a later touch reads them from the file again. Only for views made by
// Map, never for memory that no file backs, whose contents would be lost.
void DropPages(void* at, std::size_t size);
// Writes the file's data to the disk, however they were written (file writes or views),
// and waits until the disk has them.
bool Sync(QbFileHandle handle);
// Starts writing the file's changed data to the disk and returns without waiting for it.
bool StartWriteBack(QbFileHandle handle);

// Plain file-system operations on paths.
bool Remove(const std::string& path);
// Size and last-write time of a regular file (symbolic links are not followed).
bool Stat(const std::string& path, std::uint64_t* size, QbFileTime* writeTime);
bool RemoveFolder(const std::string& path);
// Appends the names of the folder's entries that begin with prefix ("." and ".." never);
// false when the folder cannot be read. Cheaper than a directory iterator: no path objects
// and no status of each entry.
bool ListFolder(
    const std::string& path, const std::string& prefix, std::vector<std::string>* names);
// Creates one folder with mode 0700; true when it exists afterwards as a folder.
bool MakeFolder(const std::string& path);
// The same below a folder held open (OpenFolder).
bool MakeFolderAt(QbFileHandle folder, const std::string& relativePath);
QbFileTime NowFileTime();

} // namespace MappedFile
