// The server's plug-in list "/cases/getplugins.jsp": keyed lines, one "PluginPath" and then
// one entry per plug-in from its "# PluginFile:" line. The records go to the standby window
// (0xA015) in a list holder with the asked flag.
#pragma once

#include "server/TextPageRequest.h"

#include <string>
#include <vector>

class CPluginInfo;

constexpr UINT kPluginListMessage = 0xA015;
constexpr UINT kPluginFileMessage = 0xA016;
constexpr LONG kPluginListPriority = 430;

class CPluginListRequest : public CTextPageRequest
{
public:
    explicit CPluginListRequest(BOOL asked);

protected:
    void Deliver(std::string text) override;

private:
    BOOL m_asked;
};

// The records of a list text, each with one reference for the caller, for the server named.
std::vector<CPluginInfo*> ParsePluginList(
    const std::string& text, const std::string& scheme, const std::string& host, WORD port);

// "%s://%s%s%s%s": scheme, host, ":port" unless it is the scheme's default, path and file.
std::string BuildPluginUrl(const CPluginInfo& plugin);

// The folder downloaded plug-ins are kept in: private to the user.
std::string PluginFolder();
