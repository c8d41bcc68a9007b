// The 458-byte header at the start of every cache file, and the view through which all
// code reads and writes it. The view owns nothing; over a null address it does nothing.
#pragma once

#include "platform/WinTypes.h"

#include <climits>
#include <cstddef>
#include <string>

constexpr std::size_t kCacheHeaderSize = 458;
constexpr std::size_t kCacheSpareBytes = 16; // written after the data of every new file
constexpr std::size_t kCacheNameField = 220;
constexpr std::size_t kCacheTextField = 218;
constexpr int kCacheVersionForeign = INT_MAX; // CheckVersion: not a cache header at all

class CCacheFileHeader
{
public:
    explicit CCacheFileHeader(void* header);

    void Init();
    void SetName(const char* name);
    BOOL NameEquals(const char* name) const;
    void SetTotalSize(DWORD value);
    void SetBytesPresent(DWORD value);
    void SetSourceLength(DWORD value);
    void SetText(const char* text);
    // The answer's validator (ETag or Last-Modified) of the bytes present: kept in the text
    // field behind the text's terminator, where readers of the text never look. Set after the
    // text; one that does not fit there is not kept.
    void SetValidator(const std::string& validator);

    DWORD GetTotalSize() const;
    DWORD GetBytesPresent() const;
    DWORD GetSourceLength() const;
    std::string GetName() const;
    std::string GetText() const;
    std::string GetValidator() const;

    // INT_MAX for a foreign magic or a non-digit version; otherwise <0 older, 0 "002", >0 newer.
    int CheckVersion() const;
    // Total size known and every byte of it present.
    BOOL IsComplete() const;

    BYTE* GetAddress() const { return m_header; }

    // Where the count of bytes present lies, for writers that store it alone.
    static constexpr std::size_t kBytesPresentAt = 230;
    static constexpr std::size_t kCountLength = 4;

private:
    BYTE* m_header = nullptr;
    BYTE* m_version = nullptr;
    char* m_name = nullptr;
    BYTE* m_totalSize = nullptr;
    BYTE* m_bytesPresent = nullptr;
    BYTE* m_sourceLength = nullptr;
    char* m_text = nullptr;
};
