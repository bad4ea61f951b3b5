// Published roots and versions, and the source decorator that proves every
// byte read against the version's manifest (manifest_source.h).
#include "install/manifest_source.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>

#include "baseutil/annotated_mutex.h"
#include "grid/catalogue_check.h"
#include "grid/grid.h"
#include "grid/grid_format.h"
#include "install/frame_hashes.h"
#include "install/internal/held_copies.h"
#include "install/internal/install_files.h"
#include "install/internal/proven_chunks.h"
#include "install/internal/parallel_for.h"
#include "install/mirror_list.h"

namespace mapgrid::install {

namespace {

// Files read by range that are not a level's store are proven whole: at
// most this long (the sample's and the console program's such files are a
// few megabytes).
constexpr size_t kMaxWholeProofBytes = 256u << 20;
// A read holding at least this many bytes of whole frames has them checked
// on every core: below it, starting the threads costs more than they save.
constexpr uint64_t kParallelCheckBytes = 1u << 20;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// A mismatch has no system cause: the text says it all.
Status Mismatch(const std::string& text) { return Status::Failure(text); }

// What proves the frames of one level: each grid's bounds and hash.
struct LevelProof final : FrameProof {
  uint32_t levelCode = 0;
  std::vector<uint32_t> offsets;  // N + 1
  std::vector<Sha256Digest> hashes;  // N
  std::string hashFile;  // as messages show it
  std::string store;     // the data file, as messages show it

  Status Check(uint32_t grid, uint64_t offset, const unsigned char* frame, uint64_t length) const override {
    // The bounds are the manifest's: a caller's index that says otherwise
    // has not read the grid's frame.
    if (grid + 1 >= offsets.size() || offsets[grid] != offset || offsets[grid + 1] - offsets[grid] != length) {
      char text[128];
      std::snprintf(text, sizeof text, "the bytes read as the frame of grid %u of level %08x are not its frame",
                    static_cast<unsigned>(grid), static_cast<unsigned>(levelCode));
      return Mismatch(std::string("Could not check '") + store + "': " + text + " (offset " + std::to_string(offset) +
                      ")");
    }
    if (Sha256Of(frame, length) != hashes[grid]) return Bad(grid);
    return Status::Ok();
  }

  Status Bad(uint32_t grid) const {
    char text[96];
    std::snprintf(text, sizeof text, "The frame of grid %u of level %08x does not match its hash in '",
                  static_cast<unsigned>(grid), static_cast<unsigned>(levelCode));
    return Mismatch(text + hashFile + "': '" + store + "' (offset " + std::to_string(offsets[grid]) + ")");
  }
};

// Checks each frame of the reads against its hash (see the header).
class CheckedRangeReader final : public RangeReader {
 public:
  CheckedRangeReader(std::unique_ptr<RangeReader> inner, std::shared_ptr<const LevelProof> proof, std::string shown)
      : inner_(std::move(inner)), proof_(std::move(proof)), shown_(std::move(shown)) {}

  Status Read(uint64_t offset, uint32_t length, unsigned char* out) override {
    if (Status status = inner_->Read(offset, length, out); !status.ok()) return status;
    if (handedOver_) return Status::Ok();  // the caller proves the frames
    const std::vector<uint32_t>& offsets = proof_->offsets;
    if (open_ && offset != expected_) open_ = false;  // the rest of that frame is not read
    uint64_t position = offset;
    const uint64_t end = offset + length;
    while (position < end) {
      if (!open_) {
        const auto after = std::upper_bound(offsets.begin(), offsets.end(), position);
        const size_t grid = static_cast<size_t>(after - offsets.begin());
        if (grid == 0 || grid >= offsets.size()) return Failure("bytes outside every frame of the index", position);
        grid_ = static_cast<uint32_t>(grid - 1);
        if (offsets[grid_] != position) return Failure("a read that starts inside a frame", position);
        open_ = true;
        partial_ = false;
        // The whole frames of a long read are checked on every core.
        const size_t last = static_cast<size_t>(std::upper_bound(offsets.begin(), offsets.end(), end) - offsets.begin()) - 1;
        if (last > grid_ + 1 && offsets[last] - position >= kParallelCheckBytes) {
          if (Status status = CheckWholeFrames(out, offset, grid_, static_cast<uint32_t>(last)); !status.ok())
            return status;
          position = offsets[last];
          open_ = false;
          continue;
        }
      }
      const uint64_t frameEnd = offsets[grid_ + 1];
      const uint64_t take = std::min(end, frameEnd) - position;
      const unsigned char* bytes = out + (position - offset);
      Sha256Digest digest{};
      const bool whole = !partial_ && position == offsets[grid_] && position + take == frameEnd;
      if (whole) {
        digest = Sha256Of(bytes, take);
      } else {
        hasher_.Update(bytes, take);
        partial_ = true;
      }
      position += take;
      if (position == frameEnd) {
        if (!whole) digest = hasher_.Final();
        open_ = false;
        if (digest != proof_->hashes[grid_]) return Bad(grid_);
      }
    }
    expected_ = end;
    return Status::Ok();
  }

