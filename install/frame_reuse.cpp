// The source that serves unchanged frames from the application's own stores
// (install/frame_reuse.h).
#include "install/frame_reuse.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "baseutil/mapped_file.h"
#include "install/frame_hashes.h"
#include "install/internal/install_files.h"

namespace mapgrid::install {

namespace {

// A stretch of a planned range served from one place: the application's
// store (at `at` there) or the source.
struct Piece {
  uint64_t offset = 0, length = 0;
  bool local = false;
  uint64_t at = 0;
};

// Whether each candidate frame's local bytes have the frame's hash; the
// frames are hashed on a few threads.
std::vector<uint8_t> CheckLocalCopies(const MappedFile& store, const ReusableFrames& frames,
                                      const std::vector<uint32_t>& candidates, const std::vector<uint32_t>& offsets) {
  std::vector<uint8_t> good(candidates.size(), 0);
  const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k; (k = next.fetch_add(64)) < candidates.size();)
      for (size_t j = k; j < std::min(candidates.size(), k + 64); ++j) {
        const uint32_t i = candidates[j];
        const ByteRange& copy = frames.local[i];
        if (copy.length != uint64_t{offsets[i + 1]} - offsets[i] || copy.offset + copy.length > store.length())
          continue;
        good[j] = Sha256Of(store.bytes() + copy.offset, copy.length) == frames.hashes[i];
      }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads && candidates.size() > 256; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  return good;
}

class ReuseReader : public RangeReader {
 public:
  ReuseReader(std::unique_ptr<MappedFile> store, std::vector<Piece> pieces, std::unique_ptr<RangeReader> inner)
      : store_(std::move(store)), pieces_(std::move(pieces)), inner_(std::move(inner)) {}

  Status Read(uint64_t offset, uint32_t length, unsigned char* out) override {
    while (length > 0) {
      while (at_ < pieces_.size() && pieces_[at_].offset + pieces_[at_].length <= offset) ++at_;
      if (at_ == pieces_.size() || pieces_[at_].offset > offset)
        return Status::Failure("A read outside the planned ranges", EINVAL);
      const Piece& piece = pieces_[at_];
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, piece.offset + piece.length - offset));
      if (piece.local) {
        std::memcpy(out, store_->bytes() + piece.at + (offset - piece.offset), n);
      } else if (Status status = inner_->Read(offset, n, out); !status.ok()) {
        return status;
      }
      offset += n;
      out += n;
      length -= n;
    }
    return Status::Ok();
  }
  uint64_t BytesFetched() const override { return inner_ ? inner_->BytesFetched() : 0; }

 private:
  std::unique_ptr<MappedFile> store_;
  std::vector<Piece> pieces_;
  std::unique_ptr<RangeReader> inner_;
  size_t at_ = 0;
};

// What a planned read of one level's data file takes from where: worked out
// once, when the read is announced (WillOpenRanges) or opened.
struct Prepared {
  std::string name;
  std::vector<ByteRange> plan;
  std::unique_ptr<MappedFile> store;
  std::vector<Piece> pieces;
  std::vector<ByteRange> fetch;  // the pieces read from the source, neighbours joined
  uint64_t localFrames = 0, localBytes = 0, sourceFrames = 0, mismatched = 0;
};

class ReuseSource : public Source {
 public:
  ReuseSource(Source& inner, std::map<uint32_t, ReusableFrames> levels, std::shared_ptr<ReuseCounters> counters)
      : inner_(inner), levels_(std::move(levels)), counters_(std::move(counters)) {
    if (!counters_) counters_ = std::make_shared<ReuseCounters>();
  }

