// The commands of gridtool; each returns the program's exit status (0, 1
// for a failure, 2 for a wrong use; see outcome.h).
#pragma once

#include <string>

#include "tools/gridtool/selection.h"
#include "tools/gridtool/source_database.h"

namespace mapgrid::gridtool {

// Commands that read a grid database take a directory or an http:// or
// https:// URL of one (source_database.h); `options` carries --ca-file.

// Prints what the grid database holds per level: grids in the catalogue,
// grids and bytes of each store, grids carrying each region bit and how many
// of them a store holds; one line when an interrupted install left files.
// 1 when dir is no directory or holds no grid catalogue.  `json`: the same
// as one JSON document.
int Info(const std::string& dir, bool json, const SourceOptions& options);

// Checks every grid of every level of the grid directory: catalogue and
// hash file agree, indexes and region files have one entry per grid and are
// consistent with their data files, frames inflate to their recorded size,
// blocks parse; then reads each grid the stores hold and a region selects
// through the grid library and compares it with the store's block.  A
// directory without a catalogue, a missing or unreadable level file and the
// files of an interrupted install are problems too.  Changes nothing in the
// directory.  One line per problem on standard output (`json`: one JSON
// document); 0 when there is none, else 1.  A URL's files are checked the
// same way, its frames and blocks fetched through the source's range
// reader; the reads through the grid library, which reads local
// directories only, and the look for an interrupted install's files are
// left out.
int Verify(const std::string& dir, bool json, const SourceOptions& options);

// gridtool install: the grids of a selection from a source grid database
// into an installed application's grid directory.
struct InstallArgs {
  std::string source;
  std::string caFile;
  std::string trustKey;     // --trust
  std::vector<std::string> mirrors;  // --mirror
  uint64_t overfetchPercent = remote::kMaxGapPercent;  // --overfetch
  std::string app;          // the application's directory, or
  std::string registryKey;  // the registry key that names it
  SelectionArgs selection;
  bool dryRun = false, json = false, yes = false;
};
int Install(const InstallArgs& args);

// gridtool update: the application moved to the source's current data
// version (its recorded source by default) in one commit, its selection
// evaluated again, unchanged frames copied from its own stores and only the
// others fetched (update_command.cpp).
struct UpdateArgs {
  std::string app;
  std::string source;  // "" : the recorded one
  std::string caFile;
  std::string trustKey;
  bool dryRun = false, check = false, json = false, yes = false;
};
int Update(const UpdateArgs& args);

// gridtool extract: a standalone grid database of a selection in a new or
// empty directory.
struct ExtractArgs {
  std::string source, target;
  std::string caFile;
  std::string trustKey;  // --trust
  std::vector<std::string> mirrors;  // --mirror
  uint64_t overfetchPercent = remote::kMaxGapPercent;  // --overfetch
  SelectionArgs selection;
  bool dryRun = false, json = false;
};
int Extract(const ExtractArgs& args);

// gridtool regions DIR: per region its bit, name, grids per level and
// bounding box.
int Regions(const std::string& dir, const SourceOptions& options);

// gridtool publish SRC ROOT: the source database SRC as a new immutable
// version directory ROOT/<ID>/ with frame hashes and a manifest, then
// ROOT/latest.json naming it (publish_command.cpp).
struct PublishArgs {
  std::string source, root;
  std::string id;       // "" : the data version, made safe for a path
  std::string signKey;  // --sign: a secret key file in minisign's format
  // --mirror: the root's mirror list (mirrors.json), written afresh by
  // every publish; none given removes it.
  std::vector<std::string> mirrors;
  bool json = false;
  unsigned jobs = 0;    // hashing threads; 0: one per core
};
int Publish(const PublishArgs& args);

// gridtool keygen [--force] PUBKEY SECKEY: a new key pair in minisign's
// formats, the secret key unencrypted and readable by its owner alone.
int Keygen(const std::string& publicKey, const std::string& secretKey, bool force);

// gridtool get DIR ID|LON,LAT [--level N]: one grid's header and tables.
// `level` is "" (the fourth level for a point) or 0, 1, 2, 4.
int Get(const std::string& dir, const std::string& grid, const std::string& level);

}  // namespace mapgrid::gridtool
