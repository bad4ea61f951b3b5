// An install read by URL against the same install read from the directory:
// a quarter of the finest level's grids of a sample world, installed with
// the install core (install/install.h) from nginx on 127.0.0.1 and from
// the local source directory, in turns within one run, each into a fresh
// copy of the sample application's grid directory.
//
// The sample: $MAPGRID_BENCH_SAMPLE, a directory made beforehand with
// `gridtool make-sample --scale N DIR`; without it a --scale 16 sample is
// made in a temporary directory.  The source files are in the page cache
// for both (read once before).
//
// Counters: local_MBps and remote_MBps (frame bytes installed / wall time of
// the install), ratio (remote_MBps / local_MBps); of the remote install
// fetched_MB (all bytes fetched, whole files included), requests (range
// requests) against runs (the frame runs of the plan), range_extra_pct (the
// bytes of the range requests beyond the frames planned); frames_MB,
// selected (share of the level's grids).
//
// The latency table (BM_Latency/DELAY/CASE): gridtool itself, as a user
// runs it, for France and Germany, through a proxy in front of nginx that
// adds DELAY ms to every request and one more to every new connection
// (bench/latency_proxy.py).  CASE 0 installs into a copy of the sample
// application, 1 extracts into a new directory, 2 installs into a grid
// directory that holds the catalogue alone (no store yet).  Each iteration
// runs the case through a proxy of 0 ms and one of DELAY ms in turn;
// counters: wall_ms (at DELAY), wall0_ms (at 0 ms), round_trips ((wall -
// wall0) / DELAY, the requests that had to wait for one another), requests
// and heads (as nginx logged them), fetched_kB (body bytes nginx sent).
// BM_GridtoolInstallLocalVsUrl: the same install from the directory and
// from nginx directly (no proxy), in turns; ratio = local time / URL time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_sample.h"
#include "testsupport/child_process.h"
#include "remote/remote.h"
#include "install/install.h"
#include "testsupport/nginx_server.h"
#include "testsupport/test_files.h"

namespace {

constexpr uint32_t kLevel = 0x40000000;

struct Sample {
  std::unique_ptr<mapgrid::test::TempDir> made;
  std::string dir;
  uint32_t mask = 0;
  double selected = 0;
};

Sample& TheSample() {
  static Sample sample = [] {
    Sample s;
    mapgrid::bench::BenchSample taken = mapgrid::bench::TakeBenchSample("MAPGRID_BENCH_SAMPLE", 16);
    if (taken.dir.empty()) std::abort();
    s.made = std::move(taken.made);
    s.dir = taken.dir;
    // Regions in bit order until a quarter of the level's grids.
    const std::vector<uint32_t> masks = mapgrid::bench::SourceRegionWords(s.dir);
    for (int bit = 0; bit < 32 && s.selected < 0.25; ++bit) {
      s.mask |= 1u << bit;
      size_t n = 0;
      for (uint32_t m : masks) n += (m & s.mask) != 0;
      s.selected = static_cast<double>(n) / static_cast<double>(masks.size());
    }
    for (const char* ext : {"cgd", "cix", "rgn"})
      mapgrid::test::ReadFile(s.dir + "/source/40000000." + std::string(ext));
    return s;
  }();
  return sample;
}

// Installs the selection from `source` into a fresh copy of the sample
// application's grid directory; its wall time.
double Install(mapgrid::install::Source& source, const Sample& s, uint64_t& frameBytes,
               mapgrid::install::Plan* plan = nullptr) {
  mapgrid::test::TempDir dir;
  const std::string app = dir.File("grids");
  std::filesystem::copy(s.dir + "/app/grids", app, std::filesystem::copy_options::recursive);
  mapgrid::install::Request request;
  request.source = &source;
  request.exportDir = app;
  request.levels = {kLevel};
  const uint32_t n = static_cast<uint32_t>(mapgrid::test::ReadFile(s.dir + "/source/40000000.cix").size() / 8 - 1);
  request.gridCount = [n](uint32_t) { return n; };
  request.select = mapgrid::install::SelectByMask(s.mask);
  const auto start = std::chrono::steady_clock::now();
  const mapgrid::install::Result result = mapgrid::install::RunInstall(request, mapgrid::install::Options{}, plan);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!result.status.ok() || result.levels.empty()) return -1;
  frameBytes = result.levels[0].bytesWritten;
  return seconds;
}

