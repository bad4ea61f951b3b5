// A published root's mirror list (mirrors.json): gridtool publish --mirror
// writes it signed, an install from the root by URL whose server fails half
// way goes on from the mirrors in the list's order and ends as an install
// from the directory does, byte for byte; a list that its signature does
// not prove, or that names a mirror outside the URL rules, is refused
// before anything is fetched, and publish refuses such a mirror too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "remote/testing/remote_fixture.h"
#include "tools/gridtool/sample_fixture.h"

namespace {

using namespace mapgrid::gridtool::test;
using mapgrid::test::FaultServer;
using mapgrid::test::NginxOptions;
using mapgrid::test::NginxServer;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::vector<std::string> kSelection = {"--regions", "France,Japan"};

class GridtoolMirrors : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.File("root");
    std::filesystem::create_directories(root_);
    const RunResult keys = scratch_.Gridtool({"keygen", scratch_.File("key.pub"), scratch_.File("key.sec")});
    ASSERT_EQ(keys.status, 0) << keys.err;
  }
  // Publishes the sample's source into the root, signed, with `more`.
  RunResult Publish(const std::vector<std::string>& more) const {
    std::vector<std::string> args = {"publish", SampleSource(), root_, "--sign", scratch_.File("key.sec")};
    args.insert(args.end(), more.begin(), more.end());
    return scratch_.Gridtool(args);
  }
  // gridtool install with repeated tries that do not pause.
  RunResult Install(const std::string& source, const std::string& app, const std::vector<std::string>& more) const {
    std::vector<std::string> args = {"install", "--source", source, "--app", app, "--yes"};
    args.insert(args.end(), kSelection.begin(), kSelection.end());
    args.insert(args.end(), more.begin(), more.end());
    return mapgrid::test::RunChildIn(scratch_.path(), "", scratch_.path(), [&] {
      ::setenv("MAPGRID_FETCH_BACKOFF_MS", "1", 1);
      const std::string program = std::string(MAPGRID_BINARY_DIR) + "/bin/gridtool";
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      return 101;
    });
  }
  std::vector<std::string> Trusted() const { return {"--trust", scratch_.File("key.pub")}; }

  Scratch scratch_;
  std::string root_;
};

// GET requests of the finest level's store in an access log.
size_t StoreGets(const std::vector<std::string>& log) {
  size_t gets = 0;
  for (const std::string& line : log) {
    std::istringstream in(line);
    std::string method, uri, status;
    in >> method >> uri >> status;
    gets += method == "GET" && uri == "/2026.12/40000000.cgd" && status == "206";
  }
  return gets;
}

// The root's server answers the finest level's first range and refuses
// every one after it; the list's first mirror takes no connection, its
// second serves: the install ends from it, as from the directory.
TEST_F(GridtoolMirrors, AnInstallGoesOnFromTheRootsMirrorsWhenItsServerFails) {
  MAPGRID_NEED_PROGRAM(NginxServer::kProgram);
  MAPGRID_NEED_PROGRAM(mapgrid::test::kPython);
  NginxServer mirror;
  std::string error;
  ASSERT_TRUE(mirror.Start(root_, NginxOptions{}, error)) << error;
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(mapgrid::test::FreeLoopbackPort()) + "/";
  RunResult run = Publish({"--mirror", nowhere, "--mirror", mirror.Url()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("'" + root_ + "/mirrors.json' lists 2 mirrors"));
  FaultServer failing;
  ASSERT_TRUE(failing.Start(
      root_, R"([{"path": "2026.12/40000000.cgd", "kind": "status", "status": 503, "after": 1, "times": -1}])"));

  const std::string local = scratch_.NewApp("local"), remote = scratch_.NewApp("remote");
  run = Install(root_, local, Trusted());
  ASSERT_EQ(run.status, 0) << run.err;
  run = Install(failing.Url(), remote, Trusted());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("its signature verified with the trusted key"));
  EXPECT_THAT(run.out, HasSubstr("; the root lists 2 mirrors"));
  EXPECT_EQ(Differences(WithoutRecord(Snapshot(remote + "/grids")), WithoutRecord(Snapshot(local + "/grids"))), "");
  EXPECT_GT(StoreGets(mirror.AccessLog()), 0u);
}

