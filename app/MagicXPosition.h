// A Magic X point as it travels between the application and whoever asks for the mark: the id
// of the image the point lies in, then five values, the point's column and row in that image
// first; the other three travel with it unused.
#pragma once

#include <string>

struct CMagicXPosition {
    std::string m_reference;
    int m_x = 0;
    int m_y = 0;
    int m_z = 0;
    int m_a = 0;
    int m_b = 0;
};
