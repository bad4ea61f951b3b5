// gridtool extract: a standalone grid database of a selection in a new or
// empty directory: CGD stores written by the install core (frames copied
// byte for byte), then the source's catalogue (.qd, .hsh), region files
// (.rgn), version.dat and regions.txt as they are, and AGD stores cut down
// to the selected grids.  A failure removes what the extract wrote.
//
// Two extracts into one DST: each takes an exclusive lock (flock) on the
// directory itself before it writes, and checks under it that the
// directory is still one it may write into; the one that cannot have the
// lock, or finds the other's database, refuses and removes nothing.  A
// failure removes only what this run added to DST.
//
// From a source by URL the frames fetched are kept in the target's partial
// area until the extract is complete (install_flow.h): a failure leaves
// that file alone in the target, and one killed while it fetches the
// frames leaves it with the install's lock and new files; the same extract
// run again into that target takes up what was fetched.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "baseutil/file_access.h"
#include "baseutil/platform.h"
#include "grid/grid_format.h"
#include "grid/store_install.h"
#include "tools/gridtool/gridtool.h"
#include "tools/gridtool/install_flow.h"
#include "tools/gridtool/recording.h"

namespace mapgrid::gridtool {

namespace {

namespace fs = std::filesystem;

// Writes `bytes` to the new file `path`.
Status WriteBytes(const std::string& path, const void* bytes, size_t length) {
  errno = 0;
  FILE* out = FileOpen(path.c_str(), eWrite, eBinary);
  if (!out) return Status::Failure("Could not create '" + path + "'", errno);
  const bool written = length == 0 || FileWrite(out, bytes, static_cast<unsigned>(length)) == static_cast<int>(length);
  const int writeError = errno;
  if (!FileClose(out) || !written) return Status::Failure("Could not write '" + path + "'", errno ? errno : writeError);
  return Status::Ok();
}

// Copies the source file `name` into `dir`; a file the source does not have
// is skipped when `optional`.
Status CopyFile(install::Source& source, const std::string& name, const std::string& dir, bool optional) {
  std::vector<unsigned char> bytes;
  const Status read = source.ReadWhole(name, bytes);
  if (!read.ok()) return optional && read.cause() == ENOENT ? Status::Ok() : read;
  return WriteBytes(dir + "/" + name, bytes.data(), bytes.size());
}

std::string LevelName(uint32_t levelCode, const char* extension) { return CatalogueFileName(levelCode, extension); }

// What the cut-down AGD store of a level takes from the source.
struct AgdCopy {
  const install::LevelPlan* level = nullptr;
  std::vector<unsigned char> aix;
  std::vector<install::ByteRange> runs;  // of selected blocks, adjacent ones joined
};

// The level's AGD store to cut down, when the source has one (`copy.level`
// stays null when not).
Status PlanAgdStore(install::Source& source, const install::LevelPlan& level, AgdCopy& copy) {
  const std::string aixName = LevelName(level.levelCode, format::kAixExtension);
  const std::string agdName = LevelName(level.levelCode, format::kAgdExtension);
  bool hasIndex = false, hasData = false;
  uint64_t length = 0, dataLength = 0;
  if (Status s = source.Stat(aixName, hasIndex, length); !s.ok()) return s;
  if (Status s = source.Stat(agdName, hasData, dataLength); !s.ok()) return s;
  if (!hasIndex || !hasData) return Status::Ok();

  std::vector<unsigned char>& aix = copy.aix;
  if (Status s = source.ReadWhole(aixName, aix); !s.ok()) return s;
  const uint32_t n = level.gridCount;
  const size_t offsets = aix.size() / format::kWordSize;
  if (offsets < size_t{n} + 1)
    return Status::Failure("Could not read '" + source.Describe() + aixName + "': " + std::to_string(offsets) +
                           " offsets for " + std::to_string(n) + " grids");
  auto offset = [&aix](uint32_t i) { return format::DecodeWord(aix.data(), i); };
  std::vector<install::ByteRange>& runs = copy.runs;
  for (uint32_t i = 0; i < n; ++i) {
    if (!level.selected[i] || offset(i + 1) <= offset(i)) continue;
    const uint64_t start = offset(i), bytes = offset(i + 1) - offset(i);
    if (start + bytes > dataLength) return Status::Failure("Could not read '" + source.Describe() + agdName + "'", EIO);
    if (!runs.empty() && runs.back().offset + runs.back().length == start)
      runs.back().length += bytes;
    else
      runs.push_back({start, bytes});
  }
  copy.level = &level;
  return Status::Ok();
}

// The level's AGD store cut down to the selected grids: blocks back to back
// in catalogue order, N + 1 offsets.
Status CopyAgdStore(install::Source& source, const AgdCopy& copy, const std::string& dir) {
  const install::LevelPlan& level = *copy.level;
  const std::string aixName = LevelName(level.levelCode, format::kAixExtension);
  const std::string agdName = LevelName(level.levelCode, format::kAgdExtension);
  const uint32_t n = level.gridCount;
  const std::vector<unsigned char>& aix = copy.aix;
  auto offset = [&aix](uint32_t i) { return format::DecodeWord(aix.data(), i); };
  const std::vector<install::ByteRange>& runs = copy.runs;
  std::unique_ptr<install::RangeReader> reader;
  if (Status s = source.OpenRanges(agdName, runs, reader); !s.ok()) return s;

  const std::string dataPath = dir + "/" + agdName;
  errno = 0;
  FILE* data = FileOpen(dataPath.c_str(), eWrite, eBinary);
  if (!data) return Status::Failure("Could not create '" + dataPath + "'", errno);
  std::vector<unsigned char> buffer;
  Status status;
  for (const install::ByteRange& run : runs) {
    buffer.resize(run.length);
    if (!(status = reader->Read(run.offset, static_cast<uint32_t>(run.length), buffer.data())).ok()) break;
    errno = 0;
    if (FileWrite(data, buffer.data(), static_cast<unsigned>(run.length)) != static_cast<int>(run.length)) {
      status = Status::Failure("Could not write '" + dataPath + "'", errno);
      break;
    }
  }
  errno = 0;
  if (!FileClose(data) && status.ok()) status = Status::Failure("Could not write '" + dataPath + "'", errno);
  if (!status.ok()) return status;

  std::string index;
  index.reserve((size_t{n} + 1) * format::kWordSize);
  uint32_t at = 0;
  for (uint32_t i = 0; i <= n; ++i) {
    format::AppendWord(index, at);
    if (i < n && level.selected[i] && offset(i + 1) > offset(i)) at += offset(i + 1) - offset(i);
  }
  return WriteBytes(dir + "/" + aixName, index.data(), index.size());
}

// The AGD stores of the levels `plan` installs: their indexes (read whole:
// the answer tells whether there is one) and lengths asked for in one wave
// (a source by URL may have them from its first).
Status PlanAgdStores(install::Source& source, const install::Plan& plan, std::vector<AgdCopy>& copies) {
  std::vector<std::string> indexes, stats;
  for (const install::LevelPlan& level : plan.levels) {
    if (level.skipped) continue;
    indexes.push_back(LevelName(level.levelCode, format::kAixExtension));
    stats.push_back(LevelName(level.levelCode, format::kAgdExtension));
  }
  source.WillRead(indexes, stats);
  for (const install::LevelPlan& level : plan.levels) {
    if (level.skipped) continue;
    AgdCopy copy;
    if (Status s = PlanAgdStore(source, level, copy); !s.ok()) return s;
    if (copy.level) copies.push_back(std::move(copy));
  }
  return Status::Ok();
}

// Every level's AGD blocks asked for together (a reader opened already
// with the same plan is not opened again).
void WillCopyAgdStores(install::Source& source, const std::vector<AgdCopy>& copies) {
  std::vector<std::pair<std::string, std::vector<install::ByteRange>>> ranges;
  for (const AgdCopy& copy : copies)
    ranges.emplace_back(LevelName(copy.level->levelCode, format::kAgdExtension), copy.runs);
  source.WillOpenRanges(ranges);
}

// Every file of the new database but the CGD stores, read from `from` (the
// source the stores were read from).
Status CopyDatabase(const SourceDatabase& source, install::Source& from, const install::Plan& plan,
                    const std::string& dir) {
  for (uint32_t code : GRID_LEVEL_IDS) {
    if (!source.catalogue.HasTree(code)) continue;
    for (const char* extension : {"qd", "hsh", format::kRgnExtension})
      if (Status s = CopyFile(from, LevelName(code, extension), dir, extension[0] != 'q'); !s.ok()) return s;
  }
  for (const char* name : {"version.dat", "regions.txt"})
    if (Status s = CopyFile(from, name, dir, true); !s.ok()) return s;
  std::vector<AgdCopy> copies;
  if (Status s = PlanAgdStores(from, plan, copies); !s.ok()) return s;
  WillCopyAgdStores(from, copies);
  for (const AgdCopy& copy : copies)
    if (Status s = CopyAgdStore(from, copy, dir); !s.ok()) return s;
  return Status::Ok();
}

bool IsPartialArea(const std::string& name) { return name.rfind(remote::kPartialAreaPrefix, 0) == 0; }

// What an extract from a URL leaves in its target when it ends before its
// stores are in: its partial area, the install's lock file and the files
// of the interrupted install, which the install core puts right.
bool LeftByInterruptedExtract(const std::vector<std::string>& leftovers, const std::string& name) {
  if (IsPartialArea(name) || name == kInstallLockName) return true;
  return std::find(leftovers.begin(), leftovers.end(), name) != leftovers.end();
}

// Why `target` cannot take an extract ("" when it can): it must not exist,
// or be an empty directory, or, for an extract from a URL, hold only what
// an interrupted one left there, its partial area among it.
std::string TargetProblem(const std::string& target, bool fromUrl, bool& exists) {
  std::error_code error;
  exists = fs::exists(fs::path(target), error);
  if (!exists) return "";
  if (!fs::is_directory(fs::path(target), error)) return "'" + target + "' exists and is not a directory";
  const std::vector<std::string> leftovers = Grid_InstallLeftovers(target);
  bool any = false, partial = false, other = false;
  for (const auto& entry : fs::directory_iterator(target, error)) {
    const std::string name = entry.path().filename().string();
    any = true;
    partial = partial || IsPartialArea(name);
    other = other || !LeftByInterruptedExtract(leftovers, name);
  }
  if (error) return "cannot read the directory '" + target + "': " + error.message();
  if (!any || (fromUrl && partial && !other)) return "";
  return "'" + target +
         "' is not empty: extract writes a new grid database into a directory that does not exist or is empty";
}

// The exclusive lock of an extract on its target directory, held while the
// object lives.
class TargetLock {
 public:
  TargetLock() = default;
  ~TargetLock() {
    if (fd_ >= 0) ::close(fd_);  // lets the lock go
  }
  TargetLock(const TargetLock&) = delete;
  TargetLock& operator=(const TargetLock&) = delete;

