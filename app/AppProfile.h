// The application's profile store, its machine values and registry trees.
// One role of the application object (app/QBApp.h), included by the code that uses
// this role alone; CQBApp implements the calls.
#pragma once

#include "platform/WinTypes.h"

#include <string>

class CProfileText;
class CProfileValueEnum;

class CAppProfile
{
public:
    // ---- Application core: start-up, settings, profile (subsystem 1) ----
    // Profile storage (app/QBAppProfile.cpp). Registry keys are platform/Registry.h's HKEY.
    using RegKey = struct RegKeyHandle*;
    // The profile store: used for every section that is not local-only while it is loaded.
    CProfileText* m_pProfileText = nullptr;
    // The framework's registry key and profile name, and the setup key's name below it
    // (the start-up's registry paths; these are their values).
    std::string m_registryKey = "Halvern_CD";
    std::string m_profileName = " Halvern Quorbex";
    std::string m_setupKeyName = "Quorbex Setup";
    virtual BOOL IsProfileStoreInUse() const = 0;
    static BOOL IsLocalSection(LPCSTR section);
    virtual int GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue) = 0;
    virtual BOOL GetProfileBool(LPCSTR section, LPCSTR entry, BOOL defaultValue) = 0;
    virtual std::string GetProfileString(
        LPCSTR section, LPCSTR entry, LPCSTR defaultValue = nullptr)
        = 0;
    virtual BOOL WriteProfileInt(LPCSTR section, LPCSTR entry, int value) = 0;
    virtual BOOL WriteProfileHex(LPCSTR section, LPCSTR entry, int value) = 0;
    virtual BOOL WriteProfileBool(LPCSTR section, LPCSTR entry, BOOL value) = 0;
    virtual BOOL WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value) = 0;
    virtual BOOL DeleteProfileEntry(LPCSTR section, LPCSTR entry) = 0;
    virtual BOOL DeleteProfileSection(LPCSTR section) = 0;
    virtual BOOL ProfileSectionExists(LPCSTR section) = 0;
    virtual struct CProfileValueEnum* OpenProfileValueEnum(LPCSTR section) = 0;
    virtual BOOL NextProfileValue(struct CProfileValueEnum* e, LPSTR buffer, int bufferSize) = 0;
    virtual void CloseProfileValueEnum(struct CProfileValueEnum* e) = 0;
    // "Software\<registry key>\<profile name>" below HKEY_CURRENT_USER.
    virtual std::string GetProfileRegistryPath() const = 0;
    // "Software\<registry key>\<setup key name>" below HKEY_LOCAL_MACHINE.
    virtual std::string GetMachineKeyPath() const = 0;
    // Machine values below the machine key. Keys returned are the caller's to close.
    virtual RegKey OpenMachineKey(BOOL readOnly) = 0;
    virtual RegKey OpenMachineSubKey(LPCSTR subKey, BOOL readOnly) = 0;
    virtual int GetMachineInt(LPCSTR subKey, LPCSTR valueName, int defaultValue) = 0;
    virtual BOOL GetMachineBool(LPCSTR subKey, LPCSTR valueName, BOOL defaultValue) = 0;
    virtual std::string GetMachineString(
        LPCSTR subKey, LPCSTR valueName, LPCSTR defaultValue = nullptr)
        = 0;
    virtual BOOL WriteMachineInt(LPCSTR subKey, LPCSTR valueName, int value) = 0;
    virtual BOOL WriteMachineBool(LPCSTR subKey, LPCSTR valueName, BOOL value) = 0;
    virtual BOOL WriteMachineString(LPCSTR subKey, LPCSTR valueName, LPCSTR value) = 0;
    virtual BOOL DeleteMachineValue(LPCSTR subKey, LPCSTR valueName) = 0;
    // Registry trees.
    virtual BOOL ClearRegistryKey(RegKey root, LPCSTR subKey) = 0;
    virtual BOOL DeleteRegistryTree(RegKey root, LPCSTR subKey) = 0;
    virtual BOOL CopyRegistryTree(
        RegKey sourceRoot, LPCSTR sourceKey, RegKey targetRoot, LPCSTR targetKey)
        = 0;
    virtual BOOL MoveRegistryTree(
        RegKey sourceRoot, LPCSTR sourceKey, RegKey targetRoot, LPCSTR targetKey)
        = 0;

protected:
    CAppProfile() = default;
    ~CAppProfile() = default;
    CAppProfile(const CAppProfile&) = delete;
    CAppProfile& operator=(const CAppProfile&) = delete;
};

extern CAppProfile& g_appProfile;
inline CAppProfile& AppProfile()
{
    return g_appProfile;
}
