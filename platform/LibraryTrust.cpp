/*
 * Resolves the path to the real file, then checks owner and write bits of that file and of the
 * folder holding it; the first check that fails ends the test and hands its reason to the caller.
 */
#include "platform/LibraryTrust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace
{

bool OwnedAndClosed(const struct stat& info)
{
    const bool owner = info.st_uid == geteuid() || info.st_uid == 0;
    return owner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

bool IsTrustedLibraryFile(const std::string& path, std::string* reason)
{
    auto fail = [reason](const char* why) {
        if (reason)
            *reason = why;
        return false;
    };
    // Given no buffer, realpath allocates the result itself, hence the free deleter.
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    if (!real)
        return fail("no such file");
    struct stat info {
    };
    if (stat(real.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return fail("not a file");
    if (!OwnedAndClosed(info))
        return fail("the file may be written by others");
    std::string folder = real.get();
    const std::size_t slash = folder.find_last_of('/');
    // "/usr/lib/a.so" leaves "/usr/lib"; for "/a.so" the slash is at 0 and stays, leaving "/".
    folder.erase(slash == 0 ? 1 : slash);
    if (stat(folder.c_str(), &info) != 0 || !OwnedAndClosed(info))
        return fail("the folder may be written by others");
    return true;
}
