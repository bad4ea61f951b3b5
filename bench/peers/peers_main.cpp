// peers: mapgrid's grid stores side by side with an SQLite tile store of the
// same frames and with the physical floors, on a sample world made by
// `gridtool make-sample` (see the usage text and the README's "Peers side by
// side").  Everything is measured in one run, each measure's contenders in
// alternating rounds, and the medians and their ratios are printed as
// Markdown tables; --json writes the figures for plot.py.
//
// Status 0 after a complete run, 1 when something failed, 2 for a wrong use.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "bench/peers/install_benches.h"
#include "bench/peers/machine_info.h"
#include "bench/peers/report.h"
#include "bench/peers/tile_store.h"

namespace {

using namespace mapgrid::peers;

constexpr const char* kUsage =
    "Usage: peers [options] SAMPLE_DIR\n"
    "\n"
    "Measures mapgrid's CGD store, grid cache and region install on the finest\n"
    "level of SAMPLE_DIR (made by `gridtool make-sample`) against an SQLite tile\n"
    "store of the same frames (written to SAMPLE_DIR/peers/tiles.sqlite) and\n"
    "against the physical floors, and prints the medians and ratios.  The\n"
    "sample's application (SAMPLE_DIR/app) receives the installs.\n"
    "\n"
    "Options:\n"
    "  --rounds N          rounds of the read and cache-hit measures (15)\n"
    "  --reads N           grids per round of the uncached reads (2000)\n"
    "  --hits N            lookups per round of the cache hits (200000)\n"
    "  --hot-sets LIST     cache-hit hot sets, in grids (256,4096)\n"
    "  --cache-sizes LIST  cache sizes of the latency sweep, in MiB (1,4,16,64,256,1024)\n"
    "  --sweep-warm N      reads that warm each cache of the sweep (50000)\n"
    "  --sweep-reads N     reads per round of the sweep (5000)\n"
    "  --sweep-rounds N    rounds of the sweep (5)\n"
    "  --install-rounds N  rounds of the region installs (5)\n"
    "  --shares LIST       shares of the level's grids to install (0.05,0.25,0.5,0.75,1);\n"
    "                      1 is every grid in any region\n"
    "  --skip-reads        no read measures\n"
    "  --skip-installs     no install measures\n"
    "  --json FILE         also write the figures as JSON (for plot.py)\n"
    "  --label TEXT        what is measured, for the report (for example a commit)\n"
    "  -h, --help          show this help\n";

int WrongUse(const std::string& message) {
  std::fprintf(stderr, "peers: %s\nTry 'peers --help'.\n", message.c_str());
  return 2;
}

bool ParseCount(const char* text, size_t& value) {
  if (!text || !*text || *text == '-' || *text == '+') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno || *end || v == 0 || v > (1ull << 32)) return false;
  value = static_cast<size_t>(v);
  return true;
}

// A comma-separated list of positive numbers, each at most `max`.
bool ParseList(const char* text, double max, std::vector<double>& values) {
  values.clear();
  if (!text) return false;
  std::string rest = text;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string item = rest.substr(0, comma);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(item.c_str(), &end);
    if (item.empty() || errno || *end || !(v > 0) || v > max) return false;
    values.push_back(v);
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    if (comma != std::string::npos && rest.empty()) return false;
  }
  return !values.empty();
}

// Reads the whole file once, so that its pages are cached for every
// contender alike.
void WarmPageCache(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> chunk(1 << 20);
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
  }
}

