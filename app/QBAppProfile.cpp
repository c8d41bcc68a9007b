// Profile storage: where each setting lives. Sections that are not local-only are read from
// the profile store alone while it is loaded, and written to it and to the user's registry
// profile; local-only sections live in the registry alone; machine values lie below the
// machine key.
#include "app/QBApp.h"

#include "app/AccessRights.h"
#include "base/ProfileText.h"
#include "platform/Registry.h"
#include "platform/WindowsVersion.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Names within a walk of a key (value names, subkey names) and copied value data.
constexpr DWORD kMaxTreeName = 400;
constexpr DWORD kMaxTreeData = 16000;

// Sections kept in the registry alone. IsLocalSection compares without case and takes the
// subsections of a name along with it.
constexpr const char* kLocalSections[] = { "Special", "Manual", "Local", "MasterFrame",
    "SlaveFrame1", "SlaveFrame2", "SlaveFrame3", "SlaveFrame4", "SlaveFrame5", "SlaveFrame6",
    "SlaveFrame7", "LayoutManager", "InfoPanel", "ReportPanel", "TranscribePanel", "PrintPanel",
    "DictatePanel", "ExplorerPanel", "ArchivePanel", "CachePanel", "PanelFrames" };

// Folds A to Z only, whatever the locale, so comparisons give the same result on every machine.
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The length is tested first, so the loop can't read past the end of text. An empty prefix matches
// any text.
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (LowerAscii(text[i]) != LowerAscii(prefix[i]))
            return false;
    }
    return true;
}

// A null or empty sub gives the base itself, so a null section addresses the profile key. An empty
// base gives a leading backslash, which SameKey drops again.
std::string JoinKey(const std::string& base, LPCSTR sub)
{
    if (!sub || !*sub)
        return base;
    return base + "\\" + sub;
}

// A key opened here and closed when the holder goes.
class KeyHolder
{
public:
    KeyHolder() = default;
    explicit KeyHolder(HKEY key)
        : m_key(key)
    {
    }
    ~KeyHolder() { Reset(); }
    // Not copyable: two holders of one handle would both close it.
    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;
    HKEY* Out()
    {
        // Closes the key held so far, since the API call that gets this address overwrites the
        // handle.
        Reset();
        return &m_key;
    }
    HKEY Get() const { return m_key; }
    HKEY Release()
    {
        HKEY key = m_key;
        m_key = nullptr;
        return key;
    }
    void Reset()
    {
        if (m_key)
            RegCloseKey(m_key);
        m_key = nullptr;
    }
    explicit operator bool() const { return m_key != nullptr; }

private:
    HKEY m_key = nullptr;
};

// Creates or opens a key with all access; a key created new gets its rights set.
HKEY CreateKeyShared(HKEY parent, LPCSTR subKey)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(parent, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
            nullptr, &key, &disposition)
        != ERROR_SUCCESS)
        return nullptr;
    if (disposition == REG_CREATED_NEW_KEY)
        GrantEveryoneHandleAccess(key, kAccessObjectRegistryKey);
    return key;
}

// Two keys are the same when they resolve to one store and equal paths without case.
bool SameKey(HKEY rootA, LPCSTR subA, HKEY rootB, LPCSTR subB, bool* bInsideA)
{
    std::string baseA;
    std::string baseB;
    // The handles may differ and still lead to one place, so each is resolved to its store and its
    // path there; keys in different stores are never the same.
    auto storeA = RegHandleStore(rootA, &baseA);
    auto storeB = RegHandleStore(rootB, &baseB);
    *bInsideA = false;
    if (!storeA || storeA != storeB)
        return false;
    // Brings both paths to one form: lower case, no leading or trailing backslash, no doubled
    // ones. "Software\\Abc\" and "software\abc" become equal.
    auto normal = [](std::string base, LPCSTR sub) {
        std::string out;
        std::string joined = JoinKey(base, sub);
        for (char c : joined) {
            if (c == '\\' && (out.empty() || out.back() == '\\'))
                continue;
            out += LowerAscii(c);
        }
        while (!out.empty() && out.back() == '\\')
            out.pop_back();
        return out;
    };
    std::string a = normal(baseA, subA);
    std::string b = normal(baseB, subB);
    // Equality is settled first, so bInsideA is set only for a true descendant. The backslash test
    // after the prefix keeps "software\abcd" from counting as inside "software\abc", while
    // "software\abc\d" does. An empty path is the root of the store, and all else lies inside it.
    if (a == b)
        return true;
    *bInsideA = a.empty()
        || (b.size() > a.size() && b.compare(0, a.size(), a) == 0 && b[a.size()] == '\\');
    return false;
}

