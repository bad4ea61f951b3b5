// The region builder on a sample world: installing about half of the
// finest level's grids, as MB/s of frames written, against cp of the whole
// source .cgd in the same run, and the builder's peak resident memory
// against 16 MiB plus 12 bytes per grid of the level.
//
// The sample: $MAPGRID_BENCH_SAMPLE, a directory made beforehand with
// `gridtool make-sample --scale N DIR` (--scale 140: a source .cgd of about
// 550 MB on the finest level); without it a default sample is made in a
// temporary directory.  The programs are run as child processes from the
// directory of this benchmark (bin/subsetter, bin/gridtool, cp from PATH),
// with the source .cgd in the page cache for both.
//
// Counters: frames_MBps (export .cgd bytes / builder's wall time), cp_MBps
// (source .cgd bytes / cp's wall time), cp_sync_MBps (cp followed by an
// fsync of the copy: the builder syncs each new file before it renames it
// over the old one), ratio (frames_MBps / cp_MBps), peak_RSS_MiB and
// target_RSS_MiB, grids, selected (share of the level's grids).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_sample.h"
#include "testsupport/test_files.h"

namespace {

using mapgrid::bench::ChildRun;
using mapgrid::bench::ProgramDirectory;
using mapgrid::bench::RunChild;

constexpr const char* kKey = "SOFTWARE\\Mapgrid\\StreetMaps";

long FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

struct Sample {
  std::unique_ptr<mapgrid::test::TempDir> made;
  std::string dir;
  uint32_t region = 0;
  size_t grids = 0, selected = 0;
};

Sample& TheSample() {
  static Sample sample = [] {
    Sample s;
    mapgrid::bench::BenchSample taken = mapgrid::bench::TakeBenchSample("MAPGRID_BENCH_SAMPLE", 0);
    if (taken.dir.empty()) std::abort();
    s.made = std::move(taken.made);
    s.dir = taken.dir;
    // Regions in bit order, each taken when it brings the selection closer
    // to half of the level's grids.
    const std::vector<uint32_t> masks = mapgrid::bench::SourceRegionWords(s.dir);
    s.grids = masks.size();
    auto count = [&](uint32_t region) {
      size_t n = 0;
      for (uint32_t m : masks) n += (m & region) != 0;
      return n;
    };
    const double half = s.grids / 2.0;
    for (int bit = 0; bit < 32; ++bit) {
      const size_t with = count(s.region | (1u << bit));
      if (std::abs(with - half) < std::abs(static_cast<double>(s.selected) - half)) {
        s.region |= 1u << bit;
        s.selected = with;
      }
    }
    return s;
  }();
  return sample;
}

void BM_InstallHalfOfFinestLevel(benchmark::State& state) {
  Sample& s = TheSample();
  const std::string source = s.dir + "/source/40000000.cgd", copy = s.dir + "/app/grids/copy-of-source.cgd";
  const std::string exported = s.dir + "/app/grids/40000000.cgd";
  const double sourceMB = FileSize(source) / 1e6;
  // The source in the page cache.
  RunChild({"cat", source}, s.dir);

  double frames = 0, cp = 0, cpSync = 0, builderSeconds = 0;
  long peakKiB = 0;
  for (auto _ : state) {
    const ChildRun copied = RunChild({"cp", source, copy}, s.dir);
    const ChildRun synced = RunChild({"sh", "-c", "cp \"$0\" \"$1\" && sync \"$1\"", source, copy}, s.dir);
    const ChildRun build = RunChild({ProgramDirectory() + "/subsetter", kKey, "4", std::to_string(s.region)}, s.dir,
                            s.dir + "/registry.cfg");
    if (copied.status || synced.status || build.status) {
      state.SkipWithError("a child failed");
      break;
    }
    state.SetIterationTime(build.seconds);
    std::remove(copy.c_str());
    frames += FileSize(exported) / 1e6 / build.seconds;
    cp += sourceMB / copied.seconds;
    cpSync += sourceMB / synced.seconds;
    builderSeconds += build.seconds;
    peakKiB = std::max(peakKiB, build.maxRssKiB);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["frames_MBps"] = frames / n;
  state.counters["cp_MBps"] = cp / n;
  state.counters["cp_sync_MBps"] = cpSync / n;
  state.counters["ratio"] = frames / cp;
  state.counters["peak_RSS_MiB"] = peakKiB / 1024.0;
  state.counters["target_RSS_MiB"] = 16 + 12.0 * s.grids / (1 << 20);
  state.counters["grids"] = static_cast<double>(s.grids);
  state.counters["selected"] = static_cast<double>(s.selected) / static_cast<double>(s.grids);
  state.counters["source_MB"] = sourceMB;
  state.counters["frames_MB"] = FileSize(exported) / 1e6;
}
BENCHMARK(BM_InstallHalfOfFinestLevel)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
