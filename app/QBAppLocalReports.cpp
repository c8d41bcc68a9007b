// Reports kept on the workstation when they cannot be sent: the report's text (".qbr") and its
// dictations ("_<n>.wav") in "QBData", and report templates (".rtp") beside them.
#include "app/QBApp.h"
#include "data/DcvStudy.h"
#include "platform/Folders.h"
#include "report/Report.h"
#include "report/ReportPanel.h"
#include "report/audio/AudioController.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace
{

// Keeps the counter raised for as long as the object lives, so every return path lowers it again.
// A count, unlike a flag, lets scopes nest. Copying is deleted because a copy would lower the
// counter a second time.
class CBusyScope
{
public:
    explicit CBusyScope(int& count)
        : m_count(count)
    {
        ++m_count;
    }
    ~CBusyScope() { --m_count; }
    CBusyScope(const CBusyScope&) = delete;
    CBusyScope& operator=(const CBusyScope&) = delete;

private:
    int& m_count;
};

bool FileExists(const std::string& path)
{
    // The error_code overload does not throw, and a failed query counts as "not there". The empty
    // test matters because the path builders below return an empty string when they cannot form a
    // path.
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
}

void RemoveFile(const std::string& path)
{
    // A file that is already gone and one that cannot be removed are both passed over silently.
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove(path, ignored);
}

// Copies over the target; false (with errno's word in `error`) when it failed.
bool CopyOver(const std::string& from, const std::string& to, int& error)
{
    std::error_code code;
    std::filesystem::copy_file(
        from, to, std::filesystem::copy_options::overwrite_existing, code);
    error = code.value();
    return !code;
}

bool CardShown(CReportPanel* panel)
{
    return panel && panel->isVisible();
}

} // namespace

// Only forms the path and creates nothing. An empty result means there is no user data folder, and
// the path builders pass that emptiness on to their callers.
std::string CQBApp::GetLocalDataFolder() const
{
    const std::string data = Folders::UserDataFolder();
    return data.empty() ? std::string() : Folders::JoinPath(data, "QBData");
}

std::string CQBApp::GetSpellexFolder() const
{
    const std::string data = Folders::UserDataFolder();
    return data.empty() ? std::string() : Folders::JoinPath(data, "Spellex");
}

BOOL CQBApp::CreateLocalDataFolder()
{
    const std::string folder = GetLocalDataFolder();
    if (!folder.empty() && Folders::CreatePrivateFolders(folder))
        return TRUE;
    MessageBoxOwned(nullptr,
        "Error (" + std::to_string(errno) + ") creating QBData directory", "", MB_ICONHAND);
    return FALSE;
}

std::string CQBApp::GetLocalReportPath(CDcvStudy* study) const
{
    const std::string folder = GetLocalDataFolder();
    // The key becomes part of a file name, so one that is no safe stem yields an empty path. The
    // study is tested first because the last test dereferences it.
    if (!study || folder.empty() || !IsSafeFileStem(study->GetStudyKey()))
        return {};
    return Folders::JoinPath(folder, study->GetStudyKey() + ".qbr");
}

// The index is the interpretation's own m_index, not its position in the list. Key "ab12" with
// index 2 gives "ab12_2.wav" beside "ab12.qbr".
std::string CQBApp::GetLocalSoundPath(CDcvStudy* study, int index) const
{
    const std::string folder = GetLocalDataFolder();
    if (!study || folder.empty() || !IsSafeFileStem(study->GetStudyKey()))
        return {};
    return Folders::JoinPath(folder, study->GetStudyKey() + "_" + std::to_string(index) + ".wav");
}

std::string CQBApp::GetTemplatePath(const std::string& name) const
{
    const std::string folder = GetLocalDataFolder();
    if (folder.empty() || !IsSafeFileStem(name))
        return {};
    return Folders::JoinPath(folder, name + ".rtp");
}

BOOL CQBApp::HasLocalReport(CDcvStudy* study)
{
    return study && FileExists(GetLocalReportPath(study)) ? TRUE : FALSE;
}

// A file on disk is not enough: the study's m_localReportFound must be set too. SaveReportLocally
// and DeleteLocalReport both clear that flag.
BOOL CQBApp::HasUnsentLocalReport(CDcvStudy* study)
{
    return HasLocalReport(study) && study->m_localReportFound ? TRUE : FALSE;
}

