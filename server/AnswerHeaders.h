// The server's answer headers whose names begin with "HV", read from the raw answer header
// block, and the small result words made from them. Plain functions on texts: no state, any
// thread.
#pragma once

#include "platform/WinTypes.h"

#include <string>

// The value of the first occurrence of `name` (with its colon, matched exactly anywhere in the
// text): up to CR, LF or ';', leading white space and every blank removed, leading ':' dropped.
// False (value unchanged) when the name does not occur.
BOOL FindAnswerHeaderValue(const std::string& rawHeaders, const char* name, std::string& value);
// The "HVAuthentication:" word ("norights", "timeout", or any other: sign on again).
BOOL GetAuthenticationWord(const std::string& rawHeaders, std::string& word);
// The lock word of "HVLock:"/"HVReport:" ("locked", "modified", "uneditable", "norights",
// "interrupted", "failed <owner>"); false without "HVLock:".
BOOL ParseLockAnswer(
    const std::string& rawHeaders, std::string& lockId, std::string& lockWord, DWORD& lockAge);
// True for exactly "HTTP/1.0 200 OK\r\n\r\n"; on the last attempt the user is told.
BOOL IsBareOkAnswer(const std::string& rawHeaders, BOOL lastAttempt);
// Display texts of a lock held by another user: the owner's name and "for 1 hr 5 mins".
void FormatLockOwnerAndAge(
    const std::string& lockWord, DWORD lockAgeMs, std::string& owner, std::string& age);

// The status that callers give an exchange answered by the bare status line.
constexpr DWORD kBareAnswerStatus = 666;