// A mirror that does not have the version yet (its files answer 404) is
// that mirror's failure, not the files' absence: the install goes on from
// the next one.
TEST_F(GridtoolMirrors, AMirrorWithoutTheVersionHandsOverToTheNext) {
  MAPGRID_NEED_PROGRAM(NginxServer::kProgram);
  MAPGRID_NEED_PROGRAM(mapgrid::test::kPython);
  const std::string empty = scratch_.File("empty");
  std::filesystem::create_directories(empty);
  NginxServer lagging, mirror;
  std::string error;
  ASSERT_TRUE(lagging.Start(empty, NginxOptions{}, error)) << error;
  ASSERT_TRUE(mirror.Start(root_, NginxOptions{}, error)) << error;
  ASSERT_EQ(Publish({"--mirror", lagging.Url(), "--mirror", mirror.Url()}).status, 0);
  FaultServer failing;
  ASSERT_TRUE(failing.Start(
      root_, R"([{"path": "2026.12/40000000.cgd", "kind": "status", "status": 503, "after": 1, "times": -1}])"));

  const std::string local = scratch_.NewApp("local"), remote = scratch_.NewApp("remote");
  RunResult run = Install(root_, local, Trusted());
  ASSERT_EQ(run.status, 0) << run.err;
  run = Install(failing.Url(), remote, Trusted());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Differences(WithoutRecord(Snapshot(remote + "/grids")), WithoutRecord(Snapshot(local + "/grids"))), "");
  size_t missing = 0;
  for (const std::string& line : lagging.AccessLog()) missing += line.find(" 404") != std::string::npos;
  EXPECT_GT(missing, 0u) << "the lagging mirror was asked";
  EXPECT_GT(StoreGets(mirror.AccessLog()), 0u);
}

