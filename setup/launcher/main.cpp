#include "platform/DialogService.h"
#include "setup/launcher/Launcher.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace
{

// Somewhere to show message boxes: an X11 or Wayland display, or a platform the caller chose.
bool HasDisplay()
{
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        if (const char* value = std::getenv(name); value && *value)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Message boxes are the launcher's only window. Without a display (a setup run over ssh)
    // its messages go to the standard error stream, as the setup program's do, and each box
    // takes its default button.
    if (HasDisplay()) {
        QApplication application(argc, argv);
        return LauncherMain();
    }
    QCoreApplication application(argc, argv);
    CDialogService::SetScripts(
        [](const CMessageBoxRequest& box) {
            std::fprintf(stderr, "%s: %s\n", box.caption.c_str(), box.text.c_str());
            return CDialogService::DefaultButton(box.flags);
        },
        nullptr);
    return LauncherMain();
}
