// What libmapgrid-config exports: the flat interface under plain names, the
// tree, TRegUtil and the registry reader under typed names, and none of the
// store's internals.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "baseutil/platform.h"
#include "config/config.h"
#include "testsupport/exported_symbols.h"

namespace {

TEST(ConfigExports, PlainTypedAndNothingElse) {
  const std::string library = Platform_ModulePath(reinterpret_cast<const void*>(&SU_Config));
  mapgrid::test::ExportedSymbols symbols = mapgrid::test::ReadExportedSymbols(library);
  ASSERT_TRUE(symbols.ok) << "cannot read the symbols of " << library;

  const std::set<std::string> plain = {
      "SU_Config",           "SD_Config",        "Config_GetDirPath",
      "Config_GetIntVal",    "Config_SetIntVal", "Config_GetStrVal",
      "Config_SetStrVal",    "Config_DeleteKeyVal", "Config_DeleteKey",
      "Config_FindRoot",     "Config_SetBranch", "Config_GetLeaf",
      "Config_FlushBranch",  "Config_SetBeginEnumKeyValue", "Config_GetNextKeyValue",
      "Config_GetSubKeyCount", "Config_GetSubKey", "Config_WriteKey",
  };
  EXPECT_EQ(symbols.plain, plain);

  for (const char* typed : {
           "KeyCreate(KeyRoot**, char const*)",
           "KeyAddValue(KeyRoot**, char const*, char const*, long, long, char const*)",
           "TreeDeleteBullShit(KeyRoot*)",
           "KeyRoot::KeyRoot(char const*)",
           "KeyRoot::KeyRoot(KeyRoot const&)",
           "KeyRoot::operator=(KeyRoot const&)",
           "KeyRoot::CopyKey(KeyRoot const&)",
           "KeyRoot::AddValue(char const*, long, long, char const*)",
           "KeyRoot::FindRoot(char const*) const",
           "KeyRoot::GetString(char const*, char*, int)",
           "TRegUtil::TRegUtil(char const*, bool, bool)",
           "TRegUtil::GetIntValue(char const*, char const*)",
           "TRegUtil::GetStrValue(char const*, char const*, char*, int)",
           "TRegUtil::SetIntValue(char const*, char const*, int)",
           "TRegUtil::SetStrValue(char const*, char const*, char const*)",
           "TRegUtil::EnumStart(char const*)",
           "TRegUtil::EnumNext(char*, int)",
           "Registry_OpenKey(char const*, RegistryKey**)",
           "Registry_QueryString(RegistryKey const*, char const*, char*, unsigned long)",
           "Registry_CloseKey(RegistryKey*)",
       })
    EXPECT_EQ(symbols.demangled.count(typed), 1u) << typed << " is not exported";

  const char* interfacePrefixes[] = {"Key", "TreeDeleteBullShit(", "TreeRelease(", "TRegUtil::",
                                     "Registry_"};
  for (const std::string& name : symbols.demangled) {
    bool known = false;
    for (const char* prefix : interfacePrefixes) known = known || name.rfind(prefix, 0) == 0;
    EXPECT_TRUE(known) << "unexpected export: " << name;
    EXPECT_EQ(name.find("mapgrid::"), std::string::npos) << name;
  }
}

}  // namespace
