// StopInfo: a plain value record of the grid library's interface, kept for
// applications that use it; nothing in the library reads it.
#pragma once

#include <cstdint>

#include "baseutil/export.h"

class MAPGRID_API StopInfo {
 public:
  StopInfo() { Reset(); }

  // Every field back to its initial value: texts empty, numbers as listed
  // beside the fields.
  void Reset();

  char text256[256];
  char text64[64];
  char text32a[32];
  char text4[4];
  char text32b[32];
  char text12[12];
  int32_t value0;      // 0
  int32_t value1;      // 0
  int32_t value2;      // 2
  int32_t setA[4];     // -1 each
  int32_t setB[4];     // -1 each
  int32_t setC[4];     // 0 each
  uint8_t levels[4];   // 50 each
  uint8_t byte0;       // 3
  uint8_t byte1;       // 0
  int16_t short0;      // 1
  int16_t short1;      // 0
  int16_t short2;      // 0
  uint8_t flag0;       // 0
  uint8_t flag1;       // 1
  int16_t short3;      // 0
};
