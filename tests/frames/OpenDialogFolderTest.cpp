// Where File > "Open Dicom file ..." and "Open Dicom directory ..." open their dialog: in the
// home folder at first, then in the folder the user last chose, never in the program's own
// working folder.
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>

#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

TEST(OpenDialogFolder, OpensAtHomeThenWhereTheUserLastChose)
{
    const fs::path root = fs::temp_directory_path() / ("qb-open-folder-" + std::to_string(::getpid()));
    const fs::path home = root / "home";
    const fs::path chosen = root / "cases" / "empty";
    fs::create_directories(home);
    fs::create_directories(chosen);
    const std::string real = fs::canonical(root).string();
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(home.string()));
    ASSERT_NE(fs::current_path(), home);

    CQBMasterFrm master;
    ASSERT_TRUE(master.Create(FALSE));
    std::vector<std::string> openedIn;
    {
        CScriptedDialogs dialogs;
        dialogs.AnswerDialog([&](QDialog& dialog) {
            auto* files = dynamic_cast<QFileDialog*>(&dialog);
            if (!files)
                return IDCANCEL;
            openedIn.push_back(files->directory().absolutePath().toStdString());
            files->setDirectory(QString::fromStdString(chosen.string()));
            files->selectFile(QString::fromStdString(chosen.string()));
            return IDOK;
        });
        // The folder holds no DICOM file: a box says so.
        master.OnOpenDicomDirectory();
        ASSERT_EQ(dialogs.Boxes().size(), 1u);
        dialogs.AnswerDialog([&](QDialog& dialog) {
            if (auto* files = dynamic_cast<QFileDialog*>(&dialog))
                openedIn.push_back(files->directory().absolutePath().toStdString());
            return IDCANCEL;
        });
        master.OnOpenDicomFile();
    }
    // A folder that went away is not opened in.
    fs::remove_all(root / "cases");
    {
        CScriptedDialogs dialogs;
        dialogs.AnswerDialog([&](QDialog& dialog) {
            if (auto* files = dynamic_cast<QFileDialog*>(&dialog))
                openedIn.push_back(files->directory().absolutePath().toStdString());
            return IDCANCEL;
        });
        master.OnOpenDicomFile();
    }
    if (oldHome.isEmpty())
        qunsetenv("HOME");
    else
        qputenv("HOME", oldHome);
    fs::remove_all(root);

    ASSERT_EQ(openedIn.size(), 3u);
    EXPECT_EQ(openedIn[0], real + "/home");
    EXPECT_EQ(openedIn[1], real + "/cases/empty");
    EXPECT_EQ(openedIn[2], real + "/home");
}
