// What libmapgrid-grid exports: the plain-named functions unmangled, the
// typed ones mangled, the interface classes, and nothing of its internals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid/grid.h"
#include "testsupport/exported_symbols.h"

namespace {

// Gathers the expected symbols into one rules object, passes it to CheckExports with the address
// of Grid_GetManager, and expects an empty list back. The three lists must be filled before that
// single call. Comparing with an empty vector rather than testing a flag makes a failure print the
// strings that came back.
TEST(GridExports, PlainTypedAndNothingElse) {
  mapgrid::test::ExportRules rules;
  // An unmangled symbol carries no parameter types, so these are bare names, and a changed
  // parameter list would leave the symbol as it is.
  rules.plain = {"Grid_GetManager", "Grid_CheckForNewerData", "Util_MetersToFeet", "Grid_GetNet"};
  // Entries are in demangled form, with uint32_t spelled as unsigned int and a trailing const
  // where the method has one. Changing a parameter type gives a different symbol, so its entry
  // must change too. Overloads need one entry each, as with the three- and four-argument
  // Grid_SetRegionMinor.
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
      "Grid_GetDefaultRecord(int)",
      "Grid_SetRegionAnd(unsigned int, unsigned int)",
      "Grid_SetRegionAnds(unsigned int)",
      "Grid_AddRegionAnd(unsigned int, unsigned int)",
      "Grid_AddRegionAnds(unsigned int)",
      "Grid_SetRegionMinor(int, int, int)",
      "Grid_SetRegionMinor(int, int, int, int)",
      "Grid_SetRegionOverride(bool)",
      "Grid_GetRegionAnd(unsigned int, unsigned int)",
      "Lockable::Unlock() const",
      "Locker::SetLockable(Lockable const*)",
      "GridHeaderData::GridHeaderData(unsigned int, void*, unsigned int)",
      "GridHeaderData::GetTableData(int) const",
      "GridHeader::GetGridTable(GridTable&) const",
      "GridTable::SetGridTableData(GridTableData const*, Locker const&)",
      "GridCache::Find(unsigned int, GridHeader&)",
      "GridCache::Add(unsigned int, GridHeader const&, unsigned int)",
      "GridNet::GetGridHeader(unsigned int, GridHeader&, bool)",
      "GridNet::InvalidateGrid(unsigned int)",
      "GridNet::SetGridData(unsigned int, unsigned int, void const*)",
      "GridReader::Get(unsigned int, unsigned int&)",
      "AGDInfo::Read(unsigned char, unsigned int, void*, unsigned int)",
      "CGDInfo::Read(unsigned char, unsigned int, unsigned int, void*, unsigned int)",
      "RGNInfo::GridIsValid(unsigned char, long) const",
      "StopInfo::Reset()",
  };
  // The closing "(" or "::" ends the name, so a longer name with the same start does not match. Of
  // namespace mapgrid only two beginnings are listed; mapgrid::detail::HashBuildTable, for one,
  // matches neither.
  rules.prefixes = {"GetGridLevel(", "GetGridNumber(", "GridManager::", "GridSystem::", "GridVector::",
                    "Grid_", "Lockable::", "Locker::", "GridTableData::", "GridHeaderData::", "GridHeader::",
                    "GridTable::", "GridCacheTable::", "GridCache::", "GridNet::", "GridReader::", "AGDInfo::",
                    "CGDInfo::", "RGNInfo::", "StopInfo::", "mapgrid::Grid_", "mapgrid::StoreInstallLock::", "typeinfo for ", "vtable for ", "typeinfo name for "};
  // A function pointer does not convert to const void* by itself, hence the cast.
  EXPECT_EQ(mapgrid::test::CheckExports(reinterpret_cast<const void*>(&Grid_GetManager), rules),
            std::vector<std::string>{});
}

}  // namespace
