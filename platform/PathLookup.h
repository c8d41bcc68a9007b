// Finding files named by ids written elsewhere: a DICOMDIR's file ids and media paths come in
// Windows form ("IMAGES\IM0001"), in letters whose case need not match the names on disk.
#pragma once

#include <string>
#include <string_view>

// The path on disk of `relativePath` below `folder`, each part matched exactly or else without
// regard to ASCII case (of several such, the first in byte order). Separators may be '\' or '/'.
// Empty when nothing matches, or when the path would leave the folder ("..", an absolute path).
std::string FindPathIgnoringCase(const std::string& folder, std::string_view relativePath);
