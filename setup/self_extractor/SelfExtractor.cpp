#include "setup/self_extractor/SelfExtractor.h"

#include "platform/Folders.h"
#include "platform/Process.h"
#include "setup/DesktopEntries.h"
#include "setup/self_extractor/DeleteTree.h"
#include "setup/self_extractor/Package.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr const char* kSetupError = "An error occured durimg initializing Quorbex Setup\n"
                                    "Make sure there is enough disk space on your computer.";
constexpr const char* kSetupErrorCaption = "Setup Error";
constexpr const char* kBadPackage = "The setup package is damaged.";
constexpr const char* kCleanupEntryName = "qbsetup.desktop";

void Tell(const char* caption, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", caption, text.c_str());
}

int SetupError()
{
    Tell(kSetupErrorCaption, kSetupError);
    return kSetupFailed;
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies count bytes at offset of the source into the file open as fd, in 8 KB pieces.
bool CopyBytesToFile(
    const CPackageSource& source, std::uint64_t offset, std::uint64_t count, int fd)
{
    char buffer[kCopyChunk];
    while (count > 0) {
        std::size_t piece = count < kCopyChunk ? static_cast<std::size_t>(count) : kCopyChunk;
        if (!source.ReadAt(offset, buffer, piece) || !WriteAll(fd, buffer, piece))
            return false;
        offset += piece;
        count -= piece;
    }
    return true;
}

// A folder of ours to write into: made private, never through a link.
bool EnsurePrivateFolder(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {
    };
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    return chmod(path.c_str(), 0700) == 0;
}

std::string OwnProgramPath()
{
    char buffer[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The clean-up program: our own program part in a new file of the temporary folder.
std::string WriteCleanupProgram(const std::string& tempFolder, bool ownFileHoldsPackage)
{
    CFilePackageSource self;
    if (!self.Open("/proc/self/exe"))
        return {};
    std::uint64_t size = self.Size();
    if (ownFileHoldsPackage && size > kProgramPartSize)
        size = kProgramPartSize;
    std::string path = tempFolder + "/cleanupXXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) {
        path = tempFolder + "/qbscleanup";
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0700);
        if (fd < 0)
            return {};
    }
    bool ok = fchmod(fd, 0700) == 0 && CopyBytesToFile(self, 0, size, fd);
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(path.c_str());
        return {};
    }
    return path;
}

bool Exists(const std::string& path)
{
    struct stat st {
    };
    return lstat(path.c_str(), &st) == 0;
}

// Folders made on the way are added to *made, so that they can go again.
bool RegisterCleanup(const std::string& cleanupProgram, std::vector<std::string>* made)
{
    std::string folder = DesktopEntries::UserAutostartFolder();
    std::string parent = DesktopEntries::UserConfigHome();
    for (const std::string& path : { parent, folder })
        if (!Exists(path))
            made->insert(made->begin(), path);
    if (!Folders::CreatePrivateFolders(parent) || !Folders::CreatePrivateFolder(folder))
        return false;
    DesktopEntries::CEntry entry;
    entry.name = "qbsetup";
    entry.target = cleanupProgram;
    entry.arguments = "-c";
    entry.hidden = true;
    return DesktopEntries::Write(CleanupEntryPath(), entry, 0600);
}

// Waits until every program the command left running has ended; false when one failed.
bool WaitForStartedPrograms()
{
    bool allDone = true;
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0 && errno == EINTR)
            continue;
        if (pid < 0)
            return allDone;
        allDone = allDone && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
}

int Cleanup()
{
    DeleteTree(ExtractionFolder());
    unlink(CleanupEntryPath().c_str());
    return kSetupDone;
}

} // namespace

std::string ExtractionFolder()
{
    std::string temp = Folders::TempFolder();
    return temp.empty() ? std::string() : temp + "/qbsetup";
}

std::string CleanupEntryPath()
{
    return DesktopEntries::UserAutostartFolder() + "/" + kCleanupEntryName;
}

