// The SQLite tile store, the peer of the CGD store: one database file with
// the table
//
//   tiles(id INTEGER PRIMARY KEY, mask INTEGER, size INTEGER, data BLOB)
//
// holding, for every grid of the sample level, its grid ID (the row ID), its
// region word, its block length and its compressed frame exactly as the CGD
// store holds it (method word, reserved bytes, raw deflate stream).  A reader
// fetches a frame by a prepared SELECT and decodes it itself, as an
// application keeping grids in SQLite would.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "baseutil/status.h"
#include "bench/peers/sample_level.h"

namespace mapgrid::peers {

// An open connection, closed with the object.
class Database {
 public:
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens `path` with sqlite3_open_v2 flags.
  Status Open(const std::string& path, int flags);
  // Runs SQL without results; the failure names the statement.
  Status Exec(const std::string& sql);
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// A prepared statement, finalised with the object.
class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Status Prepare(Database& db, const std::string& sql);
  sqlite3_stmt* handle() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Writes the tile store at `path` anew from the sample level's source store,
// rows in ascending ID order.
Status BuildTileStore(const SampleLevel& level, const std::string& path);

enum class TileReadMode {
  // The connection as opened (read-only, SQLite's own settings): every read
  // is its own transaction.
  kDefault,
  // SQLite's fastest read path: the file memory-mapped, one read
  // transaction held for the reader's life, no connection mutex (the
  // connection is one thread's).
  kBest,
};

class TileReader {
 public:
  // pageCacheKiB: SQLite's page cache (PRAGMA cache_size = -KiB); 0 keeps
  // SQLite's default.
  static Status Open(const std::string& path, TileReadMode mode, int64_t pageCacheKiB,
                     std::unique_ptr<TileReader>& reader);

  // The frame and block length of grid `id`; the frame stays valid until
  // the next Fetch.  false when there is no such row.
  bool Fetch(uint32_t id, const unsigned char*& frame, size_t& frameLength, uint32_t& blockLength);

 private:
  TileReader() = default;
  Database db_;
  Statement select_;
};

// How a region install writes the application's tile store.
enum class TileInstallMode {
  // The way to replace a store whole that SQLite does fastest: a new file
  // `<path>.new` filled in one transaction with synchronous=FULL, renamed
  // over the old one, the directory synced.  Durable.
  kNewFileFull,
  // The store changed in place: one transaction that deletes every tile
  // and inserts the selected ones, synchronous=FULL.  Durable.
  kInPlaceFull,
  // As kNewFileFull with synchronous=OFF and no directory sync: SQLite's
  // figure without its syncs, not durable.
  kNewFileOff,
};

// A region install into the tile store at `exportPath`: the tiles of the
// store at `sourcePath` whose mask shares a bit with `mask`, copied by
// INSERT ... SELECT in one transaction (the source attached read-only).
Status InstallTiles(const std::string& sourcePath, const std::string& exportPath, uint32_t mask,
                    TileInstallMode mode);

}  // namespace mapgrid::peers
