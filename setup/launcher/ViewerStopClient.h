// The launcher's client of the viewer's stop service: a conversation on the topic "setupstop"
// of the service "Quorbex Viewer" that is opened and ended at once; the viewer takes its end
// as a request to quit.
#pragma once

#include <string>

class CViewerStopClient
{
public:
    static constexpr const char* kService = "Quorbex Viewer";
    static constexpr const char* kTopic = "setupstop";

    // Finds where the service would listen; 1 on success, else 0 (and the client stays unset).
    int Initialize();
    // 1 when a running viewer took the conversation and it was ended, 0 when none answered,
    // -1 when the client was never initialised.
    int SendStopRequest();

    bool IsInitialized() const { return !m_servicePath.empty(); }

private:
    std::string m_servicePath;
};