// Names of a key's subkeys; a name longer than the walk allows ends the walk there.
std::vector<std::string> CollectSubKeys(HKEY key)
{
    // The names are gathered before the caller acts on them, because deleting a subkey during the
    // enumeration would shift the indexes and skip others.
    std::vector<std::string> names;
    char name[kMaxTreeName + 1];
    for (DWORD i = 0;; ++i) {
        // Set again in each round: the call replaces the buffer size with the length of the name
        // it found.
        DWORD size = sizeof name;
        if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, size);
    }
    return names;
}

} // namespace

// The state of one enumeration of a section's entry names.
struct CProfileValueEnum {
    // Either text and textEnum are set or key is; NextProfileValue and CloseProfileValueEnum tell
    // the two kinds apart by that.
    CProfileText* text = nullptr; // a reference, released on close
    CProfileText::ValueEnum* textEnum = nullptr;
    HKEY key = nullptr;
    // The next value to read, used for the registry kind only.
    DWORD index = 0;
};

// Until the store is loaded, reads and writes of all sections go to the registry alone.
BOOL CQBApp::IsProfileStoreInUse() const
{
    return (m_pProfileText && m_pProfileText->IsLoaded()) ? TRUE : FALSE;
}

BOOL CAppProfile::IsLocalSection(LPCSTR section)
{
    if (!section)
        return FALSE;
    std::string_view name(section);
    for (const char* local : kLocalSections) {
        size_t n = std::strlen(local);
        // The name must end after the match or go on with a backslash: "local\Grid" is local,
        // "LocalCache" is not. A null section is not local.
        if (StartsWithNoCase(name, local) && (name.size() == n || name[n] == '\\'))
            return TRUE;
    }
    return FALSE;
}

// Relative to HKEY_CURRENT_USER; JoinKey adds the section.
std::string CQBApp::GetProfileRegistryPath() const
{
    return "Software\\" + m_registryKey + "\\" + m_profileName;
}

// Relative to HKEY_LOCAL_MACHINE. OpenMachineKey creates the same path level by level when it
// opens for writing.
std::string CQBApp::GetMachineKeyPath() const
{
    return "Software\\" + m_registryKey + "\\" + m_setupKeyName;
}

int CQBApp::GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue)
{
    // While the store is in use its answer is final: an entry missing there gives the default even
    // if the registry has a value.
    if (IsProfileStoreInUse() && !IsLocalSection(section))
        return m_pProfileText->GetInt(section, entry, defaultValue);
    KeyHolder key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, JoinKey(GetProfileRegistryPath(), section).c_str(), 0,
            KEY_READ, key.Out())
        != ERROR_SUCCESS)
        return defaultValue;
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    // A value of another type or size counts as missing. Negative numbers survive, as they are
    // stored as the same 32 bits.
    if (RegQueryValueExA(key.Get(), entry, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size)
            != ERROR_SUCCESS
        || type != REG_DWORD || size != sizeof value)
        return defaultValue;
    return static_cast<int>(value);
}

// Stored as an integer, so any value other than 0 reads as TRUE.
BOOL CQBApp::GetProfileBool(LPCSTR section, LPCSTR entry, BOOL defaultValue)
{
    return GetProfileInt(section, entry, defaultValue ? 1 : 0) != 0 ? TRUE : FALSE;
}

std::string CQBApp::GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue)
{
    if (IsProfileStoreInUse() && !IsLocalSection(section))
        return m_pProfileText->GetString(section, entry, defaultValue);
    std::string fallback = defaultValue ? defaultValue : "";
    KeyHolder key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, JoinKey(GetProfileRegistryPath(), section).c_str(), 0,
            KEY_READ, key.Out())
        != ERROR_SUCCESS)
        return fallback;
    DWORD type = 0;
    DWORD size = 0;
    // The first query gets type and size only. REG_EXPAND_SZ is accepted too, but its variables
    // are returned unexpanded.
    if (RegQueryValueExA(key.Get(), entry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS
        || (type != REG_SZ && type != REG_EXPAND_SZ))
        return fallback;
    std::string value(size, '\0');
    if (size > 0
        && RegQueryValueExA(
               key.Get(), entry, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size)
            != ERROR_SUCCESS)
        return fallback;
    // The registry size usually counts the terminator: "abc" is stored as 4 bytes and cut to 3
    // here. Data stored without one is kept whole, since the string ends in a null of its own.
    value.resize(std::strlen(value.c_str()) < size ? std::strlen(value.c_str()) : size);
    return value;
}

