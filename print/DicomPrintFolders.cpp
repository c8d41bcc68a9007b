/*
 * Creates the folders for print spooling, logs, database and LUTs, forces them into a
 * configuration text, and clears out old files. CreateFolders sets the four member paths the other
 * methods work from, so the constructor runs it first. ApplyToConfiguration touches no file: it
 * returns the text with the paths put in. EmptySpoolAndDatabase deletes the files directly inside
 * its two folders, while TrimLogs removes logs only once there are more than the configured
 * number.
 */
#include "print/DicomPrintFolders.h"

#include "platform/Folders.h"
#include "server/ServerHost.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace
{

// Strips \r too, so lines from a CRLF text compare like any other.
std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string Uppered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A line of the configuration text as the toolkit's reader sees it.
struct ConfigLine {
    enum Kind { kOther, kLevel2, kLevel1, kEntry } kind = kOther;
    std::string name; // section name or key, upper-cased
    std::string value;
};

ConfigLine ClassifyLine(const std::string& raw)
{
    ConfigLine line;
    const std::string text = Trimmed(raw);
    if (text.empty() || text[0] == '#')
        return line;
    // Tested before the single bracket, which these lines would match as well.
    if (text.rfind("[[", 0) == 0) {
        const std::size_t end = text.find("]]");
        line.kind = ConfigLine::kLevel2;
        // For "[[general]]" end is 9, so 7 characters are taken. Without closing brackets, npos as
        // the count takes the rest of the line.
        line.name = Uppered(Trimmed(text.substr(2, end == std::string::npos ? end : end - 2)));
        return line;
    }
    if (text[0] == '[') {
        const std::size_t end = text.find(']');
        line.kind = ConfigLine::kLevel1;
        line.name = Uppered(Trimmed(text.substr(1, end == std::string::npos ? end : end - 1)));
        return line;
    }
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos)
        return line; // a continuation of the entry before it
    line.kind = ConfigLine::kEntry;
    // Splits at the first equals sign, so a value may contain more of them: "a = b=c" gives key A
    // and value "b=c".
    line.name = Uppered(Trimmed(text.substr(0, equals)));
    line.value = Trimmed(text.substr(equals + 1));
    return line;
}

// The last component of a name written with either separator; empty for "." and "..".
std::string PlainFileName(const std::string& name)
{
    const std::size_t slash = name.find_last_of("/\\");
    std::string plain = slash == std::string::npos ? name : name.substr(slash + 1);
    if (plain == "." || plain == "..")
        plain.clear();
    return plain;
}

} // namespace

CDicomPrintFolders::CDicomPrintFolders()
{
    CreateFolders(Folders::UserDataFolder(), "dicomprint", "spool", "log", "database", "lut");
}

void CDicomPrintFolders::CreateFolders(const std::string& base, const std::string& top,
    const std::string& spool, const std::string& log, const std::string& database,
    const std::string& lut)
{
    std::string path = base;
    if (!top.empty()) {
        path = path.empty() ? top : Folders::JoinPath(path, top);
        Folders::CreatePrivateFolder(path);
    }
    auto make = [&path](const std::string& name) {
        const std::string folder = path.empty() ? name : Folders::JoinPath(path, name);
        Folders::CreatePrivateFolder(folder);
        return folder;
    };
    m_spool = make(spool);
    m_log = make(log);
    m_database = make(database);
    m_lut = make(lut);
}

