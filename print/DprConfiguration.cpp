/*
 * Parses the printer configuration text into groups, sections and entries, and looks up single
 * values in the result. FromText builds the tree, LoadFile feeds it a file, and the two LookUp
 * functions walk it from group to section to entry. The lookups give an empty string for
 * everything missing, so callers cannot tell an absent entry from an empty one.
 */
#include "print/DprConfiguration.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

bool SameName(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal would otherwise read past the end of a
    // shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x))
            == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string TrimBlanks(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

CDprConfiguration CDprConfiguration::FromText(const std::string& text)
{
    CDprConfiguration config;
    std::istringstream in(text);
    std::string raw;
    // Points at the entry a continuation line extends. Adding to the entries can move them, so it
    // is set anew after each addition and cleared at each new heading.
    std::pair<std::string, std::string>* last = nullptr;
    while (std::getline(in, raw)) {
        const std::string line = TrimBlanks(raw);
        if (line.empty() || line[0] == '#')
            continue;
        // Tested before the single bracket, which would match these lines too. "[[GENERAL]]" has
        // its "]]" at 9, so 7 characters from position 2 are taken; without a closing "]]" the
        // rest of the line is the name.
        if (line.rfind("[[", 0) == 0) {
            const std::size_t end = line.find("]]", 2);
            config.m_groups.push_back(
                { TrimBlanks(line.substr(2, end == std::string::npos ? end : end - 2)), {} });
            last = nullptr;
        } else if (line[0] == '[') {
            const std::size_t end = line.find(']', 1);
            // A section before any group gets a group with an empty name to live in.
            if (config.m_groups.empty())
                config.m_groups.push_back({});
            config.m_groups.back().sections.push_back(
                { line.substr(1, end == std::string::npos ? end : end - 1), {} });
            // A line with an equals sign always starts a new entry, even where it was meant to
            // continue a value. The first sign splits it: "a = b=c" gives "a" and "b=c".
            last = nullptr;
        } else if (const std::size_t equals = line.find('='); equals != std::string::npos) {
            // Entries outside a section are dropped, along with the lines continuing them.
            if (config.m_groups.empty() || config.m_groups.back().sections.empty()) {
                last = nullptr;
                continue;
            }
            auto& entries = config.m_groups.back().sections.back().entries;
            entries.emplace_back(
                TrimBlanks(line.substr(0, equals)), TrimBlanks(line.substr(equals + 1)));
            last = &entries.back();
        } else if (last) {
            last->second += "\r\n" + line;
        }
    }
    return config;
}

bool CDprConfiguration::LoadFile(const std::string& path)
{
    // Binary mode may leave a carriage return at the end of each line; TrimBlanks removes it. If
    // opening fails, the current content stays.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream text;
    text << file.rdbuf();
    *this = FromText(text.str());
    return true;
}

const CDprConfigGroup* CDprConfiguration::FindGroup(const std::string& name) const
{
    for (const CDprConfigGroup& group : m_groups)
        if (SameName(TrimBlanks(group.name), name))
            return &group;
    return nullptr;
}

namespace
{

std::string EntryOf(const CDprConfigSection& section, const std::string& key)
{
    for (const auto& [name, value] : section.entries)
        if (SameName(name, key))
            return value;
    return std::string();
}

std::string Uppered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string LookUpPrinterEntry(
    const CDprConfiguration* config, const std::string& printer, const std::string& key)
{
    const CDprConfigGroup* group = config ? config->FindGroup("COMMUNICATION") : nullptr;
    if (!group)
        return std::string();
    // The first matching section decides: if it lacks the key the result is empty, and later
    // sections of the same name are not searched.
    for (const CDprConfigSection& section : group->sections)
        if (Uppered(TrimBlanks(EntryOf(section, "TYPE"))) == "PRINTER"
            && SameName(TrimBlanks(section.name), printer))
            return EntryOf(section, key);
    return std::string();
}

std::string LookUpGeneralEntry(const CDprConfiguration* config, const std::string& key)
{
    const CDprConfigGroup* group = config ? config->FindGroup("GENERAL") : nullptr;
    if (!group)
        return std::string();
    for (const CDprConfigSection& section : group->sections)
        if (SameName(TrimBlanks(section.name), "PRINT"))
            return EntryOf(section, key);
    return std::string();
}
