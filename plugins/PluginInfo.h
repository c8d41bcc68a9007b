// A plug-in record as the server lists it, shared by reference between the plug-in list and
// the requests that fetch plug-ins.
#pragma once

#include "base/RefCounted.h"
#include "platform/WinTypes.h"

#include <cstddef>
#include <string>

// The creator holds the first reference; the last Release deletes the record.
class CPluginInfo : public CRefCounted<CPluginInfo>
{
public:
    CPluginInfo() = default;
    virtual ~CPluginInfo() = default;
    CPluginInfo(const CPluginInfo&) = delete;
    CPluginInfo& operator=(const CPluginInfo&) = delete;

    // 0 when the installed version is known and the listed one is not newer, else 1.
    BOOL IsVersionNewer() const;
    // Gives up what the record was to bring (its download).
    void Deselect()
    {
        m_downloadFile.clear();
        m_selected = FALSE;
    }
    void SetFilePath(const std::string& path) { m_downloadFile = path; }
    BOOL HasLocalVersion() const { return m_installedVersion.empty() ? FALSE : TRUE; }
    // A library name that may become a file of the plug-in folder: letters, digits, '.', '_'
    // and '-', not starting with '.', ending ".so", as the server cannot be trusted to name
    // only that.
    static bool IsSafeFileName(const std::string& name);

    std::string m_scheme;
    std::string m_host;
    WORD m_port = 0;
    std::string m_path;
    std::string m_file;
    std::string m_name;
    std::string m_shortName;
    std::string m_vendor;
    std::string m_version;
    std::string m_installedVersion;
    std::string m_localPath;
    std::string m_downloadFile;
    BOOL m_selected = FALSE;
};

// Dotted four-number versions compared number by number: 1 when the listed one is newer, 0
// when they are equal, -1 when it is older or either is not four numbers.
int CompareVersionTexts(const std::string& installed, const std::string& listed);

// Libraries larger than this are no plug-ins.
constexpr std::size_t kPluginLibraryLimit = 64u << 20;

// The version a plug-in library carries (QB_PLUGIN_VERSION), read from the file without loading
// it; empty when it carries none.
std::string ReadLibraryVersion(const std::string& path);
