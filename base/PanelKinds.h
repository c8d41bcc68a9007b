// What a panel shows. The numbers are stored: image state texts write them by name
// (PanelKindName), window settings and card frames keep them as they are.
#pragma once

enum PanelKind : int {
    kPanelEmpty = 0,
    kPanelThumbnail = 1, // the study panel's thumbnails
    kPanelMiniature = 2, // a monitor page's miniature cell
    kPanelImageView = 3, // a grid page's full image cell
    kPanelInfo = 4,
    kPanelReport = 5, // a report's figures
    kPanelTranscription = 6,
    kPanelDictation = 7,
    kPanelPrint = 8,
    kPanelExplorer = 9,
    kPanelArchive = 10,
    kPanelCache = 11,
    kPanelInsertedImages = 12,
};
