// The display text of a DICOM data element; the text forms themselves are in
// base/DicomTextForms.h. Every text returned is a new heap text that the caller frees with free().
#pragma once

#include "base/DicomTextForms.h"

class DcmElement;

// The element's value in the display form of its VR; null for a null element.
char* FormatElementText(DcmElement* element);
