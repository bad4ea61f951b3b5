// Loading a grid database's catalogue without the risk of the grid
// library's fatal reads (see catalogue.h).
#include "tools/gridtool/catalogue.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "baseutil/data_version.h"
#include "baseutil/platform.h"
#include "grid/grid_format.h"
#include "tools/gridwrite/level_writer.h"

namespace mapgrid::gridtool {

std::string CatalogueFileName(uint32_t levelCode, const char* extension) {
  return format::LevelFileName(levelCode, extension);
}

Status ReadSourceFile(install::Source& source, const std::string& name, std::vector<unsigned char>& bytes) {
  Status status = source.ReadWhole(name, bytes);
  if (status.ok() || status.cause() != ENOENT) return status;
  // A server's "not found" means missing; only a local file can be there
  // and yet not open as one.
  const std::string local = source.LocalDirectory();
  if (local.empty()) return status;
  bool exists = false;
  uint64_t length = 0;
  if (!source.Stat(name, exists, length).ok() || !exists) return status;
  const std::string path = !name.empty() && name[0] == '/' ? name : local + name;
  const bool directory = !local.empty() && Platform_IsDirectory(path.c_str());
  return Status::Failure("Could not read '" + source.Describe() + name + "'", directory ? EISDIR : EIO);
}

Catalogue::Catalogue() = default;

Catalogue::~Catalogue() = default;

namespace {

// A private directory, removed with the object.
class CopyDirectory {
 public:
  CopyDirectory() = default;
  CopyDirectory(const CopyDirectory&) = delete;
  CopyDirectory& operator=(const CopyDirectory&) = delete;
  ~CopyDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  Status Make() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/gridtool-catalogue-XXXXXX";
    if (!::mkdtemp(pattern.data()))
      return Status::Failure("Could not make a temporary directory in '" + pattern.substr(0, pattern.rfind('/')) + "'",
                             errno);
    path_ = pattern;
    return Status::Ok();
  }
  Status Write(const std::string& name, const std::vector<unsigned char>& bytes) const {
    std::string error;
    if (!gridwrite::WriteWholeFile(path_ + "/" + name, std::string(bytes.begin(), bytes.end()), &error))
      return Status::Failure(error, errno);
    return Status::Ok();
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::string DataVersionIn(const std::string& dir) {
  char version[256];
  GetDataVersion(dir.c_str(), version, sizeof version);
  return version;
}

int Catalogue::Slot(uint32_t levelCode) {
  switch (levelCode & GRID_LEVEL_MASK) {
    case GRID_LEVEL_2:
      return 1;
    case GRID_LEVEL_3:
      return 2;
    case GRID_LEVEL_4:
      return 3;
    default:
      return 0;
  }
}

bool Catalogue::empty() const {
  for (bool tree : tree_)
    if (tree) return false;
  return true;
}

Status Catalogue::Load(install::Source& source) {
  struct Read {
    std::string name;
    std::vector<unsigned char> bytes;
  };
  std::vector<Read> read;
  const bool remote = source.LocalDirectory().empty();
  for (int l = 0; l < 4; ++l)
    for (const char* extension : {"qd", "hsh"}) {
      Read file{CatalogueFileName(GRID_LEVEL_IDS[l], extension), {}};
      const Status status = ReadSourceFile(source, file.name, file.bytes);
      if (!status.ok()) {
        if (status.cause() == ENOENT) continue;
        // A server that does not answer one file, after its retries, does
        // not answer the next ones either.
        if (remote) return status;
        problems_.push_back({source.Describe() + file.name, status});
        continue;
      }
      (extension[0] == 'q' ? tree_ : hash_)[l] = true;
      read.push_back(std::move(file));
    }
  Read version{"version.dat", {}};
  const Status versionRead = source.ReadWhole(version.name, version.bytes);
  if (!versionRead.ok() && versionRead.cause() != ENOENT && remote) return versionRead;
  const bool hasVersion = versionRead.ok();

  // The copy lives only while the grid library reads it.
  CopyDirectory copy;
  std::string dir = source.LocalDirectory();
  if (dir.empty() || !problems_.empty()) {
    if (Status made = copy.Make(); !made.ok()) return made;
    for (const Read& file : read)
      if (Status written = copy.Write(file.name, file.bytes); !written.ok()) return written;
    if (hasVersion)
      if (Status written = copy.Write(version.name, version.bytes); !written.ok()) return written;
    dir = copy.path() + "/";
  }
  manager_ = std::make_unique<GridManager>(dir.c_str(), GRID_WORLD_RECT);
  version_ = DataVersionIn(dir);
  for (int l = 0; l < 4; ++l) {
    GridVector list;
    if (GridSystem* level = manager_->Level(GRID_LEVEL_IDS[l])) level->GetFathomedGrids(list);
    grids_[l].assign(list.Items(), list.Items() + list.Count());
  }
  return Status::Ok();
}

bool Catalogue::Rect(uint32_t id, QuadRect& rect) const {
  TGLongRect r;
  if (!manager_ || !manager_->GetGridRect(id, r)) return false;
  rect = {r.A.x, r.A.y, r.B.x, r.B.y};
  return true;
}

}  // namespace mapgrid::gridtool
