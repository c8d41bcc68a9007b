/*
 * Writes and reads desktop entry files and works out the XDG folders for them. A write splits the
 * argument text, quotes each piece for the Exec line, escapes the values and swaps the finished
 * file into place. The target and the raw argument text are also stored under two private keys, so
 * Read takes them from there and never parses Exec. Read does not accept an entry without the
 * private target key.
 */
#include "setup/DesktopEntries.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DesktopEntries
{

namespace
{

constexpr const char* kTargetKey = "X-Quorbex-Target";
constexpr const char* kArgumentsKey = "X-Quorbex-Arguments";

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string Home()
{
    std::string home = Env("HOME");
    if (!home.empty())
        return home;
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

std::string Trimmed(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The XDG rules ignore relative values.
std::string AbsoluteOr(const std::string& value, const std::string& fallback)
{
    return !value.empty() && value.front() == '/' ? Trimmed(value) : fallback;
}

// Empty and relative items are skipped: "etc::/opt/xdg/:/etc/xdg" gives "/opt/xdg".
std::string FirstAbsolute(const std::string& list, const std::string& fallback)
{
    std::size_t begin = 0;
    while (begin < list.size()) {
        std::size_t end = list.find(':', begin);
        if (end == std::string::npos)
            end = list.size();
        std::string item = list.substr(begin, end - begin);
        if (!item.empty() && item.front() == '/')
            return Trimmed(item);
        begin = end + 1;
    }
    return fallback;
}

// Keeps a value on one line, since Read splits the file at newlines. The backslash is escaped too,
// or a literal backslash followed by n would come back as a line break.
std::string EscapeValue(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string UnescapeValue(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the end is kept. Below, an unknown escape yields just its second
        // character.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c == 's' ? ' ' : c;
    }
    return out;
}

// A single write may take only part of the text, hence the loop. An interrupted call is repeated,
// and 0 counts as failure so that the loop cannot spin.
bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string UserConfigHome()
{
    return AbsoluteOr(Env("XDG_CONFIG_HOME"), Home() + "/.config");
}

std::string UserDataHome()
{
    return AbsoluteOr(Env("XDG_DATA_HOME"), Home() + "/.local/share");
}

std::string SystemConfigDir()
{
    return FirstAbsolute(Env("XDG_CONFIG_DIRS"), "/etc/xdg");
}

std::string SystemDataDir()
{
    return FirstAbsolute(Env("XDG_DATA_DIRS"), "/usr/local/share");
}

std::string UserAutostartFolder()
{
    return UserConfigHome() + "/autostart";
}

std::string UserApplicationsFolder()
{
    return UserDataHome() + "/applications";
}

// Quotes group and vanish; they may open inside an argument and cannot be escaped. The text a "b
// c" "" gives a, then b c, then an empty argument. An unclosed quote returns false, with the
// arguments before it already in the vector.
bool SplitArguments(const std::string& text, std::vector<std::string>* arguments)
{
    arguments->clear();
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArgument)
                arguments->push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (quoted)
        return false;
    if (inArgument)
        arguments->push_back(current);
    return true;
}

// Gives the Exec form of one argument: cost $5 becomes "cost \$5", and 100% becomes 100%% without
// quotes, because a single percent sign starts a field code.
std::string QuoteExecArgument(const std::string& argument)
{
    // Quoting is needed for an empty argument and for the characters the format reserves.
    const bool plain = !argument.empty()
        && argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`=") == std::string::npos;
    std::string out = plain ? "" : "\"";
    for (char c : argument) {
        if (!plain && (c == '"' || c == '`' || c == '$' || c == '\\'))
            out += '\\';
        if (c == '%')
            out += '%';
        out += c;
    }
    if (!plain)
        out += '"';
    return out;
}

namespace
{

// The arguments are split first, so an unclosed quote fails before a file is created. The folder
// of path must already exist.
bool WriteWith(const std::string& path, const CEntry& entry, unsigned mode, bool opener)
{
    std::vector<std::string> arguments;
    if (!SplitArguments(entry.arguments, &arguments))
        return false;
    std::string exec = opener ? QuoteExecArgument("xdg-open") + " " : std::string();
    exec += QuoteExecArgument(entry.target);
    for (const std::string& argument : arguments)
        exec += " " + QuoteExecArgument(argument);

    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + EscapeValue(entry.name) + "\n";
    if (!entry.comment.empty())
        text += "Comment=" + EscapeValue(entry.comment) + "\n";
    // A second layer of escaping, for the file format: the quoted "cost \$5" is stored as "cost
    // \\$5".
    text += "Exec=" + EscapeValue(exec) + "\n";
    if (!entry.workingFolder.empty())
        text += "Path=" + EscapeValue(entry.workingFolder) + "\n";
    if (entry.hidden)
        text += "NoDisplay=true\n";
    if (!entry.categories.empty())
        text += "Categories=" + EscapeValue(entry.categories) + "\n";
    text += std::string(kTargetKey) + "=" + EscapeValue(entry.target) + "\n";
    text += std::string(kArgumentsKey) + "=" + EscapeValue(entry.arguments) + "\n";

    // The temporary file stands in the same folder, so rename can replace an old entry in one step
    // and readers see either the old or the new one.
    std::string pattern = path + ".XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        return false;
    // mkstemp creates the file for its owner alone, so the mode is set here, unaffected by the
    // umask. fsync comes before the rename so that the new name does not point to unwritten data
    // after a crash.
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    // close stands first so that it runs even after a failure.
    ok = close(fd) == 0 && ok;
    if (ok && rename(pattern.c_str(), path.c_str()) == 0)
        return true;
    unlink(pattern.c_str());
    return false;
}

} // namespace

bool Write(const std::string& path, const CEntry& entry, unsigned mode)
{
    return WriteWith(path, entry, mode, false);
}

bool WriteOpener(const std::string& path, const CEntry& entry, unsigned mode)
{
    return WriteWith(path, entry, mode, true);
}

// Returns true only if the target key was found, even with an empty value. On false the entry may
// be partly filled. Categories and the choice of opener are not read back.
bool Read(const std::string& path, CEntry* entry)
{
    *entry = CEntry {};
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    std::string text;
    char buffer[4096];
    // Entries are small; anything far larger is not one of ours.
    constexpr std::size_t kMaxEntry = 1 << 20;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > kMaxEntry)
            break;
    }
    close(fd);
    if (text.size() > kMaxEntry)
        return false;
    bool inSection = false;
    bool haveTarget = false;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        if (!line.empty() && line.front() == '[') {
            // Keys in other groups, such as desktop actions, must not overwrite those of the main
            // entry.
            inSection = line == "[Desktop Entry]";
            continue;
        }
        std::size_t equals = line.find('=');
        if (!inSection || equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals);
        std::string value = UnescapeValue(line.substr(equals + 1));
        if (key == kTargetKey) {
            entry->target = value;
            haveTarget = true;
        } else if (key == kArgumentsKey) {
            entry->arguments = value;
        } else if (key == "Name") {
            entry->name = value;
        } else if (key == "Comment") {
            entry->comment = value;
        } else if (key == "Path") {
            entry->workingFolder = value;
        } else if (key == "NoDisplay") {
            entry->hidden = value == "true";
        }
    }
    return haveTarget;
}

} // namespace DesktopEntries
