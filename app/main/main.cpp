
#include "app/AppLife.h"
#include <QApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Without a display the toolkit would only abort with a plugin error; say what is missing.
bool HasDisplay(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "-platform")
            return true;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform)
        return true;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

} // namespace

int main(int argc, char** argv)
{
    if (!HasDisplay(argc, argv)) {
        std::fputs("quorbex: no display found. The workstation needs a graphical desktop (X11):\n"
                   "start it from a desktop session, or set DISPLAY (for example DISPLAY=:0).\n",
                   stderr);
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorbex"));
    // State texts, records and profile values are written with a full stop, whatever the
    // user's locale: QApplication has just set LC_NUMERIC from the environment.
    std::setlocale(LC_NUMERIC, "C");

    int exitCode = 0;
    if (AppLife().InitInstance())
        exitCode = QApplication::exec();
    int exitResult = AppLife().ExitInstance();
    return exitCode != 0 ? exitCode : exitResult;
}
