// File > "Open Dicom file ..." and "Open Dicom directory ...": the user's own files open as a
// study the way the CD browser opens a study of its list, with the names found against the
// chosen folder; a folder with a DICOMDIR goes into the browser instead.
#include "frames/QBMainFrm.h"

#include "app/AppCards.h"
#include "app/AppDialogs.h"
#include "app/AppDocument.h"
#include "app/AppStudyDoc.h"
#include "data/DicomDirStudies.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "frames/CachePanel.h"
#include "frames/DicomDirRows.h"
#include "frames/GridListCtrl.h"
#include "frames/LocalFilesOpen.h"
#include "platform/PathLookup.h"

#include <QDir>
#include <QFileDialog>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{

// A file of the folder that is DICOM: the "DICM" mark after the preamble, or a name that says
// so (a file the loader then refuses is shown as failed, as a served one is).
bool LooksLikeDicom(const fs::path& file)
{
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == ".dcm" || extension == ".dicom")
        return true;
    std::ifstream in(file, std::ios::binary);
    char mark[4] {};
    return in.seekg(128) && in.read(mark, 4) && std::string(mark, 4) == "DICM";
}

// The folder the last file dialog was left in; empty before the first.
std::string& LastDialogFolder()
{
    static std::string folder;
    return folder;
}

// Runs the file dialog through the dialog service; the chosen paths, none when cancelled. It
// opens where the user last chose from, else in the home folder (never the program's own).
QStringList AskForPaths(QWidget* parent, QFileDialog::FileMode mode, const QString& caption)
{
    QFileDialog dialog(parent, caption);
    dialog.setFileMode(mode);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (mode != QFileDialog::Directory)
        dialog.setNameFilters({ QStringLiteral("DICOM files (*.dcm *.dicom *)") });
    std::error_code error;
    const std::string& last = LastDialogFolder();
    dialog.setDirectory(!last.empty() && fs::is_directory(last, error)
            ? QString::fromStdString(last)
            : QDir::homePath());
    if (AppDialogs().DoModalDialog(&dialog) != IDOK)
        return {};
    const QStringList paths = dialog.selectedFiles();
    if (!paths.isEmpty()) {
        const fs::path chosen(paths.front().toStdString());
        LastDialogFolder() = (mode == QFileDialog::Directory ? chosen : chosen.parent_path()).string();
    }
    return paths;
}

} // namespace

std::string LocalFilesText(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        if (!name.empty() && name.find('\n') == std::string::npos)
            text += name + "\n";
    return text;
}

std::vector<std::string> ListDicomFiles(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
             error),
         end;
         !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        const fs::path relative = fs::relative(it->path(), folder, error);
        const std::string name = relative.generic_string();
        if (error || name.empty() || name[0] == '.' || name.find("/.") != std::string::npos)
            continue;
        std::string upper = relative.filename().string();
        std::transform(upper.begin(), upper.end(), upper.begin(),
            [](unsigned char c) { return char(std::toupper(c)); });
        if (upper == "DICOMDIR" || !LooksLikeDicom(it->path()))
            continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

BOOL OpenLocalFiles(const std::string& folder, const std::vector<std::string>& names)
{
    const std::string text = LocalFilesText(names);
    if (text.empty() || !AppStudyDoc().CloseStudy(FALSE))
        return FALSE;
    CDicomDoc* document
        = AppDocument().m_pDocTemplate ? AppDocument().m_pDocTemplate->GetDocument() : nullptr;
    if (!document)
        return FALSE;
    SetMediumFolder(folder);
    return document->OpenStudy(text.c_str()) ? TRUE : FALSE;
}

BOOL ShowDicomDirOf(const std::string& folder)
{
    if (FindPathIgnoringCase(folder, "DICOMDIR").empty())
        return FALSE;
    CCachePanel* panel = AppCards().m_pCachePanel;
    CGridListCtrl* list = panel ? panel->GetList() : CCachePanel::GetPreparedList();
    if (!list)
        return FALSE;
    SetMediumFolder(folder);
    LoadDicomDirStudies(*list, (fs::path(folder) / "DICOMDIR").string());
    // Refreshing the rows drops the page drawn so far: the new rows are laid out on the
    // first page, shown from its top left.
    list->RefreshRows();
    list->ShowPage(0);
    if (panel) {
        panel->ScrollToPosition(QPoint(0, 0));
        panel->viewport()->update();
        AppCards().ShowCard(panel, TRUE);
    }
    return TRUE;
}

void CQBMainFrm::OnOpenDicomFile()
{
    const QStringList paths
        = AskForPaths(this, QFileDialog::ExistingFiles, QStringLiteral("Open Dicom file"));
    if (paths.isEmpty())
        return;
    // The dialog picks files of one folder.
    const fs::path folder = fs::path(paths.front().toStdString()).parent_path();
    std::vector<std::string> names;
    for (const QString& path : paths)
        names.push_back(fs::path(path.toStdString()).filename().string());
    OpenLocalFiles(folder.string(), names);
}

void CQBMainFrm::OnOpenDicomDirectory()
{
    const QStringList paths
        = AskForPaths(this, QFileDialog::Directory, QStringLiteral("Open Dicom directory"));
    if (paths.isEmpty())
        return;
    const std::string folder = paths.front().toStdString();
    if (ShowDicomDirOf(folder))
        return;
    const std::vector<std::string> names = ListDicomFiles(folder);
    if (names.empty()) {
        AppDialogs().MessageBoxOwned(
            this, ("No DICOM files were found in " + folder + ".").c_str(), "Error", MB_OK);
        return;
    }
    OpenLocalFiles(folder, names);
}