namespace
{

// Creates the section's key when it is missing, so a first write needs no preparation.
BOOL WriteRegistryProfileValue(
    const std::string& sectionPath, LPCSTR entry, DWORD type, const BYTE* data, DWORD size)
{
    KeyHolder key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, sectionPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
            KEY_WRITE | KEY_READ, nullptr, key.Out(), nullptr)
        != ERROR_SUCCESS)
        return FALSE;
    return RegSetValueExA(key.Get(), entry, 0, type, data, size) == ERROR_SUCCESS ? TRUE : FALSE;
}

// Opens without creating, so a delete leaves no empty section behind; a missing section or entry
// gives FALSE.
BOOL DeleteRegistryProfileValue(const std::string& sectionPath, LPCSTR entry)
{
    KeyHolder key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, sectionPath.c_str(), 0, KEY_WRITE | KEY_READ, key.Out())
        != ERROR_SUCCESS)
        return FALSE;
    return RegDeleteValueA(key.Get(), entry) == ERROR_SUCCESS ? TRUE : FALSE;
}

} // namespace

// Writes to both places, so the registry has the value when the store is not loaded. The result
// tells of the registry write alone.
BOOL CQBApp::WriteProfileInt(LPCSTR section, LPCSTR entry, int value)
{
    if (IsProfileStoreInUse() && !IsLocalSection(section))
        m_pProfileText->WriteInt(section, entry, value);
    DWORD data = static_cast<DWORD>(value);
    return WriteRegistryProfileValue(JoinKey(GetProfileRegistryPath(), section), entry, REG_DWORD,
        reinterpret_cast<const BYTE*>(&data), sizeof data);
}

// Differs from WriteProfileInt only in the store, which is given the number through WriteHex; the
// registry gets the same REG_DWORD, and GetProfileInt reads it back.
BOOL CQBApp::WriteProfileHex(LPCSTR section, LPCSTR entry, int value)
{
    if (IsProfileStoreInUse() && !IsLocalSection(section))
        m_pProfileText->WriteHex(section, entry, value);
    DWORD data = static_cast<DWORD>(value);
    return WriteRegistryProfileValue(JoinKey(GetProfileRegistryPath(), section), entry, REG_DWORD,
        reinterpret_cast<const BYTE*>(&data), sizeof data);
}

BOOL CQBApp::WriteProfileBool(LPCSTR section, LPCSTR entry, BOOL value)
{
    return WriteProfileInt(section, entry, value ? 1 : 0);
}

BOOL CQBApp::WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value)
{
    if (IsProfileStoreInUse() && !IsLocalSection(section))
        m_pProfileText->WriteString(section, entry, value);
    std::string sectionPath = JoinKey(GetProfileRegistryPath(), section);
    // A null value removes the entry from the registry. That gives TRUE even when there was
    // nothing to remove.
    if (!value) {
        DeleteRegistryProfileValue(sectionPath, entry);
        return TRUE;
    }
    // The terminator is counted in, as the registry expects for REG_SZ.
    return WriteRegistryProfileValue(sectionPath, entry, REG_SZ,
        reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(std::strlen(value) + 1));
}

// The result is that of the registry: FALSE when the entry was missing there, even if the store
// had it.
BOOL CQBApp::DeleteProfileEntry(LPCSTR section, LPCSTR entry)
{
    if (IsProfileStoreInUse() && !IsLocalSection(section))
        m_pProfileText->DeleteEntry(section, entry);
    return DeleteRegistryProfileValue(JoinKey(GetProfileRegistryPath(), section), entry);
}

BOOL CQBApp::DeleteProfileSection(LPCSTR section)
{
    // JoinKey would turn an empty section into the path of the profile itself, and the tree delete
    // below would take all of it.
    if (!section || !*section)
        return FALSE; // never the whole profile
    if (IsProfileStoreInUse() && !IsLocalSection(section))
        m_pProfileText->DeleteSection(section);
    return DeleteRegistryTree(
        HKEY_CURRENT_USER, JoinKey(GetProfileRegistryPath(), section).c_str());
}

