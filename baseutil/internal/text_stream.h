// Text streams: a stdio stream over a binary file that reads every CR LF
// pair as one LF and writes bytes unchanged (internal to baseutil).
#pragma once

#include <cstdio>

namespace mapgrid::detail {

// Opens `path` (already resolved) with the binary form of `mode` ("r" or
// "a+") and returns a stream that translates line ends on reading; null when
// the file cannot be opened.  The stream is unbuffered, so its positions are
// the file's own byte positions.
FILE* OpenTextStream(const char* path, const char* mode);

}  // namespace mapgrid::detail