  uint64_t BytesFetched() const override { return inner_->BytesFetched(); }

  std::shared_ptr<const FrameProof> TakeFrameProof() override {
    handedOver_ = true;
    return proof_;
  }

 private:
  // Checks the frames of grids [first, end), all within the read of
  // `out` at `offset`, on every core; the failure names the first bad one.
  Status CheckWholeFrames(const unsigned char* out, uint64_t offset, uint32_t first, uint32_t end) const {
    const std::vector<uint32_t>& offsets = proof_->offsets;
    std::atomic<uint32_t> bad{UINT32_MAX};
    ParallelFor(end - first, 0, [&](uint32_t from, uint32_t to) {
      for (uint32_t i = first + from; i < first + to; ++i)
        if (Sha256Of(out + (offsets[i] - offset), offsets[i + 1] - offsets[i]) != proof_->hashes[i]) {
          for (uint32_t seen = bad.load(); i < seen && !bad.compare_exchange_weak(seen, i);) {
          }
          return;
        }
    });
    if (bad == UINT32_MAX) return Status::Ok();
    return Bad(bad);
  }

  Status Bad(uint32_t grid) const { return proof_->Bad(grid); }

  Status Failure(const char* what, uint64_t at) const {
    return Status::Failure("Could not check '" + shown_ + "': " + what + " (offset " + std::to_string(at) + ")", EINVAL);
  }

  std::unique_ptr<RangeReader> inner_;
  std::shared_ptr<const LevelProof> proof_;
  const std::string shown_;
  Sha256 hasher_;          // the frame under way, when it spans reads
  bool open_ = false;      // a frame is under way
  bool partial_ = false;   // of which some bytes went into hasher_
  uint32_t grid_ = 0;
  uint64_t expected_ = 0;  // where the next read continues that frame
  bool handedOver_ = false;  // TakeFrameProof gave the proof to the caller
};

// Ranges of a file proven whole, served from its bytes.
class WholeFileRangeReader final : public RangeReader {
 public:
  WholeFileRangeReader(std::shared_ptr<const std::vector<unsigned char>> bytes, std::string shown)
      : bytes_(std::move(bytes)), shown_(std::move(shown)) {}

  Status Read(uint64_t offset, uint32_t length, unsigned char* out) override {
    if (offset > bytes_->size() || length > bytes_->size() - offset)
      return Status::Failure("Could not read '" + shown_ + "': the range lies beyond its end", EINVAL);
    std::copy_n(bytes_->data() + offset, length, out);
    fetched_ += length;
    return Status::Ok();
  }
  uint64_t BytesFetched() const override { return fetched_; }

 private:
  std::shared_ptr<const std::vector<unsigned char>> bytes_;
  const std::string shown_;
  uint64_t fetched_ = 0;
};

class CheckedSource final : public Source {
 public:
  // `chunks`, when given, are the chunks proven so far by another reader of
  // the same version (CheckedAgainOver), kept for this one too.
  CheckedSource(std::unique_ptr<Source> inner, Manifest manifest, const std::string& heldDirectory,
                std::shared_ptr<ProvenChunks> chunks = nullptr)
      : inner_(std::move(inner)),
        manifest_(std::move(manifest)),
        heldDirectory_(heldDirectory),
        held_(inner_->LocalDirectory().empty() ? heldDirectory : ""),
        chunks_(chunks ? std::move(chunks) : std::make_shared<ProvenChunks>()) {}

