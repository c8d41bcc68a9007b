// How an image panel chooses the mouse cursor: from what the application and the panel say at
// the moment, one of the application's cursors, the cursor shown already, or none (the
// default handling then runs).
#pragma once

#include "base/PanelKinds.h"
#include "platform/WinTypes.h"

enum class PanelCursor {
    None, // not handled: the default handling runs
    Keep, // the cursor shown stays
    SplitLine,
    Hot,
    Mode1, // with the pair and the cursor within it
    ReportDrag,
    Annotation, // mode 2: cursor 13
    AnnotationEdit, // mode 2 while the first tile edits an annotation: cursor 14
    Mode3,
    Mode4,
    Mode5,
    Mode6,
    Tool, // the application's mode cursor: the annotation handle under the mouse, else the tool
    Direction, // the application's drag direction cursor
    TileView, // what the tile view under the mouse offers
    Calibration,
    AnnotationTool,
    NoFloorControl,
};

struct CPanelCursorFacts {
    int busyCount = 0;
    int cursorLocks = 0;
    BOOL fullScreen = FALSE;
    int splitLineBits = 0; // HitTestLines of the page under the mouse
    BOOL hotOverride = FALSE;
    BOOL scrollDrag = FALSE;
    int mouseMode = 0; // 0..6 without a tool
    int tool = 0; // 0 none, 1..11, 12 the calibration ruler
    int calibrationStep = 0;
    int kind = kPanelImageView;
    BOOL overFullImageView = FALSE; // the first tile view shows a full image
    BOOL mouseInside = FALSE;
    BOOL ctrl = FALSE;
    BOOL shift = FALSE;
    BOOL cineBusy = FALSE;
    BOOL editingAnnotation = FALSE; // the first tile is in an annotation edit
    BOOL toolHasCursor = FALSE;
    BOOL directionAsked = FALSE;
    BOOL viewOffersCursor = FALSE;
    BOOL followingWithoutFloor = FALSE;
};

struct CPanelCursorChoice {
    PanelCursor cursor = PanelCursor::None;
    // Mode-1 cursors: the pair (0 plain, 1 with Ctrl) and the cursor within it (1 with Shift).
    int pair = 0;
    int second = 0;
    int splitLineBits = 0;
};

CPanelCursorChoice ChoosePanelCursor(const CPanelCursorFacts& facts);

// The position in the application's cursor table of one of the panel's own cursors; -1 for
// None, Keep and TileView, and for Hot, Tool and Direction, which the application's cursor
// queries answer.
int PanelCursorIndex(const CPanelCursorChoice& choice);
