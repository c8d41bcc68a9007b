#include "StandinServerProcess.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

std::string CStandinServerProcess::ProgramPath()
{
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    // build/tests/test_x and build/bench/bench_x both sit one folder below the build root.
    return (exe.parent_path().parent_path() / "tools" / "qb_standin_server").string();
}

bool CStandinServerProcess::Start(
    const std::string& folder, const std::vector<std::string>& options)
{
    // A second Start on the same object replaces the running server.
    Stop();
    const std::string program = ProgramPath();
    std::vector<std::string> arguments { program, folder };
    arguments.insert(arguments.end(), options.begin(), options.end());
    // The pointers lead into the strings of `arguments`, so that vector must stay unchanged until
    // the spawn. The closing null marks the end of the list.
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0)
        return false;
    // Spawned, not forked: a fork would mark every page of a large caller copy-on-write, and
    // the caller would then pay a fault at its first write to each of them (a benchmark's
    // cold open right after the start would measure those faults, not the open).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end; the two original descriptors are
    // then closed in the child.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, a child that exits without printing would never give end
    // of file, and the read below would block.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return false;
    }
    m_pid = pid;
    // "http[s]://127.0.0.1:PORT session ID"
    std::string line;
    char c;
    // Reading stops at the line end, at end of file or at 1024 characters.
    while (read(fds[0], &c, 1) == 1 && c != '\n' && line.size() < 1024)
        line += c;
    close(fds[0]);
    const size_t space = line.find(' ');
    const size_t colon = line.rfind(':', space);
    if (space == std::string::npos || colon == std::string::npos) {
        Stop();
        return false;
    }
    m_base = line.substr(0, space);
    m_https = line.rfind("https://", 0) == 0;
    m_port = std::atoi(line.c_str() + colon + 1);
    m_session = line.substr(line.rfind(' ') + 1);
    return m_port > 0 && !m_session.empty();
}

void CStandinServerProcess::Stop()
{
    // The check matters because kill with -1 would signal every process the caller may signal.
    // waitpid blocks until the child has ended and keeps it from staying a zombie; the reset makes
    // a repeated Stop harmless.
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
}

std::string CStandinServerProcess::Get(const std::string& target) const
{
    const std::string answer = Exchange("GET", target);
    // The body starts four characters after the start of the empty line. The status is not looked
    // at, so an error page's body is returned too.
    const size_t body = answer.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : answer.substr(body + 4);
}

std::string CStandinServerProcess::SignOn(const std::string& user) const
{
    std::string encoded;
    // Only spaces are encoded, so the name must hold no other character with a meaning in form
    // data, such as & or %.
    for (char c : user)
        encoded += c == ' ' ? std::string("+") : std::string(1, c);
    // The session "-" makes Exchange leave out the cookie, so the sign-on is sent without a
    // session.
    const std::string answer
        = Exchange("POST", "/main/login.jsp", "reg_user=" + encoded + "&reg_passwd=x", "-");
    const size_t at = answer.find("sessionid=");
    if (at == std::string::npos)
        return {};
    // The id runs from after the 10 characters of "sessionid=" to a semicolon or line end:
    // "sessionid=ab12; Path=/" gives "ab12".
    const size_t end = answer.find_first_of("\r\n;", at);
    return answer.substr(at + 10, end - at - 10);
}

std::string CStandinServerProcess::Exchange(const std::string& method, const std::string& target,
    const std::string& requestBody, const std::string& session) const
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return {};
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return {};
    }
    // Three cases: empty takes the start-up session, "-" sends no cookie, and anything else is
    // sent as given.
    const std::string cookie = session.empty() ? m_session : session;
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (cookie != "-")
        request += "Cookie: sessionid=" + cookie + "\r\n";
    if (method == "POST")
        request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
            + std::to_string(requestBody.size()) + "\r\n";
    // Asking the server to close lets the loops below read to the end of the stream without
    // parsing a length.
    request += "Connection: close\r\n\r\n" + requestBody;
    std::string answer;
    char buffer[4096];
    if (m_https) {
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        SSL* ssl = context ? SSL_new(context) : nullptr;
        if (ssl && SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1
            && SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0) {
            int got;
            while ((got = SSL_read(ssl, buffer, sizeof buffer)) > 0)
                answer.append(buffer, static_cast<size_t>(got));
        }
        // Both calls accept null, so a failed setup needs no branch. SSL_set_fd leaves the socket
        // to its owner, so it is still closed below.
        SSL_free(ssl);
        SSL_CTX_free(context);
    } else if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        ssize_t got;
        while ((got = read(fd, buffer, sizeof buffer)) > 0)
            answer.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return answer;
}

bool CStandinServerProcess::WriteStudyFile(
    const std::string& studyUid, const std::string& path) const
{
    // An empty answer returns before the file is opened, so a file already at that path keeps its
    // content.
    const std::string descriptor = Get("/cases/study.jsp?f=" + studyUid);
    if (descriptor.empty())
        return false;
    std::ofstream out(path, std::ios::binary);
    out << descriptor;
    return static_cast<bool>(out);
}
