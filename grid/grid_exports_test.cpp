// What libmapgrid-grid exports: the plain-named functions unmangled, the
// typed ones mangled, the interface classes, and nothing of its internals.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "baseutil/platform.h"
#include "grid/grid.h"
#include "testsupport/exported_symbols.h"

namespace {

TEST(GridExports, PlainTypedAndNothingElse) {
  const std::string library = Platform_ModulePath(reinterpret_cast<const void*>(&Grid_GetManager));
  mapgrid::test::ExportedSymbols symbols = mapgrid::test::ReadExportedSymbols(library);
  ASSERT_TRUE(symbols.ok) << "cannot read the symbols of " << library;

  const std::set<std::string> plain = {"Grid_GetManager", "Grid_CheckForNewerData", "Util_MetersToFeet"};
  EXPECT_EQ(symbols.plain, plain);

  for (const char* typed : {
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
       })
    EXPECT_EQ(symbols.demangled.count(typed), 1u) << typed << " is not exported";

  const char* interfacePrefixes[] = {"GetGridLevel(", "GetGridNumber(", "GridManager::", "GridSystem::",
                                     "GridVector::"};
  for (const std::string& name : symbols.demangled) {
    bool known = false;
    for (const char* prefix : interfacePrefixes) known = known || name.rfind(prefix, 0) == 0;
    EXPECT_TRUE(known) << "unexpected export: " << name;
    EXPECT_EQ(name.find("detail"), std::string::npos) << name;
    EXPECT_EQ(name.find("anonymous"), std::string::npos) << name;
  }
}

}  // namespace
