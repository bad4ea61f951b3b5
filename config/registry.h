// The registry below HKEY_LOCAL_MACHINE, kept as one text file in the .cfg
// syntax: each section header names a key path below HKEY_LOCAL_MACHINE and
// its value lines hold that key's values, for example
//
//     [SOFTWARE\Example\StreetMaps]
//     "AppLocation"="/opt/streetmaps/"
//
// The file is $MAPGRID_REGISTRY when that variable is set (and not empty),
// otherwise /etc/mapgrid/registry.cfg.  Key paths compare case-blind, with
// empty components skipped.  Every opened key reads the file into a tree of
// its own: the configuration store's tree and directory are never used or
// changed.  Error codes are errno values; strerror(code) gives their text.
#pragma once

#include <cstddef>
#include <string>

#include "baseutil/export.h"

// An open key; opaque.
struct RegistryKey;

// The registry file this process reads.
MAPGRID_API std::string Registry_FileName();

// Opens the key `path` below HKEY_LOCAL_MACHINE ("SOFTWARE\Example\App").
// 0 with *key set (close it with Registry_CloseKey); ENOENT with *key = null
// when the file is missing or unreadable, the key is not in it, or the path
// has no component; EINVAL for a null key or path.
MAPGRID_API int Registry_OpenKey(const char* path, RegistryKey** key);

// Registry_OpenKey on another file of the .cfg syntax in place of the
// registry file (an application's Data.cfg: Registry_OpenKeyInFile(
// "<app>/Data.cfg", "Directories", &key)), read the same way into a tree of
// the key's own, so the configuration store's directory and tree are not
// used.  The same codes; ENOENT also for a null file name.
MAPGRID_API int Registry_OpenKeyInFile(const char* fileName, const char* path, RegistryKey** key);

// Copies the text value `name` of the key into buf (size bytes, terminator
// included).  0 on success; ENOENT when the key has no such text value (a
// missing value or a number); EOVERFLOW when the text and its terminator do
// not fit size bytes (buf = "" then); EINVAL for a null key, name or buf, or
// a size of 0.  On every error buf is "" when it has room.
MAPGRID_API int Registry_QueryString(const RegistryKey* key, const char* name, char* buf,
                                     size_t size);

// Closes a key from Registry_OpenKey; null does nothing.
MAPGRID_API void Registry_CloseKey(RegistryKey* key);
