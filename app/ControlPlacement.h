// Placing a control in a dialog and sizing it to its text (About box, collaboration dialogs).
// Each keeps the child's vertical position and size, moves it horizontally only and repaints it.
#pragma once

#include <string>

class QWidget;

// Right edge `gap` left of the parent's client centre (a gap below 1 counts as 0).
void AlignWindowLeftOfCenter(QWidget* parent, QWidget* child, int gap);
// Left edge `gap` right of the parent's client centre.
void AlignWindowRightOfCenter(QWidget* parent, QWidget* child, int gap);
void CenterWindowHorizontally(QWidget* parent, QWidget* child);
// The window's outer width; position, height and stacking stay.
void SetWindowWidth(QWidget* window, int width);
// Sets the control's text (Windows-1252), sizes it to the text as the message-box font draws
// it, and returns the control's new outer width.
int FitWindowToText(QWidget* dialog, QWidget* control, const std::string& text);
