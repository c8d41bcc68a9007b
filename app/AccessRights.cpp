/*
 * Makes files, folders and registry stores private or shares them with one group. The grant
 * routines lead to ApplyRights, which chooses by the group set at that moment; a later change of
 * group does not touch objects already handled. The group is one value for the whole process,
 * guarded by a mutex.
 */
#include "app/AccessRights.h"

#include "platform/Folders.h"
#include "platform/Registry.h"

#include <mutex>

namespace
{

std::mutex g_groupMutex;
std::string g_sharingGroup;

BOOL ApplyRights(const std::string& path)
{
    // Works on a copy, so the mutex is not held during the file calls.
    std::string group = GetAccessSharingGroup();
    bool ok = group.empty() ? Folders::MakePrivate(path) : Folders::ShareWithGroup(path, group);
    return ok ? TRUE : FALSE;
}

} // namespace

void SetAccessSharingGroup(const std::string& group)
{
    std::lock_guard lock(g_groupMutex);
    g_sharingGroup = group;
}

std::string GetAccessSharingGroup()
{
    std::lock_guard lock(g_groupMutex);
    return g_sharingGroup;
}

BOOL GrantEveryoneFullAccess(LPCSTR objectName, int objectType)
{
    if (!objectName || objectType != kAccessObjectFile)
        return FALSE;
    return ApplyRights(Folders::ToNativePath(objectName));
}

BOOL GrantEveryoneHandleAccess(RegKeyHandle* key, int objectType)
{
    if (objectType != kAccessObjectRegistryKey)
        return FALSE;
    std::shared_ptr<CRegistryStore> store = RegHandleStore(key);
    if (!store)
        return FALSE;
    // A key's rights are those of its root's file; a root not yet written has none to set.
    if (Folders::FileMode(store->FilePath()) == 0)
        return TRUE;
    return ApplyRights(store->FilePath());
}

BOOL CreateSharedDirectory(LPCSTR path)
{
    if (!path)
        return FALSE;
    std::string native = Folders::ToNativePath(path);
    // The folder starts out private, so it is never open more widely before its final rights are
    // set.
    Folders::CreatePrivateFolder(native);
    return GrantEveryoneFullAccess(native.c_str(), kAccessObjectFile);
}

BOOL GrantEveryoneFileAccess(LPCSTR path)
{
    return GrantEveryoneFullAccess(path, kAccessObjectFile);
}

BOOL OpenRegistryKeyShared(RegKeyHandle* root, LPCSTR subKey, RegKeyHandle** out)
{
    HKEY key = nullptr;
    if (RegOpenKeyA(root, subKey, &key) != ERROR_SUCCESS) {
        if (out)
            *out = nullptr;
        return FALSE;
    }
    // The return value tells whether the key was opened, not whether its rights were set. A key
    // handed out is the caller's to close.
    GrantEveryoneHandleAccess(key, kAccessObjectRegistryKey);
    if (out)
        *out = key;
    else
        RegCloseKey(key);
    return TRUE;
}

BOOL IsAdministrator()
{
    return Folders::UserIsAdministrator() ? TRUE : FALSE;
}
