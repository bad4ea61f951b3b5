// Placeholder until the key tree lands.
#include "config/key_tree.h"

int KeyNameCompare(const char* a, const char* b) {
  (void)a;
  (void)b;
  return 0;
}