void BM_InstallQuarterOfFinestLevelFromNginx(benchmark::State& state) {
  Sample& s = TheSample();
  mapgrid::test::NginxServer nginx;
  std::string error;
  if (!nginx.Start(s.dir + "/source", mapgrid::test::NginxOptions{}, error)) {
    state.SkipWithError(("nginx: " + error).c_str());
    return;
  }
  double local = 0, remote = 0, fetched = 0, rangeBytes = 0, requests = 0;
  mapgrid::install::Plan plan;
  uint64_t frameBytes = 0;
  for (auto _ : state) {
    auto localSource = mapgrid::install::OpenLocalSource(s.dir + "/source");
    const double a = Install(*localSource, s, frameBytes);
    mapgrid::remote::RemoteOptions options;
    options.counters = std::make_shared<mapgrid::remote::FetchCounters>();
    mapgrid::Status status;
    auto remoteSource = mapgrid::remote::OpenRemoteSource(nginx.Url(), options, status);
    const double b = remoteSource ? Install(*remoteSource, s, frameBytes, &plan) : -1;
    if (a <= 0 || b <= 0) {
      state.SkipWithError("an install failed");
      break;
    }
    state.SetIterationTime(b);
    local += frameBytes / 1e6 / a;
    remote += frameBytes / 1e6 / b;
    fetched = static_cast<double>(options.counters->bytes.load()) / 1e6;
    rangeBytes = static_cast<double>(options.counters->rangeBytes.load());
    requests = static_cast<double>(options.counters->rangeRequests.load());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["local_MBps"] = local / n;
  state.counters["remote_MBps"] = remote / n;
  state.counters["ratio"] = remote / local;
  state.counters["fetched_MB"] = fetched;
  state.counters["requests"] = requests;
  state.counters["runs"] = plan.requests;
  state.counters["range_extra_pct"] = 100.0 * (rangeBytes - plan.bytesToRead) / plan.bytesToRead;
  state.counters["frames_MB"] = frameBytes / 1e6;
  state.counters["selected"] = s.selected;
}
BENCHMARK(BM_InstallQuarterOfFinestLevelFromNginx)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The latency proxy of bench/latency_proxy.py in front of `upstream`.
class LatencyProxy {
 public:
  bool Start(int upstream, int delayMs) {
    const std::string script = std::string(MAPGRID_SOURCE_DIR) + "/bench/latency_proxy.py";
    if (!process_.Start({"/usr/bin/python3", script, std::to_string(upstream), std::to_string(delayMs)}, true))
      return false;
    std::string line;
    if (!process_.ReadLine(line, 10000) || line.rfind("PORT ", 0) != 0) return false;
    port_ = std::atoi(line.c_str() + 5);
    return port_ > 0;
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  mapgrid::test::ChildProcess process_;
  int port_ = -1;
};

// What nginx logged since line `from`: requests, HEADs, body bytes.
struct Logged {
  double requests = 0, heads = 0, bytes = 0;
};
Logged LoggedSince(const mapgrid::test::NginxServer& nginx, size_t& from) {
  const std::vector<std::string> lines = nginx.AccessLog();
  Logged logged;
  for (size_t i = from; i < lines.size(); ++i) {
    std::istringstream fields(lines[i]);
    std::string method, uri, status;
    double bytes = 0;
    fields >> method >> uri >> status >> bytes;
    logged.requests += 1;
    logged.heads += method == "HEAD";
    logged.bytes += bytes;
  }
  from = lines.size();
  return logged;
}

const char* const kCaseNames[] = {"install", "extract", "install_catalogue_only"};

// Runs the case `which` from `url` into a fresh target in `scratch`; its wall
// time, or -1 when it failed.
double RunCase(int which, const std::string& url, const Sample& s, mapgrid::test::TempDir& scratch, int n) {
  const std::string gridtool = mapgrid::bench::ProgramDirectory() + "/gridtool";
  const std::string target = scratch.File("t" + std::to_string(n));
  std::vector<std::string> argv;
  if (which == 1) {
    argv = {gridtool, "extract", url, target, "--regions", "France,Germany"};
  } else {
    const std::string grids = target + "/grids";
    std::filesystem::copy(s.dir + "/app", target, std::filesystem::copy_options::recursive);
    // The copy's configuration names its own grid directory (the sample's
    // names the sample's).
    mapgrid::test::WriteFile(target + "/Data.cfg", "[Directories]\n\"LRGridDir\"=\"" + grids + "\"\n");
    if (which == 2)
      for (const auto& entry : std::filesystem::directory_iterator(grids)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".cgd" || ext == ".cix") std::filesystem::remove(entry.path());
      }
    argv = {gridtool, "install", "--source", url, "--app", target, "--regions", "France,Germany", "--yes"};
  }
  const mapgrid::bench::ChildRun run = mapgrid::bench::RunChild(argv, scratch.path());
  std::filesystem::remove_all(target);
  return run.status == 0 ? run.seconds : -1;
}

// Serves `served` with nginx, through the proxy at 0 ms and at `delay` ms,
// and runs case `which` from each in turn; the counters of BM_Latency.
void MeasureLatency(benchmark::State& state, const std::string& served, int delay, int which) {
  Sample& s = TheSample();
  mapgrid::test::NginxServer nginx;
  std::string error;
  if (!nginx.Start(served, mapgrid::test::NginxOptions{}, error)) {
    state.SkipWithError(("nginx: " + error).c_str());
    return;
  }
  LatencyProxy zero, delayed;
  if (!zero.Start(nginx.port(), 0) || !delayed.Start(nginx.port(), delay)) {
    state.SkipWithError("the latency proxy did not start");
    return;
  }
  mapgrid::test::TempDir scratch;
  size_t logFrom = 0;
  double wall = 0, wall0 = 0;
  Logged logged;
  int n = 0;
  for (auto _ : state) {
    const double t0 = RunCase(which, zero.Url(), s, scratch, n++);
    (void)LoggedSince(nginx, logFrom);
    const double t = RunCase(which, delayed.Url(), s, scratch, n++);
    logged = LoggedSince(nginx, logFrom);
    if (t0 < 0 || t < 0) {
      state.SkipWithError("a gridtool run failed");
      return;
    }
    state.SetIterationTime(t);
    wall += t;
    wall0 += t0;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["wall_ms"] = 1000 * wall / runs;
  state.counters["wall0_ms"] = 1000 * wall0 / runs;
  state.counters["round_trips"] = delay > 0 ? (wall - wall0) / runs / (delay / 1000.0) : 0;
  state.counters["requests"] = logged.requests;
  state.counters["heads"] = logged.heads;
  state.counters["fetched_kB"] = logged.bytes / 1000;
}

void BM_Latency(benchmark::State& state) {
  const int delay = static_cast<int>(state.range(0));
  const int which = static_cast<int>(state.range(1));
  state.SetLabel(kCaseNames[which]);
  MeasureLatency(state, TheSample().dir + "/source", delay, which);
}
BENCHMARK(BM_Latency)
    ->ArgsProduct({{20, 50}, {0, 1, 2}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_GridtoolInstallLocalVsUrl(benchmark::State& state) {
  Sample& s = TheSample();
  mapgrid::test::NginxServer nginx;
  std::string error;
  if (!nginx.Start(s.dir + "/source", mapgrid::test::NginxOptions{}, error)) {
    state.SkipWithError(("nginx: " + error).c_str());
    return;
  }
  mapgrid::test::TempDir scratch;
  double local = 0, url = 0;
  int n = 0;
  for (auto _ : state) {
    const double a = RunCase(0, s.dir + "/source", s, scratch, n++);
    const double b = RunCase(0, nginx.Url(), s, scratch, n++);
    if (a < 0 || b < 0) {
      state.SkipWithError("a gridtool run failed");
      return;
    }
    state.SetIterationTime(b);
    local += a;
    url += b;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["local_ms"] = 1000 * local / runs;
  state.counters["url_ms"] = 1000 * url / runs;
  state.counters["ratio"] = local / url;
}
BENCHMARK(BM_GridtoolInstallLocalVsUrl)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// The latency table of a published root (BM_LatencyPublished/DELAY/CASE):
// the sample's source published (`gridtool publish`) into a temporary
// directory, served by nginx through the proxy, and the cases of
// BM_Latency (0 and 2) run from the root's URL; counters as there.
void BM_LatencyPublished(benchmark::State& state) {
  Sample& s = TheSample();
  const int delay = static_cast<int>(state.range(0));
  const int which = static_cast<int>(state.range(1));
  state.SetLabel(std::string("published_") + kCaseNames[which]);
  mapgrid::test::TempDir published;
  const mapgrid::bench::ChildRun publish = mapgrid::bench::RunChild(
      {mapgrid::bench::ProgramDirectory() + "/gridtool", "publish", s.dir + "/source", published.File("root")},
      published.path());
  if (publish.status != 0) {
    state.SkipWithError("gridtool publish failed");
    return;
  }
  MeasureLatency(state, published.File("root"), delay, which);
}
BENCHMARK(BM_LatencyPublished)
    ->ArgsProduct({{50}, {0, 2}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
