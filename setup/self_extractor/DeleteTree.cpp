/*
 * DeleteTree looks at the path itself with lstat, then hands an open descriptor to EmptyFolder,
 * which goes depth first and removes entries relative to the folder it holds open. Failures on the
 * way are passed over: the last rmdir decides the result, since it fails on a folder that still
 * holds something.
 */
#include "setup/self_extractor/DeleteTree.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Empties the folder open as fd (which this takes over).
void EmptyFolder(int fd)
{
    DIR* dir = fdopendir(fd);
    if (!dir) {
        // A failed fdopendir leaves the descriptor with us; after a success closedir closes it.
        close(fd);
        return;
    }
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st {
        };
        if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes this fail if the name has become a link since fstatat looked.
            int child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                EmptyFolder(child);
            unlinkat(dirfd(dir), name, AT_REMOVEDIR);
        } else {
            unlinkat(dirfd(dir), name, 0);
        }
    }
    closedir(dir);
}

} // namespace

bool DeleteTree(const std::string& folder)
{
    if (folder.empty())
        return false;
    struct stat st {
    };
    if (lstat(folder.c_str(), &st) != 0)
        return errno == ENOENT;
    // A link where the folder should be is removed as a link.
    if (!S_ISDIR(st.st_mode))
        return unlink(folder.c_str()) == 0;
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        EmptyFolder(fd);
    return rmdir(folder.c_str()) == 0;
}
