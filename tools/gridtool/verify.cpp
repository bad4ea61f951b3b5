// gridtool verify DIR: checks every grid of every level (see gridtool.h).
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "baseutil/file_access.h"
#include "compress/compress.h"
#include "grid/grid_header.h"
#include "tools/gridtool/gridtool.h"
#include "tools/gridtool/level_files.h"
#include "tools/gridtool/library_reader.h"

namespace mapgrid::gridtool {

namespace {

// Problems are printed as "<file>: <text>", at most kShownPerFile for each
// file; the rest are counted.
class Problems {
 public:
  static constexpr int kShownPerFile = 20;

  void Report(const std::string& file, const std::string& text) {
    ++total_;
    if (++perFile_[file] <= kShownPerFile) std::printf("%s: %s\n", file.c_str(), text.c_str());
  }
  void Summarise() const {
    for (const auto& [file, count] : perFile_)
      if (count > kShownPerFile) std::printf("%s: %d more problems\n", file.c_str(), count - kShownPerFile);
  }
  int Total() const { return total_; }

 private:
  int total_ = 0;
  std::map<std::string, int> perFile_;
};

std::string GridText(uint32_t id, uint32_t i) {
  char text[48];
  std::snprintf(text, sizeof text, "grid %08X (index %u)", id, i);
  return text;
}

// Reads `length` bytes at `offset` of an open data file.
// "" for a sound block, else the grid library's report on it.
std::string BlockProblem(uint32_t id, const std::string& block, uint32_t size) {
  char report[GRID_BLOCK_REPORT_SIZE];
  return Grid_CheckBlock(id, block.data(), size, report) ? std::string() : std::string(report);
}

bool ReadAt(FILE* data, uint32_t offset, uint32_t length, std::string& bytes) {
  bytes.resize(length);
  return FileSeek(data, static_cast<long>(offset), eSeekBegin) == 0 &&
         (length == 0 || FileRead(data, bytes.data(), length, 1) == static_cast<int>(length));
}

// Inflates a frame into exactly `size` bytes; "" or the problem.  The
// decoder does not report a shorter result, so the last byte is preset: a
// frame that ends early leaves it as it was (checked with a second preset
// when the data happened to end with the first one).
std::string Inflate(const std::string& frame, uint32_t size, std::string& block) {
  auto run = [&](char preset) {
    block.assign(size, '\0');
    block[size - 1] = preset;
    return Comp_UnCompress(block.data(), size, reinterpret_cast<const unsigned char*>(frame.data()),
                           static_cast<uint32_t>(frame.size()), false);
  };
  int result = run('\xA5');
  if (result != 0) return "frame does not inflate to its " + std::to_string(size) + " bytes (code " +
                          std::to_string(result) + ")";
  if (block[size - 1] == '\xA5' && (run('\x5A'), block[size - 1] == '\x5A'))
    return "frame inflates to fewer than its " + std::to_string(size) + " bytes";
  return "";
}

class LevelCheck {
 public:
  LevelCheck(const std::string& dir, const LevelFiles& files, GridManager& manager, Problems& problems,
             LibraryReader* library)
      : dir_(dir), files_(files), manager_(manager), problems_(problems), library_(library) {}

  void Run();

 private:
  std::string Path(const char* extension) const { return LevelPath(dir_, files_.code, extension); }
  void CheckCatalogue();
  void CheckRegions();
  // Index checks; false when the store's entries cannot be used.
  bool CheckCgdIndex();
  bool CheckAgdIndex();
  void CheckGrids(bool cgd, bool agd);