BOOL CQBApp::ProfileSectionExists(LPCSTR section)
{
    if (IsProfileStoreInUse() && !IsLocalSection(section))
        return m_pProfileText->SectionExists(section);
    KeyHolder key;
    return RegOpenKeyExA(HKEY_CURRENT_USER, JoinKey(GetProfileRegistryPath(), section).c_str(), 0,
               KEY_READ, key.Out())
            == ERROR_SUCCESS
        ? TRUE
        : FALSE;
}

// Null when the section can't be opened. Otherwise the caller must pass the result to
// CloseProfileValueEnum, which frees the key or the reference it holds.
CProfileValueEnum* CQBApp::OpenProfileValueEnum(LPCSTR section)
{
    if (IsProfileStoreInUse() && !IsLocalSection(section)) {
        CProfileText::ValueEnum* textEnum = m_pProfileText->OpenValueEnum(section);
        if (!textEnum)
            return nullptr;
        auto* e = new CProfileValueEnum;
        e->text = m_pProfileText;
        // The enumeration keeps its own reference, so the text outlives a change of m_pProfileText
        // until the close.
        e->text->AddRef();
        e->textEnum = textEnum;
        return e;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, JoinKey(GetProfileRegistryPath(), section).c_str(), 0,
            KEY_READ, &key)
        != ERROR_SUCCESS)
        return nullptr;
    auto* e = new CProfileValueEnum;
    e->key = key;
    return e;
}

BOOL CQBApp::NextProfileValue(CProfileValueEnum* e, LPSTR buffer, int bufferSize)
{
    if (!e || !buffer || bufferSize <= 0)
        return FALSE;
    if (e->text)
        return e->text->NextValueName(e->textEnum, buffer, bufferSize);
    // On input the size counts room for the terminator as well. The index moves on with each call,
    // so the caller just repeats until FALSE.
    DWORD size = static_cast<DWORD>(bufferSize);
    LONG rc = RegEnumValueA(e->key, e->index++, buffer, &size, nullptr, nullptr, nullptr, nullptr);
    return rc == ERROR_SUCCESS ? TRUE : FALSE;
}

void CQBApp::CloseProfileValueEnum(CProfileValueEnum* e)
{
    if (!e)
        return;
    if (e->text) {
        // The inner enumeration belongs to the text and is closed before the reference is given
        // up, which may be the last one.
        e->text->CloseValueEnum(e->textEnum);
        e->text->Release();
    }
    if (e->key)
        RegCloseKey(e->key);
    delete e;
}

// The caller owns the returned key and must close it. Reading never creates anything: a missing
// key gives null.
CQBApp::RegKey CQBApp::OpenMachineKey(BOOL readOnly)
{
    if (readOnly) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, GetMachineKeyPath().c_str(), 0, KEY_READ, &key)
            != ERROR_SUCCESS)
            return nullptr;
        return key;
    }
    // Created one level at a time, because Windows reports "created new" for the last key of a
    // path only, and CreateKeyShared sets rights by that answer. The upper keys are closed on
    // return; the returned one stays valid without them.
    KeyHolder software(CreateKeyShared(HKEY_LOCAL_MACHINE, "Software"));
    if (!software)
        return nullptr;
    KeyHolder product(CreateKeyShared(software.Get(), m_registryKey.c_str()));
    if (!product)
        return nullptr;
    return CreateKeyShared(product.Get(), m_setupKeyName.c_str());
}

// The machine key is needed only as the parent and is closed on return. As there, reading gives
// null for a missing key and writing creates it.
CQBApp::RegKey CQBApp::OpenMachineSubKey(LPCSTR subKey, BOOL readOnly)
{
    KeyHolder machine(OpenMachineKey(readOnly));
    if (!machine)
        return nullptr;
    if (readOnly) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(machine.Get(), subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return nullptr;
        return key;
    }
    return CreateKeyShared(machine.Get(), subKey);
}