  // Takes the lock of the directory `dir` without waiting; "" when it is
  // held now, else why not.
  std::string Take(const std::string& dir) {
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) return "cannot open the directory '" + dir + "': " + std::strerror(errno);
    int result;
    while ((result = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result == 0) return "";
    const int cause = errno;
    ::close(fd_);
    fd_ = -1;
    if (cause == EWOULDBLOCK)
      return "another extract is writing into '" + dir + "'; wait for it to end, or choose another directory";
    return "cannot lock the directory '" + dir + "': " + std::strerror(cause);
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

std::set<std::string> EntryNames(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored)) names.insert(entry.path().filename().string());
  return names;
}

}  // namespace

int Extract(const ExtractArgs& args) {
  nlohmann::ordered_json document;
  document["command"] = "extract";
  document["source"] = ShownSource(args.source);
  document["target"] = args.target;
  document["dryRun"] = args.dryRun;
  auto fail = [&](const Outcome& outcome) { return FinishCommand(outcome, args.json, document); };

  bool exists = false;
  if (const std::string problem = TargetProblem(args.target, IsUrlSource(args.source), exists); !problem.empty())
    return fail(Outcome::WrongUse(problem));
  SourceDatabase source;
  Selection selection;
  SourceOptions reading = ReadingOptions(args.caFile, args.trustKey);
  reading.mirrors = args.mirrors;
  reading.overfetchPercent = args.overfetchPercent;
  if (Outcome opened = OpenSelected(args.source, reading, args.selection, source, selection); !opened.ok())
    return fail(opened);

  bool created = false;
  TargetLock lock;
  std::set<std::string> found;  // what DST held when this run took it
  InstallFlow flow;
  flow.command = "extract";
  flow.source = &source;
  flow.selection = &selection;
  flow.target = args.target;
  flow.dryRun = args.dryRun;
  flow.json = args.json;
  flow.catalogue = install::CatalogueRule::kOwnFiles;  // CopyDatabase writes it
  flow.prepare = [&](const install::Plan&) {
    if (!exists) {
      errno = 0;
      if (::mkdir(args.target.c_str(), 0777) == 0)
        created = true;
      else if (errno != EEXIST)  // made meanwhile by another extract: the lock decides
        return Outcome::Failure(Explain(Status::Failure("Could not create the directory '" + args.target + "'", errno)));
    }
    if (const std::string refused = lock.Take(args.target); !refused.empty()) return Outcome::Failure(refused);
    // Another extract may have written its database before this one had
    // the lock.
    bool stillExists = false;
    if (const std::string problem = TargetProblem(args.target, IsUrlSource(args.source), stillExists); !problem.empty())
      return Outcome::WrongUse(problem);
    found = EntryNames(args.target);
    return Outcome::Ok();
  };
  // The AGD blocks of the plan come beside the install's frames; the plan
  // made again under the lock takes them when it selects the same (a
  // failure here is found again by CopyDatabase).
  flow.beforeRun = [&](const install::Plan& plan, install::Source& from) {
    std::vector<AgdCopy> copies;
    if (PlanAgdStores(from, plan, copies).ok()) WillCopyAgdStores(from, copies);
  };
  flow.complete = [&](const install::Plan& plan, install::Source& from) {
    const Status copied = CopyDatabase(source, from, plan, args.target);
    // The AGD blocks may have been kept for a later run as well.
    from.Committed();
    return copied.ok() ? Outcome::Ok() : Outcome::Failure(Explain(copied));
  };
  // Everything the extract wrote goes, but the frames a source by URL kept
  // for the next run of the same extract; the directory goes when it made
  // it and nothing is kept.
  // Only a run that holds DST's lock has written there, and it removes
  // only what it added.
  flow.undo = [&] {
    // A run that made DST but did not get its lock lost it to another
    // extract, which may be about to write into the directory, still empty:
    // it stays.
    if (!lock.held()) return;
    std::error_code ignored;
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(args.target, ignored)) {
      const std::string name = entry.path().filename().string();
      if (IsPartialArea(name)) {
        kept = true;
        continue;
      }
      if (!found.count(name)) fs::remove_all(entry.path(), ignored);
    }
    if (created && !kept) fs::remove(args.target, ignored);
  };
  flow.record = RecordingHook("extract", source, args.selection, args.target);
  return RunInstallFlow(flow, document);
}

}  // namespace mapgrid::gridtool
