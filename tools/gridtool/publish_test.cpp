// gridtool publish and sources that are published roots or versions: a
// published version holds the source byte for byte with hashes that an
// independent computation (Python's hashlib) gives too; an install from a
// published root, local or by URL, writes what an install from the plain
// source writes; every kind of tampering stops the install with the file
// named and the application untouched; signatures interoperate with the
// minisign tool both ways.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "remote/testing/remote_fixture.h"
#include "tools/gridtool/sample_fixture.h"

namespace {

using namespace mapgrid::gridtool::test;
using mapgrid::test::NginxOptions;
using mapgrid::test::NginxServer;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kMinisign = "/usr/bin/minisign";
constexpr const char* kPython = "/usr/bin/python3";
// Every grid of every level.
const std::vector<std::string> kEverything = {"--bbox", "-180,-90,180,90"};

class GridtoolPublish : public ::testing::Test {
 protected:
  // Publishes the sample's source into `root` with `more` options.
  RunResult Publish(const std::string& root, const std::vector<std::string>& more = {}) const {
    std::vector<std::string> args = {"publish", SampleSource(), root};
    args.insert(args.end(), more.begin(), more.end());
    return scratch_.Gridtool(args);
  }
  RunResult Install(const std::string& source, const std::string& app, std::vector<std::string> more) const {
    std::vector<std::string> args = {"install", "--source", source, "--app", app, "--yes"};
    args.insert(args.end(), more.begin(), more.end());
    return scratch_.Gridtool(args);
  }
  // Any program by its path, in the scratch directory.
  RunResult Run(const std::string& program, const std::vector<std::string>& args) const {
    return mapgrid::test::RunChildIn(scratch_.path(), "", scratch_.path(), [&] {
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      return 101;
    });
  }
  // The stores an install of `selection` from the plain source gives.
  std::map<std::string, std::string> PlainStores(const std::vector<std::string>& selection) {
    const std::string app = scratch_.NewApp("plain");
    const RunResult run = Install(SampleSource(), app, selection);
    EXPECT_EQ(run.status, 0) << run.err;
    return Stores(app + "/grids");
  }
  std::string Keygen(const std::string& name) const {
    const std::string pub = scratch_.File(name + ".pub"), sec = scratch_.File(name + ".sec");
    const RunResult run = scratch_.Gridtool({"keygen", pub, sec});
    EXPECT_EQ(run.status, 0) << run.err;
    return name;
  }

  Scratch scratch_;
};

// The version is the source byte for byte plus frame hashes and a manifest
// that Python's hashlib computes alike; a second version leaves the first
// as it was, and an ID published already is refused.
TEST_F(GridtoolPublish, AVersionHoldsTheSourceAndHashesComputedIndependently) {
  const std::string root = scratch_.File("root");
  RunResult run = Publish(root, {"--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json result = nlohmann::json::parse(run.out);
  const std::string id = result["id"];
  EXPECT_EQ(id, "2026.12");
  const std::string version = root + "/" + id;
  std::map<std::string, std::string> published = Snapshot(version), source = Snapshot(SampleSource());
  for (const auto& [name, bytes] : source) EXPECT_EQ(published[name], bytes) << name;

  MAPGRID_NEED_PROGRAM(kPython);
  const std::string script = R"(
import hashlib, json, os, struct, sys
root, version = sys.argv[1], sys.argv[2]
d = os.path.join(root, version)
raw = open(os.path.join(d, 'manifest.json'), 'rb').read()
latest = json.load(open(os.path.join(root, 'latest.json')))
assert latest == {'format': 1, 'id': version, 'manifestSha256': hashlib.sha256(raw).hexdigest()}, latest
m = json.loads(raw)
names = sorted(n for n in os.listdir(d) if n not in ('manifest.json', 'manifest.json.minisig'))
assert [f['name'] for f in m['files']] == names, names
chunkedFiles = []
for f in m['files']:
    data = open(os.path.join(d, f['name']), 'rb').read()
    assert f['size'] == len(data) and f['sha256'] == hashlib.sha256(data).hexdigest(), f['name']
    chunked = len(data) > 65536 and not f['name'].endswith('.cgd')
    assert ('chunks' in f) == chunked, f['name']
    if chunked:
        c = 16384
        while c < (16 << 20) and (len(data) + c - 1) // c > 4096: c *= 2
        assert f['chunkSize'] == c and f['chunks'] == [hashlib.sha256(data[i:i + c]).hexdigest()
                                            for i in range(0, len(data), c)], f['name']
        chunkedFiles.append(f['name'])
assert any(n.endswith('.fsh') for n in chunkedFiles), chunkedFiles
assert [l['level'] for l in m['levels']] == ['00000000', '10000000', '20000000', '40000000']
for l in m['levels']:
    cix = open(os.path.join(d, l['level'] + '.cix'), 'rb').read()
    cgd = open(os.path.join(d, l['store']), 'rb').read()
    fsh = open(os.path.join(d, l['hashFile']), 'rb').read()
    n = l['grids']
    assert len(fsh) == 32 * n, l
    off = [struct.unpack_from('<I', cix, 8 * i)[0] for i in range(n + 1)]
    for i in range(n):
        assert fsh[32 * i:32 * i + 32] == hashlib.sha256(cgd[off[i]:off[i + 1]]).digest(), (l['level'], i)
print('checked', len(m['files']))
)";
  WriteFile(scratch_.File("check.py"), script);
  run = Run(kPython, {scratch_.File("check.py"), root, id});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("checked 28"));

  const std::map<std::string, std::string> first = Snapshot(version);
  run = Publish(root);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("the version '2026.12' is published already"));
  ASSERT_EQ(Publish(root, {"--id", "second"}).status, 0);
  EXPECT_EQ(Differences(Snapshot(version), first), "");
  EXPECT_THAT(ReadFile(root + "/latest.json"), HasSubstr("\"id\": \"second\""));
  EXPECT_EQ(Publish(root, {"--id", "../escape"}).status, 2);
}

