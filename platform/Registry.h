// The registry store: a typed hierarchical store of keys and values with two roots, the
// machine root (HKEY_LOCAL_MACHINE) and the user root (HKEY_CURRENT_USER), each kept in a file
// of the settings folder ("machine.reg", "user.reg").
//
// Keys are named by paths with backslashes; key and value names compare without regard to
// case and keep the case they were created with. Subkeys enumerate in name order (without
// case), values in the order they were first written. Every change is written through to
// the file at once (temp file, fsync, rename), so another process, or a crash at any moment,
// sees the old or the new file, never a torn one. A root re-reads its file when another
// process changed it. A file that cannot be parsed is read as far as it is sound.
//
// The calls are shaped after the registry calls the program makes; results are the same
// error numbers (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ...).
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct RegKeyHandle;
using HKEY = RegKeyHandle*;
using REGSAM = DWORD;
using PHKEY = HKEY*;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))

// Results.
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_KEY_DELETED = 1018;
constexpr LONG ERROR_WRITE_FAULT = 29;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

// Access rights: a key opened without KEY_SET_VALUE / KEY_CREATE_SUB_KEY cannot change.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// One root's store over its file. The program reaches the stores through the Reg* calls and
// the two root handles; tests may build stores of their own over any file.
class CRegistryStore
{
public:
    struct Value {
        std::string name;
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
    };

    explicit CRegistryStore(std::string filePath);
    ~CRegistryStore();
    CRegistryStore(const CRegistryStore&) = delete;
    CRegistryStore& operator=(const CRegistryStore&) = delete;

    const std::string& FilePath() const { return m_filePath; }

    // The store of a root handle for the current settings folder (null for other handles).
    static std::shared_ptr<CRegistryStore> ForRoot(HKEY root);
    // Forgets the root stores, so that the next call re-opens them (tests that switch homes).
    static void ResetRoots();

    // Key paths are relative to the root, backslash-separated; "" is the root itself.
    bool KeyExists(std::string_view path);
    // Creates every missing key of the path; *created tells whether the last one was new.
    LONG CreateKey(std::string_view path, bool* created = nullptr);
    // Deletes a key that has no subkeys (ERROR_ACCESS_DENIED when it has some).
    LONG DeleteKey(std::string_view path);
    // Deletes a key with everything below it ("" empties the root).
    LONG DeleteTree(std::string_view path);
    // Copies a key tree into another key of this or another store (created when missing).
    static LONG CopyTree(CRegistryStore& from, std::string_view fromPath, CRegistryStore& to,
        std::string_view toPath);

    LONG QueryValue(std::string_view path, std::string_view name, Value* out);
    LONG SetValue(
        std::string_view path, std::string_view name, DWORD type, const BYTE* data, size_t size);
    LONG DeleteValue(std::string_view path, std::string_view name);
    // Names of the subkeys / values of a key, in enumeration order.
    LONG SubKeyNames(std::string_view path, std::vector<std::string>* names);
    LONG ValueNames(std::string_view path, std::vector<std::string>* names);
    // The n-th subkey or value of a key (ERROR_NO_MORE_ITEMS past the end).
    LONG SubKeyAt(std::string_view path, DWORD index, std::string* name);
    LONG ValueAt(std::string_view path, DWORD index, Value* out);

    // True when the last reading of the file found damage (what was sound was kept).
    bool LastReadDamaged();

private:
    friend class CRegistryBatch;
    struct Node;
    struct FileStamp {
        std::uint64_t dev = 0, ino = 0, size = 0, mtimeNs = 0;
        bool exists = false;
        bool operator==(const FileStamp&) const = default;
    };

    // With m_mutex held:
    void RefreshLocked();
    bool SaveLocked();
    Node* FindLocked(std::string_view path);

    // These take m_mutex: look sees the key at path as the file holds it now (not found
    // without it); change alters the tree, which is written back when it says it changed.
    template <typename Fn> LONG Read(std::string_view path, Fn&& look);
    template <typename Fn> LONG Mutate(Fn&& change);

    FileStamp StatFile() const;
    bool ReadFile(Node& root, bool* damaged) const;
    std::string Serialize() const;

    std::string m_filePath;
    std::recursive_mutex m_mutex;
    std::unique_ptr<Node> m_root;
    FileStamp m_stamp;
    bool m_damaged = false;
    // A batch of this thread holds m_mutex and the file lock; changes wait for its end.
    void BeginBatch();
    void EndBatch();
    int m_batchDepth = 0;
    bool m_batchDirty = false;
    int m_batchLockFd = -1;
};

// Gathers the changes of a burst of writes (a settings save) into one write of each root's
// file at the end, instead of one per value. While it lives, this thread holds both roots:
// other threads and processes wait, and what they would change cannot interleave. Nests.
class CRegistryBatch
{
public:
    CRegistryBatch();
    ~CRegistryBatch();
    CRegistryBatch(const CRegistryBatch&) = delete;
    CRegistryBatch& operator=(const CRegistryBatch&) = delete;

private:
    std::vector<std::shared_ptr<CRegistryStore>> m_stores;
};

// Registry calls over the two roots and open keys. Subkey paths use backslashes.
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result); // all access
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
    REGSAM access, const void* security, PHKEY result, DWORD* disposition);
LONG RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result); // all access
LONG RegCloseKey(HKEY key);
LONG RegQueryValueExA(
    HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize);
LONG RegSetValueExA(
    HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LONG RegDeleteValueA(HKEY key, LPCSTR valueName);
// Deletes a subkey that has no subkeys of its own.
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
// Deletes a subkey with its whole tree (null or "" empties the key itself).
LONG RegDeleteTreeA(HKEY key, LPCSTR subKey);
// Copies the tree of a key into another open key.
LONG RegCopyTreeA(HKEY source, LPCSTR subKey, HKEY target);
// nameSize: in, the buffer size; out, the name's length without its NUL.
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD* reserved,
    LPSTR className, DWORD* classSize, void* lastWriteTime);
LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameSize);
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, DWORD* valueNameSize, DWORD* reserved,
    DWORD* type, BYTE* data, DWORD* dataSize);
LONG RegQueryInfoKeyA(HKEY key, DWORD* subKeys, DWORD* values);
LONG RegFlushKey(HKEY key);

// Which store and key an open handle stands for (null store for an invalid handle).
std::shared_ptr<CRegistryStore> RegHandleStore(HKEY key, std::string* path = nullptr);