std::string ProgramDirectory() {
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) Fatal("cannot find the program's own path");
  std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
  Report report;
  ReadOptions& reads = report.readOptions;
  InstallOptions& installs = report.installOptions;
  std::string sampleDir, jsonPath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    std::vector<double> list;
    auto count = [&](size_t& target) {
      if (!ParseCount(value, target)) return false;
      ++i;
      return true;
    };
    bool ok = true;
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--rounds") {
      ok = count(reads.rounds);
    } else if (arg == "--reads") {
      ok = count(reads.reads);
    } else if (arg == "--hits") {
      ok = count(reads.hits);
    } else if (arg == "--sweep-warm") {
      ok = count(reads.sweepWarm);
    } else if (arg == "--sweep-reads") {
      ok = count(reads.sweepReads);
    } else if (arg == "--sweep-rounds") {
      ok = count(reads.sweepRounds);
    } else if (arg == "--install-rounds") {
      ok = count(installs.rounds);
    } else if (arg == "--hot-sets") {
      ok = ParseList(value, 1 << 20, list);
      reads.hotSets.assign(list.begin(), list.end());
      ++i;
    } else if (arg == "--cache-sizes") {
      // GridNet takes at most 2 GiB less one KiB.
      ok = ParseList(value, 2047, reads.cacheMiB);
      ++i;
    } else if (arg == "--shares") {
      ok = ParseList(value, 1, installs.shares);
      ++i;
    } else if (arg == "--skip-reads") {
      report.ranReads = false;
      reads.rounds = 0;
    } else if (arg == "--skip-installs") {
      installs.rounds = 0;
    } else if (arg == "--json" || arg == "--label") {
      ok = value != nullptr;
      (arg == "--json" ? jsonPath : report.label) = value ? value : "";
      ++i;
    } else if (!arg.empty() && arg[0] == '-') {
      return WrongUse("unknown option " + arg);
    } else if (sampleDir.empty()) {
      sampleDir = arg;
    } else {
      return WrongUse("more than one sample directory");
    }
    if (!ok) return WrongUse("bad value for " + arg);
  }
  if (sampleDir.empty()) return WrongUse("no sample directory");
  // Absolute, as the installs run the region builder in the sample
  // directory with the registry file named from it.
  char* absolute = ::realpath(sampleDir.c_str(), nullptr);
  if (!absolute) Fatal("no sample directory " + sampleDir + ": " + std::strerror(errno));
  sampleDir = absolute;
  std::free(absolute);
  report.ranReads = reads.rounds > 0;
  report.ranInstalls = installs.rounds > 0;
  installs.binDir = ProgramDirectory();

  // Map programs read grids from several threads, and both the grid library
  // and the standard library count differently while a process has one
  // thread only: a thread is started first, as in any such program.
  std::thread([] {}).join();

  SampleLevel level;
  if (mapgrid::Status s = LoadSampleLevel(sampleDir, level); !s) Fatal(s.text());
  const std::string workDir = sampleDir + "/peers", tilePath = workDir + "/tiles.sqlite";
  if (::mkdir(workDir.c_str(), 0755) != 0 && errno != EEXIST) Fatal("cannot make " + workDir);
  std::fprintf(stderr, "peers: writing the SQLite tile store %s\n", tilePath.c_str());
  if (mapgrid::Status s = BuildTileStore(level, tilePath); !s) Fatal(s.text());

  report.machine = DescribeMachine(sampleDir);
  report.sampleDir = sampleDir;
  report.grids = level.Count();
  report.readable = level.readable.size();
  report.frameBytes = level.frameBytes;
  report.blockBytes = std::accumulate(level.sizes.begin(), level.sizes.end(), uint64_t{0});
  report.sizes = {FileBytes(level.SourceFile("cgd")), FileBytes(level.SourceFile("cix")),
                  FileBytes(level.SourceFile("rgn")), FileBytes(tilePath)};
  WarmPageCache(level.SourceFile("cgd"));
  WarmPageCache(tilePath);

  if (report.ranReads) {
    std::fprintf(stderr, "peers: uncached reads\n");
    report.reads.uncached = RunUncachedReads(level, tilePath, reads);
    std::fprintf(stderr, "peers: cache hits\n");
    report.reads.hotSets = RunCacheHits(level, reads);
    std::fprintf(stderr, "peers: read latency against cache size\n");
    report.reads.sweep = RunCacheSweep(level, tilePath, reads);
  }
  if (report.ranInstalls) {
    std::fprintf(stderr, "peers: region installs\n");
    report.installs = RunInstalls(level, workDir, tilePath, installs);
  }

  PrintReport(report, stdout);
  if (!jsonPath.empty())
    if (mapgrid::Status s = WriteJson(report, jsonPath); !s) Fatal(s.text());
  return 0;
}
