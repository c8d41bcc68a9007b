// The message a main frame's pre-translation reads for a key event of any of the program's
// windows.
#pragma once

#include "base/FrameMessages.h"

class QKeyEvent;

// Fills the message for a key press or release, with the focus widget as its window; FALSE for
// a key without a virtual-key code.
BOOL MakeKeyMessage(const QKeyEvent& key, CFrameMessage& message);

// A held-down key's repeat that the program drops: F1 to F24, and the digits, letters and
// numeric pad with Alt or Ctrl down.
BOOL IsDroppedKeyRepeat(const CFrameMessage& message);
