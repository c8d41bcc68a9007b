// A user's profile held as one INI-style text: "[Section]" header lines and "key=value"
// entry lines, each ended by CR LF. Keys and values are escaped so that no entry line holds a
// raw '[', ']', '=' or line end; integers are written in decimal or "0x%x".
//
// The object is shared by reference: the creator holds the first reference, the profile
// upload job takes another while it runs, and the last Release deletes it.
#pragma once

#include "base/RefCounted.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class CProfileText : public CRefCounted<CProfileText>
{
public:
    // Position of a value enumeration: the offset of the line it stands on.
    struct ValueEnum {
        size_t pos = 0;
    };

    CProfileText();
    virtual ~CProfileText();
    CProfileText(const CProfileText&) = delete;
    CProfileText& operator=(const CProfileText&) = delete;

    void SetPath(std::string path) { m_path = std::move(path); }
    const std::string& GetPath() const { return m_path; }

    // Reads the file named by the path; an unreadable or empty file changes nothing.
    void Load();
    // Normalises the text (leading line ends and empty lines go) and takes it when not empty.
    void SetText(std::string_view text);
    // A copy of the text, e.g. for the upload to the server.
    std::string GetText() const;

    BOOL IsLoaded() const { return m_loaded ? TRUE : FALSE; }
    BOOL IsSent() const { return m_sent.load() ? TRUE : FALSE; }
    void SetSent(BOOL sent) { m_sent.store(sent != FALSE); }
    void MarkUnloaded() { m_loaded = false; }

    // The section or one of its subsections ("Section\...") is in the text.
    BOOL SectionExists(LPCSTR section) const;

    // Enumerates the entry names of a section. Nothing may write to the text while an
    // enumerator is open.
    ValueEnum* OpenValueEnum(LPCSTR section) const;
    BOOL NextValueName(ValueEnum* e, LPSTR buffer, int bufferSize) const;
    void CloseValueEnum(ValueEnum* e) const;

    int GetInt(LPCSTR section, LPCSTR key, int defaultValue) const;
    std::string GetString(LPCSTR section, LPCSTR key, LPCSTR defaultValue) const;

    // A null value deletes the entry. FALSE, changing nothing, for a section name holding
    // ']', CR or LF, which no header can carry.
    BOOL WriteString(LPCSTR section, LPCSTR key, LPCSTR value);
    BOOL WriteInt(LPCSTR section, LPCSTR key, int value);
    BOOL WriteHex(LPCSTR section, LPCSTR key, int value);
    void DeleteEntry(LPCSTR section, LPCSTR key);
    // Removes the section and all its subsections.
    void DeleteSection(LPCSTR section);

    // The escaping of keys and values in entry lines.
    static std::string Escape(std::string_view raw);
    static std::string Unescape(std::string_view escaped);
    // The integer of an (unescaped) value: "0x..." hexadecimal, else decimal, 0 when none.
    static int ParseInt(std::string_view value);

private:
    // The unescaped value of an entry; none when the profile was never loaded or lacks it.
    std::optional<std::string> FindValue(LPCSTR section, LPCSTR key) const;
    // With m_textMutex held. Offsets into m_text; npos when absent.
    size_t FindSection(std::string_view name, bool withSubsections, size_t from = 0) const;
    size_t FindEntry(size_t sectionHeader, std::string_view escapedKey) const;
    size_t SectionEnd(size_t sectionHeader) const;
    size_t LineAfter(size_t pos) const;
    void DeleteEntryLocked(std::string_view section, std::string_view key);

    std::string m_path;
    std::string m_text;
    std::atomic<bool> m_loaded { false };
    std::atomic<bool> m_sent { false };
    // The upload job copies the text on a worker while the interface thread may write.
    mutable std::mutex m_textMutex;
};
