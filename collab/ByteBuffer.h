// A growable block of bytes that units and compressed payloads are assembled in. An allocation
// that fails marks the buffer failed and frees what it held, so a caller tests the mark once at
// the end instead of after every append.
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>

class CByteBuffer
{
public:
    CByteBuffer() = default;
    ~CByteBuffer();
    CByteBuffer(const CByteBuffer&) = delete;
    CByteBuffer& operator=(const CByteBuffer&) = delete;

    // False while failed; true without change for no bytes. Grows to twice the needed size.
    bool Append(const void* bytes, std::size_t count);
    // The data, or null while empty.
    BYTE* GetData() const { return m_size ? m_data : nullptr; }
    std::size_t GetSize() const { return m_size; }
    std::size_t GetCapacity() const { return m_capacity; }
    bool HasFailed() const { return m_failed; }
    // Size 0 and the storage freed; Reset also clears the failure mark.
    void Clear();
    void Reset();
    // Storage of at least count bytes, the content not kept when it must grow; whether storage
    // exists. The caller writes into GetStorage and sets the size with SetSize.
    bool Reserve(std::size_t count);
    BYTE* GetStorage() const { return m_data; }
    void SetSize(std::size_t size);

private:
    BYTE* m_data = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_size = 0;
    bool m_failed = false;
};
