#pragma once

// What the cuts of server/CacheManager*.cpp share: the stem keys of the lookup index and
// the record of open files.

#include "server/CacheManager.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace cache_manager_shared
{

inline constexpr char kStemAlphabet[] = "QWERTYUIOPASDFGHJKLZXCVBNM1234567890_";
// "X/Y/" and the eight characters of a file stem: the key of the lookup index.
inline constexpr size_t kStemKeyLength = 12;

// The place of each character in the stem alphabet, -1 for the others.
inline constexpr std::array<signed char, 256> MakeStemDigits()
{
    std::array<signed char, 256> digits {};
    for (signed char& digit : digits)
        digit = -1;
    for (int i = 0; i < 37; ++i)
        digits[static_cast<unsigned char>(kStemAlphabet[i])] = static_cast<signed char>(i);
    return digits;
}
inline constexpr std::array<signed char, 256> kStemDigits = MakeStemDigits();

// The ten stem characters of "X/Y/" and a file stem as one number of base 37 (37^10 < 2^64),
// so that the index hashes and compares a word instead of a string. False for text that no
// lookup makes: a file whose stem holds any other character is never looked for.
inline bool PackStemKey(std::string_view text, std::uint64_t* key)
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

// Where a file's name sits among a stem's files, sorted by name.
inline bool FileBefore(const std::string& file, std::string_view other)
{
    return std::string_view(file) < other;
}

// The place of `file` among a stem's files: its entry, or where it goes.
template <class Files> auto PlaceOfFile(Files& files, std::string_view file)
{
    return std::lower_bound(files.begin(), files.end(), file,
        [](const auto& entry, std::string_view f) { return FileBefore(entry.file, f); });
}

// The entry of `file` among a stem's files, or their end.
template <class Files> auto FindFile(Files& files, std::string_view file)
{
    const auto at = PlaceOfFile(files, file);
    return at != files.end() && at->file == file ? at : files.end();
}

// The process's own record of open cache files (handle -> full path, and the size the
// lookup that opened the file saw).
struct COpenFile {
    std::string path;
    std::int64_t size = -1;
    BYTE* copy = nullptr; // the whole file as the lookup read it (size bytes), or null
};

inline std::mutex& HandlesMutex()
{
    static std::mutex mutex;
    return mutex;
}

inline std::map<QbFileHandle, COpenFile>& OpenHandles()
{
    static std::map<QbFileHandle, COpenFile> handles;
    return handles;
}

} // namespace cache_manager_shared
