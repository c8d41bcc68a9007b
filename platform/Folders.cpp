/*
 * Works out where settings, data, cache and temporary files go, from environment variables with
 * the password database as a fallback, and creates those folders on demand. SettingsFolder,
 * UserDataFolder and CacheFolder take their path from BaseFolder and pass it through Ensured, so a
 * failed creation reaches the caller as an empty string. These getters keep nothing between calls,
 * so a changed variable takes effect at the next one. Ownership is judged by the effective user
 * id.
 */
#include "platform/Folders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Folders
{
namespace
{

constexpr const char* kAppFolderName = "quorbex";

std::string EnvOrEmpty(const char* name)
{
    // Unset and set-to-nothing look the same to callers, which test only for empty.
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string HomeDirectory()
{
    std::string home = EnvOrEmpty("HOME");
    if (!home.empty())
        return home;
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

std::string StripTrailingSlashes(std::string path)
{
    // The size test keeps the root: "/a//" becomes "/a", but "//" stops at "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// $QUORBEX_HOME/<sub> when set, else <XDG folder>/quorbex.
std::string BaseFolder(const char* homeSub, const char* xdgVar, const char* xdgDefault)
{
    // With QUORBEX_HOME=/opt/qb/ and homeSub "cache" the result is /opt/qb/cache. Without it, and
    // with XDG_CACHE_HOME unset and HOME=/home/u, it is /home/u/.cache/quorbex.
    std::string qbHome = EnvOrEmpty("QUORBEX_HOME");
    if (!qbHome.empty())
        return JoinPath(StripTrailingSlashes(qbHome), homeSub);
    std::string xdg = EnvOrEmpty(xdgVar);
    // The XDG rules say relative values are to be ignored.
    if (xdg.empty() || xdg.front() != '/')
        xdg = JoinPath(HomeDirectory(), xdgDefault);
    return JoinPath(StripTrailingSlashes(xdg), kAppFolderName);
}

std::string Ensured(const std::string& path)
{
    return CreatePrivateFolders(path) ? path : std::string();
}

// A folder we may keep private files in: a real folder (not a link), owned by us, 0700.
bool IsOurPrivateFolder(const std::string& path)
{
    struct stat st {
    };
    // lstat looks at the name itself; stat would follow a link and report on the folder behind it.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    // Only a mode with group or other bits needs changing: 0750 & 0077 leaves 050, so chmod runs,
    // while 0700 leaves 0.
    if ((st.st_mode & 0077) != 0 && chmod(path.c_str(), 0700) != 0)
        return false;
    return true;
}

} // namespace

std::string ProgramFolder()
{
    std::vector<char> buf(PATH_MAX + 1);
    // readlink writes no terminating zero, so the string below is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return ".";
    std::string exe(buf.data(), static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

std::string SettingsFolder()
{
    return Ensured(BaseFolder("settings", "XDG_CONFIG_HOME", ".config"));
}

std::string UserDataFolder()
{
    return Ensured(BaseFolder("data", "XDG_DATA_HOME", ".local/share"));
}

std::string CacheFolder()
{
    return Ensured(BaseFolder("cache", "XDG_CACHE_HOME", ".cache"));
}

std::string SystemSpellingFolder() { return "/usr/share/hunspell"; }

std::string TempFolder()
{
    std::string qbHome = EnvOrEmpty("QUORBEX_HOME");
    if (!qbHome.empty())
        return Ensured(JoinPath(StripTrailingSlashes(qbHome), "tmp"));

    std::string tmp = EnvOrEmpty("TMPDIR");
    if (tmp.empty() || tmp.front() != '/')
        tmp = "/tmp";
    tmp = StripTrailingSlashes(tmp);
    // A shared temporary folder: another user may have made our name first, so only a folder
    // that is really ours is used; otherwise a fresh one of our own is made.
    std::string path = JoinPath(tmp, std::string(kAppFolderName) + "-" + std::to_string(geteuid()));
    // EEXIST tells only that something has the name, perhaps a file or a link, so both outcomes
    // must pass the ownership check before the path is used.
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
        if (IsOurPrivateFolder(path))
            return path;
    }
    // mkdtemp replaces the six X's in place, hence the writable, zero-terminated copy, and creates
    // the folder with mode 0700.
    std::string pattern = path + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()))
        return std::string(buf.data());
    return std::string();
}

std::string ToNativePath(std::string_view path)
{
    std::string out(path);
    for (char& c : out) {
        if (c == '\\')
            c = '/';
    }
    return out;
}

std::string JoinPath(std::string_view folder, std::string_view name)
{
    std::string out(folder);
    // Leading slashes of the name go, so "/a/" and "/b" give "/a/b", and an empty folder with "/b"
    // gives the relative "b".
    while (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    if (out.empty())
        return std::string(name);
    if (out.back() != '/')
        out += '/';
    out += name;
    return out;
}

bool CreatePrivateFolder(const std::string& path)
{
    if (path.empty())
        return false;
    // An existing file also yields EEXIST; the stat below tells it from a folder, and accepts a
    // link that leads to one.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {
    };
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreatePrivateFolders(const std::string& path)
{
    if (path.empty())
        return false;
    // Settings reads come here on every call: one stat when the folder is there already.
    struct stat existing {
    };
    if (stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
        return true;
    std::string partial;
    size_t pos = 0;
    // Each pass takes the path up to the next slash. For "/a/b" the prefixes are "" (skipped),
    // "/a" and "/a/b"; a doubled slash gives a prefix ending in '/', which is skipped too. The
    // last pass puts pos beyond the size and ends the loop.
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos)
            slash = path.size();
        partial = path.substr(0, slash);
        pos = slash + 1;
        if (partial.empty() || partial.back() == '/')
            continue;
        // Folders that exist keep their modes, and those made before a failure stay behind.
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {
    };
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakePrivate(const std::string& path)
{
    struct stat st {
    };
    // Root could change the mode of another user's file, so the owner is compared first instead of
    // relying on chmod to refuse.
    if (stat(path.c_str(), &st) != 0 || st.st_uid != geteuid())
        return false;
    mode_t mode = S_ISDIR(st.st_mode) ? 0700 : 0600;
    return chmod(path.c_str(), mode) == 0;
}

bool ShareWithGroup(const std::string& path, const std::string& groupName)
{
    if (groupName.empty())
        return false;
    const struct group* gr = getgrnam(groupName.c_str());
    if (!gr)
        return false;
    struct stat st {
    };
    if (stat(path.c_str(), &st) != 0 || st.st_uid != geteuid())
        return false;
    // An owner of -1 leaves the owner as it is. The group changes before the mode, so that the
    // former group never gets the wider access.
    if (st.st_gid != gr->gr_gid && chown(path.c_str(), static_cast<uid_t>(-1), gr->gr_gid) != 0)
        return false;
    // The set-group bit on folders keeps what is created inside them in the group.
    mode_t mode = S_ISDIR(st.st_mode) ? (02770) : 0660;
    return chmod(path.c_str(), mode) == 0;
}

unsigned FileMode(const std::string& path)
{
    struct stat st {
    };
    if (stat(path.c_str(), &st) != 0)
        return 0;
    // The mask keeps the set-user, set-group and sticky bits as well: a folder from ShareWithGroup
    // reports 02770.
    return static_cast<unsigned>(st.st_mode & 07777);
}

bool UserIsAdministrator()
{
    if (geteuid() == 0)
        return true;
    // A size of 0 only asks for the number of groups.
    int count = getgroups(0, nullptr);
    if (count < 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count) + 1);
    count = getgroups(count, groups.data());
    if (count < 0)
        return false;
    groups.resize(static_cast<size_t>(count));
    // getgroups need not list the effective group, so it is added by hand.
    groups.push_back(getegid());
    for (const char* name : { "sudo", "wheel", "admin" }) {
        if (const struct group* gr = getgrnam(name)) {
            for (gid_t g : groups) {
                if (g == gr->gr_gid)
                    return true;
            }
        }
    }
    return false;
}

std::string UserName()
{
    // The account of the effective user comes first; USER is whatever the environment says and
    // serves only when there is no entry.
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
        return pw->pw_name;
    return EnvOrEmpty("USER");
}

} // namespace Folders
