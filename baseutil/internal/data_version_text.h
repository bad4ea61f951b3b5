// The data version file's reader on bytes, for the fuzz targets:
// GetDataVersion on the text of a version.dat instead of the file.
// Internal to the baseutil library.
#pragma once

#include <cstddef>

namespace mapgrid::detail {

// GetDataVersion(directory, out, size) as if the directory's version.dat
// held the `length` bytes at `text` (a missing file is length 0): 1 when
// both lines were found, else 0; out receives the data version, at most
// size - 1 characters, terminated and cleared to size.
int ParseDataVersion(const char* text, size_t length, char* out, int size);

}  // namespace mapgrid::detail
