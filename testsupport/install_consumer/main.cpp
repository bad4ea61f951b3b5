// Uses a little of each installed library and prints "ok".
#include <cstdio>
#include <cstring>

#include "baseutil/baseutil.h"

int main() {
  char path[MAX_PATH_LEN] = "dir\\";
  FileAppendSlash(path);
  char* copy = custom_strdup(path, "consumer");
  bool ok = copy && std::strcmp(copy, "dir/") == 0 && CalcIndex("A") == 12;
  custom_free(copy);
  std::puts(ok ? "ok" : "wrong");
  return ok ? 0 : 1;
}