  // The same version read through `inner`, sharing the chunks proven so far.
  std::unique_ptr<Source> Over(std::unique_ptr<Source> inner) const {
    inner->ContentsProven();
    return std::make_unique<CheckedSource>(std::move(inner), manifest_, heldDirectory_, chunks_);
  }

  std::string Describe() const override { return inner_->Describe(); }
  std::string LocalDirectory() const override { return inner_->LocalDirectory(); }
  bool ModifiedTime(const std::string& name, int64_t& seconds, int64_t& nanoseconds) override {
    return inner_->ModifiedTime(name, seconds, nanoseconds);
  }
  void Committed() override { inner_->Committed(); }

  // Every size is the manifest's: no file is asked about for it.  Of the
  // files to be read whole only those the manifest has; with a level's store
  // asked about, its frame hashes too (the proof of its frames).  None that
  // the application holds.  The files of a level read by range over a
  // server (its store, and its index and frame hashes when they are read by
  // chunks) are asked about in the same wave, for the validators their
  // range requests carry, rather than each before its first range.
  void WillRead(const std::vector<std::string>& whole, const std::vector<std::string>& stat) override {
    std::vector<std::string> wanted, ranged;
    std::vector<ProvenChunks::Wanted> chunked;
    for (const std::string& name : whole) {
      const ManifestFile* file = manifest_.FindFile(name);
      if (!file || held_.Find(*file) || TreeOfHashFile(name)) continue;
      // A catalogue file with chunk hashes comes by its chunks (ReadWhole),
      // in this wave: their requests go out first.  Not a region file,
      // which the plan may need only some chunks of (it asks for those).
      if (!Chunking(name)) wanted.push_back(name);
      else if (HeldCopies::IsCatalogueFile(name) && !IsRegionFile(name))
        chunked.push_back({Describe() + name, file, {{0, file->size}}});
    }
    if (!chunked.empty()) chunks_->Start(*inner_, chunked);
    for (const std::string& name : stat) {
      const ManifestLevel* level = manifest_.FindStore(name);
      if (!level) continue;
      if (manifest_.FindFile(level->hashFile) && !Chunking(level->hashFile)) wanted.push_back(level->hashFile);
      if (!inner_->LocalDirectory().empty()) continue;
      ranged.push_back(name);
      for (const std::string& file : {LevelFileNames(level->levelCode).index, level->hashFile})
        if (const ManifestFile* chunked = Chunking(file); chunked && !held_.Find(*chunked)) ranged.push_back(file);
    }
    inner_->WillRead(wanted, ranged);
  }
  // The frames of every file start coming now; the frame hashes of a level
  // read by chunks are fetched meanwhile, while the install copies the
  // levels before it.
  void WillOpenRanges(const std::vector<std::pair<std::string, std::vector<ByteRange>>>& files) override {
    inner_->WillOpenRanges(files);
    for (const auto& [name, plan] : files) {
      const ManifestLevel* level = manifest_.FindStore(name);
      const ManifestFile* index = level ? Chunking(LevelFileNames(level->levelCode).index) : nullptr;
      std::shared_ptr<const LevelProof> proof;
      if (index && HoldsChunks(*index) && ChunkedProof(*level, *index, plan, proof).ok()) {
        MutexLock lock(mutex_);
        early_[name] = {plan, std::move(proof)};
      }
    }
  }

