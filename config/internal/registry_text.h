// The registry file's reader on text, for the fuzz targets: Registry_OpenKey
// on the bytes of a registry file instead of the file.  Internal to the
// config library.
#pragma once

#include <cstddef>

#include "config/key_tree.h"
#include "config/registry.h"

namespace mapgrid::config {

// Registry_OpenKey(path, key) as if the registry file held the `length`
// bytes at `text`: 0 with *key set (close it with Registry_CloseKey),
// ENOENT for a key that is not there or a path without components, EINVAL
// for a null path or key.
int Registry_OpenKeyInText(const char* text, size_t length, const char* path, RegistryKey** key);

// Opens the key `path` in `tree` (a whole registry file, which the key then
// owns); ENOENT, with the tree released, when it is not there.
int OpenRegistryKey(KeyRoot* tree, const char* path, RegistryKey** key);

}  // namespace mapgrid::config
