// What libmapgrid-config exports: the flat interface under plain names, the
// tree, TRegUtil and the registry reader under typed names, and none of the
// store's internals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "testsupport/exported_symbols.h"

namespace {

// Entries here need changing together with the exported declarations: a new flat function belongs
// in the plain list, and a changed parameter type in the typed one.
TEST(ConfigExports, PlainTypedAndNothingElse) {
  mapgrid::test::ExportRules rules;
  // These names carry no parameter list, so a changed signature would not show here.
  rules.plain = {
      "SU_Config",           "SD_Config",        "Config_GetDirPath",
      "Config_GetIntVal",    "Config_SetIntVal", "Config_GetStrVal",
      "Config_SetStrVal",    "Config_DeleteKeyVal", "Config_DeleteKey",
      "Config_FindRoot",     "Config_SetBranch", "Config_GetLeaf",
      "Config_FlushBranch",  "Config_SetBeginEnumKeyValue", "Config_GetNextKeyValue",
      "Config_GetSubKeyCount", "Config_GetSubKey", "Config_WriteKey",
  };
  // Parameter types and a trailing const are part of each entry. They tell the two KeyRoot
  // constructors apart, and turning a long of KeyAddValue into an int would call for a new string
  // here.
  rules.typed = {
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
  };
  // "Key" spans KeyCreate, KeyNameCompare and the members of KeyRoot and KeyValue. The open
  // parenthesis ends the two Tree names exactly, so a longer name that merely starts alike does
  // not fit them.
  rules.prefixes = {"Key", "TreeDeleteBullShit(", "TreeRelease(", "TRegUtil::", "Registry_"};
  // Comparing with an empty vector, rather than testing for emptiness, makes a failure print the
  // returned strings.
  EXPECT_EQ(mapgrid::test::CheckExports(reinterpret_cast<const void*>(&SU_Config), rules),
            std::vector<std::string>{});
}

}  // namespace
