// StopInfo (see stop_info.h).
#include "grid/stop_info.h"

void StopInfo::Reset() {
  text256[0] = text64[0] = text32a[0] = text4[0] = text32b[0] = text12[0] = '\0';
  value0 = 0;
  value1 = 0;
  value2 = 2;
  for (int i = 0; i < 4; ++i) {
    setA[i] = -1;
    setB[i] = -1;
    setC[i] = 0;
    levels[i] = 50;
  }
  byte0 = 3;
  byte1 = 0;
  short0 = 1;
  short1 = 0;
  short2 = 0;
  flag0 = 0;
  flag1 = 1;
  short3 = 0;
}
