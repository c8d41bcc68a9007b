// Commands of the View menu that the application answers itself.
#pragma once

#include "platform/WinTypes.h"

class CCmdUI;

// "&Magic glass" (1025): outside dictation and transcription, shows the magnifier when it is
// hidden and hides it when shown; enabled while the magnifier exists, ticked while shown.
// TRUE when the id is that command.
BOOL OnMagicGlassCommand(UINT id, CCmdUI* ui);
