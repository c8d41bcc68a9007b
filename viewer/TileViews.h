// The viewer's side of the tiles the study model asks about (data/StudyHost.h, CTileViews):
// tiles, their panels and rasters, and the view states taken from them. The application installs
// it with its own hosts; a viewer test installs it with stub hosts for the rest.
#pragma once

class CTileViews;

CTileViews& ViewerTileViews();