int CQBApp::GetMachineInt(LPCSTR subKey, LPCSTR valueName, int defaultValue)
{
    KeyHolder key(OpenMachineSubKey(subKey, TRUE));
    if (!key)
        return defaultValue;
    // Room for four bytes: longer data makes the query fail and gives the default. Two bytes 10 01
    // (hex) give 0x0110, which is 272.
    BYTE data[4] = { 0, 0, 0, 0 };
    DWORD size = sizeof data;
    if (RegQueryValueExA(key.Get(), valueName, nullptr, nullptr, data, &size) != ERROR_SUCCESS)
        return defaultValue;
    // Whatever its type: the bytes as a little-endian number, missing high bytes 0.
    DWORD value = static_cast<DWORD>(data[0]) | (static_cast<DWORD>(data[1]) << 8)
        | (static_cast<DWORD>(data[2]) << 16) | (static_cast<DWORD>(data[3]) << 24);
    return static_cast<int>(value);
}

BOOL CQBApp::GetMachineBool(LPCSTR subKey, LPCSTR valueName, BOOL defaultValue)
{
    return GetMachineInt(subKey, valueName, defaultValue ? 1 : 0) != 0 ? TRUE : FALSE;
}

// Machine values don't go through the profile store. Missing keys, missing values and values that
// are not text give the default, and a null default an empty string.
std::string CQBApp::GetMachineString(LPCSTR subKey, LPCSTR valueName, LPCSTR defaultValue)
{
    std::string fallback = defaultValue ? defaultValue : "";
    KeyHolder key(OpenMachineSubKey(subKey, TRUE));
    if (!key)
        return fallback;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key.Get(), valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS
        || (type != REG_SZ && type != REG_EXPAND_SZ))
        return fallback;
    std::string value(size, '\0');
    if (size > 0
        && RegQueryValueExA(
               key.Get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size)
            != ERROR_SUCCESS)
        return fallback;
    // Cuts at the first null, so the stored terminator doesn't become part of the text.
    value.resize(std::strlen(value.c_str()));
    return value;
}

BOOL CQBApp::WriteMachineInt(LPCSTR subKey, LPCSTR valueName, int value)
{
    KeyHolder key(OpenMachineSubKey(subKey, FALSE));
    if (!key)
        return FALSE;
    DWORD data = static_cast<DWORD>(value);
    return RegSetValueExA(key.Get(), valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
               sizeof data)
            == ERROR_SUCCESS
        ? TRUE
        : FALSE;
}

BOOL CQBApp::WriteMachineBool(LPCSTR subKey, LPCSTR valueName, BOOL value)
{
    return WriteMachineInt(subKey, valueName, value ? 1 : 0);
}

// Three uses: a null valueName deletes the whole subkey, a null value deletes the one value, and
// anything else is written as REG_SZ.
BOOL CQBApp::WriteMachineString(LPCSTR subKey, LPCSTR valueName, LPCSTR value)
{
    if (!valueName) {
        if (!subKey || !*subKey)
            return FALSE; // never the whole machine key
        KeyHolder machine(OpenMachineKey(FALSE));
        if (!machine)
            return FALSE;
        return DeleteRegistryTree(machine.Get(), subKey);
    }
    KeyHolder key(OpenMachineSubKey(subKey, FALSE));
    if (!key)
        return FALSE;
    if (!value)
        return RegDeleteValueA(key.Get(), valueName) == ERROR_SUCCESS ? TRUE : FALSE;
    return RegSetValueExA(key.Get(), valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
               static_cast<DWORD>(std::strlen(value) + 1))
            == ERROR_SUCCESS
        ? TRUE
        : FALSE;
}

BOOL CQBApp::DeleteMachineValue(LPCSTR subKey, LPCSTR valueName)
{
    KeyHolder key(OpenMachineSubKey(subKey, FALSE));
    if (!key)
        return FALSE;
    return RegDeleteValueA(key.Get(), valueName) == ERROR_SUCCESS ? TRUE : FALSE;
}

