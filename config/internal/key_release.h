// Removing parts of a key tree, for the store's own removals.  The tree
// makes every edit of its sorted lists itself (key_tree.cpp); the store only
// names what goes.
#pragma once

#include "config/key_tree.h"

namespace mapgrid::config {

// Releases `first` and the values that follow it (names, texts, values).
void ReleaseValueList(KeyValue* first);

// Unlinks the value called `name` (case-blind) from the value list of `key`
// and releases it; true when it was there.
bool RemoveValue(KeyRoot* key, const char* name);

// Unlinks the key of `path` (searched below the sibling list *list) from its
// list and releases it with its values and subtree; true when it was there.
// When it was the first of *list, its successor takes its place there.
bool RemoveKey(KeyRoot** list, const char* path);

}  // namespace mapgrid::config
