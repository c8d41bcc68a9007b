#include "app/QBApp.h"

#include <QApplication>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorbex"));
    // State texts, records and profile values are written with a full stop, whatever the
    // user's locale: QApplication has just set LC_NUMERIC from the environment.
    std::setlocale(LC_NUMERIC, "C");

    int exitCode = 0;
    if (g_app.InitInstance()) {
        // With no window of any kind there is nothing to run a loop for.
        if (!QApplication::topLevelWidgets().isEmpty())
            exitCode = QApplication::exec();
        else
            std::fputs("quorbex: started and ended: no window to show\n", stderr);
    }
    int exitResult = g_app.ExitInstance();
    return exitCode != 0 ? exitCode : exitResult;
}
