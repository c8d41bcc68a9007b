/*
 * Storage comes from malloc, and growth copies the content into a new block before the old one is
 * freed. A failed growth empties the buffer and makes later appends return false until Reset,
 * while Reserve and SetSize serve a caller that writes the storage itself.
 */
#include "collab/ByteBuffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>

CByteBuffer::~CByteBuffer()
{
    std::free(m_data);
}

bool CByteBuffer::Append(const void* bytes, std::size_t count)
{
    if (m_failed)
        return false;
    if (!bytes || count == 0)
        return true;
    if (count > m_capacity - m_size) {
        // With 10 bytes held and 6 to add, 16 are needed and 32 allocated. A sum that wrapped, or
        // whose double would, is treated like a failed allocation.
        const std::size_t needed = m_size + count;
        BYTE* grown = needed <= std::numeric_limits<std::size_t>::max() / 2 && needed >= m_size
            ? static_cast<BYTE*>(std::malloc(needed * 2))
            : nullptr;
        if (!grown) {
            m_failed = true;
            Clear();
            return false;
        }
        if (m_size)
            std::memcpy(grown, m_data, m_size);
        std::free(m_data);
        m_data = grown;
        m_capacity = needed * 2;
    }
    std::memcpy(m_data + m_size, bytes, count);
    m_size += count;
    return true;
}

void CByteBuffer::Clear()
{
    std::free(m_data);
    m_data = nullptr;
    m_capacity = 0;
    m_size = 0;
}

void CByteBuffer::Reset()
{
    Clear();
    m_failed = false;
}

bool CByteBuffer::Reserve(std::size_t count)
{
    if (m_capacity < count) {
        Clear();
        m_data = static_cast<BYTE*>(std::malloc(count));
        m_capacity = m_data ? count : 0;
    }
    return m_data != nullptr;
}

void CByteBuffer::SetSize(std::size_t size)
{
    m_size = size <= m_capacity ? size : m_capacity;
}
