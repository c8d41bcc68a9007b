/*
 * Maps Windows-style library names to shared objects opened with dlopen, and starts programs with
 * fork and execv. Both launch functions take the same path: the program is located and its
 * argument vector built before the fork, the child reports a failed chdir or execv through a
 * close-on-exec pipe, and the parent reads that pipe to learn the outcome. RunProcess stays the
 * program's parent and waits for it, while LaunchProcess puts a short-lived process in between and
 * reaps only that one. Keep allocation and other library work ahead of the fork: with other
 * threads in the parent, a forked child may only make async-signal-safe calls.
 */
#include "platform/Process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <cctype>
#include <climits>

namespace
{

std::string Lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::string ProgramDirectory()
{
    char buffer[PATH_MAX];
    // readlink writes no terminating null, so the string below is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return ".";
    std::string path(buffer, static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// "Plugins\Foo.dll" gives Plugins/libFoo.so, Plugins/Foo.so, Plugins/libfoo.so and Plugins/foo.so,
// in that order. The lower-case forms are there because file names on Linux are usually
// case-sensitive.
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
    // The length test leaves a file named just ".dll" as it is, since its stem would be empty.
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".dll") == 0) {
        std::string stem = file.substr(0, file.size() - 4);
        std::string lowerStem = lower.substr(0, lower.size() - 4);
        for (const std::string& s : { stem, lowerStem }) {
            for (const std::string& b : { "lib" + s + ".so", s + ".so" }) {
                // An already lower-case stem yields the same two names twice; the repeats are
                // dropped.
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
    : m_handle(other.m_handle)
    , m_path(std::move(other.m_path))
    , m_error(std::move(other.m_error))
{
    // The source must lose the handle, or its destructor would dlclose the library this object now
    // owns.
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
    // The earlier library goes first, so a failed Load leaves the object empty rather than with
    // the old library.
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
        // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
        // keeps the library's symbols from resolving references in libraries loaded later.
        m_handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_handle) {
            m_path = candidate;
            return true;
        }
        // Only the first dlopen error is kept, so the reason a file beside the program would not
        // load is not replaced by the later search failures.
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
    // m_error is left alone, so Error still explains a failed Load. Pointers obtained from Symbol
    // must not be used after this.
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

namespace
{

// Where execv will find the program: a name with a slash as it stands, else the first
// executable of that name along PATH. Done before fork, so the child only calls execv.
std::string ResolveProgram(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t begin = 0;
    // An empty PATH entry means the current folder. With "<=" a trailing colon still yields its
    // last, empty entry: for "/bin:" the tries are /bin/program, then ./program.
    while (begin <= folders.size()) {
        std::size_t end = folders.find(':', begin);
        if (end == std::string::npos)
            end = folders.size();
        std::string folder = folders.substr(begin, end - begin);
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        begin = end + 1;
    }
    return {};
}

// Ends a forked child at once, as _exit does, but past any tool that hooks _exit: the thread
// sanitizer's exit check would count the parent's other threads, which this copy never had.
[[noreturn]] void EndChild(int code)
{
    // syscall is not declared noreturn, so the loop keeps the promise made in the signature.
    for (;;)
        syscall(SYS_exit_group, code);
}

// The argument vector, built before fork.
struct ArgumentVector {
    std::vector<std::string> strings;
    std::vector<char*> pointers;
    ArgumentVector(const std::string& program, const std::vector<std::string>& arguments)
    {
        strings.push_back(program);
        strings.insert(strings.end(), arguments.begin(), arguments.end());
        // Pointers are taken only once every string is in place: a growing vector moves its
        // strings and would leave earlier pointers dangling. For the same reason strings must not
        // change afterwards.
        for (std::string& a : strings)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
    }
};

// In a forked child: change folder and replace the process image; on failure report errno
// through the pipe and end without running any of the parent's exit handlers.
[[noreturn]] void ExecChild(
    const std::string& path, ArgumentVector& argv, const std::string& folder, int errorPipe)
{
    if (!folder.empty() && chdir(folder.c_str()) != 0) {
        // errno is saved before write, which may overwrite it.
        int error = errno;
        (void)!write(errorPipe, &error, sizeof(error));
        EndChild(127);
    }
    execv(path.c_str(), argv.pointers.data());
    int error = errno;
    (void)!write(errorPipe, &error, sizeof(error));
    EndChild(127);
}

// True when the child reported an error through the pipe before exec closed it.
bool ChildFailed(int errorPipe)
{
    // read returns 0 only when every write end is closed, which a successful execv does for the
    // child's copy. Callers must close their own write end first, or this blocks forever.
    int error = 0;
    ssize_t n;
    do {
        n = read(errorPipe, &error, sizeof(error));
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

pid_t WaitFor(pid_t pid, int* status)
{
    pid_t r;
    do {
        r = waitpid(pid, status, 0);
    } while (r < 0 && errno == EINTR);
    return r;
}

} // namespace

bool LaunchProcess(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& workingDirectory, long long* processId)
{
    if (processId)
        *processId = 0;
    const std::string path = program.empty() ? std::string() : ResolveProgram(program);
    if (path.empty())
        return false;
    ArgumentVector argv(program, arguments);
    int errorPipe[2];
    int pidPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0)
        return false;
    if (pipe2(pidPipe, O_CLOEXEC) != 0) {
        close(errorPipe[0]);
        close(errorPipe[1]);
        return false;
    }
    // Started through an intermediate child that ends at once, so the program is not our
    // child and leaves no zombie behind.
    const pid_t middle = fork();
    if (middle == 0) {
        close(errorPipe[0]);
        close(pidPipe[0]);
        const pid_t grandchild = fork();
        if (grandchild == 0)
            ExecChild(path, argv, workingDirectory, errorPipe[1]);
        // A failed fork sends -1 here, which the parent's id > 0 test turns into a failed start.
        const long long id = grandchild;
        (void)!write(pidPipe[1], &id, sizeof(id));
        EndChild(grandchild > 0 ? 0 : 1);
    }
    close(errorPipe[1]);
    close(pidPipe[1]);
    bool started = false;
    if (middle > 0) {
        long long id = 0;
        ssize_t n;
        do {
            n = read(pidPipe[0], &id, sizeof(id));
        } while (n < 0 && errno == EINTR);
        // The id is read first; ChildFailed then waits until the program's execv has succeeded or
        // an error has arrived. Without a valid id it is not called.
        started = n == static_cast<ssize_t>(sizeof(id)) && id > 0 && !ChildFailed(errorPipe[0]);
        int status = 0;
        // The intermediate process is our own child and is reaped whether or not the start
        // succeeded.
        WaitFor(middle, &status);
        if (started && processId)
            *processId = id;
    }
    close(errorPipe[0]);
    close(pidPipe[0]);
    return started;
}

int RunProcess(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& workingDirectory)
{
    const std::string path = program.empty() ? std::string() : ResolveProgram(program);
    if (path.empty())
        return -1;
    ArgumentVector argv(program, arguments);
    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(errorPipe[0]);
        ExecChild(path, argv, workingDirectory, errorPipe[1]);
    }
    close(errorPipe[1]);
    if (child < 0) {
        close(errorPipe[0]);
        return -1;
    }
    const bool failed = ChildFailed(errorPipe[0]);
    close(errorPipe[0]);
    int status = 0;
    // The child is waited for even after a reported failure, so that it is reaped. The pipe also
    // tells a child that never ran the program from a program that itself exits with 127.
    if (WaitFor(child, &status) != child || failed)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
