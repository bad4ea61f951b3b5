// Test set-ups of the region builder: a working directory whose Data.cfg
// names a source grid directory, an installed application with its own
// Data.cfg and grid directory, and a registry file whose key points at the
// application; ways to run a build (the console program, or the library in
// a forked child with a recording dialog); and the export store that the
// data model expects, computed from the source files alone.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "grid/grid_id.h"
#include "grid/store_install.h"
#include "testsupport/grid_block.h"
#include "testsupport/grid_fixture.h"
#include "testsupport/test_files.h"

namespace mapgrid::test {

using CixEntry = std::pair<uint32_t, uint32_t>;  // offset, size

inline std::vector<uint32_t> LE32Words(const std::string& bytes) {
  std::vector<uint32_t> words;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v |= uint32_t{static_cast<unsigned char>(bytes[i + b])} << (8 * b);
    words.push_back(v);
  }
  return words;
}

inline std::vector<CixEntry> CixEntries(const std::string& bytes) {
  const std::vector<uint32_t> words = LE32Words(bytes);
  std::vector<CixEntry> entries;
  for (size_t i = 0; i + 1 < words.size(); i += 2) entries.emplace_back(words[i], words[i + 1]);
  return entries;
}

inline std::string CixBytes(const std::vector<CixEntry>& entries) {
  std::string out;
  for (const CixEntry& e : entries)
    for (uint32_t v : {e.first, e.second})
      for (int b = 0; b < 4; ++b) out += static_cast<char>((v >> (8 * b)) & 0xFF);
  return out;
}

// A level's export store.
struct Store {
  std::string cgd;
  std::vector<CixEntry> cix;
  bool operator==(const Store& o) const { return cgd == o.cgd && cix == o.cix; }
};

// What the export store of a level must hold for `region`, from the
// source's .cgd, .cix and .rgn: the frames of the selected grids back to
// back in catalogue order, (offset, size) for them, (running offset, 0)
// for the others, and the closing entry.  With `upTo` only the grids up to
// that catalogue index are covered (a cancel there).
inline Store ExpectedStore(const std::string& cgd, const std::vector<CixEntry>& cix,
                           const std::vector<uint32_t>& masks, uint32_t region, size_t upTo = SIZE_MAX) {
  Store store;
  const size_t n = masks.size();
  for (size_t i = 0; i < n && i <= upTo; ++i) {
    const uint32_t offset = static_cast<uint32_t>(store.cgd.size());
    if (masks[i] & region) {
      store.cix.emplace_back(offset, cix[i].second);
      store.cgd += cgd.substr(cix[i].first, cix[i + 1].first - cix[i].first);
    } else {
      store.cix.emplace_back(offset, 0);
    }
  }
  store.cix.emplace_back(static_cast<uint32_t>(store.cgd.size()), 0);
  return store;
}

// The set-up.  All directories are absolute and end without "/".
class InstallSetup {
 public:
  static constexpr const char* kKey = "SOFTWARE\\Test\\StreetMaps";

  InstallSetup() {
    for (const std::string& d : {work(), source(), app(), appGrids()}) ::mkdir(d.c_str(), 0755);
    WriteFile(work() + "/Data.cfg", "[Directories]\n\"LRGridDir\"=\"" + source() + "\"\n");
    WriteFile(app() + "/Data.cfg", "[Directories]\n\"LRGridDir\"=\"" + appGrids() + "\"\n");
    WriteRegistry(std::string("[") + kKey + "]\n\"AppLocation\"=\"" + app() + "\"\n");
  }

  std::string work() const { return root_.path() + "/work"; }
  std::string source() const { return root_.path() + "/work/source"; }
  std::string app() const { return root_.path() + "/app"; }
  std::string appGrids() const { return root_.path() + "/app/grids"; }
  std::string registry() const { return root_.path() + "/registry.cfg"; }
  std::string File(const std::string& name) const { return root_.File(name); }

  void WriteRegistry(const std::string& text) const { WriteFile(registry(), text); }

  // A level in the source (catalogue, region file, CGD store of `blocks`;
  // an empty block is a grid the source store lacks) and the same catalogue
  // and region file in the application's grid directory.  Returns the
  // catalogue.
  std::vector<uint32_t> AddLevel(uint32_t level, uint32_t grids, const std::vector<uint32_t>& masks,
                                 const std::vector<std::string>& blocks) const {
    const std::string qd = QuadTreeWithGrids(grids);
    std::vector<uint32_t> catalogue = WriteGridLevel(source(), level, qd);
    WriteGridLevel(appGrids(), level, qd);
    WriteRegionFile(source(), level, masks);
    WriteRegionFile(appGrids(), level, masks);
    WriteCgdStore(source(), level, blocks);
    return catalogue;
  }

