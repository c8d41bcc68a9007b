/*
 * Builds the path of a help file in the program folder and hands it to the desktop as a local file
 * URL.
 */
#include "app/HelpFiles.h"

#include "platform/Folders.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <fstream>

namespace
{

BOOL OpenHelpFile(const char* name)
{
    const std::string path = Folders::JoinPath(Folders::ProgramFolder(), name);
    // The probe stream is a temporary, so it is closed again before the desktop opens the file.
    if (!std::ifstream(path).is_open())
        return FALSE;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path))) ? TRUE
                                                                                        : FALSE;
}

} // namespace

BOOL ShowNewsHelp(QWidget*)
{
    return OpenHelpFile("riroze.hlp");
}

BOOL ShowEditionHelp(QWidget*)
{
    return OpenHelpFile("qbvelview.hlp");
}