  // The requests of the chunks of every file asked for go out now (the
  // catalogue files with chunk hashes that ReadWhole reads by chunks, and
  // the parts of the files read by chunks), and for a level's index
  // entries those of the frame hashes of the grids they bound beside them:
  // the proof of their frames, which the run's ChunkedProof then finds
  // kept.  Nothing is given out here: ReadParts and ReadWhole take up the
  // answers, prove them and serve them.
  void WillReadParts(const std::vector<std::pair<std::string, std::vector<ByteRange>>>& files) override {
    std::vector<ProvenChunks::Wanted> wanted;
    for (const auto& [name, ranges] : files) {
      const ManifestFile* file = Chunking(name);
      if (!file || held_.Find(*file)) continue;
      wanted.push_back({Describe() + name, file, ranges});
      const ManifestLevel* level = nullptr;
      for (const ManifestLevel& candidate : manifest_.levels)
        if (::strcasecmp(LevelFileNames(candidate.levelCode).index.c_str(), name.c_str()) == 0) level = &candidate;
      const ManifestFile* hashes = level ? Chunking(level->hashFile) : nullptr;
      if (!hashes || held_.Find(*hashes)) continue;
      // Entries i..j bound the frames of grids i..j-1.
      std::vector<ByteRange> hashRanges;
      for (const ByteRange& range : ranges) {
        const uint64_t first = range.offset / format::kCixEntrySize;
        const uint64_t end = (range.offset + range.length) / format::kCixEntrySize;
        if (end > first + 1) hashRanges.push_back({first * kFrameHashSize, (end - 1 - first) * kFrameHashSize});
      }
      if (!hashRanges.empty()) wanted.push_back({Describe() + level->hashFile, hashes, std::move(hashRanges)});
    }
    if (!wanted.empty()) chunks_->Start(*inner_, wanted);
  }

  Status Stat(const std::string& name, bool& exists, uint64_t& length) override {
    const ManifestFile* file = manifest_.FindFile(name);
    exists = file != nullptr;
    length = file ? file->size : 0;
    return Status::Ok();
  }

  Status ReadWhole(const std::string& name, std::vector<unsigned char>& bytes) override {
    bytes.clear();
    const ManifestFile* file = manifest_.FindFile(name);
    if (!file) return Status::Failure("Could not open '" + Describe() + name + "'", ENOENT);
    if (const auto held = held_.Find(*file)) {
      bytes = *held;
      return Status::Ok();
    }
    if (BuiltFromTree(name, *file, bytes)) return Status::Ok();
    // A catalogue file with chunk hashes (a level's region file, say) comes
    // by its chunks side by side, each proven, not over one connection.
    if (Chunking(name) && HeldCopies::IsCatalogueFile(name)) {
      if (Status status = chunks_->Fetch(*inner_, Describe() + name, *file, {{0, file->size}}); !status.ok())
        return status;
      chunks_->Image(*file, bytes);
    } else if (Status status = inner_->ReadWhole(name, bytes); !status.ok()) {
      return status;
    }
    if (bytes.size() != file->size) {
      const size_t got = bytes.size();
      bytes.clear();
      return Mismatch("'" + Describe() + name + "' does not match the manifest: it is " + std::to_string(got) +
                      " bytes long, the manifest says " + std::to_string(file->size));
    }
    if (Sha256Of(bytes.data(), bytes.size()) != file->sha256) {
      bytes.clear();
      return Mismatch("'" + Describe() + name + "' does not match the manifest: its SHA-256 differs");
    }
    return Status::Ok();
  }

  Status OpenRanges(const std::string& name, const std::vector<ByteRange>& plan,
                    std::unique_ptr<RangeReader>& reader) override {
    const ManifestLevel* level = manifest_.FindStore(name);
    if (!level) return OpenWhole(name, reader);
    std::shared_ptr<const LevelProof> proof;
    {
      MutexLock lock(mutex_);
      if (const auto found = early_.find(name); found != early_.end() && SamePlan(found->second.first, plan))
        proof = found->second.second;
      early_.erase(name);
    }
    const ManifestFile* index = Chunking(LevelFileNames(level->levelCode).index);
    // A plan that read the index whole (not by chunks) has its frames proven
    // by the whole index and hash file: no chunk of it is kept here.
    if (index && !HoldsChunks(*index)) index = nullptr;
    if (!proof)
      if (Status status = index ? ChunkedProof(*level, *index, plan, proof) : Proof(*level, proof); !status.ok())
        return status;
    std::unique_ptr<RangeReader> inner;
    if (Status status = inner_->OpenRanges(name, plan, inner); !status.ok()) return status;
    reader = std::make_unique<CheckedRangeReader>(std::move(inner), std::move(proof), Describe() + name);
    return Status::Ok();
  }

  bool HeldByApplication(const std::string& name) override {
    const ManifestFile* file = manifest_.FindFile(name);
    return file && held_.Find(*file);
  }

