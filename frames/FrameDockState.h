// The arrangement of a frame's bars as saved in its profile section: the dock layout and, per bar,
// whether it is shown, floats, where it docks and its rectangle. Floating rectangles are clipped
// only at the left and top of the primary screen, so a bar saved on a monitor to the right of or
// below it comes back where it was.
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <vector>

class QMainWindow;

class CFrameDockState
{
public:
    struct BarRecord {
        std::string name;
        BOOL visible = TRUE;
        BOOL floating = FALSE;
        int area = 0; // Qt's dock area bits
        RECT rect;
    };

    CFrameDockState();

    // Takes the arrangement of the frame's bars (its dock windows with object names).
    void GetState(const QMainWindow& frame);
    // Applies it; bars the state does not name keep their place.
    void SetState(QMainWindow& frame) const;
    void SaveState(const std::string& section) const;
    // FALSE when the section holds no readable state.
    BOOL LoadState(const std::string& section);
    void Clear();
    // Where a floating rectangle goes: moved inside the clip rectangle, size kept.
    RECT ClipFloatingRect(const RECT& rect) const;

    RECT m_rectClip;
    std::string m_layout; // the dock layout, base64
    std::vector<BarRecord> m_bars;
};
