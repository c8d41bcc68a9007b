// Drawing the plug-ins ask of the viewer, so that their own windows look like its tiles.
#pragma once

class QPainter;

// Least interface until the plug-in exports are built: the orientation letters alone.
// Draws the letters of an image with the given row and column directions (three numbers each)
// into a box of width x height centred on (x, y); nothing while the letters are switched off.
void QBDrawOrientation(
    const double* row, const double* column, QPainter* dc, int x, int y, int width, int height);
