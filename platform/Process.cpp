#include "platform/Process.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

QStringList ToArguments(const std::vector<std::string>& arguments)
{
    QStringList list;
    for (const std::string& a : arguments)
        list << QString::fromLocal8Bit(a.data(), static_cast<qsizetype>(a.size()));
    return list;
}

} // namespace

std::string ProgramDirectory()
{
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return ".";
    std::string path(buffer, static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::vector<std::string> CDynamicLibrary::Candidates(const std::string& name)
{
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string folder;
    std::string file = path;
    std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        folder = path.substr(0, slash + 1);
        file = path.substr(slash + 1);
    }
    std::vector<std::string> bases;
    std::string lower = Lower(file);
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".dll") == 0) {
        std::string stem = file.substr(0, file.size() - 4);
        std::string lowerStem = lower.substr(0, lower.size() - 4);
        for (const std::string& s : {stem, lowerStem}) {
            for (const std::string& b : {"lib" + s + ".so", s + ".so"}) {
                if (std::find(bases.begin(), bases.end(), b) == bases.end())
                    bases.push_back(b);
            }
        }
    } else {
        bases.push_back(file);
    }
    std::vector<std::string> result;
    if (!folder.empty()) {
        for (const std::string& b : bases)
            result.push_back(folder + b);
        return result;
    }
    const std::string programDir = ProgramDirectory();
    for (const std::string& b : bases)
        result.push_back(programDir + "/" + b);
    for (const std::string& b : bases)
        result.push_back(b); // dlopen's own search
    return result;
}

CDynamicLibrary::CDynamicLibrary(CDynamicLibrary&& other) noexcept
    : m_handle(other.m_handle), m_path(std::move(other.m_path)), m_error(std::move(other.m_error))
{
    other.m_handle = nullptr;
}

CDynamicLibrary& CDynamicLibrary::operator=(CDynamicLibrary&& other) noexcept
{
    if (this != &other) {
        Free();
        m_handle = other.m_handle;
        m_path = std::move(other.m_path);
        m_error = std::move(other.m_error);
        other.m_handle = nullptr;
    }
    return *this;
}

bool CDynamicLibrary::Load(const std::string& name)
{
    Free();
    m_error.clear();
    if (name.empty()) {
        m_error = "no library name";
        return false;
    }
    for (const std::string& candidate : Candidates(name)) {
        // A bare name goes to dlopen's search; a path only when the file is there.
        if (candidate.find('/') != std::string::npos && access(candidate.c_str(), F_OK) != 0)
            continue;
        m_handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_handle) {
            m_path = candidate;
            return true;
        }
        const char* error = dlerror();
        if (error && m_error.empty())
            m_error = error;
    }
    if (m_error.empty())
        m_error = name + ": not found";
    return false;
}

void CDynamicLibrary::Free()
{
    if (m_handle)
        dlclose(m_handle);
    m_handle = nullptr;
    m_path.clear();
}

void* CDynamicLibrary::Symbol(const char* name) const
{
    if (!m_handle || !name)
        return nullptr;
    return dlsym(m_handle, name);
}

bool LaunchProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& workingDirectory, long long* processId)
{
    if (program.empty())
        return false;
    qint64 pid = 0;
    bool started = QProcess::startDetached(QString::fromLocal8Bit(program.c_str()),
                                           ToArguments(arguments),
                                           QString::fromLocal8Bit(workingDirectory.c_str()), &pid);
    if (processId)
        *processId = started ? pid : 0;
    return started;
}

int RunProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& workingDirectory)
{
    if (program.empty())
        return -1;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    if (!workingDirectory.empty())
        process.setWorkingDirectory(QString::fromLocal8Bit(workingDirectory.c_str()));
    process.start(QString::fromLocal8Bit(program.c_str()), ToArguments(arguments));
    if (!process.waitForStarted(-1))
        return -1;
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}
