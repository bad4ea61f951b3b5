// The two small documents of a published grid database, encoded and decoded
// here and nowhere else.
//
// A published root holds immutable version directories ROOT/<ID>/ and one
// pointer to the current one, ROOT/latest.json (replaced atomically, the
// only file that ever changes):
//
//   {"format": 1, "id": "<ID>", "manifestSha256": "<hex>"}
//
// A version directory holds the files of a source grid database byte for
// byte, a frame-hash file per level (install/frame_hashes.h) and
// manifest.json:
//
//   {"format": 1, "dataVersion": "2026.12", "published": "2026-01-04T19:38:00Z",
//    "files": [{"name": "00000000.cgd", "size": 112236, "sha256": "<hex>"}, ...],
//    "levels": [{"level": "40000000", "grids": 7954, "hashFile": "40000000.fsh",
//                "store": "40000000.cgd"}, ...]}
//
// "files" lists every file of the directory but manifest.json and its
// signature, sorted by name; "levels" every level with a store, ascending.
//
// A file of more than kChunkHashesAbove bytes that is not a level's store
// (the per-level .cix, .rgn, .hsh and .fsh, a large catalogue tree) also
// gives the SHA-256 of each chunk of ChunkSizeFor(size) bytes, the last one
// shorter, so that a
// reader that wants a few entries of it can fetch and prove the chunks that
// hold them instead of the whole file:
//
//   {"name": "40000000.cix", "size": 240016, "sha256": "<hex>",
//    "chunkSize": 16384, "chunks": ["<hex>", "<hex>", ... 15 in all]}
//
// The two fields are optional (a manifest without them is read as before,
// and a reader that does not know them ignores them); a manifest that has
// them must give ceil(size / chunkSize) chunks.  A level's region file
// (.rgn) also gives, for each chunk, the OR of its mask words
// ("chunkMasks": [123, ...]), so that a selection by region name fetches
// only the chunks that hold a word with one of its bits.  A store is proven frame by
// frame through its .fsh instead.
// With a signing key, manifest.json.minisig and latest.json.minisig sign
// them (install/signature.h).  An ID is a safe file name: letters, digits,
// '.', '_' and '-', not starting with '.', at most 100 characters.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "baseutil/export.h"
#include "baseutil/sha256.h"
#include "baseutil/status.h"

namespace mapgrid::install {

constexpr int kManifestFormat = 1;
constexpr const char* kManifestName = "manifest.json";
constexpr const char* kLatestName = "latest.json";
constexpr const char* kSignatureSuffix = ".minisig";
// Publish gives chunk hashes to the files larger than this.
constexpr uint32_t kChunkHashesAbove = 65536;
// The chunks publish cuts (any power of two from 4 KiB to 16 MiB is read):
// the smallest power of two from kSmallestChunk that keeps a file within
// kMostChunks chunks.  Small chunks let a reader fetch little more than the
// entries it wants; the bound keeps the manifest, which every reader
// fetches whole, from growing with the database faster than a few hundred
// kilobytes a file (a 960 MB file gets 256 KiB chunks).
constexpr uint32_t kSmallestChunk = 16384;
constexpr uint32_t kMostChunks = 4096;
MAPGRID_API uint32_t ChunkSizeFor(uint64_t size);

struct ManifestFile {
  ManifestFile() = default;
  ManifestFile(std::string name_, uint64_t size_, const Sha256Digest& sha256_)
      : name(std::move(name_)), size(size_), sha256(sha256_) {}

  std::string name;
  uint64_t size = 0;
  Sha256Digest sha256{};
  // Chunk hashes (see above); chunkSize 0 and no chunks when it has none.
  uint32_t chunkSize = 0;
  std::vector<Sha256Digest> chunks;
  // A region file's: the OR of the words of each chunk; empty otherwise.
  std::vector<uint32_t> chunkMasks;
};

// Whether publish gives `file` chunk hashes: larger than kChunkHashesAbove
// and not a store (".cgd").
MAPGRID_API bool WantsChunkHashes(const std::string& name, uint64_t size);
// The chunk hashes of `size` bytes at `bytes` in chunks of `chunkSize`.
// The OR of the 4-byte little-endian words of each chunk.
MAPGRID_API std::vector<uint32_t> ChunkMasksOf(const unsigned char* bytes, uint64_t size, uint32_t chunkSize);
MAPGRID_API std::vector<Sha256Digest> ChunkHashesOf(const unsigned char* bytes, uint64_t size, uint32_t chunkSize);

struct ManifestLevel {
  uint32_t levelCode = 0;
  uint32_t grids = 0;
  std::string hashFile;  // "40000000.fsh"
  std::string store;     // "40000000.cgd"
};

struct Manifest {
  int format = kManifestFormat;
  std::string dataVersion;
  std::string published;  // UTC, ISO 8601: 2026-01-04T19:38:00Z
  std::vector<ManifestFile> files;    // sorted by name
  std::vector<ManifestLevel> levels;  // ascending level code

  // The file named `name`, letter case ignored (as every lookup of the
  // system is); null when the manifest has none.
  MAPGRID_API const ManifestFile* FindFile(const std::string& name) const;
  // The level whose store is `store` (letter case ignored); null when none.
  MAPGRID_API const ManifestLevel* FindStore(const std::string& store) const;
};

struct Latest {
  int format = kManifestFormat;
  std::string id;
  Sha256Digest manifestSha256{};
};

// The document's text (two-space indents, ending with a newline).
MAPGRID_API std::string EncodeManifest(const Manifest& manifest);
MAPGRID_API std::string EncodeLatest(const Latest& latest);

// The document of a file's bytes; a failure (cause 0) names `what` and says
// what is wrong: not JSON, another format, a field missing or of the wrong
// type, a name that is not a plain file name, an unsafe ID.
MAPGRID_API Status DecodeManifest(const std::vector<unsigned char>& bytes, const std::string& what, Manifest& manifest);
MAPGRID_API Status DecodeLatest(const std::vector<unsigned char>& bytes, const std::string& what, Latest& latest);

// Whether `id` is a safe version ID (see above).
MAPGRID_API bool IsSafeVersionId(const std::string& id);
// `text` made a safe ID: every other character replaced by '_', a leading
// '.' too, cut to 100 characters ("" stays "").
MAPGRID_API std::string SafeVersionId(const std::string& text);

}  // namespace mapgrid::install