  const std::string& dir_;
  const LevelFiles& files_;
  GridManager& manager_;
  Problems& problems_;
  LibraryReader* library_;
  const uint32_t n_ = files_.Grids();
  // A problem with an index or the region file: the library's view of the
  // level differs from the files', so its reads are not compared.
  bool levelProblem_ = false;
};

void LevelCheck::CheckCatalogue() {
  for (uint32_t i = 0; i < n_; ++i) {
    const int32_t index = manager_.HashGetIndex(files_.catalogue[i]);
    if (index != static_cast<int32_t>(i))
      problems_.Report(Path("hsh"), GridText(files_.catalogue[i], i) + ": the hash file gives index " +
                                        std::to_string(index));
  }
}

void LevelCheck::CheckRegions() {
  if (!files_.hasRgn) return problems_.Report(Path("rgn"), "missing");
  if (files_.rgn.size() != n_ || files_.rgnTrailingBytes)
    problems_.Report(Path("rgn"), std::to_string(files_.rgn.size()) + " mask words" +
                                      (files_.rgnTrailingBytes ? " and a partial one" : "") + " for " +
                                      std::to_string(n_) + " grids");
}

bool LevelCheck::CheckCgdIndex() {
  const std::string cix = Path("cix");
  if (files_.hasCix != files_.hasCgd) {
    problems_.Report(files_.hasCix ? Path("cgd") : cix, "missing (the other file of the CGD store is there)");
    return false;
  }
  if (!files_.hasCix) return false;
  const uint32_t entries = files_.CixEntries();
  bool usable = true;
  if (entries != n_ + 1 || files_.cixTrailingBytes) {
    problems_.Report(cix, std::to_string(entries) + " entries" + (files_.cixTrailingBytes ? " and a partial one" : "") +
                              " for " + std::to_string(n_) + " grids (" + std::to_string(n_ + 1) + " expected)");
    usable = entries == n_ + 1;
  }
  for (uint32_t i = 0; i + 1 < entries; ++i)
    if (files_.cix[2 * i + 2] < files_.cix[2 * i]) {
      problems_.Report(cix, "entry " + std::to_string(i + 1) + " has an offset below that of entry " + std::to_string(i));
      usable = false;
    }
  if (entries) {
    const uint32_t last = entries - 1;
    if (files_.cix[2 * last] != files_.cgdBytes)
      problems_.Report(cix, "the closing entry holds offset " + std::to_string(files_.cix[2 * last]) + ", the data file has " +
                                std::to_string(files_.cgdBytes) + " bytes");
    if (files_.cix[2 * last + 1] != 0) problems_.Report(cix, "the closing entry has a size");
  }
  return usable;
}

bool LevelCheck::CheckAgdIndex() {
  const std::string aix = Path("aix");
  if (files_.hasAix != files_.hasAgd) {
    problems_.Report(files_.hasAix ? Path("agd") : aix, "missing (the other file of the AGD store is there)");
    return false;
  }
  if (!files_.hasAix) return false;
  bool usable = true;
  if (files_.aix.size() != n_ + 1) {
    problems_.Report(aix, std::to_string(files_.aix.size()) + " entries for " + std::to_string(n_) + " grids (" +
                              std::to_string(n_ + 1) + " expected)");
    usable = files_.aix.size() == n_ + 1;
  }
  for (size_t i = 0; i + 1 < files_.aix.size(); ++i)
    if (files_.aix[i + 1] < files_.aix[i]) {
      problems_.Report(aix, "entry " + std::to_string(i + 1) + " lies before entry " + std::to_string(i));
      usable = false;
    }
  if (!files_.aix.empty() && files_.aix.back() != files_.agdBytes)
    problems_.Report(aix, "the closing entry holds " + std::to_string(files_.aix.back()) + ", the data file has " +
                              std::to_string(files_.agdBytes) + " bytes");
  return usable;
}

void LevelCheck::CheckGrids(bool cgd, bool agd) {
  FILE* cgdFile = cgd ? FileOpen(Path("cgd").c_str(), eRead, eBinary) : nullptr;
  FILE* agdFile = agd ? FileOpen(Path("agd").c_str(), eRead, eBinary) : nullptr;
  std::string frame, cgdBlock, agdBlock;
  for (uint32_t i = 0; i < n_; ++i) {
    const uint32_t id = files_.catalogue[i];
    bool sound = true, inCgd = false, inAgd = false;
    if (cgdFile && files_.CgdSize(i)) {
      const uint32_t offset = files_.cix[2 * i], length = files_.cix[2 * i + 2] - offset;
      std::string problem;
      if (length == 0)
        problem = "has a block size but no frame";
      else if (uint64_t{offset} + length > files_.cgdBytes || !ReadAt(cgdFile, offset, length, frame))
        problem = "frame runs past the end of the data file";
      else if ((problem = Inflate(frame, files_.CgdSize(i), cgdBlock)).empty())
        problem = BlockProblem(id, cgdBlock, files_.CgdSize(i));
      if (!problem.empty()) problems_.Report(Path("cgd"), GridText(id, i) + ": " + problem);
      sound = problem.empty();
      inCgd = true;
    }
    if (agdFile && files_.AgdLength(i)) {
      const uint32_t offset = files_.aix[i], length = files_.AgdLength(i);
      std::string problem;
      if (uint64_t{offset} + length > files_.agdBytes || !ReadAt(agdFile, offset, length, agdBlock))
        problem = "block runs past the end of the data file";
      else
        problem = BlockProblem(id, agdBlock, length);
      if (!problem.empty()) problems_.Report(Path("agd"), GridText(id, i) + ": " + problem);
      sound = sound && problem.empty();
      inAgd = true;
    }
    // The grid library serves a grid that a region selects, from the AGD
    // store first; one that no store holds it must refuse.
    if (library_ && !levelProblem_ && sound && files_.Mask(i)) {
      const std::string* expected = inAgd ? &agdBlock : inCgd ? &cgdBlock : nullptr;
      const std::string problem = library_->Check(id, expected);
      if (!problem.empty()) problems_.Report(dir_, GridText(id, i) + ": " + problem);
    }
  }
  FileClose(cgdFile);
  FileClose(agdFile);
}

void LevelCheck::Run() {
  const int before = problems_.Total();
  if (n_ == 0 && !files_.hasCix && !files_.hasAix && !files_.hasRgn) {
    std::printf("level %08X: no grids\n", files_.code);
    return;
  }
  CheckCatalogue();
  CheckRegions();
  const bool cgd = CheckCgdIndex(), agd = CheckAgdIndex();
  if (problems_.Total() != before) levelProblem_ = true;
  CheckGrids(cgd, agd);
  std::printf("level %08X: %u grids checked\n", files_.code, n_);
}

}  // namespace

int Verify(const std::string& dir) {
  if (!FileDoesDirExist(dir.c_str())) {
    std::fprintf(stderr, "gridtool: %s is not a directory\n", dir.c_str());
    return 1;
  }
  Problems problems;
  GridManager manager(dir.c_str(), GRID_WORLD_RECT);
  LibraryReader library(dir);
  if (!library.Ready())
    std::fprintf(stderr, "gridtool: cannot configure the grid library for %s; its reads are not checked\n", dir.c_str());
  for (uint32_t code : GRID_LEVEL_IDS) {
    const LevelFiles files = ReadLevelFiles(dir, manager, code);
    LevelCheck(dir, files, manager, problems, library.Ready() ? &library : nullptr).Run();
  }
  problems.Summarise();
  if (problems.Total()) {
    std::printf("%d problems\n", problems.Total());
    return 1;
  }
  std::printf("no problems\n");
  return 0;
}

}  // namespace mapgrid::gridtool