bool ExtractRecords(const CPackageSource& source, const CPackageLayout& layout,
    const std::string& folder, std::string* commandFolder)
{
    std::vector<std::string> folders { folder };
    for (const CPackageRecord& record : layout.records) {
        const std::string& current = folders.back();
        if (record.tag == kDirectoryRecord) {
            if (record.name == "..") {
                folders.pop_back(); // the check keeps this above the root
                continue;
            }
            std::string path = current + "/" + record.name;
            if (!EnsurePrivateFolder(path))
                return false;
            folders.push_back(path);
        } else if (record.tag == kFileRecord) {
            std::string path = current + "/" + record.name;
            // A link left where the file goes is not followed; the file replaces it.
            struct stat st {
            };
            if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                unlink(path.c_str());
            int fd
                = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0700);
            if (fd < 0)
                return false;
            bool ok = CopyBytesToFile(source, record.dataOffset, record.dataSize, fd);
            ok = close(fd) == 0 && ok;
            if (!ok)
                return false;
        } else if (record.tag == kCommandRecord) {
            *commandFolder = current;
        }
    }
    return true;
}

int ExtractPackage(const std::vector<std::string>& arguments)
{
    if (!arguments.empty() && arguments[0].rfind("-c", 0) == 0)
        return Cleanup();

    const std::string tempFolder = Folders::TempFolder();
    if (tempFolder.empty())
        return SetupError();
    const bool ownFile = arguments.empty();
    const std::string sourcePath = ownFile ? OwnProgramPath() : arguments[0];
    const std::uint64_t start = ownFile ? kProgramPartSize : 0;

    CFilePackageSource source;
    if (sourcePath.empty() || !source.Open(sourcePath))
        return SetupError();
    // The whole package is checked before anything is written.
    CPackageLayout layout = CheckPackage(source, start);
    if (layout.result != PackageCheck::Sound) {
        Tell(kSetupErrorCaption, kBadPackage);
        return kSetupBadPackage;
    }

    const std::string cleanupProgram = WriteCleanupProgram(tempFolder, ownFile);
    if (cleanupProgram.empty())
        return SetupError();
    const std::string folder = tempFolder + "/qbsetup";
    std::string commandFolder;
    if (!EnsurePrivateFolder(folder) || !ExtractRecords(source, layout, folder, &commandFolder)) {
        // Nothing will run it: a failed run leaves no clean-up program behind.
        unlink(cleanupProgram.c_str());
        return SetupError();
    }

    // The clean-up at the next log-in is there in case this run is cut short; a run that ends
    // cleans up at once.
    std::vector<std::string> madeFolders;
    RegisterCleanup(cleanupProgram, &madeFolders);
    // The launcher starts the setup step and ends without waiting for it: the step becomes our
    // child, so that we can wait for it before the unpacked files go.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // An interrupt ends the programs we run, not us, so that what we unpacked is still removed.
    struct sigaction ignore {
    };
    ignore.sa_handler = [](int) {};
    sigemptyset(&ignore.sa_mask);
    for (int signal : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
        sigaction(signal, &ignore, nullptr);

    int status = 0;
    if (!layout.command.empty()) {
        const std::string program = commandFolder + "/" + layout.command;
        status = RunProcess(program, {}, commandFolder);
    }
    const bool stepsFailed = !WaitForStartedPrograms();
    DeleteTree(folder);
    unlink(cleanupProgram.c_str());
    unlink(CleanupEntryPath().c_str());
    for (const std::string& made : madeFolders)
        rmdir(made.c_str());
    // Our working folder goes too when nothing else of ours is in it.
    rmdir(tempFolder.c_str());
    if (status != 0) {
        // The program the package names has told the user why it stopped, unless it could not
        // run at all (no display for a program that needs one, a crash).
        Tell(kSetupErrorCaption,
            "Nothing was installed: " + layout.command
                + (status < 0 ? " did not run to its end." : " stopped the setup."));
        return kSetupNotRun;
    }
    if (stepsFailed) {
        Tell(kSetupErrorCaption, "The setup did not complete.");
        return kSetupNotRun;
    }
    return kSetupDone;
}
