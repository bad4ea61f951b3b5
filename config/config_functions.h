// The flat interface of the configuration store (plain exported names).
//
// Settings live in .cfg text files in one configuration directory, one file
// per top-level key.  A key path such as "Data\Directories" names the file
// by its first component (Data.cfg, found without regard to letter case) and
// a section inside it by the rest ([Directories]).  A file is loaded into
// the store's tree the first time any key of it is asked for; reads are
// answered from the tree; every change rewrites the whole file.
//
// Saving is atomic: the new content goes to a temporary file beside the old
// one, which is renamed over it only when completely written, so a crash, a
// kill or a full disk during a save leaves either the old or the new file.
//
// Buffers: every function that copies into a caller's buffer writes at most
// len characters and terminates the result whenever len > 0 (a result that
// does not fit is cut).  A null buffer or len <= 0 receives nothing.
//
// Locking: every function below runs under the store's recursive lock,
// except the cursor steps Config_GetLeaf and Config_GetNextKeyValue.  A key
// or cursor handed out stays valid only until the next SD_Config,
// Config_FlushBranch or Config_DeleteKey of its file, and is used without the
// lock: the cursor enumerations must not overlap other threads' changes.
#pragma once

#include "baseutil/export.h"
#include "config/key_tree.h"

// Later loads read from `dir` (null: nothing changes).  `dir` is used as a
// text prefix and should end with a separator; at most 255 characters are
// kept.  Keys already loaded stay in memory and are saved to `dir` when they
// change.  Loads nothing.
MAPGRID_C void SU_Config(const char* dir);

// Releases the whole tree without writing anything; the next access to a
// key loads its file again from the configuration directory.
MAPGRID_C void SD_Config(void);

// Config_GetStrVal("Data\Directories", name, buf, len).
MAPGRID_C int Config_GetDirPath(const char* name, char* buf, int len);

// 1 and *out = the number; 0 when the value is missing or holds a text,
// with *out = 0.  `out` may be null.
MAPGRID_C int Config_GetIntVal(const char* path, const char* name, int* out);

// Stores the number (decimal form) under path/name, creating the key when
// missing, and saves the file when anything changed.  1 on success (also
// when nothing changed, in which case nothing is written); 0 when the file
// could not be written, or for a path without components or a null name.
// After a failed save the change stays in memory.  A file that is there but
// cannot be read whole (not loaded yet) gives 0 and is neither changed in
// memory nor written, so it never loses its other values.
MAPGRID_C int Config_SetIntVal(const char* path, const char* name, int value);

// 1 and buf = the text (cut to len-1 characters); 0 when the value is
// missing or holds a number, with buf = "".
MAPGRID_C int Config_GetStrVal(const char* path, const char* name, char* buf, int len);

// Stores the text (null counts as "") like Config_SetIntVal; same results.
MAPGRID_C int Config_SetStrVal(const char* path, const char* name, const char* text);

// 1 when the value existed and was removed, else 0.  The file is saved from
// memory in both cases (a save failure is not reported), except when it is
// there but cannot be read whole: then 0 and nothing is written (also for
// Config_DeleteKey).
MAPGRID_C int Config_DeleteKeyVal(const char* path, const char* name);

// 1 when the key existed and was removed with its values and sub-keys, else
// 0; the file is saved in both cases.  For a top-level key (a whole file)
// the file leaves memory, the file on disk is unchanged and the next access
// loads it again.
MAPGRID_C int Config_DeleteKey(const char* path);

// The key of path, or null.
MAPGRID_C KeyRoot* Config_FindRoot(const char* path);

// The first sub-key of the key (a cursor for Config_GetLeaf); null when the
// key is missing or has none.
MAPGRID_C KeyRoot* Config_SetBranch(const char* path);

// 1: buf = the cursor key's name, *cursor := its next sibling.  0 when
// cursor or *cursor is null: buf = "".
MAPGRID_C int Config_GetLeaf(KeyRoot** cursor, char* buf, int len);

// Removes the key and everything below it from memory without saving; 1
// when it existed, else 0.  On a file key this drops the loaded file, so the
// next access reads it again.
MAPGRID_C int Config_FlushBranch(const char* path);

// The first value of the key (a cursor for Config_GetNextKeyValue), or null.
MAPGRID_C KeyValue* Config_SetBeginEnumKeyValue(const char* path);

// 1: buf = the cursor value's name, *cursor := the next value.  0 when
// cursor or *cursor is null: buf = "".
MAPGRID_C int Config_GetNextKeyValue(KeyValue** cursor, char* buf, int len);

// The number of sub-keys of the key (0 when missing); when maxLen is not
// null, *maxLen = the length of the longest sub-key name (0 when none).
MAPGRID_C int Config_GetSubKeyCount(const char* path, int* maxLen);

// The length of the name of the sub-key at position index (0-based, in
// case-blind alphabetical order), copied into buf when buf is not null; 0
// when there are not index+1 sub-keys (buf = "" then).
MAPGRID_C int Config_GetSubKey(const char* path, int index, char* buf, int len);

// Writes the subtree of key to configDir + name + ".cfg" (name defaults to
// the key's own name when null or empty).  Values held directly by key are
// not written.  0 on success; -1 when there is no key or no name, or when
// the file cannot be written completely (the old file then stays as it was).
MAPGRID_C int Config_WriteKey(KeyRoot* key, const char* name);