  // Over a server, a file with chunk hashes is read by its chunks.
  const ManifestFile* Chunking(const std::string& name) const override {
    const ManifestFile* file = manifest_.FindFile(name);
    return file && !file->chunks.empty() && inner_->LocalDirectory().empty() ? file : nullptr;
  }

  Status ReadParts(const std::string& name, const std::vector<ByteRange>& ranges,
                   std::vector<unsigned char>& bytes) override {
    const ManifestFile* file = Chunking(name);
    if (!file || held_.Find(*file)) return ReadWhole(name, bytes);
    if (Status status = chunks_->Fetch(*inner_, Describe() + name, *file, ranges); !status.ok()) return status;
    chunks_->Image(*file, bytes);
    return Status::Ok();
  }

 private:
  static bool IsRegionFile(const std::string& name) {
    for (uint32_t code : GRID_LEVEL_IDS)
      if (::strcasecmp(LevelFileNames(code).region.c_str(), name.c_str()) == 0) return true;
    return false;
  }

  // A level's catalogue hash file (.hsh) is what the grid library builds
  // from the level's tree (.qd): over a server it is built from the tree,
  // read and proven as any file, and taken when it has the manifest's size
  // and SHA-256; otherwise (a table made another way) it is fetched.
  const ManifestFile* TreeOfHashFile(const std::string& name) const {
    if (!inner_->LocalDirectory().empty()) return nullptr;
    for (uint32_t code : GRID_LEVEL_IDS) {
      const LevelFileNames names(code);
      if (::strcasecmp(names.hash.c_str(), name.c_str()) == 0) return manifest_.FindFile(names.tree);
    }
    return nullptr;
  }
  bool BuiltFromTree(const std::string& name, const ManifestFile& file, std::vector<unsigned char>& bytes) {
    const ManifestFile* tree = TreeOfHashFile(name);
    std::vector<unsigned char> qd;
    if (!tree || !ReadWhole(tree->name, qd).ok()) return false;
    uint32_t code = 0;
    for (uint32_t level : GRID_LEVEL_IDS)
      if (::strcasecmp(LevelFileNames(level).hash.c_str(), name.c_str()) == 0) code = level;
    bytes = Grid_HashFileOfTree(qd, code);
    if (bytes.size() == file.size && Sha256Of(bytes.data(), bytes.size()) == file.sha256) return true;
    bytes.clear();
    return false;
  }

  bool HoldsChunks(const ManifestFile& file) const {
    std::vector<unsigned char> image;
    std::vector<uint8_t> known;
    chunks_->Image(file, image, &known);
    return std::find(known.begin(), known.end(), uint8_t{1}) != known.end();
  }

  // The proof of the frames of a level whose index is read by chunks: the
  // bounds of the grids whose entries the chunks kept so far hold (the
  // plan's), and the hashes of those of them that `plan` reads, their .fsh
  // entries fetched by chunks too.  A grid without both entries or without
  // its hash has a frame that nothing matches: a read of it is refused.
  Status ChunkedProof(const ManifestLevel& level, const ManifestFile& index, const std::vector<ByteRange>& plan,
                      std::shared_ptr<const LevelProof>& proof) {
    auto made = std::make_shared<LevelProof>();
    made->levelCode = level.levelCode;
    made->hashFile = Describe() + level.hashFile;
    const uint32_t n = level.grids;
    if (index.size != (uint64_t{n} + 1) * format::kCixEntrySize)
      return Mismatch("'" + Describe() + index.name + "' does not hold the " + std::to_string(uint64_t{n} + 1) +
                      " entries of its level");
    std::vector<unsigned char> cix;
    std::vector<uint8_t> chunkKnown;
    chunks_->Image(index, cix, &chunkKnown);
    auto known = [&](uint64_t i) { return chunkKnown[i * format::kCixEntrySize / index.chunkSize] != 0; };
    const ManifestFile* store = manifest_.FindFile(level.store);
    // An entry not fetched takes the next known offset: its frame is empty.
    uint64_t next = store ? store->size : 0;
    made->offsets.assign(uint64_t{n} + 1, 0);
    for (uint64_t i = n + 1; i-- > 0;) {
      if (known(i)) {
        const uint32_t offset = format::DecodeCixEntry(cix.data(), i).offset;
        if (offset > next)
          return Mismatch("'" + Describe() + index.name + "': the frame of entry " + std::to_string(i) +
                          " ends before it starts");
        next = offset;
      }
      made->offsets[i] = static_cast<uint32_t>(next);
    }
    std::vector<ByteRange> hashRanges;
    const std::vector<uint32_t>& offsets = made->offsets;
    for (const ByteRange& range : plan) {
      const auto after = std::upper_bound(offsets.begin(), offsets.end(), range.offset);
      for (uint64_t i = after == offsets.begin() ? 0 : static_cast<uint64_t>(after - offsets.begin()) - 1;
           i < n && offsets[i] < range.offset + range.length; ++i)
        if (known(i) && known(i + 1) && offsets[i + 1] > offsets[i])
          hashRanges.push_back({i * kFrameHashSize, kFrameHashSize});
    }
    std::vector<unsigned char> hashes;
    if (Status status = ReadParts(level.hashFile, hashRanges, hashes); !status.ok()) return status;
    if (!DecodeFrameHashes(hashes, n, made->hashes))
      return Mismatch("'" + made->hashFile + "' does not hold the " + std::to_string(n) +
                      " frame hashes of its level");
    proof = std::move(made);
    return Status::Ok();
  }

