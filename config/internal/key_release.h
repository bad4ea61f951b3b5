// Releasing parts of a key tree, for the store's own removals.
#pragma once

#include "config/key_tree.h"

namespace mapgrid::config {

// Releases `first` and the values that follow it (names, texts, values).
void ReleaseValueList(KeyValue* first);

}  // namespace mapgrid::config
