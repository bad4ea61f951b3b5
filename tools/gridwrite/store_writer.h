// Writers of a level's stores and of the other files of a grid directory.
//
// CGD store: <LEVEL>.cgd holds one compressed frame (Comp_Compress) per
// grid that is in the store, back to back in catalogue order; <LEVEL>.cix
// holds N + 1 entries of two little-endian 32-bit words (frame offset,
// block size), size 0 for a grid that is not in the store (no frame), and a
// closing entry (the .cgd length, 0).  AGD store: <LEVEL>.agd holds the
// blocks as they are, <LEVEL>.aix N + 1 offsets (the last one the .agd
// length); a grid that is not in the store has length 0.  Region file:
// <LEVEL>.rgn, one mask word per grid.  Offsets are 32-bit: a store
// cannot grow past 4 GiB - 1.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "compress/frame_compressor.h"

namespace mapgrid::gridwrite {

// Writes a level's CGD or AGD store grid by grid, in catalogue order.  Each
// call returns false once something failed; Error() then says what.  The
// destructor closes files left open (without reporting).
class StoreWriter {
 public:
  enum Kind { kCgd, kAgd };
  explicit StoreWriter(Kind kind) : kind_(kind) {}
  ~StoreWriter();
  StoreWriter(const StoreWriter&) = delete;
  StoreWriter& operator=(const StoreWriter&) = delete;

  // Creates (or truncates) the level's data and index files in dir.
  bool Open(const std::string& dir, uint32_t level);
  // The next grid: `block` compressed into a frame (CGD) or as it is (AGD);
  // an empty block is a grid that is not in the store.
  bool Add(const std::string& block);
  // The next grid, from a frame compressed already (CGD only): `frame` is
  // copied as it is and the entry records `blockSize`.
  bool AddFrame(const char* frame, uint32_t frameLength, uint32_t blockSize);
  // Writes the closing entry and closes both files.
  bool Close();

  // Bytes in the data file so far.
  uint64_t DataBytes() const { return dataBytes_; }
  const std::string& Error() const { return error_; }

 private:
  bool Fail(const std::string& what);
  bool WriteIndex(uint32_t offset, uint32_t size);
  bool WriteData(const char* bytes, size_t length);

  Kind kind_;
  FILE* data_ = nullptr;
  FILE* index_ = nullptr;
  std::string dataName_, indexName_;
  uint64_t dataBytes_ = 0;
  std::string frame_;  // compression buffer, reused
  std::string error_;
};

// Compresses `block` into one frame (Comp_Compress) in `frame`; false when
// it cannot.
bool CompressFrame(const std::string& block, std::string& frame);
// The same frame on a compressor that the calling thread owns.
bool CompressFrame(compress::FrameCompressor& compressor, const std::string& block, std::string& frame);

// Whole stores from all the level's blocks at once (see StoreWriter).  false,
// with a reason in *error when given, when a file cannot be written.
bool WriteCgdStore(const std::string& dir, uint32_t level, const std::vector<std::string>& blocks,
                   std::string* error = nullptr);
bool WriteAgdStore(const std::string& dir, uint32_t level, const std::vector<std::string>& blocks,
                   std::string* error = nullptr);

// <LEVEL>.rgn: one little-endian mask word per grid, in catalogue order.
bool WriteRegionFile(const std::string& dir, uint32_t level, const std::vector<uint32_t>& masks,
                     std::string* error = nullptr);

// version.dat: "Product Name=<product>" and "Data Version=<version>", each
// ended by CR LF.
bool WriteVersionFile(const std::string& dir, const std::string& version, const std::string& product,
                      std::string* error = nullptr);

}  // namespace mapgrid::gridwrite
