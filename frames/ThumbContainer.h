// The thumbnail pane of the master frame's splitter: the window the thumbnail panel lives in.
#pragma once

#include <QWidget>

class CThumbContainer : public QWidget
{
public:
    explicit CThumbContainer(QWidget* parent);
};
