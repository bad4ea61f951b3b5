// The index and region files of a grid directory on any bytes: the first
// byte picks the file (.aix, .cix or .rgn of the second level), the rest is
// its content.  The store or region filter opened on the directory answers
// every entry the file holds with the file's little-endian value, and every
// entry past the file's end (and before its start) as not in the store.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "baseutil/little_endian.h"
#include "fuzz/fuzz_check.h"
#include "grid/grid_stores.h"
#include "grid/region_filter.h"

namespace {

// A directory of the run's own, removed (empty) when the run ends; in
// memory (/dev/shm) where there is one, since every input writes a file.
struct RunDirectory {
  RunDirectory() {
    path = access("/dev/shm", W_OK) == 0 ? "/dev/shm/mapgrid-fuzz-XXXXXX" : "/tmp/mapgrid-fuzz-XXXXXX";
    if (!mkdtemp(path.data())) std::abort();
  }
  ~RunDirectory() { ::rmdir(path.c_str()); }
  std::string path;
};

const std::string& Directory() {
  static const RunDirectory dir;
  return dir.path;
}

void Write(const std::string& name, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

uint32_t Word(const uint8_t* p) { return mapgrid::detail::Load32(p); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kExtensions[3] = {"aix", "cix", "rgn"};
  const int kind = data[0] % 3;
  const uint8_t* bytes = data + 1;
  const size_t length = size - 1;
  const std::string name = Directory() + "/10000000." + kExtensions[kind];
  Write(name, bytes, length);
  const long words = static_cast<long>(length / 4);

  if (kind == 0) {
    AGDInfo store(Directory().c_str());
    for (long i = -1; i <= words + 1; ++i) {
      const long expected = i >= 0 && i < words ? static_cast<long>(Word(bytes + 4 * i)) : -1;
      FUZZ_CHECK(store.GetIndex(1, i) == expected);
    }
    FUZZ_CHECK(store.GetIndex(3, 0) == -1 && store.GetIndex(0, 0) == -1);
  } else if (kind == 1) {
    CGDInfo store(Directory().c_str());
    const long entries = words / 2;
    for (long i = -1; i <= entries + 1; ++i) {
      const CGDIndex* entry = store.GetIndex(1, i);
      FUZZ_CHECK((entry != nullptr) == (i >= 0 && i < entries));
      if (entry) FUZZ_CHECK(entry->offset == Word(bytes + 8 * i) && entry->size == Word(bytes + 8 * i + 4));
    }
  } else {
    RGNInfo regions(nullptr, Directory().c_str());
    regions.SetRegionOverride(true);
    for (long i = -1; i <= words + 1; ++i) {
      const uint32_t expected = i >= 0 && i < words ? Word(bytes + 4 * i) : 0xFFFFFFFFu;
      FUZZ_CHECK(regions.GetRegion(1, i) == expected);
    }
  }
  std::remove(name.c_str());
  return 0;
}
