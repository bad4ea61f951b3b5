// The registry file: keys found case-blind, each failure with its code, and
// the configuration store left alone.
#include "config/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config.h"
#include "config/testing/store_fixture.h"

namespace mapgrid::test {
namespace {

class RegistryTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The registry file lives in a directory of its own, apart from the store's dir_, so a value
    // found through one cannot have come from the other.
    file_ = registryDir_.File("registry.cfg");
    ::setenv("MAPGRID_REGISTRY", file_.c_str(), 1);
    // The lines end in CR LF, unlike those the store tests write, so the exact texts compared
    // below also show that no carriage return stays in a key name or value.
    WriteFile(file_,
              "[SOFTWARE\\Example\\StreetMaps]\r\n"
              "\"AppLocation\"=\"/opt/streetmaps/\"\r\n"
              "\"Version\"=3\r\n"
              "[SOFTWARE\\Example\\Other]\r\n");
  }
  void TearDown() override {
    ::unsetenv("MAPGRID_REGISTRY");
    StoreTest::TearDown();
  }

  // Opens `path` and reads `name` into a buffer of `size`; the codes of both
  // steps as "open/query" (query -1 when the open failed).
  std::string Lookup(const char* path, const char* name, size_t size, std::string* text) {
    RegistryKey* key = nullptr;
    const int open = Registry_OpenKey(path, &key);
    int query = -1;
    if (open == 0) {
      // Filled with 'z' so that the text read back is what the query wrote, up to its terminator,
      // and not bytes that were zero beforehand.
      std::string buf(size, 'z');
      query = Registry_QueryString(key, name, buf.data(), size);
      *text = buf.c_str();
      Registry_CloseKey(key);
    } else if (key) {
      // A failed open must leave the key null. This text equals none of the expected code pairs,
      // so the comparison in the calling test fails and prints it.
      return "open failed but gave a key";
    }
    return std::to_string(open) + "/" + std::to_string(query);
  }

  TempDir registryDir_;
  std::string file_;
};

TEST_F(RegistryTest, CodesForEachOutcome) {
  // The expected pairs are built from the errno constants, whose numbers differ between platforms.
  // In noKey the query part is -1 because no query was made.
  const std::string ok = "0/0", noKey = std::to_string(ENOENT) + "/-1",
                    noValue = "0/" + std::to_string(ENOENT),
                    overflow = "0/" + std::to_string(EOVERFLOW);
  // The paths cover different case, doubled and outer separators, and keys that do not exist.
  // "HKEY_LOCAL_MACHINE\SOFTWARE" is among the failures because paths are already relative to that
  // root: the name would be looked up twice. "/opt/streetmaps/" has 16 characters, so sizes 17 and
  // 16 lie on either side of the limit.
  struct Case {
    const char* path;
    const char* name;
    size_t size;
    const std::string& result;
    const char* text;
  } cases[] = {
      {"SOFTWARE\\Example\\StreetMaps", "AppLocation", 256, ok, "/opt/streetmaps/"},
      {"\\software\\EXAMPLE\\\\streetmaps\\", "applocation", 256, ok, "/opt/streetmaps/"},
      {"SOFTWARE\\Example\\StreetMaps", "AppLocation", 17, ok, "/opt/streetmaps/"},  // just fits
      {"SOFTWARE\\Example\\StreetMaps", "AppLocation", 16, overflow, ""},
      {"SOFTWARE\\Example\\StreetMaps", "Missing", 256, noValue, ""},
      {"SOFTWARE\\Example\\StreetMaps", "Version", 256, noValue, ""},  // a number, not a text
      {"SOFTWARE\\Example\\Other", "AppLocation", 256, noValue, ""},
      {"SOFTWARE\\Example\\Absent", "AppLocation", 256, noKey, ""},
      {"SOFTWARE\\Example\\StreetMaps\\Deeper", "AppLocation", 256, noKey, ""},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE", "AppLocation", 256, noKey, ""},
      {"\\\\", "AppLocation", 256, noKey, ""},
  };
  for (const Case& c : cases) {
    std::string text = "unset";
    EXPECT_EQ(Lookup(c.path, c.name, c.size, &text), c.result) << c.path << " " << c.name;
    // When the open fails, Lookup leaves text as "unset", so there is nothing to compare.
    if (c.result != noKey) {
      EXPECT_EQ(text, c.text) << c.path << " " << c.name;
    }
  }
}

