// The peers' block readers and their LRU cache (see block_sources.h).
#include "bench/peers/block_sources.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "bench/peers/rounds.h"

namespace mapgrid::peers {

namespace {

// One decoder of either kind.
class AnyDecoder {
 public:
  explicit AnyDecoder(Decoder kind) : kind_(kind) {}
  bool Decode(const unsigned char* frame, size_t frameLength, unsigned char* out, size_t blockLength) {
    return kind_ == Decoder::kZlib ? zlib_.Decode(frame, frameLength, out, blockLength)
                                   : libdeflate_.Decode(frame, frameLength, out, blockLength);
  }

 private:
  const Decoder kind_;
  ZlibDecoder zlib_;
  LibdeflateDecoder libdeflate_;
};

class FrameFile final : public BlockSource {
 public:
  FrameFile(const SampleLevel& level, Decoder decoder) : level_(level), decoder_(decoder) {
    fd_ = ::open(level.SourceFile("cgd").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) Fatal("cannot open " + level.SourceFile("cgd"));
    uint32_t longest = 0;
    for (size_t i = 0; i < level.Count(); ++i) longest = std::max(longest, level.FrameLength(i));
    frame_.resize(longest);
  }
  ~FrameFile() override { ::close(fd_); }

  bool Read(size_t position, unsigned char* out) override {
    const uint32_t length = level_.FrameLength(position);
    if (::pread(fd_, frame_.data(), length, level_.offsets[position]) != static_cast<ssize_t>(length)) return false;
    return decoder_.Decode(frame_.data(), length, out, level_.sizes[position]);
  }

 private:
  const SampleLevel& level_;
  AnyDecoder decoder_;
  int fd_;
  std::vector<unsigned char> frame_;
};

class TileStoreSource final : public BlockSource {
 public:
  TileStoreSource(const SampleLevel& level, std::unique_ptr<TileReader> reader, Decoder decoder)
      : level_(level), reader_(std::move(reader)), decoder_(decoder) {}

  bool Read(size_t position, unsigned char* out) override {
    const unsigned char* frame = nullptr;
    size_t length = 0;
    uint32_t blockLength = 0;
    if (!reader_->Fetch(level_.ids[position], frame, length, blockLength)) return false;
    return blockLength == level_.sizes[position] && decoder_.Decode(frame, length, out, blockLength);
  }

 private:
  const SampleLevel& level_;
  std::unique_ptr<TileReader> reader_;
  AnyDecoder decoder_;
};

}  // namespace

std::unique_ptr<BlockSource> OpenFrameFile(const SampleLevel& level, Decoder decoder) {
  return std::make_unique<FrameFile>(level, decoder);
}

std::unique_ptr<BlockSource> OpenTileStore(const SampleLevel& level, const std::string& path, TileReadMode mode,
                                           int64_t pageCacheKiB, Decoder decoder) {
  std::unique_ptr<TileReader> reader;
  if (Status s = TileReader::Open(path, mode, pageCacheKiB, reader); !s) Fatal(s.text());
  return std::make_unique<TileStoreSource>(level, std::move(reader), decoder);
}

CachedBlocks::CachedBlocks(const SampleLevel& level, std::unique_ptr<BlockSource> source, size_t maximumBytes)
    : level_(level), source_(std::move(source)), maximumBytes_(maximumBytes) {}

std::shared_ptr<const CachedBlocks::Block> CachedBlocks::Get(size_t position) {
  if (auto it = table_.find(position); it != table_.end()) {
    ++hits_;
    recency_.splice(recency_.begin(), recency_, it->second);
    return it->second->block;
  }
  ++misses_;
  auto block = std::make_shared<Block>();
  block->length = level_.sizes[position];
  block->bytes.reset(new unsigned char[block->length]);
  if (!source_->Read(position, block->bytes.get())) return nullptr;
  recency_.push_front(Entry{position, block});
  table_.emplace(position, recency_.begin());
  currentBytes_ += block->length;
  while (currentBytes_ > maximumBytes_ && recency_.size() > 1) {
    const Entry& oldest = recency_.back();
    currentBytes_ -= oldest.block->length;
    table_.erase(oldest.position);
    recency_.pop_back();
  }
  return block;
}

}  // namespace mapgrid::peers
