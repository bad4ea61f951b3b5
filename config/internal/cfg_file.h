// The .cfg text files of the configuration store (and of the registry
// file): reading one into a key tree, formatting a subtree in the writer
// format, and replacing a file by completely written new content.
#pragma once

#include <string>

#include "config/key_tree.h"

namespace mapgrid::config {

// Reads the .cfg file `fileName` (a text stream through FileOpen) into the
// sibling list *root: a section header [name] creates fileKey\name at once,
// value lines add their values to the current section.  Returns false when
// the file cannot be opened (nothing is added then).
bool ReadCfgFile(const std::string& fileName, const std::string& fileKey, KeyRoot** root);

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
