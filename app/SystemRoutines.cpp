/*
 * Reads and writes single string values in the registry, and creates a folder together with its
 * missing parents. Each registry routine opens its own key and closes it again before returning.
 */
#include "app/SystemRoutines.h"

#include "app/AccessRights.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "platform/WindowsVersion.h"

#include <cstring>
#include <filesystem>

BOOL ReadRegistryString(RegKeyHandle* root, LPCSTR subKey, LPCSTR valueName, std::string& value)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return FALSE;
    BOOL ok = FALSE;
    DWORD type = 0;
    DWORD size = 0;
    // The first query passes no buffer and only asks for type and size; the second fetches the
    // data. On any failure value keeps its old content.
    if (RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS
        && type == REG_SZ && size != 0) {
        std::string buffer(size, '\0');
        if (RegQueryValueExA(
                key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size)
            == ERROR_SUCCESS) {
            // The stored size normally includes the closing NUL: "abc" comes back as 4 bytes and
            // is cut to 3.
            buffer.resize(std::strlen(buffer.c_str()));
            value = buffer;
            ok = TRUE;
        }
    }
    RegCloseKey(key);
    return ok;
}

BOOL WriteRegistryString(
    RegKeyHandle* root, LPCSTR subKey, LPCSTR valueName, const std::string& value)
{
    HKEY key = nullptr;
    if (RegCreateKeyA(root, subKey, &key) != ERROR_SUCCESS)
        return FALSE;
    // The text is written up to its first NUL, plus one byte for the NUL that REG_SZ data carries.
    LONG rc
        = RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
            static_cast<DWORD>(std::strlen(value.c_str()) + 1));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? TRUE : FALSE;
}

namespace
{

// Creates one folder of the walk: an existing folder is fine as it is, a new one gets the
// rights of created folders.
BOOL CreateOneFolder(const std::string& path)
{
    // With an error code the test does not throw; a path that cannot be examined counts as not
    // being a folder.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return TRUE;
    if (!Folders::CreatePrivateFolder(path))
        return FALSE;
    if (IsWindowsNT4OrLater())
        GrantEveryoneFileAccess(path.c_str());
    return TRUE;
}

} // namespace

BOOL CreateDirectoryTree(LPCSTR path)
{
    if (!path || !*path)
        return FALSE;
    std::string text(path);
    // Paths with a backslash in first or second place, and below those with a drive letter, are
    // refused before anything is created.
    if (text[0] == '\\' || (text.size() > 1 && text[1] == '\\'))
        return FALSE;
    if (text.size() > 1 && text[1] == ':')
        return FALSE;
    text = Folders::ToNativePath(text);

    BOOL result = FALSE;
    // The first byte is never a cut: "/a/b" starts at the root, "a/b" where we are.
    size_t pos = 1;
    // Parents are made from the top down: "/a/b/c" creates "/a" and "/a/b" here, and the full path
    // after the loop.
    for (;;) {
        size_t slash = text.find('/', pos);
        if (slash == std::string::npos)
            break;
        // In "a//b" the second slash is skipped, since "a" was already handled at the first.
        if (slash > 0 && text[slash - 1] != '/') {
            result = CreateOneFolder(text.substr(0, slash));
            if (!result)
                return FALSE;
        }
        pos = slash + 1;
    }
    // After a trailing slash the last folder was already made in the loop, and result still holds
    // its outcome.
    if (text.back() != '/')
        result = CreateOneFolder(text);
    return result;
}
