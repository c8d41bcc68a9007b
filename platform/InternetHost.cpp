/*
 * Collects the user's login name, the short computer name, a host's IPv4 address and the program's
 * file name from system calls and /proc. Each function works on local buffers and returns an empty
 * string when it finds nothing.
 */
#include "platform/InternetHost.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

std::string GetLoginUserName()
{
    std::string name;
    struct passwd pw;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // The entry's strings lie in the buffer, so the name is copied while that lives.
    if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found)
        name = found->pw_name;
    if (name.empty()) {
        if (const char* env = getenv("USER"))
            name = env;
    }
    return name.substr(0, 256);
}

std::string GetLocalComputerName()
{
    // The last byte stays zero, since a truncated host name may come back unterminated.
    char host[256] = { 0 };
    if (gethostname(host, sizeof host - 1) != 0)
        return {};
    std::string name = host;
    // "ws12.example.org" becomes "ws12" before the cut to 15 characters.
    size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name.substr(0, 15);
}

std::string ResolveHostAddress(const std::string& name)
{
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (name.empty() || getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || !result)
        return {};
    char text[INET_ADDRSTRLEN] = { 0 };
    auto* addr = reinterpret_cast<sockaddr_in*>(result->ai_addr);
    inet_ntop(AF_INET, &addr->sin_addr, text, sizeof text);
    freeaddrinfo(result);
    return text;
}

std::string GetRunningProgramName()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string first;
    // The arguments are separated by zero bytes, so this reads just the first.
    std::getline(in, first, '\0');
    size_t cut = first.find_last_of("/\\");
    return cut == std::string::npos ? first : first.substr(cut + 1);
}