// Writes the text under a temporary name and renames it when complete, so an existing report at
// the path survives a failed write. With single set, the simple form is built and soundMode is not
// used.
BOOL CQBApp::WriteReportFile(CReport* report, const std::string& path, int soundMode, BOOL single)
{
    if (!report || path.empty())
        return FALSE;
    const std::string text = single ? report->BuildSimpleUploadForm(TRUE)
                                    : report->BuildUploadForm(TRUE, soundMode, nullptr, nullptr);
    // An empty form counts as a failure and leaves the existing file untouched.
    if (text.empty())
        return FALSE;
    // The temporary file lies in the target's own folder, so the rename need not cross volumes.
    const std::string beside = path + ".part";
    {
        std::ofstream file(beside, std::ios::binary | std::ios::trunc);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Flushing before the test brings out errors, such as a full disk, that buffered data
        // would otherwise show only on closing.
        file.flush();
        if (!file.good()) {
            // Windows does not normally delete an open file, so the stream is closed first. On
            // success the end of the block closes it before the rename.
            file.close();
            RemoveFile(beside);
            return FALSE;
        }
    }
    // Done before the rename, so the file already has this treatment when it appears under its
    // final name.
    Folders::MakePrivate(beside);
    std::error_code error;
    std::filesystem::rename(beside, path, error);
    if (error) {
        RemoveFile(beside);
        return FALSE;
    }
    return TRUE;
}

BOOL CQBApp::ReadReportFile(const std::string& path, CReport* report)
{
    if (!report || path.empty())
        return FALSE;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return FALSE;
    // The length comes from seeking to the end, and tellg gives -1 on failure. An empty file
    // passes with length 0, and its empty text goes to the merge.
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    if (length < 0)
        return FALSE;
    file.seekg(0);
    std::string text(static_cast<std::size_t>(length), '\0');
    file.read(text.data(), length);
    // A short read is refused, so a truncated text never reaches the report.
    if (file.gcount() != length)
        return FALSE;
    return report->MergeLocalText(text);
}

// Writes the text first, then copies the working sound of each interpretation. One failed copy
// makes the whole save fail, as text and sounds are treated as one set.
BOOL CQBApp::SaveReportLocally(CDcvStudy* study)
{
    if (!study)
        return FALSE;
    CReport* report = study->GetReport();
    const std::string path = GetLocalReportPath(study);
    BOOL ok = FALSE;
    if (report && !path.empty() && CreateLocalDataFolder()) {
        CBusyScope busy(m_busyCount);
        SetStatusText(0, "Report saving", 0);
        ok = WriteReportFile(report, path, 0, FALSE);
        if (!ok)
            MessageBoxOwned(nullptr,
                "Error (" + std::to_string(errno) + ") saving report file", study->GetTitle(),
                MB_ICONHAND);
        for (int n = 0; ok && n < report->GetInterpretationCount(); ++n) {
            const int index = report->InterpretationAt(n)->m_index;
            // The audio controller lets go of the working file so that it is whole on disk.
            if (study == m_pReportStudy && index == report->GetCurrentInterpretation()
                && m_pAudioController && m_pAudioController->GetSource() == study) {
                m_pAudioController->ClearSource(FALSE);
                m_pAudioController->SetSource(study, TRUE);
            }
            const std::string working = report->GetSoundFileName(index);
            // An interpretation without a working sound file is skipped and is no error.
            if (!FileExists(working))
                continue;
            int error = 0;
            if (!CopyOver(working, GetLocalSoundPath(study, index), error)) {
                MessageBoxOwned(nullptr,
                    "Error (" + std::to_string(error) + ") saving report sound "
                        + std::to_string(index) + " file",
                    study->GetTitle(), MB_ICONHAND);
                // Clearing ok also ends the loop through its condition.
                ok = FALSE;
            }
        }
        if (ok) {
            // The report is linked to the file and its unsaved marks are reset only after the text
            // and all existing sounds are on disk.
            report->SetLocalFilePath(path);
            report->SetUnsavedChanged(0);
        } else {
            // Removes the text and the sounds already copied, so that RestoreLocalReport does not
            // find half a set.
            DeleteLocalReport(study);
        }
        SetStatusText(0, ok ? "Report saved" : "", 0);
    }
    study->m_localReportFound = FALSE;
    return ok;
}

