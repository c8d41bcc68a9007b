/*
 * Turns the text of the server's plug-in list into records and passes them on. Deliver gives the
 * text to ParsePluginList together with the signed-on server's scheme, host and port, puts the
 * records into a holder and posts that to the result target. BuildPluginUrl later joins the same
 * fields of a record into its download address, and PluginFolder gives the place where a record's
 * local path lies.
 */
#include "plugins/PluginListRequest.h"

#include "app/AppSessions.h"
#include "app/MessageHolders.h"
#include "base/TextScan.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "plugins/PluginInfo.h"
#include "server/RequestJob.h"

#include <cstring>
#include <memory>

namespace
{

constexpr const char kEntryStart[] = "# PluginFile:";

} // namespace

std::string PluginFolder()
{
    return Folders::JoinPath(Folders::UserDataFolder(), "plugins");
}

std::vector<CPluginInfo*> ParsePluginList(
    const std::string& text, const std::string& scheme, const std::string& host, WORD port)
{
    std::vector<CPluginInfo*> plugins;
    const char* position = nullptr;
    const std::string path = FindStudyHeaderValue(text.c_str(), "PluginPath", &position);
    // An empty PluginPath is accepted as long as position was set; only when both are lacking is
    // the text taken for no list.
    if (path.empty() && !position)
        return plugins;
    const char* end = text.c_str() + text.size();
    while (position && position < end) {
        const char* next = nullptr;
        const std::string file = FindStudyHeaderValue(position, "PluginFile", &next);
        // An entry without a file name ends the list, but the records made before it are still
        // returned.
        if (file.empty())
            break;
        // The entry runs to the next "# PluginFile:" line.
        const char* entryEnd = next ? std::strstr(next, kEntryStart) : nullptr;
        // Cutting the entry out keeps a field it lacks, such as PluginVersion, from being taken
        // from the entry after it.
        const std::string entry
            = next ? std::string(next, entryEnd ? entryEnd : end) : std::string();
        auto* plugin = new CPluginInfo;
        plugin->m_scheme = scheme;
        plugin->m_host = host;
        plugin->m_port = port;
        plugin->m_path = path;
        plugin->m_file = file;
        plugin->m_name = FindStudyHeaderValue(entry.c_str(), "PluginName");
        plugin->m_shortName = FindStudyHeaderValue(entry.c_str(), "PluginShortName");
        plugin->m_version = FindStudyHeaderValue(entry.c_str(), "PluginVersion");
        plugin->m_vendor = FindStudyHeaderValue(entry.c_str(), "PluginVendor");
        // A name that is no plain file name never becomes a path.
        if (CPluginInfo::IsSafeFileName(file))
            plugin->m_localPath = Folders::JoinPath(PluginFolder(), file);
        plugins.push_back(plugin);
        // Null after the last entry, which ends the loop.
        position = entryEnd;
    }
    return plugins;
}

std::string BuildPluginUrl(const CPluginInfo& plugin)
{
    // The port is left out only when it fits the scheme: https with 443 adds nothing, https with
    // 8443 adds ":8443", and http with 443 adds ":443".
    const bool defaultPort = (plugin.m_scheme == "https" && plugin.m_port == 443)
        || (plugin.m_scheme != "https" && plugin.m_port == 80);
    const std::string port = defaultPort ? std::string() : ":" + std::to_string(plugin.m_port);
    // Nothing is put between m_path and m_file, so any slash needed there must already be in them.
    return plugin.m_scheme + "://" + plugin.m_host + port + plugin.m_path + plugin.m_file;
}

CPluginListRequest::CPluginListRequest(BOOL asked)
    : CTextPageRequest(kPluginListPriority)
    , m_asked(asked)
{
}

void CPluginListRequest::Deliver(std::string text)
{
    // The records name the signed-on server, which the list came from.
    std::vector<CPluginInfo*> plugins = ParsePluginList(text, AppSessions().GetServerScheme(),
        AppSessions().GetServerHost(), AppSessions().GetServerPort());
    auto holder = std::make_unique<CPluginListHolder>(plugins, static_cast<LPARAM>(m_asked));
    // Must follow the making of the holder: released earlier, a record would lose its only
    // reference and be deleted.
    for (CPluginInfo* plugin : plugins)
        plugin->Release(); // the holder keeps them
    CPrivateMessages::PostOwned(
        CRequestJob::ResultTarget(), kPluginListMessage, 0, std::move(holder));
}
