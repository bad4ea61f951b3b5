// Writers of stores, region files and the version file (see store_writer.h).
#include "tools/gridwrite/store_writer.h"

#include "baseutil/file_access.h"
#include "compress/compress.h"
#include "grid/grid_format.h"
#include "tools/gridwrite/level_writer.h"

namespace mapgrid::gridwrite {

namespace {

// The largest offset a 32-bit index word can hold. The closing entry records the full data length,
// so the length itself must fit, not just the start of the last frame.
constexpr uint64_t kMaxStoreBytes = 0xFFFFFFFFu;

// `compress` is Comp_Compress or a FrameCompressor's Compress.
template <typename Compress>
bool CompressFrameWith(Compress&& compress, const std::string& block, std::string& frame) {
  // Room for incompressible data: deflate adds a few bytes per 16 KiB.
  frame.resize(block.size() + block.size() / 100 + 64);
  // The buffer is sized first because the compressor writes into it directly: a 1000-byte block
  // gets 1000 + 10 + 64 = 1074 bytes. The result is the frame's length, and zero or less counts as
  // failure.
  const int length = compress(frame.data(), static_cast<uint32_t>(frame.size()),
                              reinterpret_cast<const unsigned char*>(block.data()), static_cast<uint32_t>(block.size()));
  if (length <= 0) {
    frame.clear();
    return false;
  }
  // Cuts the spare room off, so that frame.size() is the exact length that Add writes to the data
  // file.
  frame.resize(static_cast<size_t>(length));
  return true;
}

}  // namespace

bool CompressFrame(const std::string& block, std::string& frame) { return CompressFrameWith(Comp_Compress, block, frame); }

bool CompressFrame(compress::FrameCompressor& compressor, const std::string& block, std::string& frame) {
  return CompressFrameWith(
      [&compressor](char* out, uint32_t outLen, const unsigned char* in, uint32_t inLen) {
        return compressor.Compress(out, outLen, in, inLen);
      },
      block, frame);
}

StoreWriter::~StoreWriter() {
  FileClose(data_);
  FileClose(index_);
}

// Keeps the first reason only, so follow-on failures cannot hide the cause. A non-empty error_
// also makes Add and AddFrame refuse further grids.
bool StoreWriter::Fail(const std::string& what) {
  if (error_.empty()) error_ = what;
  return false;
}

// When the index file cannot be created, the data file stays open and is left to the destructor.
bool StoreWriter::Open(const std::string& dir, uint32_t level) {
  dataName_ = LevelFile(dir, level, kind_ == kCgd ? format::kCgdExtension : format::kAgdExtension);
  indexName_ = LevelFile(dir, level, kind_ == kCgd ? format::kCixExtension : format::kAixExtension);
  data_ = FileOpen(dataName_.c_str(), eWrite, eBinary);
  if (!data_) return Fail("cannot create " + dataName_);
  index_ = FileOpen(indexName_.c_str(), eWrite, eBinary);
  if (!index_) return Fail("cannot create " + indexName_);
  return true;
}

bool StoreWriter::WriteIndex(uint32_t offset, uint32_t size) {
  // A .cix entry is (offset, size); a .aix word its offset alone.
  char entry[format::kCixEntrySize];
  format::EncodeCixEntry(entry, {offset, size});
  // For AGD only the leading offset word of the encoded entry is written, and the size passed in
  // is dropped.
  const unsigned length = kind_ == kCgd ? format::kCixEntrySize : format::kWordSize;
  if (FileWrite(index_, entry, length) != static_cast<int>(length)) return Fail("cannot write " + indexName_);
  return true;
}

bool StoreWriter::WriteData(const char* bytes, size_t length) {
  // Checked before writing, so dataBytes_ never exceeds 32 bits and the casts to uint32_t in the
  // callers lose nothing.
  if (dataBytes_ + length > kMaxStoreBytes) return Fail(dataName_ + " would grow past 4 GiB");
  if (length && FileWrite(data_, bytes, static_cast<unsigned>(length)) != static_cast<int>(length))
    return Fail("cannot write " + dataName_);
  dataBytes_ += length;
  return true;
}

bool StoreWriter::Add(const std::string& block) {
  if (!error_.empty()) return false;
  if (!data_ || !index_) return Fail("store not open");
  const uint32_t offset = static_cast<uint32_t>(dataBytes_);
  // An AGD length is the difference between neighbouring offsets: blocks of 5, 0 and 7 bytes give
  // 0, 5, 5 and, from Close, 12. The offset is taken before WriteData advances dataBytes_.
  if (kind_ == kAgd) return WriteIndex(offset, 0) && WriteData(block.data(), block.size());
  if (block.empty()) return WriteIndex(offset, 0);
  if (!CompressFrame(block, frame_)) return Fail("cannot compress a block for " + dataName_);
  // The entry holds the size of the block before compression; the frame's own length follows from
  // the next entry's offset.
  return WriteIndex(offset, static_cast<uint32_t>(block.size())) && WriteData(frame_.data(), frame_.size());
}

// blockSize is the uncompressed size, as in Add; a 0 here would mark the grid as not in the store.
bool StoreWriter::AddFrame(const char* frame, uint32_t frameLength, uint32_t blockSize) {
  if (!error_.empty()) return false;
  if (!data_ || !index_ || kind_ != kCgd) return Fail("no CGD store open");
  return WriteIndex(static_cast<uint32_t>(dataBytes_), blockSize) && WriteData(frame, frameLength);
}

bool StoreWriter::Close() {
  if (!data_ || !index_) return Fail("store not open");
  // After an earlier failure the closing entry is left out, but both files are still closed.
  const bool closing = error_.empty() && WriteIndex(static_cast<uint32_t>(dataBytes_), 0);
  const bool dataClosed = FileClose(data_), indexClosed = FileClose(index_);
  // Cleared so that the destructor does not close the same handles again; a second Close reports
  // failure.
  data_ = index_ = nullptr;
  if (!dataClosed) Fail("cannot write " + dataName_);
  if (!indexClosed) Fail("cannot write " + indexName_);
  return closing && dataClosed && indexClosed;
}

namespace {

bool WriteStore(StoreWriter::Kind kind, const std::string& dir, uint32_t level,
                const std::vector<std::string>& blocks, std::string* error) {
  StoreWriter store(kind);
  bool ok = store.Open(dir, level);
  for (size_t i = 0; ok && i < blocks.size(); ++i) ok = store.Add(blocks[i]);
  // Close stands first so that it runs even after a failed step. If Open failed, Close fails too,
  // but Error() still gives Open's reason.
  ok = store.Close() && ok;
  if (!ok && error) *error = store.Error();
  return ok;
}

}  // namespace

bool WriteCgdStore(const std::string& dir, uint32_t level, const std::vector<std::string>& blocks,
                   std::string* error) {
  return WriteStore(StoreWriter::kCgd, dir, level, blocks, error);
}

bool WriteAgdStore(const std::string& dir, uint32_t level, const std::vector<std::string>& blocks,
                   std::string* error) {
  return WriteStore(StoreWriter::kAgd, dir, level, blocks, error);
}

bool WriteRegionFile(const std::string& dir, uint32_t level, const std::vector<uint32_t>& masks, std::string* error) {
  std::string rgn;
  rgn.reserve(masks.size() * format::kWordSize);
  for (uint32_t mask : masks) format::AppendWord(rgn, mask);
  return WriteWholeFile(LevelFile(dir, level, format::kRgnExtension), rgn, error);
}

bool WriteVersionFile(const std::string& dir, const std::string& version, const std::string& product,
                      std::string* error) {
  // The product line comes first, although the version is the earlier parameter.
  return WriteWholeFile(dir + "/version.dat", "Product Name=" + product + "\r\nData Version=" + version + "\r\n",
                        error);
}

}  // namespace mapgrid::gridwrite
