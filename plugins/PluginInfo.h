// A plug-in record, shared by reference between the plug-in list and the requests that
// fetch plug-ins.
// Least interface until the plug-ins are built: what the message payloads need.
#pragma once

#include "base/RefCounted.h"
#include "platform/WinTypes.h"

// The creator holds the first reference; the last Release deletes the record.
class CPluginInfo : public CRefCounted<CPluginInfo>
{
public:
    CPluginInfo() = default;
    virtual ~CPluginInfo() = default;
    CPluginInfo(const CPluginInfo&) = delete;
    CPluginInfo& operator=(const CPluginInfo&) = delete;
};
