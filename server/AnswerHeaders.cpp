/*
 * Takes single values out of the raw answer headers and turns lock and sign-on answers into short
 * words. FindAnswerHeaderValue does the searching for the others; ParseLockAnswer builds the lock
 * word that FormatLockOwnerAndAge later takes apart for display.
 */
#include "server/AnswerHeaders.h"

#include "base/DicomTextForms.h"
#include "platform/DialogService.h"

#include <cstdlib>
#include <cstring>

namespace
{

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void TrimLeft(std::string& s)
{
    size_t n = 0;
    while (n < s.size() && IsSpace(s[n]))
        ++n;
    s.erase(0, n);
}

const char kBareAnswer[] = "HTTP/1.0 200 OK\r\n\r\n";

} // namespace

BOOL FindAnswerHeaderValue(const std::string& rawHeaders, const char* name, std::string& value)
{
    if (!name || !*name)
        return FALSE;
    // This is a plain text search, so the colon belongs in the name: "HVLock:" does not match
    // "HVLockID:", while "HVLock" would.
    size_t at = rawHeaders.find(name);
    if (at == std::string::npos)
        return FALSE;
    size_t start = at + std::strlen(name);
    size_t end = rawHeaders.find_first_of("\r\n;", start);
    std::string v
        = rawHeaders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    TrimLeft(v);
    // Blanks inside the value go as well: "A B" becomes "AB".
    std::string noBlanks;
    noBlanks.reserve(v.size());
    for (char c : v) {
        if (c != ' ')
            noBlanks += c;
    }
    while (!noBlanks.empty() && noBlanks[0] == ':') {
        noBlanks.erase(0, 1);
        TrimLeft(noBlanks);
    }
    value = std::move(noBlanks);
    return TRUE;
}

BOOL GetAuthenticationWord(const std::string& rawHeaders, std::string& word)
{
    return FindAnswerHeaderValue(rawHeaders, "HVAuthentication:", word);
}

BOOL ParseLockAnswer(
    const std::string& rawHeaders, std::string& lockId, std::string& lockWord, DWORD& lockAge)
{
    lockId.clear();
    std::string lock;
    if (!FindAnswerHeaderValue(rawHeaders, "HVLock:", lock))
        return FALSE;
    std::string report;
    // A report header takes precedence over the lock value. For anything but MODIFIED, lockWord
    // and lockAge keep what the caller put in them.
    if (FindAnswerHeaderValue(rawHeaders, "HVReport:", report)) {
        if (report == "MODIFIED")
            lockWord = "modified";
        return TRUE;
    }
    if (lock == "OK") {
        lockWord = "locked";
        FindAnswerHeaderValue(rawHeaders, "HVLockID:", lockId);
    } else if (lock == "UNEDITABLE") {
        lockWord = "uneditable";
    } else if (lock == "NORIGHT") {
        lockWord = "norights";
    } else if (lock == "INTERRUPTED") {
        lockWord = "interrupted";
    } else {
        std::string owner;
        FindAnswerHeaderValue(rawHeaders, "HVLockOwner:", owner);
        // "failed " is seven characters long, the number FormatLockOwnerAndAge skips to reach the
        // owner.
        lockWord = "failed " + owner;
        std::string age;
        // Zero stands for no known age and later gives an empty age text.
        lockAge = 0;
        if (FindAnswerHeaderValue(rawHeaders, "HVLockAge:", age))
            lockAge = static_cast<DWORD>(std::atol(age.c_str()));
    }
    return TRUE;
}

BOOL IsBareOkAnswer(const std::string& rawHeaders, BOOL lastAttempt)
{
    // The whole text must be equal; one further header makes it an ordinary answer.
    if (rawHeaders != kBareAnswer)
        return FALSE;
    if (lastAttempt)
        CDialogService::MessageBox(nullptr, "nternet Error\nError Code : 666", "", MB_ICONSTOP);
    return TRUE;
}

void FormatLockOwnerAndAge(
    const std::string& lockWord, DWORD lockAgeMs, std::string& owner, std::string& age)
{
    std::string name = lockWord.size() > 7 ? lockWord.substr(7) : std::string();
    TrimLeft(name);
    owner.clear();
    if (char* display = FormatPersonName(name.c_str())) {
        owner = display;
        // The formatted name is a malloc buffer that belongs to this function.
        std::free(display);
    }
    for (char& c : owner) {
        if (c == '_')
            c = ' ';
    }
    if (owner.empty())
        owner = "another user";

    age.clear();
    if (lockAgeMs == 0)
        return;
    // An age below one minute is shown as one minute.
    DWORD ms = lockAgeMs < 60000 ? 60000 : lockAgeMs;
    DWORD days = ms / 86400000;
    DWORD rest = ms % 86400000;
    DWORD hours = rest / 3600000;
    // Rounds to the nearest minute, which can reach 60: 3,570,000 ms is 59.5 minutes, becomes 60
    // and is carried over to give "for 1 hr".
    DWORD minutes = (rest % 3600000 + 30000) / 60000;
    if (minutes == 60) {
        minutes = 0;
        ++hours;
    }
    if (hours == 24) {
        hours = 0;
        ++days;
    }
    // Each part brings its own leading blank and vanishes when zero, so no double blanks arise.
    auto part = [](DWORD n, const char* one, const char* many) {
        if (n == 0)
            return std::string();
        if (n == 1)
            return std::string(" 1 ") + one;
        return " " + std::to_string(n) + " " + many;
    };
    age = "for" + part(days, "day", "days") + part(hours, "hr", "hrs")
        + part(minutes, "min", "mins");
}
