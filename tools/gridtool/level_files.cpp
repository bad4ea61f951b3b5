// Reading a level's files for info, verify and get (see level_files.h).
#include "tools/gridtool/level_files.h"

#include <cerrno>

#include "baseutil/file_access.h"
#include "baseutil/platform.h"
#include "grid/grid_format.h"

namespace mapgrid::gridtool {

namespace {

// The file's entries of `entryBytes` each, decoded by `decode(bytes, i)`
// (false when it is missing or cannot be read, the latter noted in
// `files`).  `trailing` counts the bytes after the last whole entry.
template <typename Entry, typename Decode>
bool ReadEntries(install::Source& source, const std::string& name, size_t entryBytes, Decode decode,
                 std::vector<Entry>& entries, uint32_t& trailing, LevelFiles& files) {
  entries.clear();
  trailing = 0;
  std::vector<unsigned char> bytes;
  const Status read = ReadSourceFile(source, name, bytes);
  if (!read.ok()) {
    if (read.cause() != ENOENT) files.unreadable.emplace_back(source.Describe() + name, read.cause() ? read.cause() : EIO);
    return false;
  }
  entries.resize(bytes.size() / entryBytes);
  trailing = static_cast<uint32_t>(bytes.size() % entryBytes);
  for (size_t i = 0; i < entries.size(); ++i) entries[i] = decode(bytes.data(), i);
  return true;
}

// Whether the data file is there and can be read; its length.  A local
// file is opened and its first byte read; a server's answer about the file
// says enough.
bool ProbeData(install::Source& source, const std::string& name, uint64_t& length, LevelFiles& files) {
  length = 0;
  bool exists = false;
  if (const Status status = source.Stat(name, exists, length); !status.ok()) {
    files.unreadable.emplace_back(source.Describe() + name, status.cause() ? status.cause() : EIO);
    return false;
  }
  if (!exists) return false;
  const std::string local = source.LocalDirectory();
  if (local.empty()) return true;
  const std::string path = local + name;
  if (Platform_IsDirectory(path.c_str())) {
    files.unreadable.emplace_back(source.Describe() + name, EISDIR);
    return false;
  }
  errno = 0;
  FILE* stream = FileOpen(path.c_str(), eRead, eBinary);
  if (!stream) {
    files.unreadable.emplace_back(source.Describe() + name, errno ? errno : EIO);
    return false;
  }
  char byte;
  errno = 0;
  const bool readable = length == 0 || FileRead(stream, &byte, 1, 1) == 1;
  const int error = errno ? errno : EIO;
  FileClose(stream);
  if (!readable) {
    files.unreadable.emplace_back(source.Describe() + name, error);
    return false;
  }
  return true;
}

}  // namespace

std::string LevelPath(const install::Source& source, uint32_t code, const char* extension) {
  return source.Describe() + CatalogueFileName(code, extension);
}

LevelFiles ReadLevelFiles(install::Source& source, const Catalogue& catalogue, uint32_t code) {
  LevelFiles files;
  files.code = code;
  files.catalogue = catalogue.Grids(code);
  files.hasQd = catalogue.HasTree(code);
  files.hasHsh = catalogue.HasHash(code);
  for (const Catalogue::FileProblem& problem : catalogue.problems())
    for (const char* extension : {"qd", "hsh"}) {
      const std::string name = CatalogueFileName(code, extension);
      if (problem.file.size() >= name.size() && problem.file.compare(problem.file.size() - name.size(), name.size(), name) == 0)
        files.unreadable.emplace_back(LevelPath(source, code, extension),
                                      problem.status.cause() ? problem.status.cause() : EIO);
    }
  using mapgrid::format::DecodeCixEntry;
  using mapgrid::format::DecodeWord;
  using mapgrid::format::kCixEntrySize;
  using mapgrid::format::kWordSize;
  files.hasCix = ReadEntries(source, CatalogueFileName(code, format::kCixExtension), kCixEntrySize, DecodeCixEntry,
                             files.cix, files.cixTrailingBytes, files);
  files.hasAix = ReadEntries(source, CatalogueFileName(code, format::kAixExtension), kWordSize, DecodeWord, files.aix,
                             files.aixTrailingBytes, files);
  files.hasRgn = ReadEntries(source, CatalogueFileName(code, format::kRgnExtension), kWordSize, DecodeWord, files.rgn,
                             files.rgnTrailingBytes, files);
  files.hasCgd = ProbeData(source, CatalogueFileName(code, format::kCgdExtension), files.cgdBytes, files);
  files.hasAgd = ProbeData(source, CatalogueFileName(code, format::kAgdExtension), files.agdBytes, files);
  return files;
}

}  // namespace mapgrid::gridtool
