// What libmapgrid-compress exports: its plain-named functions and nothing
// else, zlib included.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "baseutil/platform.h"
#include "compress/compress.h"
#include "testsupport/exported_symbols.h"

namespace {

TEST(CompressExports, PlainNamesOnly) {
  const std::string library = Platform_ModulePath(reinterpret_cast<const void*>(&Comp_Compress));
  const mapgrid::test::ExportedSymbols symbols = mapgrid::test::ReadExportedSymbols(library);
  ASSERT_TRUE(symbols.ok) << "cannot read the symbols of " << library;
  const std::set<std::string> plain = {"Comp_Compress", "Comp_UnCompress", "Comp_ZipFiles",
                                       "Comp_ZipGPSFiles", "Comp_Diagnostics_AsideCopies"};
  EXPECT_EQ(symbols.plain, plain);
  EXPECT_TRUE(symbols.demangled.empty()) << *symbols.demangled.begin();
}

}  // namespace
