// The image panel's JPEG export: the current image or all of them, under a name the user gives
// in the save dialog, one file per image numbered after the base name.
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelSaveDlg.h"

#include "base/ResourceStrings.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"
#include "viewer/ViewerHost.h"

#include <QApplication>
#include <QStandardPaths>

#include <filesystem>

// Static, so every panel shares the folder and name of the last accepted export. AskJpegFileName
// reads and writes the pair only when called with remember set; the export of all images leaves it
// alone.
std::string CImagePanel::s_jpegFolder;
std::string CImagePanel::s_jpegName;

namespace
{

constexpr UINT kErrorTitle = 40002;
constexpr UINT kPathIncorrect = 40045;
constexpr UINT kNoExtension = 40046;
constexpr UINT kNoActiveImage = 40047;
constexpr UINT kNoFolder = 40048;
// A stored name of this length or longer is not offered again; the dialog then starts in the
// documents folder.
constexpr std::size_t kMaxRememberedName = 2000;

void ShowError(const std::string& text)
{
    ViewerFrames().MessageBox(text.c_str(), LoadResourceString(kErrorTitle), MB_OK | MB_ICONEXCLAMATION);
}

bool IsFolder(const std::string& path)
{
    // The overload with an error code reports a path that can't be examined as false instead of
    // throwing.
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

// Raises the application's busy counter with the wait cursor for as long as it lives.
class CBusyExport
{
public:
    // The count goes up before the wait cursor is shown and comes down after it is removed. While
    // it is 1 or more, ChoosePanelCursor answers Keep, so no panel replaces the wait cursor.
    CBusyExport()
    {
        ++ViewerModes().BusyCount();
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~CBusyExport()
    {
        QApplication::restoreOverrideCursor();
        --ViewerModes().BusyCount();
    }
    // A copy would lower the counter and restore the cursor a second time.
    CBusyExport(const CBusyExport&) = delete;
    CBusyExport& operator=(const CBusyExport&) = delete;
};

} // namespace

CJpegSaveDlg::CJpegSaveDlg(const std::string& folder, const std::string& fileName, QWidget* parent)
    : QFileDialog(parent)
{
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setOption(QFileDialog::DontUseNativeDialog);
    setDefaultSuffix("jpg");
    setNameFilter("JPEG files (*.jpg)");
    if (!folder.empty())
        setDirectory(QString::fromStdString(folder));
    if (!fileName.empty())
        selectFile(QString::fromStdString(fileName));
}

void CJpegSaveDlg::accept()
{
    // The path is stored before the base class closes the dialog, since AskJpegFileName reads
    // m_path once the modal call has returned.
    const QStringList files = selectedFiles();
    m_path = files.isEmpty() ? std::string() : files.front().toStdString();
    QFileDialog::accept();
}

// Fills base and extension only when it returns TRUE. Cancelling, or a path without a slash or
// extension, ends the export; a missing folder brings the dialog up again. For "/data/scan.v2.jpg"
// base is "/data/scan.v2" and extension "jpg".
BOOL CImagePanel::AskJpegFileName(std::string& base, std::string& extension, BOOL remember)
{
    for (;;) {
        std::string folder, name;
        if (remember && !s_jpegFolder.empty() && !s_jpegName.empty()
            && s_jpegName.size() < kMaxRememberedName && IsFolder(s_jpegFolder)) {
            folder = s_jpegFolder;
            name = s_jpegName;
        } else {
            const std::string documents
                = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
            if (IsFolder(documents))
                folder = documents;
        }
        CJpegSaveDlg dialog(folder, name, m_pWindow);
        if (ViewerFrames().DoModalDialog(&dialog) != IDOK)
            return FALSE;
        const std::string& path = dialog.m_path;
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos) {
            ShowError(LoadResourceString(kPathIncorrect));
            return FALSE;
        }
        const std::size_t dot = path.rfind('.');
        // A dot before the last slash belongs to a folder name: "/a.b/scan" has its dot at 2 and
        // its slash at 4, so it counts as having no extension.
        if (dot == std::string::npos || dot < slash) {
            ShowError(LoadResourceString(kNoExtension));
            return FALSE;
        }
        // For a file directly under the root the slash is at 0 and the cut would give an empty
        // string, which IsFolder rejects.
        const std::string chosenFolder = slash == 0 ? std::string("/") : path.substr(0, slash);
        if (!IsFolder(chosenFolder)) {
            ShowError(FormatResourceString(kNoFolder, chosenFolder));
            continue;
        }
        base = path.substr(0, dot);
        extension = path.substr(dot + 1);
        if (remember) {
            s_jpegFolder = chosenFolder;
            s_jpegName = path.substr(slash + 1);
        }
        return TRUE;
    }
}

void CImagePanel::SaveTileAsJpeg(CImageTile* tile, int index, const std::string& base)
{
    if (!tile || m_tiles.empty())
        return;
    // The name is built from the count of all tiles, even when a single image is saved.
    tile->ExportJpeg(JpegFileName(base, index, int(m_tiles.size())));
}

BOOL CImagePanel::SaveImageAsJpeg()
{
    CImageTile* tile = GetCurrentTile();
    if (!tile) {
        ShowError(LoadResourceString(kNoActiveImage));
        return FALSE;
    }
    std::string base, extension;
    if (!AskJpegFileName(base, extension, TRUE))
        return FALSE;
    // Raised only after the dialog has closed, so the user doesn't choose a name under the wait
    // cursor.
    CBusyExport busy;
    SaveTileAsJpeg(tile, m_current, base);
    return TRUE;
}

BOOL CImagePanel::SaveAllImagesAsJpeg()
{
    std::string base, extension;
    if (!AskJpegFileName(base, extension, FALSE))
        return FALSE;
    CBusyExport busy;
    // A null tile is skipped but still uses up its index, so the other images keep the numbers of
    // their positions.
    for (std::size_t i = 0; i < m_tiles.size(); ++i)
        SaveTileAsJpeg(m_tiles[i], int(i), base);
    return TRUE;
}
