// The region install as a value: plan it, then run it.
//
// An install copies, level by level, the compressed frames of the selected
// grids of a source grid database (install/source.h) into new CGD stores
// of an application's grid directory (the export directory), byte for byte
// and in catalogue order; every grid not selected is recorded as absent.
//
//   PlanInstall proves every chosen level of the source before it works
//   anything out: its catalogue (.qd) is one whole tree whose hash file
//   (.hsh) maps each of its N grids to its index, the index (.cix) has
//   N + 1 entries in ascending order ending at the data file's length, and
//   the region file (.rgn) has N words.  It then compares the catalogue
//   with the application's (the same .qd and .hsh bytes), reads what the
//   application holds now and works out what will be written; it writes
//   nothing.  A level without a catalogue in the application is refused,
//   or gets the source's catalogue files (Request::catalogue).
//   RunInstall takes the directory's install lock (grid/store_install.h),
//   puts back an install that ended part way, removes stale files, checks
//   the free space, writes every level's new files and commits all levels
//   together: afterwards every level is new, or (on a failure) every level
//   is as it was.  A cancel ends the scan of the level under way; the levels
//   written so far, that one up to the cancel point, are committed.
//
// Frames are copied as they are, and every one of them is checked to
// inflate to its recorded size, from a local directory as from a web
// server: the checks run on worker threads beside the copy, and nothing is
// committed unless every frame passed, so a damaged frame never reaches
// the store.
//
// BuildAndOutputCGDGrids (subsetter.h) is a thin wrapper over these two
// that turns a failure into the fatal report.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "baseutil/cb_dialog.h"
#include "baseutil/export.h"
#include "baseutil/status.h"
#include "install/source.h"

