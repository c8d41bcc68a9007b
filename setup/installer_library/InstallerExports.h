// The installer library's exports, called by name by the setup engine's script: each takes a
// window handle, a pointer to a number (never read or written) and a text, and returns a number.
#pragma once

#include <cstdint>

extern "C" {
typedef std::int32_t (*InstallerExport)(void* window, std::int32_t* number, const char* text);

std::int32_t AllowedToInstall(void* window, std::int32_t* number, const char* text);
std::int32_t Execute(void* window, std::int32_t* number, const char* text);
std::int32_t RegisterDedicatedOrStartup(void* window, std::int32_t* number, const char* text);
std::int32_t ShareDirectory(void* window, std::int32_t* number, const char* text);
std::int32_t ShareRegEntry(void* window, std::int32_t* number, const char* text);
}
