/*
 * Keeps the list of saved study files for the current server and user, with the commands that
 * save, restore and delete them, and also turns tag pairs into text and back. The list lives in
 * m_names and is stored by WriteRegistryList, which replaces the stored text whole, so
 * ReadRegistryList has to come first if older names are to stay. With kHasRecorder false, saving
 * and restoring refuse at once: a confirmed Bookmark ends at its failure message, while the list
 * and the deletion of files still work.
 */
#include "server/SavedStudies.h"

#include "base/StateText.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "server/ServerHost.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{

// Present in this program only as the place its state would go: never made.
constexpr bool kHasRecorder = false;

bool IsHexDigit(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

} // namespace

std::string CSavedStudies::ListKey(const std::string& host, WORD port)
{
    return "Special\\InterruptedFiles\\" + host + ":" + std::to_string(port);
}

void CSavedStudies::ReadRegistryList()
{
    m_names.clear();
    const std::string host = SessionHost().GetServerHost();
    const std::string user = SessionHost().GetCurrentUser();
    if (host.empty() || user.empty())
        return;
    const std::string text = SessionHost().GetMachineString(
        ListKey(host, SessionHost().GetServerPort()).c_str(), user.c_str(), "");
    const char* cursor = text.c_str();
    std::string name;
    // Reading stops at the end of the text or at the first token that does not parse; names read
    // before it stay.
    while (*cursor && ParseStringToken(cursor, name))
        m_names.push_back(name);
}

void CSavedStudies::WriteRegistryList()
{
    const std::string host = SessionHost().GetServerHost();
    const std::string user = SessionHost().GetCurrentUser();
    if (host.empty() || user.empty())
        return;
    std::string text;
    for (const std::string& name : m_names)
        AppendStringToken(text, name);
    SessionHost().WriteMachineString(
        ListKey(host, SessionHost().GetServerPort()).c_str(), user.c_str(), text.c_str());
}

std::string CSavedStudies::GetFolder()
{
    std::string folder = SessionHost().GetMachineString(nullptr, "locprogdir", "");
    if (folder.empty())
        folder = Folders::TempFolder();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + "SaveRestore";
}

BOOL CSavedStudies::SaveCurrentStudy()
{
    return kHasRecorder ? TRUE : FALSE;
}

BOOL CSavedStudies::CheckSavedFile(const std::string& bytes, DWORD* headerLength)
{
    if (bytes.size() < 4)
        return FALSE;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    // The length is little-endian. Held in 64 bits, it keeps length + 4 exact even for 0xFFFFFFFF,
    // which would wrap to 3 in 32 bits. A file of 8 bytes starting 04 00 00 00 passes, as 4 + 4 is
    // 8; starting 05 00 00 00 it would need 9 and is refused.
    const std::uint64_t length = b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint64_t(b[3]) << 24);
    if (length + 4 > bytes.size())
        return FALSE;
    if (headerLength)
        *headerLength = static_cast<DWORD>(length);
    return TRUE;
}

BOOL CSavedStudies::RestoreStudyFile(const std::string& path)
{
    // This returns before the state is touched, so IsRestoring stays FALSE.
    if (!kHasRecorder)
        return FALSE;
    m_restoreState = 1;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const BOOL accepted = CheckSavedFile(bytes, nullptr);
    if (accepted)
        m_restoredPath = path;
    if (m_restoreState == 2)
        DeleteRestoredFile();
    m_restoreState = 0;
    return accepted;
}

void CSavedStudies::DeleteRestoredFile()
{
    // During a restore the deletion is only noted, as state 2. RestoreStudyFile calls again at its
    // end, when the state is no longer 1, and the removal below is then reached.
    if (m_restoreState == 1) {
        m_restoreState = 2;
        return;
    }
    if (!m_restoredPath.empty())
        std::remove(m_restoredPath.c_str());
    m_restoredPath.clear();
}

