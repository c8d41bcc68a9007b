// The report figure a tile stands for.
#pragma once

class CImageTile;
class CImageViewState;
class CReport;

// In a report figure panel the figure its card item shows, else the figure showing the tile's
// display, else any figure of the tile's image; null when the report has none of them.
CImageViewState* FigureOfTile(CReport* report, CImageTile* tile);
