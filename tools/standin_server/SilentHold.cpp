#include "tools/standin_server/SilentHold.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

int PortOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// The socket of the request's connection: the one whose two ends are the request's ports (the
// HTTP layer hands the handler the addresses, not the socket). -1 when none is found.
int ConnectionSocket(const httplib::Request& request)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        struct stat info {
        };
        if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
            continue;
        sockaddr_storage local {}, peer {};
        socklen_t localLength = sizeof local, peerLength = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0
            && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0
            && PortOf(local) == request.local_port && PortOf(peer) == request.remote_port)
            return fd;
    }
    return -1;
}

// The client closed its side (or the connection broke): nothing more will come from it.
bool ClientGone(int fd)
{
    pollfd watch { fd, POLLIN | POLLRDHUP, 0 };
    if (poll(&watch, 1, 0) <= 0)
        return false;
    if (watch.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))
        return true;
    char byte = 0;
    // Bytes of a next request would be read by the HTTP layer later: only peeked at.
    return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

} // namespace

bool HoldSilent(const StandinSilence& silence, const httplib::Request& request,
    const std::atomic<bool>& stopping)
{
    if (silence.text.empty() || request.target.find(silence.text) == std::string::npos)
        return false;
    const int fd = ConnectionSocket(request);
    const bool bounded = silence.seconds > 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(silence.seconds);
    while (!stopping.load() && (!bounded || std::chrono::steady_clock::now() < end)
        && !(fd >= 0 && ClientGone(fd)))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Closed without an answer: what the HTTP layer writes afterwards goes nowhere.
    if (fd >= 0)
        shutdown(fd, SHUT_RDWR);
    return true;
}
