// Directory creation with every missing parent, and deletion of the files
// of a directory that match a wildcard.
#pragma once

#include "baseutil/export.h"

// Creates the directory `path` with every missing parent (white space at
// both ends is ignored; '\' and '/' are separators; a drive root "C:\" and a
// leading separator are never created).  true when every missing directory
// was created or none was missing; false at the first one that cannot be
// created (the ones made before stay), and, creating nothing, for a null
// path or one longer than MAX_PATH_LEN - 2 characters.
MAPGRID_API bool FileCreateDir(const char* path);

// Deletes every file (not a directory) of `directory` whose name matches
// the wildcard `pattern` ('*' and '?', without regard to letter case).
// true when the directory could be searched and every matching file was
// deleted (none matching included).  false, deleting nothing, for a null
// argument, a pattern holding a separator, a directory longer than 244 characters or a directory and
// pattern that do not fit MAX_PATH_LEN together; false also when a matching
// file could not be deleted (the others still are).
MAPGRID_API bool FileDeleteMultipleFiles(const char* directory, const char* pattern);