// The reverse of SaveReportLocally. The text is merged first because the loop takes the
// interpretations and their indexes from the report as it stands after the merge.
BOOL CQBApp::RestoreLocalReport(CDcvStudy* study)
{
    CReport* report = study ? study->GetReport() : nullptr;
    const std::string path = GetLocalReportPath(study);
    if (!report || !FileExists(path))
        return FALSE;
    CBusyScope busy(m_busyCount);
    BOOL ok = ReadReportFile(path, report);
    for (int n = 0; ok && n < report->GetInterpretationCount(); ++n) {
        const int index = report->InterpretationAt(n)->m_index;
        const std::string local = GetLocalSoundPath(study, index);
        // A missing local sound is accepted, just as saving skips a missing working file.
        if (!FileExists(local))
            continue;
        int error = 0;
        const std::string working = report->GetSoundFileName(index);
        if (working.empty() || !CopyOver(local, working, error)) {
            ok = FALSE;
            break;
        }
        // The dictation text and its length from the restored file.
        const std::string sound = report->GetSoundText(index);
        report->SetSoundText(sound, index);
        report->SetSoundFromText(sound, index);
    }
    if (ok) {
        report->SetLocalFilePath(path);
        report->SetChanged(kChangedAll, 0);
        report->NormalizeInterpretations();
        report->RaiseStatusFromInterpretations();
        if (CardShown(m_pReportPanel) || CardShown(m_pTranscribePanel))
            report->m_loadedLocally = TRUE;
        // The panels are refreshed after the interpretations and status have been brought in
        // order, so they do not show an intermediate state.
        report->RefreshPanels();
        report->UpdateInterpretationStateIndexes();
    }
    return ok;
}

// The sound names come from the report's current interpretations, so the files are removed only
// when the study has a report. TRUE says that a study was given, not that files were deleted.
BOOL CQBApp::DeleteLocalReport(CDcvStudy* study)
{
    if (!study)
        return FALSE;
    if (CReport* report = study->GetReport()) {
        RemoveFile(GetLocalReportPath(study));
        for (int n = 0; n < report->GetInterpretationCount(); ++n) {
            RemoveFile(GetLocalSoundPath(study, report->InterpretationAt(n)->m_index));
            report->SetUnsavedChanged(kChangedAll);
        }
    }
    study->m_localReportFound = FALSE;
    return TRUE;
}

BOOL CQBApp::SaveReportTemplate(const std::string& name)
{
    CReport* report = m_pReportStudy ? m_pReportStudy->GetReport() : nullptr;
    const std::string path = GetTemplatePath(name);
    if (!report || path.empty() || !CreateLocalDataFolder())
        return FALSE;
    CBusyScope busy(m_busyCount);
    SetStatusText(0, "Report template saving", 0);
    // A template is written as the simple form and no sound files are copied with it.
    const BOOL ok = WriteReportFile(report, path, 0, TRUE);
    if (ok) {
        // Saving under a known name replaces the file but must not list the name twice.
        if (std::find(m_localTemplateNames.begin(), m_localTemplateNames.end(), name)
            == m_localTemplateNames.end())
            m_localTemplateNames.push_back(name);
    } else {
        MessageBoxOwned(nullptr,
            "Error (" + std::to_string(errno) + ") saving report template file",
            "Saving report template", MB_ICONHAND);
    }
    SetStatusText(0, ok ? "Report template saved" : "", 0);
    return ok;
}

// Merges the template into the report of the current report study through the same reader as local
// reports, without touching any sounds.
BOOL CQBApp::LoadReportTemplate(const std::string& name)
{
    CReport* report = m_pReportStudy ? m_pReportStudy->GetReport() : nullptr;
    const std::string path = GetTemplatePath(name);
    if (!report || !FileExists(path))
        return FALSE;
    CBusyScope busy(m_busyCount);
    const BOOL ok = ReadReportFile(path, report);
    if (ok) {
        const int bits = kChangedText | kChangedImpression | kChangedNote | kChangedState;
        // The same bits are passed as both arguments, whereas RestoreLocalReport passes 0 as the
        // second one.
        report->SetChanged(bits, bits);
        if (CardShown(m_pReportPanel) || CardShown(m_pTranscribePanel))
            report->m_loadedLocally = TRUE;
        report->RefreshPanels();
    }
    return ok;
}
