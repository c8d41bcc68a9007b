// The save dialog of the JPEG export: the path chosen is taken into m_path on OK, so scripted
// answers can fill it the same way.
#pragma once

#include <QFileDialog>

#include <string>

class CJpegSaveDlg : public QFileDialog
{
public:
    // Opens in the folder with the file name (either may be empty).
    CJpegSaveDlg(const std::string& folder, const std::string& fileName, QWidget* parent = nullptr);

    std::string m_path;

    void accept() override;
};