  std::string Describe() const override { return inner_.Describe(); }
  Status ReadWhole(const std::string& name, std::vector<unsigned char>& bytes) override {
    return inner_.ReadWhole(name, bytes);
  }
  Status Stat(const std::string& name, bool& exists, uint64_t& length) override {
    return inner_.Stat(name, exists, length);
  }
  void WillStat(const std::vector<std::string>& names) override { inner_.WillStat(names); }
  void WillRead(const std::vector<std::string>& whole, const std::vector<std::string>& stat) override {
    inner_.WillRead(whole, stat);
  }
  // The source is told of the ranges it will be asked for: for a level with
  // local copies, those the copies leave (worked out now, and kept for the
  // OpenRanges of the same plan).
  void WillOpenRanges(const std::vector<std::pair<std::string, std::vector<ByteRange>>>& files) override {
    std::vector<std::pair<std::string, std::vector<ByteRange>>> told;
    for (const auto& [name, plan] : files) {
      uint32_t code = 0;
      const ReusableFrames* frames = LevelOf(name, code);
      if (!frames) {
        told.emplace_back(name, plan);
        continue;
      }
      auto prepared = std::make_unique<Prepared>();
      if (!Prepare(*frames, code, name, plan, *prepared).ok()) continue;  // OpenRanges says why
      if (!prepared->fetch.empty()) told.emplace_back(name, prepared->fetch);
      prepared_.push_back(std::move(prepared));
    }
    inner_.WillOpenRanges(told);
  }
  const ManifestFile* Chunking(const std::string& name) const override { return inner_.Chunking(name); }
  Status ReadParts(const std::string& name, const std::vector<ByteRange>& ranges,
                   std::vector<unsigned char>& bytes) override {
    return inner_.ReadParts(name, ranges, bytes);
  }
  bool HeldByApplication(const std::string& name) override { return inner_.HeldByApplication(name); }
  void ContentsProven() override { inner_.ContentsProven(); }
  bool ModifiedTime(const std::string& name, int64_t& seconds, int64_t& nanoseconds) override {
    return inner_.ModifiedTime(name, seconds, nanoseconds);
  }
  std::string LocalDirectory() const override { return inner_.LocalDirectory(); }
  void Committed() override { inner_.Committed(); }

  Status OpenRanges(const std::string& name, const std::vector<ByteRange>& plan,
                    std::unique_ptr<RangeReader>& reader) override {
    uint32_t code = 0;
    const ReusableFrames* frames = LevelOf(name, code);
    if (!frames) return inner_.OpenRanges(name, plan, reader);
    std::unique_ptr<Prepared> prepared;
    for (auto it = prepared_.begin(); it != prepared_.end(); ++it)
      if ((*it)->name == name && SamePlan((*it)->plan, plan)) {
        prepared = std::move(*it);
        prepared_.erase(it);
        break;
      }
    if (!prepared) {
      prepared = std::make_unique<Prepared>();
      if (Status status = Prepare(*frames, code, name, plan, *prepared); !status.ok()) return status;
    }
    counters_->localFrames += prepared->localFrames;
    counters_->localBytes += prepared->localBytes;
    counters_->sourceFrames += prepared->sourceFrames;
    counters_->mismatchedFrames += prepared->mismatched;
    for (const ByteRange& range : prepared->fetch) counters_->sourceBytes += range.length;
    std::unique_ptr<RangeReader> inner;
    if (!prepared->fetch.empty())
      if (Status status = inner_.OpenRanges(name, prepared->fetch, inner); !status.ok()) return status;
    reader = std::make_unique<ReuseReader>(std::move(prepared->store), std::move(prepared->pieces), std::move(inner));
    return Status::Ok();
  }

 private:
  const ReusableFrames* LevelOf(const std::string& name, uint32_t& code) const {
    for (const auto& [levelCode, level] : levels_)
      if (::strcasecmp(LevelFileNames(levelCode).data.c_str(), name.c_str()) == 0) {
        code = levelCode;
        return &level;
      }
    return nullptr;
  }

