// The stand-in server as a child process for end-to-end tests and benchmarks: started on a
// free loopback port over a folder of DICOM files, over HTTP or HTTPS, stopped by the destructor.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class CStandinServerProcess
{
public:
    CStandinServerProcess() = default;
    ~CStandinServerProcess() { Stop(); }
    CStandinServerProcess(const CStandinServerProcess&) = delete;
    CStandinServerProcess& operator=(const CStandinServerProcess&) = delete;

    // The server program beside the running test or benchmark program in the build tree.
    static std::string ProgramPath();
    // False when the program does not start or does not print its address line.
    bool Start(const std::string& folder, const std::vector<std::string>& options = {});
    void Stop();

    int Port() const { return m_port; }
    pid_t Pid() const { return m_pid; }
    const std::string& Session() const { return m_session; }
    // "http[s]://127.0.0.1:PORT", as the server printed it.
    const std::string& Base() const { return m_base; }
    // A plain GET on loopback with the start-up session; the answer's body, empty on failure.
    // Over HTTPS the server's self-signed certificate is not checked here: the client under
    // test is the one that must ask about it.
    std::string Get(const std::string& target) const;
    // A request on loopback with the given session (the start-up one when empty); the whole
    // answer, head and body, empty on failure.
    std::string Exchange(const std::string& method, const std::string& target,
        const std::string& body = {}, const std::string& session = {}) const;
    // Signs the user on as the program would; the new session id, empty on failure.
    std::string SignOn(const std::string& user) const;
    // Fetches the study's descriptor and writes it as a study file; false when it is empty.
    bool WriteStudyFile(const std::string& studyUid, const std::string& path) const;

private:
    pid_t m_pid = -1;
    int m_port = 0;
    bool m_https = false;
    std::string m_base;
    std::string m_session;
};
