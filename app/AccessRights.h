// Access rights of the folders, files and registry keys the program creates.
//
// Everything is private to the signed-on user (folders 0700, files 0600): a cache of patient
// images or a plug-in folder that any local user could change is not safe. The routines that
// once opened objects to everyone therefore make them private, unless a sharing group has been
// set (the installer does that for the objects it shares); then they share with that group,
// never with all users.
#pragma once

#include "platform/WinTypes.h"

#include <string>

struct RegKeyHandle;

// Object types as the callers number them.
constexpr int kAccessObjectFile = 1;
constexpr int kAccessObjectRegistryKey = 4;

// The group the routines share with; empty (the default) keeps everything private.
void SetAccessSharingGroup(const std::string& group);
std::string GetAccessSharingGroup();

// A named file or folder (type 1). FALSE for a null name, another type or a failure.
BOOL GrantEveryoneFullAccess(LPCSTR objectName, int objectType);
// An open registry key (type 4): its store's file.
BOOL GrantEveryoneHandleAccess(RegKeyHandle* key, int objectType);
// Creates the folder (an existing one is fine) and sets its rights.
BOOL CreateSharedDirectory(LPCSTR path);
BOOL GrantEveryoneFileAccess(LPCSTR path);
// Opens the subkey, sets its rights and hands it out (or closes it when out is null).
BOOL OpenRegistryKeyShared(RegKeyHandle* root, LPCSTR subKey, RegKeyHandle** out);
BOOL IsAdministrator();