  static bool SamePlan(const std::vector<ByteRange>& a, const std::vector<ByteRange>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const ByteRange& x, const ByteRange& y) { return x.offset == y.offset && x.length == y.length; });
  }

  // The pieces of `plan`: local frames where their copy is good, the source
  // for the rest.
  Status Prepare(const ReusableFrames& frames, uint32_t code, const std::string& name,
                 const std::vector<ByteRange>& plan, Prepared& out) {
    out.name = name;
    out.plan = plan;
    const uint32_t n = static_cast<uint32_t>(frames.hashes.size());
    std::vector<uint32_t> offsets = frames.bounds;
    if (offsets.size() != uint64_t{n} + 1) {
      std::vector<unsigned char> cix;
      if (Status status = inner_.ReadWhole(LevelFileNames(code).index, cix); !status.ok()) return status;
      if (Status status = FrameOffsets(cix, n, UINT64_MAX, inner_.Describe() + LevelFileNames(code).index, offsets);
          !status.ok())
        return status;
    }
    out.store = std::make_unique<MappedFile>();
    const bool mapped = frames.local.size() == n && out.store->Open(frames.store).ok();

    // The frames of the planned ranges that have a local copy.
    std::vector<uint32_t> candidates;
    for (const ByteRange& range : plan) {
      uint32_t i = static_cast<uint32_t>(std::upper_bound(offsets.begin(), offsets.end(), range.offset) -
                                         offsets.begin());
      i = i == 0 ? 0 : i - 1;
      for (; i < n && offsets[i] < range.offset + range.length; ++i)
        if (mapped && frames.local[i].length > 0 && offsets[i] >= range.offset &&
            offsets[i + 1] <= range.offset + range.length)
          candidates.push_back(i);
    }
    const std::vector<uint8_t> good =
        mapped ? CheckLocalCopies(*out.store, frames, candidates, offsets) : std::vector<uint8_t>();

    // Neighbours of one kind (and, locally, one after the other in the
    // store) joined.
    std::vector<Piece>& pieces = out.pieces;
    auto add = [&pieces](Piece piece) {
      if (piece.length == 0) return;
      if (!pieces.empty()) {
        Piece& last = pieces.back();
        if (last.local == piece.local && last.offset + last.length == piece.offset &&
            (!piece.local || last.at + last.length == piece.at)) {
          last.length += piece.length;
          return;
        }
      }
      pieces.push_back(piece);
    };
    size_t c = 0;
    for (const ByteRange& range : plan) {
      uint64_t at = range.offset;
      const uint64_t end = range.offset + range.length;
      while (c < candidates.size() && offsets[candidates[c]] < range.offset) ++c;
      for (; c < candidates.size() && offsets[candidates[c] + 1] <= end; ++c) {
        const uint32_t i = candidates[c];
        const uint64_t length = uint64_t{offsets[i + 1]} - offsets[i];
        if (!good[c]) {
          out.mismatched += 1;
          continue;
        }
        add({at, offsets[i] - at, false, 0});
        add({offsets[i], length, true, frames.local[i].offset});
        out.localFrames += 1;
        out.localBytes += length;
        at = offsets[i] + length;
      }
      add({at, end - at, false, 0});
    }
    for (const Piece& piece : pieces)
      if (!piece.local) {
        if (!out.fetch.empty() && out.fetch.back().offset + out.fetch.back().length == piece.offset)
          out.fetch.back().length += piece.length;
        else
          out.fetch.push_back({piece.offset, piece.length});
      }
    for (const ByteRange& range : out.fetch) {
      const uint32_t first = static_cast<uint32_t>(
          std::upper_bound(offsets.begin(), offsets.end(), range.offset) - offsets.begin() - 1);
      const uint32_t last = static_cast<uint32_t>(
          std::lower_bound(offsets.begin(), offsets.end(), range.offset + range.length) - offsets.begin());
      out.sourceFrames += last > first ? last - first : 0;
    }
    return Status::Ok();
  }

  Source& inner_;
  std::map<uint32_t, ReusableFrames> levels_;
  std::shared_ptr<ReuseCounters> counters_;
  std::vector<std::unique_ptr<Prepared>> prepared_;  // by WillOpenRanges, not yet opened
};

}  // namespace

std::unique_ptr<Source> ReuseLocalFrames(Source& inner, std::map<uint32_t, ReusableFrames> levels,
                                         std::shared_ptr<ReuseCounters> counters) {
  return std::make_unique<ReuseSource>(inner, std::move(levels), std::move(counters));
}

}  // namespace mapgrid::install
