/*
 * Answers version questions about a few system library names with the version text that Qt or
 * libcurl reports at run time, which ParseVersionText turns into four numbers.
 */
#include "platform/LibraryVersions.h"

#include <QtGlobal>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>

LibraryVersion ParseVersionText(const std::string& text)
{
    LibraryVersion version {0, 0, 0, 0};
    std::size_t part = 0;
    std::size_t i = 0;
    while (part < 3 && i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        unsigned value = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            // Capped after each digit, so a long run of digits cannot overflow: 70000 gives 65535.
            value = std::min(value * 10 + static_cast<unsigned>(text[i] - '0'), 0xFFFFu);
            ++i;
        }
        version[part++] = value;
        // Only a dot leads on to another part: "5.15.2" gives {5, 15, 2, 0}, while "8.1-DEV" stops
        // at the dash with {8, 1, 0, 0}.
        if (i < text.size() && text[i] == '.')
            ++i;
        else
            break;
    }
    return version;
}

bool GetLibraryVersion(const std::string& libraryName, LibraryVersion* version)
{
    std::string name = libraryName;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string text;
    if (name == "riched20.dll" || name == "shlwapi.dll") {
        text = qVersion() ? qVersion() : "";
    } else if (name == "wininet.dll") {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        if (info && info->version)
            text = info->version;
    }
    // On failure *version keeps what the caller had in it.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    *version = ParseVersionText(text);
    return true;
}
