// Payloads of private messages from workers to the standby window: each carries counted
// references, taken when the holder is made and given back when the receiving handler
// deletes it.
#pragma once

#include "platform/WinTypes.h"

#include <vector>

class CHttpRequest;
class CPluginInfo;

class CRequestHolder
{
public:
    explicit CRequestHolder(CHttpRequest* request);
    virtual ~CRequestHolder();
    CRequestHolder(const CRequestHolder&) = delete;
    CRequestHolder& operator=(const CRequestHolder&) = delete;
    CHttpRequest* m_pRequest;
};

class CPluginHolder
{
public:
    explicit CPluginHolder(CPluginInfo* plugin);
    virtual ~CPluginHolder();
    CPluginHolder(const CPluginHolder&) = delete;
    CPluginHolder& operator=(const CPluginHolder&) = delete;
    CPluginInfo* m_pPlugin;
};

class CPluginListHolder
{
public:
    CPluginListHolder(const std::vector<CPluginInfo*>& plugins, LPARAM value);
    virtual ~CPluginListHolder();
    CPluginListHolder(const CPluginListHolder&) = delete;
    CPluginListHolder& operator=(const CPluginListHolder&) = delete;
    std::vector<CPluginInfo*> m_plugins;
    LPARAM m_value;
};
