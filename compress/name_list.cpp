// Comp_ZipGPSFiles: splits a comma-separated name list in place and packs
// the named files with Comp_ZipFiles.
#include "compress/internal/name_list.h"

#include "compress/archive.h"

namespace mapgrid::compress {

std::vector<char*> SplitNameList(char* list) {
  std::vector<char*> names;
  char* p = list;
  while (*p != '\0') {
    if (*p == ',') {
      ++p;  // an empty item
      continue;
    }
    names.push_back(p);
    while (*p != '\0' && *p != ',') ++p;
    if (*p == ',') *p++ = '\0';  // the comma that ends a name ends its text
  }
  return names;
}

}  // namespace mapgrid::compress

int Comp_ZipGPSFiles(const char* directory, char* list, const char* output, int* total) {
  std::vector<char*> names = mapgrid::compress::SplitNameList(list);
  return Comp_ZipFiles(directory, names.data(), static_cast<int>(names.size()), output, total);
}
