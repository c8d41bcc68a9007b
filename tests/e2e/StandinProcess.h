// The stand-in server as a child process for end-to-end tests, and a plain GET of one of its
// pages over HTTP or HTTPS (the test trusts the server's self-signed certificate here; the
// client under test must ask about it).
#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace e2e
{

// Runs the server as a forked child and learns its port, scheme and session from the first line it
// prints, read through a pipe. Start must succeed before Get, which builds its connection and
// cookie from those values. The destructor ends the child, so the server lives no longer than this
// object.
class StandinProcess
{
public:
    StandinProcess() = default;
    // A copy would hold the same process id, and both destructors would signal and reap it.
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;
    ~StandinProcess() { Stop(); }

    // Starts the server over folder with extra arguments; false when it did not come up.
    bool Start(const std::string& folder, const std::vector<std::string>& arguments = {})
    {
        // The server is found relative to the running test binary, not the working directory:
        // /b/tests/t leads to /b/tools/qb_standin_server.
        const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::string server
            = (std::filesystem::path(exe).parent_path().parent_path() / "tools/qb_standin_server")
                  .string();
        std::vector<std::string> args { server, folder };
        args.insert(args.end(), arguments.begin(), arguments.end());
        // These pointers refer into the strings of args, so args must not change before execv.
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            execv(server.c_str(), argv.data());
            // Reached only if execv fails; _exit skips the exit handlers and stdio buffers
            // inherited from the test.
            _exit(127);
        }
        // While the parent held this write end, a child that died early would never produce end of
        // file, and the read below would hang.
        close(fds[1]);
        std::string line;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(fds[0]);
        // "http[s]://127.0.0.1:PORT session ID"
        const size_t space = line.find(' ');
        const size_t colon = line.rfind(':', space);
        if (space == std::string::npos || colon == std::string::npos)
            return false;
        m_base = line.substr(0, space);
        m_port = std::atoi(line.c_str() + colon + 1);
        m_session = line.substr(line.rfind(' ') + 1);
        m_https = line.rfind("https://", 0) == 0;
        return m_port > 0;
    }

    void Stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            // Makes a second Stop do nothing; kill must not see -1, which addresses every process
            // it may signal.
            m_pid = -1;
        }
    }

    int Port() const { return m_port; }
    const std::string& Session() const { return m_session; }
    const std::string& Base() const { return m_base; }

    // The body of a GET of target with the start-up session; empty on any failure.
    std::string Get(const std::string& target) const
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (fd >= 0)
                close(fd);
            return {};
        }
        // "Connection: close" makes the server end the stream after its answer, which is what ends
        // the read loops below.
        const std::string request = "GET " + target
            + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: "
              "sessionid="
            + m_session + "\r\nConnection: close\r\n\r\n";
        std::string answer;
        char buffer[4096];
        if (m_https) {
            SSL_CTX* context = SSL_CTX_new(TLS_client_method());
            SSL* ssl = context ? SSL_new(context) : nullptr;
            if (ssl && SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1
                && SSL_write(ssl, request.data(), int(request.size())) > 0) {
                int got;
                while ((got = SSL_read(ssl, buffer, sizeof buffer)) > 0)
                    answer.append(buffer, size_t(got));
            }
            if (ssl)
                SSL_free(ssl);
            if (context)
                SSL_CTX_free(context);
        } else {
            if (write(fd, request.data(), request.size()) == ssize_t(request.size())) {
                ssize_t got;
                while ((got = read(fd, buffer, sizeof buffer)) > 0)
                    answer.append(buffer, size_t(got));
            }
        }
        // SSL_set_fd leaves the descriptor with the caller, so both branches need this close.
        close(fd);
        const size_t body = answer.find("\r\n\r\n");
        return body == std::string::npos ? std::string() : answer.substr(body + 4);
    }

private:
    pid_t m_pid = -1;
    int m_port = 0;
    bool m_https = false;
    std::string m_base;
    std::string m_session;
};

} // namespace e2e
