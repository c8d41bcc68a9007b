// Downloads one listed plug-in library. Code that the program will load is fetched only over
// HTTPS with a certificate the system trusts (no remembered exception applies), only under a
// plain file name, and saved as a new private "plg" file in the private plug-in folder; the
// record then goes to the standby window (0xA016). The bytes themselves cannot be checked:
// the server signs nothing.
#pragma once

#include "server/ScheduledJob.h"

#include <cstddef>
#include <string>

class CPluginInfo;

constexpr LONG kPluginFilePriority = 430;
// Larger answers are refused: no plug-in library is that big.
constexpr std::size_t kPluginFileLimit = 64u << 20;

class CPluginFileRequest : public CScheduledJob
{
public:
    // Takes a reference on the record.
    explicit CPluginFileRequest(CPluginInfo* plugin);
    ~CPluginFileRequest() override;

    DWORD Run() override;

    // Whether a record may be downloaded at all: HTTPS and a plain file name.
    static bool MayDownload(const CPluginInfo& plugin);
    // Saves the bytes as a new private file of the plug-in folder and keeps its path as the
    // record's download file; false (and no download file) on any failure.
    static bool SaveDownload(CPluginInfo& plugin, const std::string& bytes);

private:
    CPluginInfo* m_pPlugin;
};
