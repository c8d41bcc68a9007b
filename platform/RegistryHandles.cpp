// The stores of the predefined roots, the open key handles, and the Reg* calls that reach the
// stores through them.
#include "platform/Registry.h"

#include "platform/Folders.h"
#include "platform/RegistryShared.h"

#include <cstring>
#include <map>
#include <set>

using namespace registry_shared;

namespace
{

// Second check in Resolve, made only after the pointer has been found among the open handles.
constexpr std::uint32_t kHandleMagic = 0x5142524B; // "QBRK"

std::string JoinKeyPath(std::string_view base, std::string_view sub)
{
    std::string out(base);
    for (std::string_view part : SplitPath(sub)) {
        if (!out.empty())
            out += '\\';
        out += part;
    }
    return out;
}

std::mutex g_rootsMutex;
// Stores by the full path of their file, so repeated requests for a root under the same settings
// folder share one store. Guarded by g_rootsMutex.
std::map<std::string, std::shared_ptr<CRegistryStore>> g_roots;

// HKEY_CLASSES_ROOT counts as predefined although ForRoot has no store for it: Resolve refuses it,
// while RegCloseKey accepts it.
bool IsPredefined(HKEY key)
{
    return key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT;
}

} // namespace

struct RegKeyHandle {
    std::uint32_t magic = kHandleMagic;
    // Shared ownership keeps the store alive while the handle is open, even after ResetRoots.
    std::shared_ptr<CRegistryStore> store;
    // Counted from the root, and empty for the root itself. It is fixed at opening: deleting the
    // key leaves the handle open, and later calls find the key missing in the store.
    std::string path;
    REGSAM access = 0;
};

namespace
{

std::mutex g_handlesMutex;
// The handles now open. Only a pointer found here may be dereferenced, and g_handlesMutex must be
// held from the lookup to the last access.
std::set<HKEY> g_handles;

// A copy of what a key refers to, so a call can go on after g_handlesMutex is released even if
// another thread closes the handle meanwhile.
struct ResolvedKey {
    std::shared_ptr<CRegistryStore> store;
    std::string path;
    REGSAM access = 0;
};

// A root or an open handle of ours; anything else is refused rather than followed.
bool Resolve(HKEY key, ResolvedKey* out)
{
    if (IsPredefined(key)) {
        out->store = CRegistryStore::ForRoot(key);
        out->path.clear();
        out->access = KEY_ALL_ACCESS;
        return out->store != nullptr;
    }
    std::lock_guard lock(g_handlesMutex);
    // The order matters: the set is searched before key->magic is read, because a closed or
    // foreign pointer must not be followed.
    if (!key || g_handles.count(key) == 0 || key->magic != kHandleMagic)
        return false;
    out->store = key->store;
    out->path = key->path;
    out->access = key->access;
    return true;
}

// Fills the handle completely before it enters the set, since other threads can resolve it from
// then on. It lives until RegCloseKey.
HKEY NewHandle(const ResolvedKey& base, std::string path, REGSAM access)
{
    auto* h = new RegKeyHandle;
    h->store = base.store;
    h->path = std::move(path);
    h->access = access;
    std::lock_guard lock(g_handlesMutex);
    g_handles.insert(h);
    return h;
}

// Either right is enough for the delete and copy calls; RegSetValueExA and RegCreateKeyExA test
// for their one specific bit instead.
bool CanWrite(REGSAM access)
{
    return (access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0;
}

// A null name is treated as the empty one; as a sub key it stands for the handle's own key.
std::string_view NameOf(LPCSTR name)
{
    return name ? std::string_view(name) : std::string_view();
}

} // namespace

// ---- Root stores and handles ----

std::shared_ptr<CRegistryStore> CRegistryStore::ForRoot(HKEY root)
{
    const char* fileName = nullptr;
    if (root == HKEY_LOCAL_MACHINE)
        fileName = "machine.reg";
    else if (root == HKEY_CURRENT_USER)
        fileName = "user.reg";
    else
        return nullptr;
    // Asked on each call, so a changed settings folder leads to another store. Without a folder
    // there is no store, and the Reg* calls answer ERROR_INVALID_HANDLE for the root.
    std::string folder = Folders::SettingsFolder();
    if (folder.empty())
        return nullptr;
    std::string path = Folders::JoinPath(folder, fileName);
    std::lock_guard lock(g_rootsMutex);
    // Lookup and construction happen under one lock, so two threads asking at once get the same
    // store.
    auto& slot = g_roots[path];
    if (!slot)
        slot = std::make_shared<CRegistryStore>(path);
    return slot;
}

// Drops only the map's references: open handles keep their old store, while the next ForRoot makes
// a new one.
void CRegistryStore::ResetRoots()
{
    std::lock_guard lock(g_rootsMutex);
    g_roots.clear();
}

// path may be null; it is left untouched when the key does not resolve.
std::shared_ptr<CRegistryStore> RegHandleStore(HKEY key, std::string* path)
{
    ResolvedKey r;
    if (!Resolve(key, &r))
        return nullptr;
    if (path)
        *path = r.path;
    return r.store;
}

// Clears *result before resolving, so a failed open leaves no stale handle behind. The new handle
// records the access asked for here, and the later writing calls are judged by it.
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD /*options*/, REGSAM access, PHKEY result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    ResolvedKey base;
    if (!Resolve(key, &base))
        return ERROR_INVALID_HANDLE;
    std::string path = JoinKeyPath(base.path, NameOf(subKey));
    if (!base.store->KeyExists(path))
        return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(base, std::move(path), access);
    return ERROR_SUCCESS;
}

