/*
 * Has the application's layouts create the thumbnail panel inside this container.
 */
#include "frames/ThumbContainer.h"
#include "app/AppLayouts.h"

CThumbContainer::CThumbContainer(QWidget* parent)
    : CCardContainer(parent)
{
    AppLayouts().CreateThumbPanel(this);
}