  static bool SamePlan(const std::vector<ByteRange>& a, const std::vector<ByteRange>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const ByteRange& x, const ByteRange& y) { return x.offset == y.offset && x.length == y.length; });
  }

  // The proof of a level's frames, read (and checked) once.
  Status Proof(const ManifestLevel& level, std::shared_ptr<const LevelProof>& proof) MAPGRID_EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      if (const auto found = proofs_.find(level.levelCode); found != proofs_.end()) {
        proof = found->second;
        return Status::Ok();
      }
    }
    auto made = std::make_shared<LevelProof>();
    made->levelCode = level.levelCode;
    made->hashFile = Describe() + level.hashFile;
    made->store = Describe() + level.store;
    const std::string index = LevelFileNames(level.levelCode).index;
    std::vector<unsigned char> cix, hashes;
    if (Status status = ReadWhole(index, cix); !status.ok()) return status;
    if (Status status = ReadWhole(level.hashFile, hashes); !status.ok()) return status;
    if (!DecodeFrameHashes(hashes, level.grids, made->hashes))
      return Mismatch("'" + made->hashFile + "' does not hold the " + std::to_string(level.grids) +
                      " frame hashes of its level");
    const ManifestFile* store = manifest_.FindFile(level.store);
    if (Status status = FrameOffsets(cix, level.grids, store ? store->size : 0, Describe() + index, made->offsets);
        !status.ok())
      return Mismatch(status.text());
    MutexLock lock(mutex_);
    proof = proofs_.emplace(level.levelCode, std::move(made)).first->second;
    return Status::Ok();
  }

  Status OpenWhole(const std::string& name, std::unique_ptr<RangeReader>& reader) MAPGRID_EXCLUDES(mutex_) {
    const ManifestFile* file = manifest_.FindFile(name);
    if (!file) return Status::Failure("Could not open '" + Describe() + name + "'", ENOENT);
    if (file->size > kMaxWholeProofBytes)
      return Status::Failure("Could not read '" + Describe() + name +
                                 "': it is read by ranges, which the manifest cannot prove for a file this long",
                             EFBIG);
    std::shared_ptr<const std::vector<unsigned char>> bytes;
    {
      MutexLock lock(mutex_);
      if (const auto found = whole_.find(Lower(name)); found != whole_.end()) bytes = found->second;
    }
    if (!bytes) {
      auto read = std::make_shared<std::vector<unsigned char>>();
      if (Status status = ReadWhole(name, *read); !status.ok()) return status;
      MutexLock lock(mutex_);
      bytes = whole_.emplace(Lower(name), std::move(read)).first->second;
    }
    reader = std::make_unique<WholeFileRangeReader>(std::move(bytes), Describe() + name);
    return Status::Ok();
  }

  const std::unique_ptr<Source> inner_;
  const Manifest manifest_;
  const std::string heldDirectory_;
  HeldCopies held_;
  const std::shared_ptr<ProvenChunks> chunks_;
  Mutex mutex_;
  std::map<uint32_t, std::shared_ptr<const LevelProof>> proofs_ MAPGRID_GUARDED_BY(mutex_);
  // Proofs of chunked levels made by WillOpenRanges, with their plans.
  std::map<std::string, std::pair<std::vector<ByteRange>, std::shared_ptr<const LevelProof>>> early_
      MAPGRID_GUARDED_BY(mutex_);
  std::map<std::string, std::shared_ptr<const std::vector<unsigned char>>> whole_ MAPGRID_GUARDED_BY(mutex_);
};

