// Uses a little of each installed library and prints "ok".
#include <cstdio>
#include <cstring>

#include "baseutil/baseutil.h"
#include "compress/compress.h"
#include "config/config.h"
#include "grid/grid.h"

int main() {
  char path[MAX_PATH_LEN] = "dir\\";
  FileAppendSlash(path);
  char* copy = custom_strdup(path, "consumer");
  bool ok = copy && std::strcmp(copy, "dir/") == 0 && CalcIndex("A") == 12;
  custom_free(copy);

  const unsigned char text[] = "a road, a road, a road, a road, a road";
  char frame[128];
  char back[sizeof text];
  int framed = Comp_Compress(frame, sizeof frame, text, sizeof text);
  ok = ok && framed > 0 &&
       Comp_UnCompress(back, sizeof back, reinterpret_cast<unsigned char*>(frame),
                       static_cast<uint32_t>(framed), false) == 0 &&
       std::memcmp(back, text, sizeof text) == 0;

  char value[16];
  ok = ok && Config_GetStrVal("NoSuchFile\\Key", "Name", value, sizeof value) == 0;
  ok = ok && GetGridLevel(0x4000001F) == 4 && Util_MetersToFeet(0.0) == 0.0;

  std::puts(ok ? "ok" : "wrong");
  return ok ? 0 : 1;
}