// Installs from a published root, trusted, locally and from nginx: the
// stores the plain source gives, with no HEAD request for a file the
// manifest lists.
TEST_F(GridtoolPublish, AnInstallFromAPublishedRootIsTheInstallFromThePlainSource) {
  const std::string root = scratch_.File("www/root");
  const std::string key = Keygen("key");
  ASSERT_EQ(Publish(root, {"--sign", scratch_.File("key.sec")}).status, 0);
  const std::vector<std::string> selection = {"--regions", "France,Japan"};
  const auto expected = PlainStores(selection);
  std::vector<std::string> trusted = selection;
  trusted.insert(trusted.end(), {"--trust", scratch_.File("key.pub")});

  const std::string local = scratch_.NewApp("local");
  RunResult run = Install(root, local, trusted);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Source: published version '2026.12'"));
  EXPECT_THAT(run.out, HasSubstr("its signature verified with the trusted key"));
  EXPECT_EQ(Differences(Stores(local + "/grids"), expected), "");

  MAPGRID_NEED_PROGRAM(NginxServer::kProgram);
  NginxServer nginx;
  std::string error;
  std::filesystem::create_directory_symlink(SampleSource(), scratch_.File("www/plain"));
  ASSERT_TRUE(nginx.Start(scratch_.File("www"), NginxOptions{}, error)) << error;
  const std::string remote = scratch_.NewApp("remote");
  run = Install(nginx.Url() + "root", remote, trusted);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Differences(Stores(remote + "/grids"), expected), "");
  // The manifest's sizes replace the plan's HEAD requests.
  auto heads = [&nginx] {
    size_t count = 0;
    for (const std::string& line : nginx.AccessLog()) count += line.rfind("HEAD ", 0) == 0;
    return count;
  };
  const size_t published = heads();
  ASSERT_EQ(Install(nginx.Url() + "plain", scratch_.NewApp("plain-remote"), selection).status, 0);
  EXPECT_LT(published, heads() - published);

  // Without a key (given or recorded) the plan says the source is unsigned.
  run = Install(nginx.Url() + "root", scratch_.NewApp("keyless"), {"--regions", "Japan", "--dry-run"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("unsigned: no --trust key"));
}