// The file `name` of `source` when it is there: `found` false for a missing
// one.  Without a trusted key a file that cannot be read for another reason
// counts as missing too: the reads of the database that follow name what is
// wrong with the source; with a key it is a failure.
Status ReadOptional(Source& source, const std::string& name, bool strict, std::vector<unsigned char>& bytes,
                    bool& found) {
  const Status status = source.ReadWhole(name, bytes);
  found = status.ok();
  if (status.ok() || status.cause() == ENOENT || !strict) return Status::Ok();
  return status;
}

Status CheckSignature(Source& source, const PublicKey& key, const std::string& name,
                      const std::vector<unsigned char>& bytes) {
  std::vector<unsigned char> signature;
  const std::string signatureName = name + kSignatureSuffix;
  const std::string shown = source.Describe() + signatureName;
  if (Status status = source.ReadWhole(signatureName, signature); !status.ok()) {
    if (status.cause() != ENOENT) return status;
    return Status::Failure("the source is not signed: '" + shown + "' is not there, and a trusted key needs it");
  }
  Status verified = VerifyMessage(key, bytes, std::string(signature.begin(), signature.end()), shown);
  if (!verified.ok()) return Status::Failure("the source's signature is not valid: " + verified.text());
  return Status::Ok();
}

// The mirror list of the root `root` (see the header): none when it has no
// mirrors.json; with `trusted`, its signature checked before it is read.
Status ReadMirrorList(Source& root, const PublicKey* trusted, std::vector<std::string>& mirrors) {
  std::vector<unsigned char> bytes;
  bool found = false;
  if (Status status = ReadOptional(root, kMirrorsName, trusted != nullptr, bytes, found); !status.ok() || !found)
    return status;
  if (trusted)
    if (Status status = CheckSignature(root, *trusted, kMirrorsName, bytes); !status.ok())
      return Status::Failure(status.text() + " (the root's mirror list is refused: it names where bytes come from)");
  MirrorList list;
  if (Status status = DecodeMirrorList(bytes, root.Describe() + kMirrorsName, list); !status.ok()) return status;
  mirrors = std::move(list.mirrors);
  return Status::Ok();
}

// The manifest of the version in `directory` (version.manifestBytes, its
// hash checked already): its signature with a trusted key (unless the
// version was pinned by an earlier, checked open), decoded, and the
// directory read through its checks from now on.
Status AcceptManifest(std::unique_ptr<Source> directory, const PublishedOptions& options,
                      const PublishedVersion* pinned, PublishedVersion& version, std::unique_ptr<Source>& source) {
  const bool strict = options.trusted != nullptr;
  const std::vector<unsigned char>& manifestBytes = version.manifestBytes;
  if (strict && !pinned)
    if (Status status = CheckSignature(*directory, *options.trusted, kManifestName, manifestBytes); !status.ok())
      return status;
  if (Status status = DecodeManifest(manifestBytes, directory->Describe() + kManifestName, version.manifest);
      !status.ok())
    return status;
  version.signatureVerified = strict || (pinned && pinned->signatureVerified);
  source = CheckedByManifest(std::move(directory), version.manifest, options.heldDirectory);
  return Status::Ok();
}

}  // namespace

std::unique_ptr<Source> CheckedByManifest(std::unique_ptr<Source> inner, Manifest manifest,
                                          const std::string& heldDirectory) {
  inner->ContentsProven();
  return std::make_unique<CheckedSource>(std::move(inner), std::move(manifest), heldDirectory);
}