void CSavedStudies::Bookmark()
{
    if (UiHost().IsModeBlocked())
        return;
    if (!UiHost().HasOpenStudies()) {
        CDialogService::MessageBox(
            nullptr, "There is no study opened which could be saved.", "", MB_ICONHAND);
        return;
    }
    if (CDialogService::MessageBox(nullptr,
            "Do you want to save the current study's state and close it?", "Bookmark", MB_YESNO)
        != IDYES)
        return;
    if (!SaveCurrentStudy()) {
        CDialogService::MessageBox(
            nullptr, "Could not save the current study's state.", "", MB_ICONHAND);
        return;
    }
    WriteRegistryList();
    m_closing = TRUE;
    UiHost().CloseAllStudies();
    UiHost().SetStandbyMode(TRUE);
    m_closing = FALSE;
    UiHost().ShowCacheCard();
}

void CSavedStudies::RestoreFirst()
{
    if (m_names.empty())
        return;
    if (UiHost().IsStandby() || UiHost().IsModeBlocked())
        UiHost().SetStandbyMode(FALSE);
    RestoreStudyFile(GetFolder() + "/" + m_names.front());
}

void CSavedStudies::RestoreSelected(int index)
{
    if (UiHost().HasOpenStudies()
        && CDialogService::MessageBox(nullptr,
               "Do you want to close your current study and restore the one selected from the "
               "list?",
               "Restoring", MB_YESNO)
            != IDYES)
        return;
    if (m_closeList)
        m_closeList();
    if (index < 0 || index >= static_cast<int>(m_names.size()) || m_names[index].empty()) {
        CDialogService::MessageBox(
            nullptr, "Could not find the study to restore.", "", MB_ICONHAND);
        return;
    }
    if (!RestoreStudyFile(GetFolder() + "/" + m_names[index]))
        CDialogService::MessageBox(
            nullptr, "Was not able to open the study to restore.", "", MB_ICONHAND);
}

void CSavedStudies::DeleteSavedFile(const std::string& name)
{
    // The names come from the registry store: only a plain name of the folder is a file of ours.
    const bool plain = !name.empty() && name != "." && name != ".."
        && name.find_first_of("/\\") == std::string::npos;
    // Joining an absolute name to a path would replace the folder, and ".." would lead out of it.
    // Such names skip the deletion but are still dropped from the list.
    if (plain) {
        const std::filesystem::path file = std::filesystem::path(GetFolder()) / name;
        std::error_code ignored;
        // A failure, such as a file already gone, does not stop the name from leaving the list.
        std::filesystem::remove(file, ignored);
    }
    std::vector<std::string> kept;
    // GetNames hands out references, so `name` may be an entry of m_names itself. The kept names
    // are therefore gathered apart, and m_names is replaced only after the last comparison.
    for (const std::string& listed : m_names)
        if (listed != name)
            kept.push_back(listed);
    m_names = std::move(kept);
    WriteRegistryList();
}

std::string FormatTagPair(DWORD tag)
{
    char text[32];
    // The tag 0x00100008 has group 8 and element 10 in hex and gives "(   8,   10)".
    std::snprintf(text, sizeof text, "(%4x, %4x)", tag & 0xFFFF, tag >> 16);
    return text;
}

// Reads one pair and leaves the cursor just behind its ")", so repeated calls can walk a list of
// pairs. When the text ends early, the cursor stands at its end and `tag` keeps its old value.
BOOL ParseTagPair(const char*& cursor, DWORD& tag)
{
    if (!cursor)
        return FALSE;
    auto readHex = [&](DWORD& value) {
        value = 0;
        while (IsHexDigit(*cursor)) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*cursor)));
            value = (value << 4) | static_cast<DWORD>(c <= '9' ? c - '0' : c - 'a' + 10);
            ++cursor;
        }
    };
    while (*cursor && *cursor != '(')
        ++cursor;
    if (!*cursor)
        return FALSE;
    ++cursor;
    // "%4x" pads with blanks: they belong to the number, not after it.
    while (*cursor == ' ')
        ++cursor;
    DWORD group = 0;
    readHex(group);
    while (*cursor && !IsHexDigit(*cursor))
        ++cursor;
    if (!*cursor)
        return FALSE;
    DWORD element = 0;
    readHex(element);
    while (*cursor && *cursor != ')')
        ++cursor;
    if (!*cursor)
        return FALSE;
    ++cursor;
    // Both halves keep only their last four hex digits: "(12345, 10)" gives group 2345 and the tag
    // 0x00102345.
    tag = (group & 0xFFFF) | (element << 16);
    return TRUE;
}
