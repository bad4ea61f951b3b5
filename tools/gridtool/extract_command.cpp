// gridtool extract: a standalone grid database of a selection in a new or
// empty directory: the source's catalogue (.qd, .hsh), region files (.rgn),
// version.dat and regions.txt as they are, AGD stores cut down to the
// selected grids, and CGD stores written by the install core (frames copied
// byte for byte).  A failure removes what the extract wrote.
#include <cerrno>
#include <filesystem>

#include "baseutil/file_access.h"
#include "baseutil/little_endian.h"
#include "baseutil/platform.h"
#include "tools/gridtool/gridtool.h"
#include "tools/gridtool/install_flow.h"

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

// The level's AGD store cut down to the selected grids: blocks back to back
// in catalogue order, N + 1 offsets; nothing when the source has none.
Status CopyAgdStore(install::Source& source, const install::LevelPlan& level, const std::string& dir) {
  const std::string aixName = LevelName(level.levelCode, "aix"), agdName = LevelName(level.levelCode, "agd");
  bool hasIndex = false, hasData = false;
  uint64_t length = 0, dataLength = 0;
  if (Status s = source.Stat(aixName, hasIndex, length); !s.ok()) return s;
  if (Status s = source.Stat(agdName, hasData, dataLength); !s.ok()) return s;
  if (!hasIndex || !hasData) return Status::Ok();

  std::vector<unsigned char> aix;
  if (Status s = source.ReadWhole(aixName, aix); !s.ok()) return s;
  const uint32_t n = level.gridCount;
  if (aix.size() < (size_t{n} + 1) * 4)
    return Status::Failure("Could not read '" + source.Describe() + aixName + "': " + std::to_string(aix.size() / 4) +
                           " offsets for " + std::to_string(n) + " grids");
  auto offset = [&aix](uint32_t i) { return mapgrid::detail::Load32(aix.data() + 4 * size_t{i}); };

  // The runs of selected blocks, adjacent blocks joined.
  std::vector<install::ByteRange> runs;
  for (uint32_t i = 0; i < n; ++i) {
    if (!level.selected[i] || offset(i + 1) <= offset(i)) continue;
    const uint64_t start = offset(i), bytes = offset(i + 1) - offset(i);
    if (start + bytes > dataLength) return Status::Failure("Could not read '" + source.Describe() + agdName + "'", EIO);
    if (!runs.empty() && runs.back().offset + runs.back().length == start)
      runs.back().length += bytes;
    else
      runs.push_back({start, bytes});
  }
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

  std::vector<unsigned char> index((size_t{n} + 1) * 4);
  uint32_t at = 0;
  for (uint32_t i = 0; i <= n; ++i) {
    mapgrid::detail::Store32(index.data() + 4 * size_t{i}, at);
    if (i < n && level.selected[i] && offset(i + 1) > offset(i)) at += offset(i + 1) - offset(i);
  }
  return WriteBytes(dir + "/" + aixName, index.data(), index.size());
}

// Every file of the new database but the CGD stores.
Status CopyDatabase(SourceDatabase& source, const install::Plan& plan, const std::string& dir) {
  for (uint32_t code : GRID_LEVEL_IDS) {
    if (!source.catalogue.HasTree(code)) continue;
    for (const char* extension : {"qd", "hsh", "rgn"})
      if (Status s = CopyFile(*source.source, LevelName(code, extension), dir, extension[0] != 'q'); !s.ok()) return s;
  }
  for (const char* name : {"version.dat", "regions.txt"})
    if (Status s = CopyFile(*source.source, name, dir, true); !s.ok()) return s;
  for (const install::LevelPlan& level : plan.levels)
    if (!level.skipped)
      if (Status s = CopyAgdStore(*source.source, level, dir); !s.ok()) return s;
  return Status::Ok();
}

}  // namespace

int Extract(const ExtractArgs& args) {
  nlohmann::ordered_json document;
  document["command"] = "extract";
  document["source"] = args.source;
  document["target"] = args.target;
  document["dryRun"] = args.dryRun;
  auto fail = [&](const Outcome& outcome) { return FinishCommand(outcome, args.json, document); };

  std::error_code error;
  const bool exists = fs::exists(fs::path(args.target), error);
  if (exists && !fs::is_directory(fs::path(args.target), error))
    return fail(Outcome::WrongUse("'" + args.target + "' exists and is not a directory"));
  if (exists && !fs::is_empty(fs::path(args.target), error))
    return fail(Outcome::WrongUse("'" + args.target +
                                  "' is not empty: extract writes a new grid database into a directory that does not "
                                  "exist or is empty"));
  SourceDatabase source;
  if (Outcome opened = OpenSourceDatabase(args.source, source); !opened.ok()) return fail(opened);
  Selection selection;
  if (Outcome built = Selection::Build(args.selection, source, selection); !built.ok()) return fail(built);

  bool created = false;
  InstallFlow flow;
  flow.command = "extract";
  flow.source = &source;
  flow.selection = &selection;
  flow.target = args.target;
  flow.dryRun = args.dryRun;
  flow.json = args.json;
  flow.prepare = [&](const install::Plan& plan) {
    if (!exists) {
      errno = 0;
      if (!Platform_CreateDirectory(args.target.c_str()))
        return Outcome::Failure(Explain(Status::Failure("Could not create the directory '" + args.target + "'", errno)));
      created = true;
    }
    const Status copied = CopyDatabase(source, plan, args.target);
    return copied.ok() ? Outcome::Ok() : Outcome::Failure(Explain(copied));
  };
  flow.undo = [&] {
    std::error_code ignored;
    if (created) {
      fs::remove_all(args.target, ignored);
      return;
    }
    for (const auto& entry : fs::directory_iterator(args.target, ignored)) fs::remove_all(entry.path(), ignored);
  };
  return RunInstallFlow(flow, document);
}

}  // namespace mapgrid::gridtool
