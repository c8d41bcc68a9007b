// Precompiled for the libraries above the core: the standard headers and the Qt object, image
// and widget bases most of their files use.
#pragma once
#include "pch.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>