// Each damage stops the install naming what is wrong, status 1, the
// application untouched.
TEST_F(GridtoolPublish, TamperingIsRefusedAndTheApplicationStaysAsItWas) {
  Keygen("key");
  Keygen("other");
  const std::string trust = scratch_.File("key.pub");
  auto flip = [](const std::string& path, size_t at) {
    std::string bytes = ReadFile(path);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
    WriteFile(path, bytes);
  };
  auto middle = [](const std::string& path) { return ReadFile(path).size() / 2; };
  auto editJson = [](const std::string& path, const std::function<void(nlohmann::json&)>& edit) {
    nlohmann::json json = nlohmann::json::parse(ReadFile(path));
    edit(json);
    WriteFile(path, json.dump(2) + "\n");
  };
  const struct {
    const char* what;
    bool sign, trusted, direct;  // signed; --trust; the version directory instead of the root
    std::function<void(const std::string& root, const std::string& version)> damage;
    std::string message;
  } cases[] = {
      {"frame", false, false, false,
       [&](const std::string&, const std::string& v) { flip(v + "/40000000.cgd", middle(v + "/40000000.cgd")); },
       "does not match its hash in '"},
      {"index", false, false, false, [&](const std::string&, const std::string& v) { flip(v + "/40000000.cix", 9); },
       "40000000.cix' does not match the manifest: its SHA-256 differs"},
      {"hash file", false, false, false,
       [&](const std::string&, const std::string& v) { flip(v + "/40000000.fsh", 100); },
       "40000000.fsh' does not match the manifest: its SHA-256 differs"},
      {"manifest", false, false, false,
       [&](const std::string&, const std::string& v) { flip(v + "/manifest.json", 40); },
       "manifest.json' is not the manifest that '"},
      {"latest", true, true, false, [&](const std::string& r, const std::string&) { flip(r + "/latest.json", 20); },
       "latest.json.minisig' does not match the file it signs"},
      {"another key", true, false, false, nullptr, "is signed by another key"},
      {"no signature", false, true, false, nullptr, "the source is not signed: '"},
      {"wrong size", false, false, true,
       [&](const std::string&, const std::string& v) {
         editJson(v + "/manifest.json", [](nlohmann::json& m) {
           for (auto& file : m["files"])
             if (file["name"] == "40000000.rgn") file["size"] = file["size"].get<uint64_t>() + 4;
         });
       },
       "40000000.rgn' does not match the manifest: it is 31816 bytes long, the manifest says 31820"},
      {"missing version", false, false, false,
       [&](const std::string& r, const std::string&) {
         editJson(r + "/latest.json", [](nlohmann::json& l) { l["id"] = "gone"; });
       },
       "latest.json' names the version 'gone', which is not there"},
  };
  for (const auto& c : cases) {
    const std::string root = scratch_.File(std::string("root-") + c.what);
    std::vector<std::string> publish;
    if (c.sign) publish = {"--sign", scratch_.File("key.sec")};
    ASSERT_EQ(Publish(root, publish).status, 0) << c.what;
    const std::string version = root + "/2026.12";
    if (c.damage) c.damage(root, version);
    const std::string app = scratch_.NewApp(std::string("app-") + c.what);
    const auto before = Snapshot(app);
    std::vector<std::string> args = kEverything;
    if (c.trusted) args.insert(args.end(), {"--trust", trust});
    if (std::string(c.what) == "another key") args.insert(args.end(), {"--trust", scratch_.File("other.pub")});
    const RunResult run = Install(c.direct ? version : root, app, args);
    EXPECT_EQ(run.status, 1) << c.what << ": " << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.message)) << c.what;
    auto after = Snapshot(app);
    after.erase("grids/mapgrid-install.lock");  // the lock any install takes
    EXPECT_EQ(Differences(after, before), "") << c.what;
  }
}

// A key made by minisign signs with publish --sign, and what gridtool signs
// minisign verifies; minisign's own signatures pass --trust.
TEST_F(GridtoolPublish, SignaturesInteroperateWithMinisign) {
  MAPGRID_NEED_PROGRAM(kMinisign);
  const std::string pub = scratch_.File("m.pub"), sec = scratch_.File("m.sec");
  ASSERT_EQ(Run(kMinisign, {"-G", "-W", "-p", pub, "-s", sec}).status, 0);
  const std::string root = scratch_.File("root");
  ASSERT_EQ(Publish(root, {"--sign", sec}).status, 0);
  for (const char* file : {"/2026.12/manifest.json", "/latest.json"}) {
    const RunResult run = Run(kMinisign, {"-V", "-p", pub, "-m", root + file});
    EXPECT_EQ(run.status, 0) << file << run.err;
    EXPECT_THAT(run.out, HasSubstr("Signature and comment signature verified"));
  }
  // gridtool's own key pair, checked by minisign.
  Keygen("g");
  const std::string other = scratch_.File("other");
  ASSERT_EQ(Publish(other, {"--sign", scratch_.File("g.sec")}).status, 0);
  EXPECT_EQ(Run(kMinisign, {"-V", "-p", scratch_.File("g.pub"), "-m", other + "/latest.json"}).status, 0);
  // Signatures made by minisign itself, the pre-hashed and the older form.
  for (const std::vector<std::string>& form : {std::vector<std::string>{}, std::vector<std::string>{"-l"}}) {
    for (const char* file : {"/2026.12/manifest.json", "/latest.json"}) {
      std::vector<std::string> args = {"-S", "-s", sec, "-m", root + file};
      args.insert(args.end(), form.begin(), form.end());
      ASSERT_EQ(Run(kMinisign, args).status, 0);
    }
    const std::string app = scratch_.NewApp("app" + std::to_string(form.size()));
    const RunResult run = Install(root, app, {"--regions", "Japan", "--trust", pub});
    EXPECT_EQ(run.status, 0) << run.err;
  }
}

}  // namespace

