#include "frames/ThumbContainer.h"

CThumbContainer::CThumbContainer(QWidget* parent)
    : QWidget(parent)
{
}
