// Which card, or the image panels, has the program's focus. A numbering of its own, not the
// card kinds: the context menus and the report modes index by it.
#pragma once

enum FocusKind : int {
    kFocusNone = 0,
    kFocusStudies = 1, // the layout manager's study panel or the monitor card
    kFocusInfo = 2,
    kFocusExplorer = 3,
    kFocusArchive = 4,
    kFocusCache = 5,
    kFocusReport = 6,
    kFocusTranscription = 7,
    kFocusDictation = 8,
    kFocusPrint = 9,
    kFocusImagePanel = 10, // a main frame's image panels
};