std::unique_ptr<Source> CheckedAgainOver(Source& checked, std::unique_ptr<Source> inner) {
  const auto* decorator = dynamic_cast<const CheckedSource*>(&checked);
  if (!decorator) return nullptr;
  return decorator->Over(std::move(inner));
}

Status OpenPublished(std::unique_ptr<Source> base, const PublishedOptions& options, std::unique_ptr<Source>& source,
                     PublishedVersion& version) {
  version = PublishedVersion();
  const bool strict = options.trusted != nullptr;
  const PublishedVersion* pinned = options.pinned;
  std::unique_ptr<Source> directory = std::move(base);

  // A root: the version its latest.json names.
  bool root = pinned && pinned->kind == PublishedVersion::kRoot;
  Sha256Digest expected{};
  std::string latestShown = directory->Describe() + kLatestName;
  if (root) {
    version.id = pinned->id;
  } else if (!pinned) {
    std::vector<unsigned char> latestBytes;
    if (Status status = ReadOptional(*directory, kLatestName, strict, latestBytes, root); !status.ok()) return status;
    if (root) {
      // With a key nothing is read from the pointer before its signature.
      if (strict)
        if (Status status = CheckSignature(*directory, *options.trusted, kLatestName, latestBytes); !status.ok())
          return status;
      Latest latest;
      if (Status status = DecodeLatest(latestBytes, latestShown, latest); !status.ok()) return status;
      version.id = latest.id;
      expected = latest.manifestSha256;
      if (Status status = ReadMirrorList(*directory, options.trusted, version.mirrors); !status.ok()) return status;
    }
  }
  if (pinned) {
    expected = pinned->manifestSha256;
    version.mirrors = pinned->mirrors;
  }
  if (root) {
    std::unique_ptr<Source> inner;
    if (!options.openVersion) return Status::Failure("No way to open the version '" + version.id + "'", EINVAL);
    if (Status status = options.openVersion(version.id, version.mirrors, inner); !status.ok()) return status;
    const std::string rootShown = directory->Describe();
    directory = std::move(inner);
    std::vector<unsigned char> manifestBytes;
    bool found = false;
    if (Status status = ReadOptional(*directory, kManifestName, true, manifestBytes, found); !status.ok()) return status;
    if (!found)
      return Status::Failure("'" + latestShown + "' names the version '" + version.id + "', which is not there: no '" +
                             directory->Describe() + kManifestName + "'");
    version.kind = PublishedVersion::kRoot;
    version.manifestSha256 = Sha256Of(manifestBytes.data(), manifestBytes.size());
    version.manifestBytes = manifestBytes;
    if (version.manifestSha256 != expected)
      return Mismatch(pinned ? "the published version '" + version.id + "' of '" + rootShown +
                                   "' changed since the plan was made: its manifest is another"
                             : "'" + directory->Describe() + kManifestName + "' is not the manifest that '" +
                                   latestShown + "' names: its SHA-256 differs");
    return AcceptManifest(std::move(directory), options, pinned, version, source);
  }

  // A version directory, or a plain source.
  std::vector<unsigned char> manifestBytes;
  bool found = false;
  if (!pinned || pinned->kind == PublishedVersion::kVersion)
    if (Status status = ReadOptional(*directory, kManifestName, strict || pinned, manifestBytes, found); !status.ok())
      return status;
  if (!found) {
    if (pinned && pinned->kind == PublishedVersion::kVersion)
      return Mismatch("the published version '" + directory->Describe() + "' changed since the plan was made");
    if (strict)
      return Status::Failure("the source '" + directory->Describe() +
                             "' is not a published version (it has no manifest.json and no latest.json), and a "
                             "trusted key needs a signed manifest");
    source = std::move(directory);
    return Status::Ok();
  }
  version.kind = PublishedVersion::kVersion;
  version.manifestSha256 = Sha256Of(manifestBytes.data(), manifestBytes.size());
  version.manifestBytes = manifestBytes;
  if (pinned && version.manifestSha256 != pinned->manifestSha256)
    return Mismatch("the published version '" + directory->Describe() + "' changed since the plan was made");
  return AcceptManifest(std::move(directory), options, pinned, version, source);
}

}  // namespace mapgrid::install
