#include "frames/ThumbContainer.h"

#include "app/QBApp.h"

CThumbContainer::CThumbContainer(QWidget* parent)
    : CCardContainer(parent)
{
    g_app.CreateThumbPanel(this);
}
