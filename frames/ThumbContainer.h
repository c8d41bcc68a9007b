// The thumbnail pane of the master frame's splitter: the card container that the thumbnail
// panel lives in.
#pragma once

#include "viewer/CardPanel.h"

class CThumbContainer : public CCardContainer
{
public:
    // Asks the application for the thumbnail panel inside; check GetCardPanel for the result.
    explicit CThumbContainer(QWidget* parent);
};