  // A level of n grids with sample blocks (grid i gets ~blockBytes bytes,
  // none where absent(i)) and masks(i).
  std::vector<uint32_t> AddSampleLevel(uint32_t level, uint32_t n, const std::function<uint32_t(uint32_t)>& masks,
                                       uint32_t blockBytes = 200,
                                       const std::function<bool(uint32_t)>& absent = nullptr) const {
    std::vector<uint32_t> words(n);
    std::vector<std::string> blocks(n);
    for (uint32_t i = 0; i < n; ++i) {
      words[i] = masks(i);
      if (!absent || !absent(i)) blocks[i] = SampleGridBlock(static_cast<uint8_t>(level >> 28), i, level ^ i, blockBytes);
    }
    return AddLevel(level, n, words, blocks);
  }

  // The application's grid directory's files by name, with their bytes
  // (the install lock aside), and that directory put back to such files.
  std::map<std::string, std::string> AppFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(appGrids()))
      if (e.path().filename() != kInstallLockName) files[e.path().filename().string()] = ReadFile(e.path().string());
    return files;
  }
  void RestoreAppFiles(const std::map<std::string, std::string>& files) const {
    for (const auto& e : std::filesystem::directory_iterator(appGrids())) std::filesystem::remove(e.path());
    for (const auto& [name, bytes] : files) WriteFile(appGrids() + "/" + name, bytes);
  }

  std::string Source(uint32_t level, const char* extension) const { return LevelFile(source(), level, extension); }
  std::string Export(uint32_t level, const char* extension) const { return LevelFile(appGrids(), level, extension); }

  // The export store the data model expects for the level and region.
  Store Expected(uint32_t level, uint32_t region, size_t upTo = SIZE_MAX) const {
    return ExpectedStore(ReadFile(Source(level, "cgd")), CixEntries(ReadFile(Source(level, "cix"))),
                         LE32Words(ReadFile(Source(level, "rgn"))), region, upTo);
  }
  // The application's store of the level as it is.
  Store Installed(uint32_t level) const {
    return Store{ReadFile(Export(level, "cgd")), CixEntries(ReadFile(Export(level, "cix")))};
  }

 private:
  TempDir root_;
};

// What a run left: its exit status (-1 when it did not exit normally, the
// signal then in `signal`) and its standard output and error.
struct RunResult {
  int status = -1;
  int signal = 0;
  std::string out, err;
};

// Runs `body` in a forked child with working directory `dir` and
// MAPGRID_REGISTRY = `registry`, standard output and error caught in files
// of `scratch`.  The child exits with body's result.
inline RunResult RunChildIn(const std::string& dir, const std::string& registry, const std::string& scratch,
                            const std::function<int()>& body) {
  const std::string outFile = scratch + "/child.out", errFile = scratch + "/child.err";
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::setenv("MAPGRID_REGISTRY", registry.c_str(), 1);
    if (::chdir(dir.c_str()) != 0) ::_exit(100);
    const int status = body();
    std::fflush(nullptr);
    ::_exit(status);
  }
  RunResult result;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  result.out = ReadFile(outFile);
  result.err = ReadFile(errFile);
  return result;
}

// Runs a program of the build tree (bin/<name>) with `args`, as RunChildIn
// does.
inline RunResult RunProgramIn(const std::string& dir, const std::string& registry, const std::string& scratch,
                              const std::string& name, const std::vector<std::string>& args) {
  return RunChildIn(dir, registry, scratch, [&] {
    const std::string path = std::string(MAPGRID_BINARY_DIR) + "/bin/" + name;
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    return 101;
  });
}

// The same in the set-up's working directory with its registry file.
inline RunResult RunChild(const InstallSetup& setup, const std::function<int()>& body) {
  return RunChildIn(setup.work(), setup.registry(), setup.File(""), body);
}
inline RunResult RunProgram(const InstallSetup& setup, const std::string& name, const std::vector<std::string>& args) {
  return RunProgramIn(setup.work(), setup.registry(), setup.File(""), name, args);
}

// The console program on the set-up's registry key.
inline RunResult RunSubsetter(const InstallSetup& setup, const std::string& level, const std::string& region) {
  return RunProgram(setup, "subsetter", {InstallSetup::kKey, level, region});
}

}  // namespace mapgrid::test
