// Objects that count their own references. The creator holds the first reference; the release
// that ends the last one deletes the object through its own class, so that a virtual or private
// destructor is reached (a class with a private destructor befriends its CRefCounted).
#pragma once

#include "platform/WinTypes.h"

#include <atomic>

template <typename T> class CRefCounted
{
public:
    LONG AddRef() { return ++m_refCount; }
    // The count left; at 0 the object is gone.
    LONG Release()
    {
        const LONG left = --m_refCount;
        if (left == 0)
            delete static_cast<T*>(this);
        return left;
    }
    LONG RefCount() const { return m_refCount.load(); }

protected:
    CRefCounted() = default;
    ~CRefCounted() = default;

private:
    std::atomic<LONG> m_refCount { 1 };
};
