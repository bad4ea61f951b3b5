// The two raw-deflate decoders that the peers are measured with: zlib's
// inflate, the engine of record, and libdeflate's whole-buffer decoder.
//
// Both take one compressed frame as the CGD store and the SQLite tile store
// hold it (a 2-byte little-endian method word, four reserved bytes, then
// for method 8 a raw deflate stream and for method 0 the block itself) and
// write the block into a caller's buffer of the block's length.  Each object
// keeps its decoder state across calls, as a reader that decodes many frames
// would, and is used by one thread at a time.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

struct libdeflate_decompressor;

namespace mapgrid::peers {

// Bytes before a frame's payload.
constexpr size_t kFrameHeaderBytes = 6;

class ZlibDecoder {
 public:
  ZlibDecoder();
  ~ZlibDecoder();
  ZlibDecoder(const ZlibDecoder&) = delete;
  ZlibDecoder& operator=(const ZlibDecoder&) = delete;

  // true when the frame decodes to exactly `blockLength` bytes at `out`.
  bool Decode(const unsigned char* frame, size_t frameLength, unsigned char* out, size_t blockLength);

 private:
  z_stream stream_{};
};

class LibdeflateDecoder {
 public:
  LibdeflateDecoder();
  ~LibdeflateDecoder();
  LibdeflateDecoder(const LibdeflateDecoder&) = delete;
  LibdeflateDecoder& operator=(const LibdeflateDecoder&) = delete;

  // true when the frame decodes to exactly `blockLength` bytes at `out`.
  bool Decode(const unsigned char* frame, size_t frameLength, unsigned char* out, size_t blockLength);

 private:
  libdeflate_decompressor* decoder_;
};

}  // namespace mapgrid::peers
