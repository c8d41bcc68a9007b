// Loading shared libraries by their Windows-style names, and starting other programs.
#pragma once

#include <string>
#include <vector>

// A library loaded with dlopen. "name.dll" is looked up as "libname.so", then "name.so": beside
// the program first, then along the system's library path. A name with a folder is looked up in
// that folder only.
class CDynamicLibrary
{
public:
    CDynamicLibrary() = default;
    explicit CDynamicLibrary(const std::string& name) { Load(name); }
    ~CDynamicLibrary() { Free(); }
    CDynamicLibrary(CDynamicLibrary&& other) noexcept;
    CDynamicLibrary& operator=(CDynamicLibrary&& other) noexcept;
    CDynamicLibrary(const CDynamicLibrary&) = delete;
    CDynamicLibrary& operator=(const CDynamicLibrary&) = delete;

    bool Load(const std::string& name);
    void Free();
    bool IsLoaded() const { return m_handle != nullptr; }

    // Null when the library is not loaded or has no such symbol.
    void* Symbol(const char* name) const;
    template <class F> F Function(const char* name) const
    {
        return reinterpret_cast<F>(Symbol(name));
    }

    const std::string& Path() const { return m_path; } // the file that was loaded
    const std::string& Error() const { return m_error; } // why the last Load failed

    // The file names tried for a name, in order.
    static std::vector<std::string> Candidates(const std::string& name);

private:
    void* m_handle = nullptr;
    std::string m_path;
    std::string m_error;
};

// The folder of the running program (no trailing slash).
std::string ProgramDirectory();

// Starts a program with an argument list; no shell sees either. Does not wait. Returns false
// when the program could not be started.
bool LaunchProcess(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& workingDirectory = {}, long long* processId = nullptr);

// Starts a program and waits for it to end. Returns its exit code, or -1 when it could not be
// started or did not end normally.
int RunProcess(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& workingDirectory = {});
