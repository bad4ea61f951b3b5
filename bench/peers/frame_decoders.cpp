// The zlib and libdeflate frame decoders of the peers benchmark (see
// frame_decoders.h).
#include "bench/peers/frame_decoders.h"

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>

namespace mapgrid::peers {

namespace {

constexpr unsigned kMethodStored = 0;
constexpr unsigned kMethodDeflate = 8;

unsigned Method(const unsigned char* frame) { return frame[0] | unsigned{frame[1]} << 8; }

// A stored frame's block, or false when the frame is neither stored nor
// deflated; `handled` tells whether the frame was stored.
bool CopyStored(const unsigned char* frame, size_t frameLength, unsigned char* out, size_t blockLength,
                bool& handled) {
  handled = Method(frame) != kMethodDeflate;
  if (!handled) return true;
  if (Method(frame) != kMethodStored || frameLength - kFrameHeaderBytes != blockLength) return false;
  std::memcpy(out, frame + kFrameHeaderBytes, blockLength);
  return true;
}

}  // namespace

ZlibDecoder::ZlibDecoder() {
  // Raw deflate, 32 KiB window, as the grid stores decode.
  if (inflateInit2(&stream_, -15) != Z_OK) std::abort();
}

ZlibDecoder::~ZlibDecoder() { inflateEnd(&stream_); }

bool ZlibDecoder::Decode(const unsigned char* frame, size_t frameLength, unsigned char* out, size_t blockLength) {
  if (frameLength < kFrameHeaderBytes) return false;
  bool stored = false;
  const bool copied = CopyStored(frame, frameLength, out, blockLength, stored);
  if (stored) return copied;
  inflateReset(&stream_);
  stream_.next_in = const_cast<unsigned char*>(frame + kFrameHeaderBytes);
  stream_.avail_in = static_cast<uInt>(frameLength - kFrameHeaderBytes);
  stream_.next_out = out;
  stream_.avail_out = static_cast<uInt>(blockLength);
  return inflate(&stream_, Z_FINISH) == Z_STREAM_END && stream_.avail_out == 0;
}

LibdeflateDecoder::LibdeflateDecoder() : decoder_(libdeflate_alloc_decompressor()) {
  if (!decoder_) std::abort();
}

LibdeflateDecoder::~LibdeflateDecoder() { libdeflate_free_decompressor(decoder_); }

bool LibdeflateDecoder::Decode(const unsigned char* frame, size_t frameLength, unsigned char* out,
                               size_t blockLength) {
  if (frameLength < kFrameHeaderBytes) return false;
  bool stored = false;
  const bool copied = CopyStored(frame, frameLength, out, blockLength, stored);
  if (stored) return copied;
  // With no actual-length output, success means exactly blockLength bytes.
  return libdeflate_deflate_decompress(decoder_, frame + kFrameHeaderBytes, frameLength - kFrameHeaderBytes, out,
                                       blockLength, nullptr) == LIBDEFLATE_SUCCESS;
}

}  // namespace mapgrid::peers