LONG RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result)
{
    return RegOpenKeyExA(key, subKey, 0, KEY_ALL_ACCESS, result);
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD /*reserved*/, LPSTR /*className*/,
    DWORD /*options*/, REGSAM access, const void* /*security*/, PHKEY result, DWORD* disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    ResolvedKey base;
    if (!Resolve(key, &base))
        return ERROR_INVALID_HANDLE;
    std::string path = JoinKeyPath(base.path, NameOf(subKey));
    bool created = false;
    if (!base.store->KeyExists(path)) {
        // The right is needed only when the key is missing; opening an existing key through this
        // call does not ask for it.
        if (!(base.access & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        // Creating below a key that was deleted under its open handle fails, as it should.
        if (!base.path.empty() && !base.store->KeyExists(base.path))
            return ERROR_KEY_DELETED;
        LONG rc = base.store->CreateKey(path, &created);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    // created stays false when the key was already there and CreateKey was skipped, which reports
    // REG_OPENED_EXISTING_KEY.
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(base, std::move(path), access);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result)
{
    return RegCreateKeyExA(
        key, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, result, nullptr);
}

LONG RegCloseKey(HKEY key)
{
    if (IsPredefined(key))
        return ERROR_SUCCESS;
    {
        std::lock_guard lock(g_handlesMutex);
        // Erasing under the lock decides which caller closes the handle: a second close finds
        // nothing to erase and never reaches the delete. Once erased, the handle can no longer be
        // resolved, so it can be freed outside the lock.
        if (!key || g_handles.erase(key) == 0)
            return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}

// Serves size queries as well as reads. For a 10-byte value, null data gives success with
// *dataSize 10; a 4-byte buffer gives ERROR_MORE_DATA, also with 10, and nothing is copied. *type
// is already set in both cases.
LONG RegQueryValueExA(
    HKEY key, LPCSTR valueName, DWORD* /*reserved*/, DWORD* type, BYTE* data, DWORD* dataSize)
{
    ResolvedKey k;
    if (!Resolve(key, &k))
        return ERROR_INVALID_HANDLE;
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    CRegistryStore::Value v;
    LONG rc = k.store->QueryValue(k.path, NameOf(valueName), &v);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (type)
        *type = v.type;
    if (!dataSize)
        return ERROR_SUCCESS;
    DWORD size = static_cast<DWORD>(v.data.size());
    if (!data) {
        *dataSize = size;
        return ERROR_SUCCESS;
    }
    if (*dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    if (size > 0)
        std::memcpy(data, v.data.data(), size);
    *dataSize = size;
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(
    HKEY key, LPCSTR valueName, DWORD /*reserved*/, DWORD type, const BYTE* data, DWORD dataSize)
{
    ResolvedKey k;
    if (!Resolve(key, &k))
        return ERROR_INVALID_HANDLE;
    if (!(k.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    LONG rc = k.store->SetValue(k.path, NameOf(valueName), type, data, dataSize);
    // The path comes from an open handle, so a key not found means it was deleted after opening.
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : rc;
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName)
{
    ResolvedKey k;
    if (!Resolve(key, &k))
        return ERROR_INVALID_HANDLE;
    if (!(k.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    return k.store->DeleteValue(k.path, NameOf(valueName));
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey)
{
    ResolvedKey k;
    if (!Resolve(key, &k))
        return ERROR_INVALID_HANDLE;
    if (!CanWrite(k.access))
        return ERROR_ACCESS_DENIED;
    // A null name, an empty one or one of backslashes alone has no parts; joined, it would name
    // the handle's own key.
    if (SplitPath(NameOf(subKey)).empty())
        return ERROR_INVALID_PARAMETER;
    return k.store->DeleteKey(JoinKeyPath(k.path, NameOf(subKey)));
}

LONG RegDeleteTreeA(HKEY key, LPCSTR subKey)
{
    ResolvedKey k;
    if (!Resolve(key, &k))
        return ERROR_INVALID_HANDLE;
    if (!CanWrite(k.access))
        return ERROR_ACCESS_DENIED;
    std::string path = JoinKeyPath(k.path, NameOf(subKey));
    // True when subKey has no parts and the handle is not a root. A root's empty path goes on to
    // DeleteTree instead.
    if (path == k.path && !path.empty()) {
        // Empty the key itself but keep it.
        std::vector<std::string> names;
        // The names are collected before anything is deleted, so the deletions cannot shift the
        // listing.
        if (k.store->SubKeyNames(path, &names) != ERROR_SUCCESS)
            return ERROR_KEY_DELETED;
        for (const std::string& n : names)
            k.store->DeleteTree(path + "\\" + n);
        k.store->ValueNames(path, &names);
        for (const std::string& n : names)
            k.store->DeleteValue(path, n);
        return ERROR_SUCCESS;
    }
    return k.store->DeleteTree(path);
}

// Source and target may lie in different stores, for example machine to user. Only the target
// needs a write right, and its key must still exist.
LONG RegCopyTreeA(HKEY source, LPCSTR subKey, HKEY target)
{
    ResolvedKey from;
    ResolvedKey to;
    if (!Resolve(source, &from) || !Resolve(target, &to))
        return ERROR_INVALID_HANDLE;
    if (!CanWrite(to.access))
        return ERROR_ACCESS_DENIED;
    if (!to.store->KeyExists(to.path))
        return ERROR_KEY_DELETED;
    return CRegistryStore::CopyTree(
        *from.store, JoinKeyPath(from.path, NameOf(subKey)), *to.store, to.path);
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD* /*reserved*/,
    LPSTR className, DWORD* classSize, void* /*lastWriteTime*/)
{
    ResolvedKey k;
    if (!Resolve(key, &k))
        return ERROR_INVALID_HANDLE;
    if (!name || !nameSize)
        return ERROR_INVALID_PARAMETER;
    std::string found;
    LONG rc = k.store->SubKeyAt(k.path, index, &found);
    // A missing key becomes ERROR_KEY_DELETED; other codes, such as the one that ends an
    // enumeration, pass through unchanged.
    if (rc != ERROR_SUCCESS)
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : rc;
    // The terminator must fit too: a name of 5 characters needs *nameSize of at least 6, and
    // success then stores 5. When it does not fit, *nameSize stays as it was.
    if (found.size() + 1 > *nameSize)
        return ERROR_MORE_DATA;
    std::memcpy(name, found.c_str(), found.size() + 1);
    *nameSize = static_cast<DWORD>(found.size());
    // No class name is kept for keys, so callers get an empty one.
    if (className && classSize && *classSize > 0)
        className[0] = '\0';
    if (classSize)
        *classSize = 0;
    return ERROR_SUCCESS;
}

// nameSize is a by-value copy, so the length written back to it does not reach the caller.
LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameSize)
{
    return RegEnumKeyExA(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, DWORD* valueNameSize,
    DWORD* /*reserved*/, DWORD* type, BYTE* data, DWORD* dataSize)
{
    ResolvedKey k;
    if (!Resolve(key, &k))
        return ERROR_INVALID_HANDLE;
    if (!valueName || !valueNameSize || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    CRegistryStore::Value v;
    LONG rc = k.store->ValueAt(k.path, index, &v);
    if (rc != ERROR_SUCCESS)
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : rc;
    if (v.name.size() + 1 > *valueNameSize)
        return ERROR_MORE_DATA;
    std::memcpy(valueName, v.name.c_str(), v.name.size() + 1);
    *valueNameSize = static_cast<DWORD>(v.name.size());
    if (type)
        *type = v.type;
    // By now the name, its length and the type have been handed out, so ERROR_MORE_DATA below
    // concerns the data alone. With null data only the size is reported.
    if (dataSize) {
        DWORD size = static_cast<DWORD>(v.data.size());
        if (data && *dataSize < size) {
            *dataSize = size;
            return ERROR_MORE_DATA;
        }
        if (data && size > 0)
            std::memcpy(data, v.data.data(), size);
        *dataSize = size;
    }
    return ERROR_SUCCESS;
}

// Either count pointer may be null. The first listing also serves as the test that the key still
// exists.
LONG RegQueryInfoKeyA(HKEY key, DWORD* subKeys, DWORD* values)
{
    ResolvedKey k;
    if (!Resolve(key, &k))
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> names;
    if (k.store->SubKeyNames(k.path, &names) != ERROR_SUCCESS)
        return ERROR_KEY_DELETED;
    if (subKeys)
        *subKeys = static_cast<DWORD>(names.size());
    k.store->ValueNames(k.path, &names);
    if (values)
        *values = static_cast<DWORD>(names.size());
    return ERROR_SUCCESS;
}

LONG RegFlushKey(HKEY key)
{
    // Every change is already on disk.
    ResolvedKey k;
    // That leaves only the handle itself to check.
    return Resolve(key, &k) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