// Copies the text line by line in one pass. In GENERAL it drops the keys found in the overrides
// and writes ours right after the subsection's header, so an old value cannot follow and replace
// them. Other sections pass through, except for FILENAME in the LUT section.
std::string CDicomPrintFolders::ApplyToConfiguration(const std::string& text) const
{
    // Subsection of "GENERAL" -> our entries, written first in it.
    struct Override {
        const char* section;
        std::vector<std::pair<std::string, std::string>> entries;
        bool written = false;
    };
    std::vector<Override> overrides = {
        // The spooler name only has to be there for the termination request to be written; this
        // program never starts a spooler process.
        { "PRINT",
            { { "DIRECTORY", m_spool }, { "LOGDIRECTORY", m_log }, { "SPOOLER", "dcmprtsv" } } },
        { "DATABASE", { { "DIRECTORY", m_database } } },
        // Where this toolkit release looks for its log folder.
        { "APPLICATION", { { "LOGDIRECTORY", m_log } } },
        { "LUT", { { "DIRECTORY", m_lut } } },
    };
    auto findOverride = [&overrides](const std::string& section) -> Override* {
        for (Override& o : overrides)
            if (section == o.section)
                return &o;
        return nullptr;
    };
    auto entriesOf = [](const Override& o) {
        std::string lines;
        for (const auto& [key, value] : o.entries)
            lines += key + " = " + value + "\n";
        return lines;
    };
    // Marks what it writes, so a second GENERAL section or the end of the text adds nothing twice.
    auto missingSubsections = [&]() {
        std::string lines;
        for (Override& o : overrides)
            if (!o.written) {
                lines += std::string("[") + o.section + "]\n" + entriesOf(o);
                o.written = true;
            }
        return lines;
    };

    std::string out;
    std::string level2, level1;
    bool sawGeneral = false;
    bool dropping = false; // the entry before was dropped: so are its continuation lines
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        const ConfigLine line = ClassifyLine(raw);
        if (line.kind == ConfigLine::kOther) {
            // A line that is not blank, comment, header or entry continues the entry above it. If
            // DIRECTORY was dropped, its continuation must go as well, or it would attach itself
            // to whatever entry came before.
            const bool continuation = !Trimmed(raw).empty() && Trimmed(raw)[0] != '#';
            if (!(dropping && continuation))
                out += raw + "\n";
            continue;
        }
        dropping = false;
        if (line.kind == ConfigLine::kLevel2) {
            // Subsections "GENERAL" lacked go in before it ends.
            if (level2 == "GENERAL")
                out += missingSubsections();
            level2 = line.name;
            level1.clear();
            out += raw + "\n";
            sawGeneral = sawGeneral || level2 == "GENERAL";
            continue;
        }
        if (line.kind == ConfigLine::kLevel1) {
            level1 = line.name;
            out += raw + "\n";
            // A repeated subsection gets no second copy of our entries, though its own versions of
            // those keys are still dropped below.
            if (level2 == "GENERAL")
                if (Override* o = findOverride(level1); o && !o->written) {
                    out += entriesOf(*o);
                    o->written = true;
                }
            continue;
        }
        if (level2 == "GENERAL")
            if (const Override* o = findOverride(level1)) {
                const bool ours = std::any_of(o->entries.begin(), o->entries.end(),
                    [&line](const auto& entry) { return entry.first == line.name; });
                if (ours) {
                    dropping = true;
                    continue;
                }
            }
        // Reduced to the bare file name, so "C:\luts\film.lut" becomes "film.lut" and no folder
        // from the text survives; if no name is left, the entry is dropped.
        if (level2 == "LUT" && line.name == "FILENAME") {
            const std::string plain = PlainFileName(line.value);
            if (plain.empty()) {
                dropping = true;
                continue;
            }
            out += "FILENAME = " + plain + "\n";
            continue;
        }
        out += raw + "\n";
    }
    // A text ending inside GENERAL has no later header to trigger the insertion, so it happens
    // here. One without GENERAL gets the whole section appended.
    if (level2 == "GENERAL")
        out += missingSubsections();
    else if (!sawGeneral)
        out += "[[GENERAL]]\n" + missingSubsections();
    return out;
}

void CDicomPrintFolders::EmptyFolder(const std::string& folder)
{
    if (folder.empty())
        return;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return;
    // Subfolders and their contents stay; a file that cannot be removed is skipped.
    for (const fs::directory_entry& entry : it) {
        std::error_code ignored;
        if (!entry.is_directory(ignored))
            fs::remove(entry.path(), ignored);
    }
}

void CDicomPrintFolders::EmptySpoolAndDatabase() const
{
    EmptyFolder(m_spool);
    EmptyFolder(m_database);
}

void SortLogEntriesByTime(std::vector<CLogFileEntry>& entries)
{
    // Oldest first, which TrimLogs counts on; the stable sort keeps files of equal time in listing
    // order.
    std::stable_sort(entries.begin(), entries.end(),
        [](const CLogFileEntry& a, const CLogFileEntry& b) { return a.time < b.time; });
}

void CDicomPrintFolders::TrimLogs() const
{
    std::vector<CLogFileEntry> entries;
    std::error_code error;
    fs::directory_iterator it(m_log, error);
    if (error)
        return;
    for (const fs::directory_entry& entry : it) {
        std::error_code ignored;
        if (entry.is_directory(ignored))
            continue;
        // On failure the time is the lowest possible value, so such a file sorts as the oldest and
        // is among the first to go.
        const auto written = entry.last_write_time(ignored);
        entries.push_back(
            { entry.path().string(), std::int64_t(written.time_since_epoch().count()) });
    }
    const std::size_t keep = std::size_t(std::max(GetDicomLogSize(), 0));
    // Within the limit nothing is removed, not even logs newer than the current one.
    if (entries.size() <= keep)
        return;
    SortLogEntriesByTime(entries);
    auto remove = [](const std::string& path) {
        std::error_code ignored;
        fs::remove(path, ignored);
    };
    auto sameFile = [](const std::string& a, const std::string& b) {
        return a.size() == b.size()
            && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x))
                       == std::tolower(static_cast<unsigned char>(y));
               });
    };
    // Logs newer than the current one are leftovers of runs that ended oddly; without the
    // current log among them, that rule would take every file, so it is kept only then.
    const bool currentPresent = !m_currentLog.empty()
        && std::any_of(entries.begin(), entries.end(),
            [&](const CLogFileEntry& e) { return sameFile(e.path, m_currentLog); });
    // After the sort the newer logs sit at the back, so removing from there stops at the current
    // log.
    if (currentPresent)
        while (!entries.empty() && !sameFile(entries.back().path, m_currentLog)) {
            remove(entries.back().path);
            entries.pop_back();
        }
    // The oldest go next. With 30 files, a limit of 25 and 2 newer ones already gone, 28 remain
    // and 3 more are removed.
    std::size_t oldest = 0;
    while (entries.size() - oldest > keep)
        remove(entries[oldest++].path);
}

int GetDicomLogSize()
{
    const int size = SessionHost().GetMachineInt("Special", "DicomLogSize", 25);
    // A setting of 0 or below still keeps one log. std::clamp needs the upper bound to be no less
    // than 1.
    return std::clamp(size, 1, GetMaxDicomLogSize());
}
