/*
 * Reads and writes the fields of a cache file header in place, through pointers that the
 * constructor derives from one base address. The fields lie back to back, so a wrong offset or
 * length spoils the neighbour: the name fills bytes 6 to 225, the three counts 226 to 237, the
 * text 238 to 455. A new header needs Init before the setters, and SetValidator after SetText.
 * Nothing here locks; only the count of bytes present is fenced against the data it counts.
 */
#include "server/CacheFileHeader.h"

#include <atomic>
#include <cstring>

namespace
{

constexpr std::size_t kVersionOffset = 3;
constexpr std::size_t kNameOffset = 6;
constexpr std::size_t kTotalSizeOffset = 226;
constexpr std::size_t kBytesPresentOffset = CCacheFileHeader::kBytesPresentAt;
constexpr std::size_t kSourceLengthOffset = 234;
constexpr std::size_t kTextOffset = 238;

// Put together byte by byte because the counts lie at unaligned offsets such as 226, and so that
// the host's byte order does not matter.
DWORD ReadLe32(const BYTE* p)
{
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

void WriteLe32(BYTE* p, DWORD v)
{
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
    p[3] = BYTE(v >> 24);
}

} // namespace

CCacheFileHeader::CCacheFileHeader(void* header)
    : m_header(static_cast<BYTE*>(header))
{
    if (!m_header)
        return;
    m_version = m_header + kVersionOffset;
    m_name = reinterpret_cast<char*>(m_header + kNameOffset);
    m_totalSize = m_header + kTotalSizeOffset;
    m_bytesPresent = m_header + kBytesPresentOffset;
    m_sourceLength = m_header + kSourceLengthOffset;
    m_text = reinterpret_cast<char*>(m_header + kTextOffset);
}

void CCacheFileHeader::Init()
{
    if (!m_header)
        return;
    std::memset(m_header, 0, kCacheHeaderSize);
    std::memcpy(m_header, "QBC", 3);
    std::memcpy(m_version, "002", 3);
}

void CCacheFileHeader::SetName(const char* name)
{
    if (!m_name || !name)
        return;
    std::size_t len = std::strlen(name);
    // A name of 220 bytes or more is dropped, not cut, since a cut one could match another object.
    // The field then keeps what it held, which after Init is the empty name.
    if (len >= kCacheNameField)
        return;
    std::memcpy(m_name, name, len + 1);
}

BOOL CCacheFileHeader::NameEquals(const char* name) const
{
    if (!m_name || !name)
        return FALSE;
    // The stored name may lack its terminator in a damaged file: never read past the field.
    std::size_t len = std::strlen(name);
    if (len >= kCacheNameField)
        return FALSE;
    // Comparing len + 1 bytes takes in the terminator, so "ab" does not match a stored "abc".
    return std::memcmp(m_name, name, len + 1) == 0 ? TRUE : FALSE;
}

void CCacheFileHeader::SetTotalSize(DWORD value)
{
    if (m_totalSize)
        WriteLe32(m_totalSize, value);
}

void CCacheFileHeader::SetBytesPresent(DWORD value)
{
    if (!m_bytesPresent)
        return;
    // Data written before this count must be visible to a reader that sees the new count.
    std::atomic_thread_fence(std::memory_order_release);
    WriteLe32(m_bytesPresent, value);
}

void CCacheFileHeader::SetSourceLength(DWORD value)
{
    if (m_sourceLength)
        WriteLe32(m_sourceLength, value);
}

void CCacheFileHeader::SetText(const char* text)
{
    if (!m_text || !text)
        return;
    std::size_t len = std::strlen(text);
    if (len >= kCacheTextField)
        len = kCacheTextField - 1;
    std::memcpy(m_text, text, len);
    m_text[len] = '\0';
}

void CCacheFileHeader::SetValidator(const std::string& validator)
{
    if (!m_text)
        return;
    const std::size_t textLength = strnlen(m_text, kCacheTextField);
    if (textLength + 1 >= kCacheTextField)
        return;
    char* at = m_text + textLength + 1;
    // With the text "abc" the validator starts at byte 4 of the field and has 214 bytes of room,
    // one of them for its terminator. All are zeroed first, so that neither an old validator nor
    // the rest of a longer earlier text is read back when the new one does not fit.
    const std::size_t room = kCacheTextField - textLength - 1;
    std::memset(at, 0, room);
    if (validator.size() < room && validator.find('\0') == std::string::npos)
        std::memcpy(at, validator.data(), validator.size());
}

DWORD CCacheFileHeader::GetTotalSize() const
{
    return m_totalSize ? ReadLe32(m_totalSize) : 0;
}

DWORD CCacheFileHeader::GetBytesPresent() const
{
    if (!m_bytesPresent)
        return 0;
    // The count is read before the fence and the data after it, the mirror image of the order in
    // SetBytesPresent.
    DWORD value = ReadLe32(m_bytesPresent);
    std::atomic_thread_fence(std::memory_order_acquire);
    return value;
}

DWORD CCacheFileHeader::GetSourceLength() const
{
    return m_sourceLength ? ReadLe32(m_sourceLength) : 0;
}

std::string CCacheFileHeader::GetName() const
{
    if (!m_name)
        return {};
    return std::string(m_name, strnlen(m_name, kCacheNameField));
}

std::string CCacheFileHeader::GetText() const
{
    if (!m_text)
        return {};
    return std::string(m_text, strnlen(m_text, kCacheTextField));
}

std::string CCacheFileHeader::GetValidator() const
{
    if (!m_text)
        return {};
    const std::size_t textLength = strnlen(m_text, kCacheTextField);
    if (textLength + 1 >= kCacheTextField)
        return {};
    const char* at = m_text + textLength + 1;
    return std::string(at, strnlen(at, kCacheTextField - textLength - 1));
}

int CCacheFileHeader::CheckVersion() const
{
    if (!m_header || std::memcmp(m_header, "QBC", 3) != 0)
        return kCacheVersionForeign;
    // The byte comparison below orders versions only while all three characters are digits: "001"
    // gives less than 0, "010" more.
    for (int i = 0; i < 3; ++i)
        if (m_version[i] < '0' || m_version[i] > '9')
            return kCacheVersionForeign;
    return std::memcmp(m_version, "002", 3);
}

BOOL CCacheFileHeader::IsComplete() const
{
    DWORD total = GetTotalSize();
    // A total of 0 means the size is not known, so such a file is not complete whatever its count
    // of bytes present.
    return total != 0 && GetBytesPresent() >= total ? TRUE : FALSE;
}
