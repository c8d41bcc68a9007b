// A plug-in record, shared by reference between the plug-in list and the requests that
// fetch plug-ins. (The least of it that the message payloads need; the plug-in manager
// builds the rest.)
#pragma once

#include "platform/WinTypes.h"

#include <atomic>

class CPluginInfo
{
public:
    CPluginInfo() = default;
    virtual ~CPluginInfo() = default;
    CPluginInfo(const CPluginInfo&) = delete;
    CPluginInfo& operator=(const CPluginInfo&) = delete;

    // The creator holds the first reference; the last Release deletes the record.
    LONG AddRef() { return ++m_refCount; }
    LONG Release()
    {
        LONG left = --m_refCount;
        if (left == 0)
            delete this;
        return left;
    }
    LONG RefCount() const { return m_refCount.load(); }

private:
    std::atomic<LONG> m_refCount { 1 };
};
