// The benchmarks' child runs and sample worlds (see bench_sample.h).
#include "bench/bench_sample.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "baseutil/little_endian.h"
#include "baseutil/platform.h"

namespace mapgrid::bench {

// Cuts the path at its last slash: "/a/b/prog" gives "/a/b", without a trailing slash.
std::string ProgramDirectory() {
  const std::string self = Platform_ModulePath(nullptr);
  return self.substr(0, self.rfind('/'));
}

// The child reports its own setup failures as exit statuses: 100 when it cannot enter `dir`, 101
// when the program cannot be started. A failed fork or a death by signal leaves the status at -1.
ChildRun RunChild(const std::vector<std::string>& argv, const std::string& dir, const std::string& registry) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Taken before the fork, so the time includes starting the process as well as running it.
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    if (!registry.empty()) ::setenv("MAPGRID_REGISTRY", registry.c_str(), 1);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    if (::chdir(dir.c_str()) != 0) ::_exit(100);
    ::execvp(args[0], args.data());
    ::_exit(101);
  }
  ChildRun child;
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child, where getrusage would combine all children waited
  // for.
  if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) child.status = WEXITSTATUS(status);
  child.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  child.maxRssKiB = usage.ru_maxrss;
  return child;
}

BenchSample TakeBenchSample(const char* variable, int scale) {
  BenchSample sample;
  if (const char* dir = std::getenv(variable); dir && *dir) {
    sample.dir = dir;
    return sample;
  }
  sample.made = std::make_unique<test::TempDir>();
  const std::string dir = sample.made->File("sample");
  std::vector<std::string> argv = {ProgramDirectory() + "/gridtool", "make-sample"};
  if (scale != 0) argv.insert(argv.end(), {"--scale", std::to_string(scale)});
  argv.push_back(dir);
  // `dir` is set only on success, so an empty `dir` tells the caller that there is no sample.
  if (RunChild(argv, sample.made->path()).status == 0) sample.dir = dir;
  return sample;
}

std::vector<uint32_t> SourceRegionWords(const std::string& sampleDir) {
  const std::string bytes = test::ReadFile(sampleDir + "/source/40000000.rgn");
  // The division rounds down: a file of 10 bytes gives 2 words.
  std::vector<uint32_t> words(bytes.size() / 4);
  for (size_t i = 0; i < words.size(); ++i) words[i] = detail::Load32(bytes.data() + 4 * i);
  return words;
}

}  // namespace mapgrid::bench
