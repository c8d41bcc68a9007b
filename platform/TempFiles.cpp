/*
 * Lets mkstemp and mkstemps choose a name and create the file in one step, so two callers cannot
 * get the same file.
 */
#include "platform/TempFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace TempFiles
{

std::string CreateUnique(const std::string& folder, const std::string& prefix)
{
    if (folder.empty())
        return {};
    std::string pattern = folder + "/" + prefix + "XXXXXX";
    // mkstemp replaces the X characters in place, so it needs a writable, terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return {};
    ::close(fd);
    return std::string(name.data());
}

WriteResult WriteUnique(const std::string& folder, const std::string& prefix,
    const std::string& suffix, const std::string& text, std::string* path)
{
    if (folder.empty())
        return WriteResult::kNotCreated;
    std::string pattern = folder + "/" + prefix + "XXXXXX" + suffix;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // The suffix length tells mkstemps where the six X characters end.
    const int fd = ::mkstemps(name.data(), int(suffix.size()));
    if (fd < 0)
        return WriteResult::kNotCreated;
    // Set before the writing, so after kWriteFailed it names a file already removed.
    if (path)
        *path = name.data();
    bool written = true;
    for (std::size_t done = 0; written && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += std::size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            written = false;
    }
    // A delayed write error may only show at close, so it counts as a failed write.
    if (::close(fd) != 0)
        written = false;
    if (written)
        return WriteResult::kWritten;
    std::remove(name.data());
    return WriteResult::kWriteFailed;
}

} // namespace TempFiles
