// The two help files of the program folder, opened with the desktop's handler for them. A file
// that cannot be opened opens nothing and shows no message.
#pragma once

#include "platform/WinTypes.h"

class QWidget;

BOOL ShowNewsHelp(QWidget* window);    // "riroze.hlp", the news at their first page
BOOL ShowEditionHelp(QWidget* window); // "qbvelview.hlp", its contents
