// The SQLite tile store: building it, reading it, installing regions into
// one (see tile_store.h).
#include "bench/peers/tile_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <numeric>
#include <vector>

namespace mapgrid::peers {

namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS main.tiles(id INTEGER PRIMARY KEY, mask INTEGER, size INTEGER, data BLOB)";

Status SqliteFailure(sqlite3* db, const std::string& what) {
  return Status::Failure(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// Closes `fd` when it goes.
struct Descriptor {
  explicit Descriptor(int d) : fd(d) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

// An SQLite URI that opens `path` read-only (the characters that a URI
// gives a meaning percent-encoded).
std::string ReadOnlyUri(const std::string& path) {
  std::string uri = "file:";
  for (const char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
      uri += escape;
    } else {
      uri += c;
    }
  }
  return uri + "?mode=ro";
}

}  // namespace

Database::~Database() { sqlite3_close(db_); }

Status Database::Open(const std::string& path, int flags) {
  sqlite3_close(db_);
  db_ = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) return SqliteFailure(db_, "open " + path);
  return Status::Ok();
}

Status Database::Exec(const std::string& sql) {
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return SqliteFailure(db_, sql);
  return Status::Ok();
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Status Statement::Prepare(Database& db, const std::string& sql) {
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  if (sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
    return SqliteFailure(db.handle(), sql);
  return Status::Ok();
}

Status BuildTileStore(const SampleLevel& level, const std::string& path) {
  std::remove(path.c_str());
  std::remove((path + "-journal").c_str());
  Database db;
  if (Status s = db.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE); !s) return s;
  // Built once, not measured: no journal and no syncs.
  for (const char* sql : {"PRAGMA journal_mode=OFF", "PRAGMA synchronous=OFF", kCreateTable, "BEGIN"})
    if (Status s = db.Exec(sql); !s) return s;
  Statement insert;
  if (Status s = insert.Prepare(db, "INSERT INTO tiles(id, mask, size, data) VALUES(?1, ?2, ?3, ?4)"); !s) return s;

  Descriptor cgd(::open(level.SourceFile("cgd").c_str(), O_RDONLY | O_CLOEXEC));
  if (cgd.fd < 0) return Status::Failure("cannot open " + level.SourceFile("cgd"));
  std::vector<size_t> order(level.Count());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return level.ids[a] < level.ids[b]; });
  std::vector<unsigned char> frame;
  for (size_t position : order) {
    const uint32_t length = level.FrameLength(position);
    frame.resize(std::max<size_t>(length, 1));
    if (::pread(cgd.fd, frame.data(), length, level.offsets[position]) != static_cast<ssize_t>(length))
      return Status::Failure("short read of " + level.SourceFile("cgd"));
    sqlite3_stmt* stmt = insert.handle();
    sqlite3_reset(stmt);
    sqlite3_bind_int64(stmt, 1, level.ids[position]);
    sqlite3_bind_int64(stmt, 2, level.masks[position]);
    sqlite3_bind_int64(stmt, 3, level.sizes[position]);
    sqlite3_bind_blob(stmt, 4, frame.data(), static_cast<int>(length), SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_DONE) return SqliteFailure(db.handle(), "insert into " + path);
  }
  return db.Exec("COMMIT");
}

Status TileReader::Open(const std::string& path, TileReadMode mode, int64_t pageCacheKiB,
                        std::unique_ptr<TileReader>& reader) {
  std::unique_ptr<TileReader> r(new TileReader);
  const int flags = SQLITE_OPEN_READONLY | (mode == TileReadMode::kBest ? SQLITE_OPEN_NOMUTEX : 0);
  if (Status s = r->db_.Open(path, flags); !s) return s;
  if (pageCacheKiB > 0)
    if (Status s = r->db_.Exec("PRAGMA cache_size=-" + std::to_string(pageCacheKiB)); !s) return s;
  if (mode == TileReadMode::kBest) {
    // SQLite caps the mapping at its compile-time limit; asking for more
    // than the file maps the whole file where the limit allows.
    if (Status s = r->db_.Exec("PRAGMA mmap_size=" + std::to_string(int64_t{1} << 40)); !s) return s;
    // The transaction is taken by the first read and held: no lock or
    // change check per read.
    if (Status s = r->db_.Exec("BEGIN"); !s) return s;
  }
  if (Status s = r->select_.Prepare(r->db_, "SELECT size, data FROM tiles WHERE id = ?1"); !s) return s;
  reader = std::move(r);
  return Status::Ok();
}

bool TileReader::Fetch(uint32_t id, const unsigned char*& frame, size_t& frameLength, uint32_t& blockLength) {
  sqlite3_stmt* stmt = select_.handle();
  sqlite3_reset(stmt);
  sqlite3_bind_int64(stmt, 1, id);
  if (sqlite3_step(stmt) != SQLITE_ROW) return false;
  blockLength = static_cast<uint32_t>(sqlite3_column_int64(stmt, 0));
  frame = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 1));
  frameLength = static_cast<size_t>(sqlite3_column_bytes(stmt, 1));
  return frame != nullptr;
}

Status InstallTiles(const std::string& sourcePath, const std::string& exportPath, uint32_t mask,
                    TileInstallMode mode) {
  const bool inPlace = mode == TileInstallMode::kInPlaceFull;
  const std::string target = inPlace ? exportPath : exportPath + ".new";
  if (!inPlace) {
    std::remove(target.c_str());
    std::remove((target + "-journal").c_str());
  }
  {
    Database db;
    if (Status s = db.Open(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI); !s) return s;
    if (Status s = db.Exec(mode == TileInstallMode::kNewFileOff ? "PRAGMA synchronous=OFF" : "PRAGMA synchronous=FULL");
        !s)
      return s;
    Statement attach;
    if (Status s = attach.Prepare(db, "ATTACH DATABASE ?1 AS source"); !s) return s;
    const std::string uri = ReadOnlyUri(sourcePath);
    sqlite3_bind_text(attach.handle(), 1, uri.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(attach.handle()) != SQLITE_DONE) return SqliteFailure(db.handle(), "attach " + sourcePath);
    for (const std::string& sql : {std::string(kCreateTable), std::string("BEGIN")})
      if (Status s = db.Exec(sql); !s) return s;
    if (inPlace)
      if (Status s = db.Exec("DELETE FROM main.tiles"); !s) return s;
    Statement copy;
    if (Status s = copy.Prepare(db, "INSERT INTO main.tiles SELECT id, mask, size, data FROM source.tiles "
                                    "WHERE mask & ?1 != 0");
        !s)
      return s;
    sqlite3_bind_int64(copy.handle(), 1, mask);
    if (sqlite3_step(copy.handle()) != SQLITE_DONE) return SqliteFailure(db.handle(), "insert into " + target);
    if (Status s = db.Exec("COMMIT"); !s) return s;
  }
  if (inPlace) return Status::Ok();
  if (std::rename(target.c_str(), exportPath.c_str()) != 0)
    return Status::Failure("rename to " + exportPath + ": " + std::strerror(errno), errno);
  if (mode == TileInstallMode::kNewFileOff) return Status::Ok();
  const size_t slash = exportPath.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : exportPath.substr(0, slash ? slash : 1);
  Descriptor d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd < 0 || ::fsync(d.fd) != 0) return Status::Failure("sync " + dir + ": " + std::strerror(errno), errno);
  return Status::Ok();
}

}  // namespace mapgrid::peers
