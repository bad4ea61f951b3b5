// The archive writer's name list on its own, for Comp_ZipGPSFiles and the
// fuzz targets.  Internal to the compress library.
#pragma once

#include <vector>

namespace mapgrid::compress {

// Splits the comma-separated names of `list` (not null) in place: the comma
// that ends each name becomes a terminator, empty items (leading, trailing
// or repeated commas) are skipped.  Returns the names in order, each a
// pointer into `list`; nothing past the list's terminator is read.
std::vector<char*> SplitNameList(char* list);

}  // namespace mapgrid::compress