namespace mapgrid::install {

// Chooses the grids of one level: `selected` comes with N zero flags (N the
// catalogue's grid count); `regionWords` are the level's N mask words of
// the source region file.
using Selector =
    std::function<void(uint32_t levelCode, const std::vector<uint32_t>& regionWords, std::vector<uint8_t>& selected)>;

// The grids whose mask word shares a bit with `mask`.
MAPGRID_API Selector SelectByMask(uint32_t mask);

// How an install treats the catalogue of the application's grid directory.
enum class CatalogueRule {
  // Each level's .qd and .hsh must be the source's; a level the directory
  // has no catalogue (.qd) of is refused (the console program).
  kSame,
  // As kSame, but a level without a catalogue gets the source's catalogue
  // (.qd, .hsh) and region file (.rgn), and the directory the source's
  // regions.txt and version.dat when it has none, all in the install's one
  // commit (gridtool install).
  kBring,
  // The target is a new grid database whose catalogue the caller writes
  // (gridtool extract): not compared.
  kOwnFiles,
  // Every level installed gets the source's catalogue (.qd, .hsh) and
  // region file (.rgn), and the directory the source's regions.txt and
  // version.dat, whatever it holds now, all in the install's one commit: the
  // application moves to the source's data version (gridtool update).
  kReplace,
};

struct Request {
  Source* source = nullptr;
  // The application's grid directory (a trailing separator is optional).
  std::string exportDir;
  // The levels to install, by level code, ascending.
  std::vector<uint32_t> levels;
  // A level whose source has no .cgd or .cix is skipped (the all-levels
  // mode of the console program); otherwise that is a failure.
  bool skipMissingLevels = false;
  // Which levels have no source store, when an earlier plan of this
  // install decided it (LevelsWithoutStore): a plan skips exactly these,
  // and a store missing on any other level is a failure, so that a file
  // that goes away after the first plan never turns into a skipped level.
  std::optional<std::vector<uint32_t>> levelsWithoutStore;
  CatalogueRule catalogue = CatalogueRule::kSame;
  // N of a level: its grid count in the source catalogue as the caller
  // loaded it; when given, it must be the count the plan reads from the
  // source's .qd.
  std::function<uint32_t(uint32_t levelCode)> gridCount;
  Selector select;
  // The index and region files of a source that reads them by chunks
  // (Source::Chunking, a published source on a server) are fetched only
  // where the selection needs them: the .cix entries of the selected grids
  // and of the grid after each, and, when `regionMask` is given (the bits of
  // the region words the selector looks at), the .rgn chunks that hold a
  // word with one of its bits; without a mask, and for a level that brings
  // its catalogue (whose .rgn is copied), the .rgn is read whole.  Every
  // level takes each of these steps together (Source::WillReadParts), so
  // that the plan's waves do not grow with the levels.  A caller that looks
  // at more of the index than the selected grids' entries leaves this off.
  bool rangedIndex = false;
  std::optional<uint32_t> regionMask;
};

struct LevelPlan {
  uint32_t levelCode = 0;
  bool skipped = false;  // no source store (skipMissingLevels)
  uint32_t gridCount = 0;
  std::vector<uint32_t> grids;          // the N grid identifiers, catalogue order
  std::vector<uint8_t> selected;        // N flags
  std::vector<uint32_t> regionWords;    // the source's N mask words
  // The source's N + 1 index entries, as in the file; with partIndex only
  // those of the selected grids, of the grid after each and the last one
  // (the rest zero), and regionWords zero where the region file was not
  // fetched (its words have none of the selection's bits).
  std::vector<unsigned char> sourceIndex;
  bool partIndex = false;
  bool regionFileWhole = true;    // the .rgn was read whole
  uint64_t indexFileBytes = 0;    // of the .cix and .rgn fetched (whole or by chunks; none the application holds)
  std::vector<ByteRange> runs;          // the frame runs to copy (without a cancel)
  uint32_t gridsSelected = 0;
  uint64_t frameBytes = 0;              // length of the new .cgd
  uint64_t indexBytes = 0;              // length of the new .cix
  // The application's store of the level before the install.
  bool hadStore = false;
  std::vector<uint8_t> installedBefore;  // N flags: grids its store holds
  uint32_t gridsBefore = 0, gridsKept = 0, gridsAdded = 0, gridsRemoved = 0;
  uint64_t bytesBefore = 0;             // its .cgd and .cix
  // The application has no catalogue of the level: the install brings the
  // source's (CatalogueRule::kBring).
  bool bringsCatalogue = false;
};

struct Plan {
  std::string exportDir;  // with its trailing '/'
  Source* source = nullptr;
  std::vector<LevelPlan> levels;
  uint64_t bytesToWrite = 0;  // every level's new files
  uint64_t bytesToRead = 0;   // every level's frame runs
  uint32_t requests = 0;      // frame runs, one read each
  // The source's files that the install copies whole into the application
  // beside the stores (CatalogueRule::kBring): the bytes the plan read
  // and checked are the bytes written.  Counted in bytesToWrite.
  struct BroughtFile {
    std::string name;
    std::vector<unsigned char> bytes;
  };
  std::vector<BroughtFile> broughtFiles;
};

MAPGRID_API Status PlanInstall(const Request& request, Plan& plan);

// The levels that the plan found without a source store, for
// Request::levelsWithoutStore of the same install's run.
MAPGRID_API std::vector<uint32_t> LevelsWithoutStore(const Plan& plan);

struct Progress {
  uint32_t levelCode = 0;
  size_t levelIndex = 0, levelCount = 0;  // among the levels not skipped
  uint32_t position = 0, gridCount = 0;   // grids of the level scanned
  uint64_t bytesWritten = 0, bytesTotal = 0;  // frame bytes of the whole install
  uint64_t bytesFetched = 0;              // taken from the source
  bool levelDone = false;                 // the call at the level's end
};

struct LevelResult;

struct Options {
  // The console contract: SetRange(N / 1000 + 1) per level, Step() at every
  // 1000th grid, IsCancelled() after each grid and each run.
  CB_Dialog* dialog = nullptr;
  // Called at every 1000th grid of each level and once at a level's end.
  std::function<void(const Progress&)> onProgress;
  // Called once when another install holds the directory's lock.
  std::function<void()> onWaiting;
  // Called with the plan, made under the lock, before anything is written;
  // a failure it returns ends the install with nothing written.
  std::function<Status(const Plan&)> onPlan;
  // When given and set (by a signal handler, say), looked at wherever a
  // cancel is asked for and once more before the commit: the install then
  // fails with EINTR ("Interrupted"), its new files removed, nothing
  // committed.
  const std::atomic<bool>* interrupted = nullptr;
  // Called under the lock once every level's new files are written, before
  // the commit: the caller may write files of its own as <target>.new (the
  // application's record, install/app_record.h) and name them in `files` as
  // (<target>.new, <target>), targets among Grid_RecordFileNames
  // (grid/store_install.h) in its order.  They are put in place by the same
  // journalled replace as the stores, after them, and removed with the new
  // stores when the install fails.  A failure it returns ends the install
  // with nothing committed.
  std::function<Status(const Plan&, const std::vector<LevelResult>&,
                       std::vector<std::pair<std::string, std::string>>& files)>
      beforeCommit;
};

struct LevelResult {
  uint32_t levelCode = 0;
  bool skipped = false;
  bool cancelled = false;     // its scan ended at a cancel
  uint32_t gridsWritten = 0;
  uint64_t bytesWritten = 0;  // its new .cgd and .cix
};

struct Result {
  Status status;
  std::vector<LevelResult> levels;
  bool cancelled = false;
  double seconds = 0;
};

// Runs the install: takes the lock (waiting for another install), puts back
// an install that ended part way and removes its stale files, plans
// (PlanInstall, so what the application holds is read while no other
// install can change it), refuses when the new files do not fit the free
// space, writes every level and commits them together.  `planOut`, when
// given, receives the plan.
MAPGRID_API Result RunInstall(const Request& request, const Options& options, Plan* planOut = nullptr);

}  // namespace mapgrid::install
