// The application's record: what an installed application's grid directory
// holds and where it came from, written by gridtool's install and extract
// inside the same journalled commit as the stores (install::Options::
// beforeCommit), so that it never disagrees with them.  Encoded, decoded,
// written and checked here and nowhere else.
//
// Files, beside the stores (their names: Grid_RecordFileNames,
// grid/store_install.h):
//   LEVEL.fsh              the frame hashes of the installed store of the
//                          level, in the layout of install/frame_hashes.h
//   mapgrid-manifest.json  the manifest the application came from: the
//                          source's manifest.json byte for byte, or, for a
//                          source without one, a manifest of the installed
//                          stores and their .fsh files (install/manifest.h)
//   mapgrid-record.json    the record:
//
//   {"format": 1, "command": "install", "written": "2026-01-04T19:38:00Z",
//    "dataVersion": "2026.12",
//    "source": {"location": "/abs/dir" | "https://host/db/", "kind": "plain" |
//               "version" | "root", "id": "2026.12" | null,
//               "manifestSha256": "<hex>" | null, "signatureVerified": false,
//               "trustedKey": "<minisign public key file>" | null},
//    "selections": [{"regions": ["France"], "mask": "36" | null,
//                    "bbox": "W,S,E,N" | null,
//                    "polygon": {"file", "sha256", "geojson"} | null,
//                    "level": "all", "add": false}, ...],
//    "manifest": {"file": "mapgrid-manifest.json", "sha256": "<hex>", "fromSource": true},
//    "stores": [{"level": "40000000", "grids": N, "installed": M,
//                "cgdSize": S, "cixSize": I, "cixSha256": "<hex>",
//                "hashFile": "40000000.fsh", "hashFileSha256": "<hex>"}, ...]}
//
// "selections" is what was asked for, as given: an install with --add
// keeps the selections of the record it found and adds its own.  "stores"
// names every level that has a store in the directory, ascending.
//
// A record is current when every store of the directory is one it names,
// with the .cix's size and SHA-256 it gives (equal indexes come with equal
// frames: a .cgd of another size is a damaged store, not another one), and
// its .fsh and manifest files have the SHA-256 it gives.  An install by another
// program (the console region builder writes only the stores) makes it
// stale: ReadAppRecord says why, and callers treat it as absent.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "baseutil/export.h"
#include "baseutil/sha256.h"
#include "baseutil/status.h"
#include "install/manifest.h"

namespace mapgrid::install {

constexpr int kAppRecordFormat = 1;
constexpr const char* kAppRecordName = "mapgrid-record.json";
constexpr const char* kAppManifestName = "mapgrid-manifest.json";

struct RecordedPolygon {
  std::string file;     // as given on the command line
  Sha256Digest sha256{};
  std::string geojson;  // the file's text
};

// One selection as the command line gave it.
struct RecordedSelection {
  std::vector<std::string> regions;  // names as given, one per entry
  std::string mask;                  // "" when not given
  std::string bbox;                  // "" when not given
  bool hasPolygon = false;
  RecordedPolygon polygon;
  std::string level = "all";
  bool add = false;
};

struct RecordedSource {
  std::string location;  // an absolute directory, or a URL without credentials
  std::string kind = "plain";  // "plain", "version" or "root"
  std::string id;              // a root's version; "" otherwise
  bool hasManifestSha256 = false;
  Sha256Digest manifestSha256{};  // of the source's manifest.json
  bool signatureVerified = false;
  std::string trustedKey;  // the public key file's text; "" without one
};

struct RecordedStore {
  uint32_t levelCode = 0;
  uint32_t grids = 0;      // of the catalogue
  uint32_t installed = 0;  // grids the store holds
  uint64_t cgdSize = 0, cixSize = 0;
  Sha256Digest cixSha256{};
  std::string hashFile;  // "40000000.fsh"
  Sha256Digest hashFileSha256{};
};

struct AppRecord {
  int format = kAppRecordFormat;
  std::string command = "install";
  std::string written;  // UTC, ISO 8601
  std::string dataVersion;
  RecordedSource source;
  std::vector<RecordedSelection> selections;
  Sha256Digest manifestSha256{};
  bool manifestFromSource = false;
  std::vector<RecordedStore> stores;  // ascending level code

  // The store of `levelCode`; null when the record has none.
  MAPGRID_API const RecordedStore* FindStore(uint32_t levelCode) const;
};

MAPGRID_API std::string EncodeAppRecord(const AppRecord& record);
// A failure (cause 0) names `what` and says what is wrong.
MAPGRID_API Status DecodeAppRecord(const std::vector<unsigned char>& bytes, const std::string& what,
                                   AppRecord& record);

// What a grid directory's record is.
struct AppRecordState {
  enum Kind { kAbsent, kStale, kCurrent };
  Kind kind = kAbsent;
  AppRecord record;    // when current (or stale but readable)
  Manifest manifest;   // mapgrid-manifest.json, when current
  std::string why;     // when stale: what no longer matches
  // The line that callers print for a stale record ("" otherwise).
  MAPGRID_API std::string StaleLine(const std::string& gridDir) const;
};

// Reads the record of the grid directory `gridDir` and checks it against
// the stores there (see the top).  A damaged or unreadable record is stale
// too, with its reason; only a missing one is absent.  Never fails.
MAPGRID_API AppRecordState ReadAppRecord(const std::string& gridDir);

// The frame hashes that the record gives for `store` (its .fsh, checked
// against the record's SHA-256).
MAPGRID_API Status ReadRecordedHashes(const std::string& gridDir, const RecordedStore& store,
                                      std::vector<Sha256Digest>& hashes);

// What the caller knows when a commit is about to put new stores in place.
struct RecordInput {
  std::string command = "install";
  std::string dataVersion;
  RecordedSource source;
  std::vector<RecordedSelection> selections;
  // The source's manifest.json as read (published sources); empty for a
  // source without one.
  std::vector<unsigned char> sourceManifest;
  unsigned threads = 0;  // hashing threads, 0: one per core
  // By level code, the frame hashes of a level's new store (one per grid of
  // its catalogue) when the caller has them already, every frame it wrote
  // proven against them (an update's copies and fetched frames); a level
  // without them, or with another count, is hashed from its store.
  std::map<uint32_t, std::vector<Sha256Digest>> frameHashes;
};

// Writes the record of `gridDir` as it will be once the levels `written`
// are committed (their new stores are <store>.new): for every level with a
// store afterwards (new or kept, of `catalogueGrids(level)` grids) its .fsh,
// the manifest and the record, each as <name>.new, synced with the replace.
// `files` receives their replace pairs, in Grid_RecordFileNames' order.  On
// a failure the files written so far are removed.
MAPGRID_API Status WriteAppRecord(const std::string& gridDir, const RecordInput& input,
                                  const std::vector<uint32_t>& written,
                                  const std::vector<std::pair<uint32_t, uint32_t>>& catalogueGrids,
                                  std::vector<std::pair<std::string, std::string>>& files);

// The time now as the record and a manifest write it (UTC, ISO 8601).
MAPGRID_API std::string RecordTimeNow();

}  // namespace mapgrid::install
