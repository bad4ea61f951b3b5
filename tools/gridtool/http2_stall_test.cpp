// An install over HTTP/2 (nginx with TLS, its certificate made here and
// given with --ca-file) one of whose range answers stalls: the other
// streams of the same connection go on meanwhile, the stalled one fails on
// the low-speed limit (per transfer, lowered for the test from the
// environment), is asked again, and the install ends as from the
// directory, byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <map>
#include <sstream>

#include "remote/testing/remote_fixture.h"
#include "tools/gridtool/sample_fixture.h"

namespace {

using namespace mapgrid::gridtool::test;
using mapgrid::test::FaultServer;
using mapgrid::test::NginxOptions;
using mapgrid::test::NginxServer;
using ::testing::HasSubstr;

// A line of nginx's access log (testsupport/nginx_server.h).
struct Logged {
  std::string method, uri, status, protocol, range, connection;
  uint64_t bytes = 0;
  double end = 0, seconds = 0;
};

std::vector<Logged> Parse(const std::vector<std::string>& lines) {
  std::vector<Logged> logged;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    Logged l;
    std::string ifRange;
    in >> l.method >> l.uri >> l.status >> l.bytes >> l.protocol >> l.range >> ifRange >> l.connection >> l.end >>
        l.seconds;
    logged.push_back(l);
  }
  return logged;
}

TEST(GridtoolHttp2, AStalledStreamIsAskedAgainWhileTheOthersGoOn) {
  MAPGRID_NEED_PROGRAM(NginxServer::kProgram);
  MAPGRID_NEED_PROGRAM(mapgrid::test::kOpenssl);
  MAPGRID_NEED_PROGRAM(mapgrid::test::kPython);
  Scratch scratch;
  std::string certificate, key, error;
  ASSERT_TRUE(mapgrid::test::MakeLoopbackCertificate(scratch.path(), certificate, key, error)) << error;
  // The origin behind nginx trickles the second range of the finest level
  // (a byte every 50 ms, far below the low-speed limit) and answers every
  // other request at once; nginx passes each answer on as it comes.
  FaultServer origin;
  ASSERT_TRUE(origin.Start(SampleSource(), R"([{"path": "40000000.cgd", "kind": "trickle", "after": 1}])"));
  NginxServer nginx;
  NginxOptions options{certificate, key,
                       "location / { proxy_pass http://127.0.0.1:" + std::to_string(origin.port()) +
                           "; proxy_buffering off; proxy_http_version 1.1; }"};
  ASSERT_TRUE(nginx.Start(SampleSource(), options, error)) << error;

  const std::vector<std::string> selection = {"--regions", "France,Japan"};
  const std::string fromDir = scratch.NewApp("dir"), fromUrl = scratch.NewApp("url");
  std::vector<std::string> args = {"install", "--source", SampleSource(), "--app", fromDir, "--yes"};
  args.insert(args.end(), selection.begin(), selection.end());
  ASSERT_EQ(scratch.Gridtool(args).status, 0);
  args = {"install", "--source", nginx.Url(), "--app", fromUrl, "--yes", "--ca-file", certificate};
  args.insert(args.end(), selection.begin(), selection.end());
  const RunResult run = mapgrid::test::RunChildIn(scratch.path(), "", scratch.path(), [&] {
    ::setenv("MAPGRID_LOW_SPEED_SECONDS", "1", 1);
    ::setenv("MAPGRID_FETCH_BACKOFF_MS", "1", 1);
    const std::string program = std::string(MAPGRID_BINARY_DIR) + "/bin/gridtool";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    return 101;
  });
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("requests were tried again"));
  EXPECT_EQ(Differences(WithoutRecord(Snapshot(fromUrl + "/grids")), WithoutRecord(Snapshot(fromDir + "/grids"))), "");

  // Every range went over HTTP/2; the stalled one took at least the
  // low-speed time, and while it stalled other ranges of its connection
  // began and ended.
  std::vector<Logged> ranges;
  for (const Logged& l : Parse(nginx.AccessLog()))
    if (l.method == "GET" && l.uri == "/40000000.cgd" && l.range != "\"-\"") ranges.push_back(l);
  ASSERT_GE(ranges.size(), 3u);
  const Logged* stalled = nullptr;
  for (const Logged& l : ranges) {
    EXPECT_EQ(l.protocol, "HTTP/2.0") << l.range;
    if (l.seconds >= 0.9 && (!stalled || l.seconds > stalled->seconds)) stalled = &l;
  }
  ASSERT_NE(stalled, nullptr);
  // The low-speed limit ended it: the trickle would have taken minutes.
  EXPECT_LT(stalled->seconds, 20.0);
  const double stallStart = stalled->end - stalled->seconds;
  size_t alongside = 0;
  for (const Logged& l : ranges)
    alongside += &l != stalled && l.connection == stalled->connection && l.end - l.seconds >= stallStart &&
                 l.end < stalled->end;
  EXPECT_GT(alongside, 0u) << "no other range of connection " << stalled->connection << " ended during the stall";
  // It was asked again from where it stopped: the rest of its range.
  auto bounds = [](const std::string& range, uint64_t& first, uint64_t& last) {
    return std::sscanf(range.c_str(), "\"bytes=%" SCNu64 "-%" SCNu64 "\"", &first, &last) == 2;
  };
  uint64_t first = 0, last = 0;
  ASSERT_TRUE(bounds(stalled->range, first, last)) << stalled->range;
  bool askedAgain = false;
  for (const Logged& l : ranges) {
    uint64_t again = 0, end = 0;
    askedAgain |= l.end > stalled->end && l.status == "206" && bounds(l.range, again, end) && end == last &&
                  again == first + stalled->bytes;
  }
  EXPECT_TRUE(askedAgain) << "no request for the rest of " << stalled->range;
}

}  // namespace
