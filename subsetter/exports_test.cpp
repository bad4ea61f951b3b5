// What libmapgrid-subsetter exports: BuildAndOutputCGDGrids under the
// mangled name the install front end looks up, and the install core
// (subsetter/install.h, subsetter/source.h), nothing else.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "subsetter/internal/decimal.h"
#include "subsetter/subsetter.h"
#include "testsupport/exported_symbols.h"

namespace {

TEST(SubsetterExports, TheBuildUnderItsMangledNameAndTheInstallCore) {
  mapgrid::test::ExportRules rules;
  rules.typed = {"BuildAndOutputCGDGrids(CB_Dialog*, char*, char*, unsigned long)"};
  rules.typed.push_back("mapgrid::install::RunInstall(mapgrid::install::Request const&, mapgrid::install::Options const&, mapgrid::install::Plan*)");
  rules.prefixes = {"BuildAndOutputCGDGrids(", "mapgrid::install::"};
  EXPECT_EQ(mapgrid::test::CheckExports(reinterpret_cast<const void*>(&BuildAndOutputCGDGrids), rules),
            std::vector<std::string>{});

  void* library = ::dlopen("libmapgrid-subsetter.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << ::dlerror();
  EXPECT_EQ(::dlsym(library, "_Z22BuildAndOutputCGDGridsP9CB_DialogPcS1_m"),
            reinterpret_cast<void*>(&BuildAndOutputCGDGrids));
  ::dlclose(library);
}

TEST(SubsetterArguments, DecimalNumbersIn32BitArithmetic) {
  using mapgrid::subsetter::ParseDecimal32;
  const struct {
    const char* text;
    uint32_t value;
  } cases[] = {{"4294967295", 0xFFFFFFFF}, {"-1", 0xFFFFFFFF}, {"4294967296", 0}, {" \t+12x", 12},
               {"-0", 0},                  {"abc", 0},         {"", 0},          {nullptr, 0},
               {"- 5", 0},                 {"00017", 17},      {"-2147483648", 0x80000000}};
  for (const auto& c : cases) EXPECT_EQ(ParseDecimal32(c.text), c.value) << (c.text ? c.text : "(null)");
}

}  // namespace
