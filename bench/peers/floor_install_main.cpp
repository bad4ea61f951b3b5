// floor_install [--early-write-back] SOURCE_DIR LEVEL MASK DIR: the floor of
// a durable region install as a program (floor_install.h), started for
// every install as the region builder is.  LEVEL is the level code in
// hexadecimal, MASK the region mask in decimal; --early-write-back hands the
// data to the disk every 2 MiB as it is written.  Status 0 when the new store is in place, 1 with
// the reason on standard error otherwise, 2 for a wrong use.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/peers/floor_install.h"

int main(int argc, char* argv[]) {
  using mapgrid::peers::WriteBack;
  WriteBack writeBack = WriteBack::kAtSync;
  if (argc > 1 && std::strcmp(argv[1], "--early-write-back") == 0) {
    writeBack = WriteBack::kEarly;
    --argc;
    ++argv;
  }
  if (argc != 5) {
    std::fprintf(stderr, "Usage: floor_install [--early-write-back] SOURCE_DIR LEVEL MASK DIR\n");
    return 2;
  }
  char* end = nullptr;
  const unsigned long level = std::strtoul(argv[2], &end, 16);
  if (*end != '\0') return 2;
  const unsigned long mask = std::strtoul(argv[3], &end, 10);
  if (*end != '\0') return 2;
  const mapgrid::Status status = mapgrid::peers::FloorInstallFromFiles(argv[1], static_cast<uint32_t>(level),
                                                                        static_cast<uint32_t>(mask), argv[4], writeBack);
  if (!status.ok()) {
    std::fprintf(stderr, "floor_install: %s\n", status.text().c_str());
    return 1;
  }
  return 0;
}