// Empties a key and leaves it in place, creating it when it can't be opened. Keeping the key
// itself also keeps its rights, which a delete and new creation would lose.
BOOL CQBApp::ClearRegistryKey(RegKey root, LPCSTR subKey)
{
    CRegistryBatch batch; // one write of the file for the whole walk
    if (IsWindows9x()) {
        // There deleting a key takes its subkeys along.
        DeleteRegistryTree(root, subKey);
        KeyHolder created;
        return RegCreateKeyA(root, subKey, created.Out()) == ERROR_SUCCESS ? TRUE : FALSE;
    }
    KeyHolder key;
    if (RegOpenKeyExA(root, subKey, 0, KEY_ALL_ACCESS, key.Out()) != ERROR_SUCCESS) {
        KeyHolder created;
        return RegCreateKeyA(root, subKey, created.Out()) == ERROR_SUCCESS ? TRUE : FALSE;
    }
    // The names are collected first and deleted afterwards; deleting during the enumeration would
    // shift the indexes and leave values behind.
    std::vector<std::string> values;
    char name[kMaxTreeName + 1];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        if (RegEnumValueA(key.Get(), i, name, &size, nullptr, nullptr, nullptr, nullptr)
            != ERROR_SUCCESS)
            break;
        values.emplace_back(name, size);
    }
    for (const std::string& v : values)
        RegDeleteValueA(key.Get(), v.c_str());
    for (const std::string& sub : CollectSubKeys(key.Get()))
        DeleteRegistryTree(key.Get(), sub.c_str());
    return TRUE;
}

BOOL CQBApp::DeleteRegistryTree(RegKey root, LPCSTR subKey)
{
    CRegistryBatch batch;
    // An empty name would stand for root itself, which this method must not touch.
    if (!subKey || !*subKey)
        return FALSE;
    {
        KeyHolder key;
        if (RegOpenKeyExA(root, subKey, 0, KEY_ALL_ACCESS, key.Out()) != ERROR_SUCCESS)
            return FALSE;
        // Children go first, because RegDeleteKeyA refuses a key that still has subkeys on
        // NT-based Windows. With A\B\C the order is C, B, A. The block around this closes the
        // handle before the key itself is deleted.
        for (const std::string& sub : CollectSubKeys(key.Get()))
            DeleteRegistryTree(key.Get(), sub.c_str());
    }
    return RegDeleteKeyA(root, subKey) == ERROR_SUCCESS ? TRUE : FALSE;
}

// Merges into the target: values of the same name are overwritten, and what only the target has
// stays.
BOOL CQBApp::CopyRegistryTree(
    RegKey sourceRoot, LPCSTR sourceKey, RegKey targetRoot, LPCSTR targetKey)
{
    CRegistryBatch batch;
    bool targetInside = false;
    if (SameKey(sourceRoot, sourceKey, targetRoot, targetKey, &targetInside))
        return FALSE;
    // A target inside the source would be walked again and again as it grows.
    if (targetInside)
        return FALSE;
    KeyHolder source;
    if (RegOpenKeyExA(sourceRoot, sourceKey, 0, KEY_ALL_ACCESS, source.Out()) != ERROR_SUCCESS)
        return FALSE;
    KeyHolder target(CreateKeyShared(targetRoot, targetKey));
    if (!target)
        return FALSE;
    // Each call copies one level and calls itself for the subkeys, with the two open keys as the
    // new roots.
    for (const std::string& sub : CollectSubKeys(source.Get()))
        CopyRegistryTree(source.Get(), sub.c_str(), target.Get(), sub.c_str());
    char name[kMaxTreeName + 1];
    std::vector<BYTE> data(kMaxTreeData);
    for (DWORD i = 0;; ++i) {
        // Both sizes are input and output, so they are set to the full buffers again for each
        // value.
        DWORD nameSize = sizeof name;
        DWORD dataSize = kMaxTreeData;
        DWORD type = 0;
        if (RegEnumValueA(source.Get(), i, name, &nameSize, nullptr, &type, data.data(), &dataSize)
            != ERROR_SUCCESS)
            break;
        RegSetValueExA(target.Get(), name, 0, type, data.data(), dataSize);
    }
    return TRUE;
}

BOOL CQBApp::MoveRegistryTree(
    RegKey sourceRoot, LPCSTR sourceKey, RegKey targetRoot, LPCSTR targetKey)
{
    bool targetInside = false;
    // Tested before anything is copied: a target that is the source, or lies inside it, would be
    // deleted together with it.
    if (SameKey(sourceRoot, sourceKey, targetRoot, targetKey, &targetInside) || targetInside)
        return FALSE;
    if (!CopyRegistryTree(sourceRoot, sourceKey, targetRoot, targetKey))
        return FALSE;
    // The source goes only after the copy has returned TRUE; a refused copy leaves it in place.
    return DeleteRegistryTree(sourceRoot, sourceKey);
}
