#include "setup/launcher/Launcher.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Message boxes are the launcher's only window.
    QApplication application(argc, argv);
    return LauncherMain();
}