// What the list names must be proven and safe: each case stops the install
// with status 1 and the message, before the application is touched.
TEST_F(GridtoolMirrors, AListItsSignatureDoesNotProveOrAnUnsafeMirrorIsRefused) {
  MAPGRID_NEED_PROGRAM(NginxServer::kProgram);
  NginxServer server;
  std::string error;
  ASSERT_TRUE(server.Start(root_, NginxOptions{}, error)) << error;
  ASSERT_EQ(Publish({"--mirror", "https://mirror.invalid/maps/"}).status, 0);
  const std::string list = root_ + "/mirrors.json", signature = list + ".minisig";
  const std::string signedList = ReadFile(list), signedSignature = ReadFile(signature);
  const std::string shownList = server.Url() + "mirrors.json";
  auto listOf = [](const std::string& url) { return "{\"format\": 1, \"mirrors\": [\"" + url + "\"]}\n"; };

  const struct {
    const char* what;
    std::string list;       // mirrors.json's text
    bool keepSignature;     // the published signature stays (else none)
    bool trusted;           // --trust given
    std::string err;        // what standard error says
    const char* hidden;     // what it must not show
  } cases[] = {
      {"a mirror added after signing", listOf("https://elsewhere.invalid/"), true, true,
       "gridtool: the source's signature is not valid: '" + shownList + ".minisig'", ""},
      {"the signature removed", signedList, false, true,
       "gridtool: the source is not signed: '" + shownList + ".minisig' is not there, and a trusted key needs it "
       "(the root's mirror list is refused: it names where bytes come from)",
       ""},
      {"a file URL", listOf("file:///etc/"), false, false,
       "gridtool: '" + shownList + "' is not a valid mirror list: the mirror 'file:///etc/' is refused: a mirror is "
       "an http:// or https:// URL",
       ""},
      {"an s3 URL", listOf("s3://bucket/maps"), false, false,
       "gridtool: '" + shownList + "' is not a valid mirror list: the mirror 's3://bucket/maps' is refused: a listed "
       "mirror is an http:// or https:// URL (an s3:// one would sign requests with the reader's own credentials)",
       ""},
      {"credentials in the URL", listOf("https://user:hunter2@mirror.invalid/"), false, false,
       "gridtool: '" + shownList + "' is not a valid mirror list: the mirror 'https://mirror.invalid/' is refused: a "
       "mirror's URL carries no user name or password",
       "hunter2"},
      {"a URL the URL rules refuse", listOf("http://[::1/"), false, false,
       "gridtool: the mirror list of '" + server.Url() + "' is refused: the mirror 'http://[::1/' is refused: Not a "
       "usable URL",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(list, c.list);
    std::filesystem::remove(signature);
    if (c.keepSignature) WriteFile(signature, signedSignature);
    const std::string app = scratch_.NewApp("app");
    const auto before = Snapshot(app);
    const RunResult run = Install(server.Url(), app, c.trusted ? Trusted() : std::vector<std::string>{});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.err, StartsWith(c.err));
    if (*c.hidden) {
      EXPECT_THAT(run.err, Not(HasSubstr(c.hidden)));
    }
    EXPECT_EQ(Differences(Snapshot(app), before), "");
    std::filesystem::remove_all(app);
  }

  // A root read over https takes no plain http mirror.
  MAPGRID_NEED_PROGRAM(mapgrid::test::kOpenssl);
  std::string certificate, key;
  ASSERT_TRUE(mapgrid::test::MakeLoopbackCertificate(scratch_.path(), certificate, key, error)) << error;
  NginxServer secure;
  ASSERT_TRUE(secure.Start(root_, NginxOptions{certificate, key, ""}, error)) << error;
  WriteFile(list, listOf("http://mirror.invalid/maps/"));
  std::filesystem::remove(signature);
  RunResult run = Install(secure.Url(), scratch_.NewApp("secure"), {"--ca-file", certificate});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, StartsWith("gridtool: the mirror list of '" + secure.Url() +
                                  "' is refused: the mirror 'http://mirror.invalid/maps/' is refused: a root read "
                                  "over https lists https mirrors only"));

  // The signed list itself is read (its mirror is never asked: the root's
  // server answers), and a publish without --mirror removes it.
  WriteFile(list, signedList);
  WriteFile(signature, signedSignature);
  run = Install(server.Url(), scratch_.NewApp("signed"), Trusted());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("; the root lists 1 mirror"));
  ASSERT_EQ(Publish({"--id", "second"}).status, 0);
  EXPECT_FALSE(std::filesystem::exists(list));
  EXPECT_FALSE(std::filesystem::exists(signature));
}

// publish refuses a mirror that a reader would refuse, writing nothing.
TEST_F(GridtoolMirrors, PublishRefusesAnUnsafeMirror) {
  const struct {
    std::vector<std::string> mirrors;
    const char* err;
  } cases[] = {
      {{"ftp://mirror.invalid/"}, "gridtool: invalid value for --mirror: the mirror 'ftp://mirror.invalid/' is "
                                  "refused: a mirror is an http:// or https:// URL\n"},
      {{"https://user:hunter2@mirror.invalid/"},
       "gridtool: invalid value for --mirror: the mirror 'https://mirror.invalid/' is refused: a mirror's URL "
       "carries no user name or password\n"},
      {{"https://a.invalid/", "https://a.invalid/"},
       "gridtool: invalid value for --mirror: 'https://a.invalid/' is given twice\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> more;
    for (const std::string& mirror : c.mirrors) more.insert(more.end(), {"--mirror", mirror});
    const RunResult run = Publish(more);
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, StartsWith(c.err));
    EXPECT_TRUE(std::filesystem::is_empty(root_)) << c.err;
  }
}

}  // namespace
