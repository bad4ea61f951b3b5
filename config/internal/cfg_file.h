// The .cfg text files of the configuration store (and of the registry
// file): reading one into a key tree, formatting a subtree in the writer
// format, and replacing a file by completely written new content.
#pragma once

#include <cstddef>
#include <string>

#include "config/key_tree.h"

namespace mapgrid::config {

// Reads .cfg text, the `length` bytes at `text` as they stand in a file
// (a CR directly before an LF is dropped, as a text stream reads it), into
// the sibling list *root: a section header [name] creates fileKey\name at
// once, value lines add their values to the current section.  Lines are
// taken as FileReadNextLine takes them into 256 bytes: at most 255
// characters, a longer line in pieces.
void ReadCfgText(const char* text, size_t length, const std::string& fileKey, KeyRoot** root);

// What ReadCfgFile found.
enum class CfgFileRead {
  kRead,        // the file was read whole and its text taken
  kMissing,     // there is no such file; nothing was added
  kUnreadable,  // the file is there but could not be read whole; nothing was added
};

// Reads the .cfg file `fileName` whole and takes its text (ReadCfgText).
CfgFileRead ReadCfgFile(const std::string& fileName, const std::string& fileKey, KeyRoot** root);

// The subtree of `key` in the writer format: for every key below it, depth
// first, "[relative\path]\n", its values in list order, then "\n".  Values
// held directly by `key` are not written.
std::string FormatKeyTree(const KeyRoot& key);

// Writes `content` to a temporary file in the directory of `fileName` and
// renames it over `fileName` (found case-blind).  true when the new file is
// completely written and in place; otherwise the temporary file is removed,
// the old file is untouched and the result is false.
bool ReplaceFileContent(const std::string& fileName, const std::string& content);

}  // namespace mapgrid::config
