// What libmapgrid-grid exports: the plain-named functions unmangled, the
// typed ones mangled, the interface classes, and nothing of its internals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid/grid.h"
#include "testsupport/exported_symbols.h"

namespace {

TEST(GridExports, PlainTypedAndNothingElse) {
  mapgrid::test::ExportRules rules;
  rules.plain = {"Grid_GetManager", "Grid_CheckForNewerData", "Util_MetersToFeet"};
  rules.typed = {
      "GetGridLevel(unsigned int)",
      "GetGridNumber(unsigned int)",
      "GridManager::GridManager(char const*, QuadRect const&)",
      "GridManager::Level(unsigned int) const",
      "GridManager::HashGetIndex(unsigned int) const",
      "GridManager::GetGridRect(unsigned int, TGLongRect&) const",
      "GridManager::GetBoundingRect(TGLongRect&) const",
      "GridSystem::GetFathomedGrids(GridVector&)",
      "GridSystem::HashCreateTable(char const*)",
      "GridSystem::GetGrid(int, int) const",
      "GridSystem::GetGridsInRect(TGLongRect const&, GridVector&) const",
      "GridSystem::GetGridsInRect(int, int, int, int, GridVector&) const",
      "GridVector::Add(unsigned int const&)",
      "GridVector::UnionOf() const",
  };
  rules.prefixes = {"GetGridLevel(", "GetGridNumber(", "GridManager::", "GridSystem::", "GridVector::"};
  EXPECT_EQ(mapgrid::test::CheckExports(reinterpret_cast<const void*>(&Grid_GetManager), rules),
            std::vector<std::string>{});
}

}  // namespace