TEST_F(RegistryTest, MissingFileAndBadArguments) {
  RegistryKey* key = nullptr;
  ::setenv("MAPGRID_REGISTRY", registryDir_.File("absent.cfg").c_str(), 1);
  // The variable is read at each open, so the change made just above takes effect without any
  // reset.
  EXPECT_EQ(Registry_OpenKey("SOFTWARE\\Example\\StreetMaps", &key), ENOENT);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(Registry_FileName(), registryDir_.File("absent.cfg"));
  ::unsetenv("MAPGRID_REGISTRY");
  // Only the name is asked for here; opening it would make the result depend on the machine
  // running the test.
  EXPECT_EQ(Registry_FileName(), "/etc/mapgrid/registry.cfg");

  EXPECT_EQ(Registry_OpenKey(nullptr, &key), EINVAL);
  EXPECT_EQ(Registry_OpenKey("SOFTWARE", nullptr), EINVAL);
  char buf[4] = "zz";
  // buf starts as "zz", so the check after this one shows that it is emptied even when the key is
  // null.
  EXPECT_EQ(Registry_QueryString(nullptr, "AppLocation", buf, sizeof buf), EINVAL);
  EXPECT_STREQ(buf, "");
  Registry_CloseKey(nullptr);
}

TEST_F(RegistryTest, StoreTreeAndDirectoryStayAsTheyWere) {
  Write("Data.cfg", "[Directories]\n\"LRGridDir\"=\"/work/grids/\"\n");
  // A file beside the registry file that the store must not pick up.
  WriteFile(registryDir_.File("Grid.cfg"), "[Cache]\n\"MaxCacheSizeKB\"=1\n");
  // Kept for its address: finding the same node after the registry lookup shows that the store's
  // tree was not rebuilt in between.
  KeyRoot* data = Config_FindRoot("Data\\Directories");
  ASSERT_NE(data, nullptr);

  std::string text;
  ASSERT_EQ(Lookup("SOFTWARE\\Example\\StreetMaps", "AppLocation", 256, &text), "0/0");
  EXPECT_EQ(Config_FindRoot("Data\\Directories"), data);
  EXPECT_EQ(Config_FindRoot("SOFTWARE"), nullptr);
  EXPECT_EQ(Config_FindRoot("HKEY_LOCAL_MACHINE"), nullptr);
  EXPECT_EQ(Text("Data\\Directories", "LRGridDir"), "/work/grids/");
  int n = 0;
  // The Grid.cfg beside the registry file holds 1, but the store's own directory has no such file
  // yet, so nothing may be found.
  EXPECT_EQ(Config_GetIntVal("Grid\\Cache", "MaxCacheSizeKB", &n), 0);
  // The same lookup now succeeds with 20000, which proves that the path and name were right and
  // that the miss before came from the directory alone.
  Write("Grid.cfg", "[Cache]\n\"MaxCacheSizeKB\"=20000\n");
  EXPECT_EQ(Config_GetIntVal("Grid\\Cache", "MaxCacheSizeKB", &n), 1);
  EXPECT_EQ(n, 20000);
}

// Another .cfg file read as the registry is (an application's Data.cfg,
// found case-blind): its values, while the store keeps its own Data.cfg.
TEST_F(RegistryTest, AnyCfgFileReadsAsTheRegistryDoes) {
  // Both files have the same section and value name but different texts, so each result tells
  // which file it came from.
  Write("Data.cfg", "[Directories]\n\"LRGridDir\"=\"/store/grids\"\n");
  const std::string app = registryDir_.File("app");
  ASSERT_EQ(::mkdir(app.c_str(), 0755), 0);
  // The name on disk is in capitals while the open below asks for Data.cfg, and the section is
  // asked for as "directories": both must match case-blind.
  WriteFile(app + "/DATA.CFG", "[Directories]\r\n\"LRGridDir\"=\"/opt/app/grids\"\r\n");
  RegistryKey* key = nullptr;
  ASSERT_EQ(Registry_OpenKeyInFile((app + "/Data.cfg").c_str(), "directories", &key), 0);
  char dir[64];
  EXPECT_EQ(Registry_QueryString(key, "LRGridDir", dir, sizeof dir), 0);
  EXPECT_STREQ(dir, "/opt/app/grids");
  Registry_CloseKey(key);
  EXPECT_EQ(Text("Data\\Directories", "LRGridDir"), "/store/grids");
  // The file is there but has no such section. key still holds the pointer closed above, so the
  // null checked next must have been set by this call.
  EXPECT_EQ(Registry_OpenKeyInFile((app + "/Data.cfg").c_str(), "Cache", &key), ENOENT);
  EXPECT_EQ(key, nullptr);
  // A missing file gives the same code as a missing section, so callers cannot tell the two apart
  // by it.
  EXPECT_EQ(Registry_OpenKeyInFile((app + "/None.cfg").c_str(), "Directories", &key), ENOENT);
  EXPECT_EQ(Registry_OpenKeyInFile(nullptr, "Directories", &key), ENOENT);
}

}  // namespace
}  // namespace mapgrid::test
