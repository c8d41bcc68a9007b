// The plug-in manager.
// Least interface until the plug-ins are built: no plug-in window hears of tool states.
#pragma once

class CPluginManager
{
public:
    void BroadcastToolState() { }
    // No plug-in is ever opened until plug-ins are loaded.
    bool HasOpenPlugins() const { return false; }
    void CloseOpenedPlugins() { }
};
