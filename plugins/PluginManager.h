// The plug-in manager: the least of it that the display switches need until the plug-ins are
// built. It counts the tool-state notices it would pass to the plug-ins' windows.
#pragma once

class CPluginManager
{
public:
    void BroadcastToolState() { ++m_toolStateBroadcasts; }
    int m_toolStateBroadcasts = 0;
};
