#include "app/MessageHolders.h"

#include "plugins/PluginInfo.h"
#include "server/HttpRequest.h"

CRequestHolder::CRequestHolder(CHttpRequest* request)
    : m_pRequest(request)
{
    if (m_pRequest)
        m_pRequest->AddRef();
}

CRequestHolder::~CRequestHolder()
{
    if (m_pRequest)
        m_pRequest->Release();
}

CPluginHolder::CPluginHolder(CPluginInfo* plugin)
    : m_pPlugin(plugin)
{
    if (m_pPlugin)
        m_pPlugin->AddRef();
}

CPluginHolder::~CPluginHolder()
{
    if (m_pPlugin)
        m_pPlugin->Release();
}

CPluginListHolder::CPluginListHolder(const std::vector<CPluginInfo*>& plugins, LPARAM value)
    : m_plugins(plugins)
    , m_value(value)
{
    for (CPluginInfo* plugin : m_plugins) {
        if (plugin)
            plugin->AddRef();
    }
}

CPluginListHolder::~CPluginListHolder()
{
    for (CPluginInfo* plugin : m_plugins) {
        if (plugin)
            plugin->Release();
    }
}