// The first trusted install records its key: without --trust a later
// install into that application takes the recorded key, so a source the
// key did not sign is refused, before its catalogue is read, and the
// application stays as it was; --trust given replaces the recorded key.
TEST_F(GridtoolPublish, TheKeyOfTheFirstTrustedInstallProvesTheNextOnes) {
  Keygen("key");
  Keygen("other");
  const std::string root = scratch_.File("root"), unsigned_ = scratch_.File("unsigned"),
                    other = scratch_.File("other-root");
  ASSERT_EQ(Publish(root, {"--sign", scratch_.File("key.sec")}).status, 0);
  ASSERT_EQ(Publish(unsigned_).status, 0);
  ASSERT_EQ(Publish(other, {"--sign", scratch_.File("other.sec")}).status, 0);
  const std::string app = scratch_.NewApp("app"), grids = app + "/grids";
  RunResult run = Install(root, app, {"--regions", "France", "--trust", scratch_.File("key.pub")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("signature verified with the trusted key "));
  const std::string recordedKey = ReadFile(scratch_.File("key.pub"));

  const struct {
    const char* what;
    std::string source;
    std::string message;  // "" when accepted
  } cases[] = {
      {"same root", root, ""},
      {"unsigned copy", unsigned_, "the source is not signed: '"},
      {"another key", other, "is signed by another key"},
  };
  for (const auto& c : cases) {
    const auto before = Snapshot(app);
    run = Install(c.source, app, {"--regions", "Italy", "--add"});
    if (c.message.empty()) {
      EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
      EXPECT_THAT(run.out, HasSubstr(" recorded in the application by its first trusted install")) << c.what;
      EXPECT_EQ(nlohmann::json::parse(ReadFile(grids + "/mapgrid-record.json"))["source"]["trustedKey"], recordedKey)
          << c.what << ": the recorded key stays";
      continue;
    }
    EXPECT_EQ(run.status, 1) << c.what << ": " << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.message)) << c.what;
    EXPECT_THAT(run.err, HasSubstr(" is the one recorded in the application by its first trusted install; give "
                                   "--trust KEYFILE to trust another)"))
        << c.what;
    EXPECT_THAT(run.out, Not(HasSubstr("Plan:"))) << c.what << ": refused before the plan";
    EXPECT_EQ(Differences(Snapshot(app), before), "") << c.what;
  }

  // --trust replaces the recorded key: the other root is taken, and the
  // first one is refused afterwards.
  run = Install(other, app, {"--regions", "Italy", "--add", "--trust", scratch_.File("other.pub"), "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json plan = nlohmann::json::parse(run.out)["plan"]["published"];
  EXPECT_EQ(plan["trustedKey"]["from"], "option");
  // The id as the key file's comment shows it (minisign's form).
  const std::string keyText = ReadFile(scratch_.File("other.pub"));
  const std::string comment = keyText.substr(0, keyText.find('\n'));
  EXPECT_EQ("untrusted comment: minisign public key " + plan["trustedKey"]["id"].get<std::string>(), comment);
  EXPECT_EQ(nlohmann::json::parse(ReadFile(grids + "/mapgrid-record.json"))["source"]["trustedKey"],
            ReadFile(scratch_.File("other.pub")));
  run = Install(root, app, {"--regions", "Italy", "--add"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("is signed by another key"));
}
