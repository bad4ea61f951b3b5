// Writers of grid directory fixtures (see grid_fixture.h): the writers of
// tools/gridwrite, ending the test program when a file cannot be written.
#include "testsupport/grid_fixture.h"

#include <cstdio>
#include <cstdlib>

#include "config/config.h"
#include "grid/grid_system.h"
#include "grid/grid_vector.h"
#include "testsupport/test_files.h"
#include "tools/gridwrite/level_writer.h"
#include "tools/gridwrite/store_writer.h"

namespace mapgrid::test {

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "grid fixture: %s\n", what.c_str());
  std::abort();
}

}  // namespace

std::vector<uint32_t> WriteGridLevel(const std::string& dir, uint32_t level, const std::string& qd) {
  std::vector<uint32_t> catalogue;
  std::string error;
  if (!gridwrite::WriteGridLevel(dir, level, qd, catalogue, &error)) Fail(error);
  return catalogue;
}

void WriteRegionFile(const std::string& dir, uint32_t level, const std::vector<uint32_t>& masks) {
  std::string error;
  if (!gridwrite::WriteRegionFile(dir, level, masks, &error)) Fail(error);
}

void WriteAgdStore(const std::string& dir, uint32_t level, const std::vector<std::string>& blocks) {
  std::string error;
  if (!gridwrite::WriteAgdStore(dir, level, blocks, &error)) Fail(error);
}

void WriteCgdStore(const std::string& dir, uint32_t level, const std::vector<std::string>& blocks) {
  std::string error;
  if (!gridwrite::WriteCgdStore(dir, level, blocks, &error)) Fail(error);
}

void WriteVersionFile(const std::string& dir, const std::string& version, const std::string& product) {
  std::string error;
  if (!gridwrite::WriteVersionFile(dir, version, product, &error)) Fail(error);
}

void ConfigureGridDirectory(const std::string& configDir, const std::string& gridDir) {
  WriteFile(configDir + "/Data.cfg", "[Directories]\n\"LRGridDir\"=\"" + gridDir + "\"\n");
  SD_Config();
  SU_Config((configDir + "/").c_str());
}

std::vector<uint32_t> Catalogue(GridSystem& level) {
  GridVector grids;
  level.GetFathomedGrids(grids);
  return std::vector<uint32_t>(grids.Items(), grids.Items() + grids.Count());
}

std::vector<uint32_t> NodeWords(const GridSystem& level) {
  std::vector<uint32_t> words;
  for (uint32_t i = 0; i < level.NodeCount(); ++i) words.push_back(level.NodeWord(i));
  return words;
}

}  // namespace mapgrid::test
