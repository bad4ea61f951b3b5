// Comp_UnCompress and the process-wide decompressor state.
//
// One Decompressor lives in this library from load to unload: the raw
// inflate state (its 32 KiB window is allocated at load; zlib's fixed-code
// tables are built in and shared), the piece buffer of in-place decoding,
// and the lock that makes all decompressions of the process take turns.
#include <zlib.h>

#include <atomic>
#include <cstring>

#include "baseutil/locks.h"
#include "baseutil/thread_annotations.h"
#include "compress/frame.h"
#include "compress/internal/payload_inflater.h"
#include "compress/internal/zlib_engine.h"

namespace {

using mapgrid::compress::EngineMemory;
using mapgrid::compress::InflateOutcome;
using mapgrid::compress::InflateRequest;
using mapgrid::compress::kPieceSize;

constexpr EngineMemory kDecoderMemory{"Comp_UnCompress", false};

class Decompressor {
 public:
  Decompressor() MAPGRID_NO_TSA { ready_ = Init(); }
  ~Decompressor() MAPGRID_NO_TSA {
    if (ready_) inflateEnd(&stream_);
  }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  int Decode(char* out, uint32_t outLen, const unsigned char* in, uint32_t inLen, bool inPlace, uint32_t* decoded)
      MAPGRID_EXCLUDES(lock_) {
    CritSecLock hold(lock_);
    if (decoded) *decoded = 0;
    if (inLen < COMP_FRAME_HEADER_SIZE) return COMP_RESULT_BAD_DATA;
    const unsigned method = in[0] | static_cast<unsigned>(in[1]) << 8;
    const unsigned char* payload = in + COMP_FRAME_HEADER_SIZE;
    const uint32_t payloadLen = inLen - COMP_FRAME_HEADER_SIZE;

    switch (method) {
      case COMP_METHOD_STORED: {
        // In place the payload lies after its destination; memmove copies
        // overlapping bytes in the right order.  Nothing goes past outLen.
        const uint32_t n = payloadLen < outLen ? payloadLen : outLen;
        if (n != 0) std::memmove(out, payload, n);
        if (decoded) *decoded = n;
        return payloadLen <= outLen ? COMP_RESULT_OK : COMP_RESULT_BAD_DATA;
      }
      case COMP_METHOD_DEFLATED: {
        if (!ready_ && !(ready_ = Init())) return COMP_RESULT_NO_MEMORY;
        InflateRequest request{reinterpret_cast<unsigned char*>(out), outLen, payload, payloadLen,
                               inPlace};
        InflateOutcome outcome = mapgrid::compress::InflatePayload(stream_, piece_, request);
        if (outcome.madeAsideCopy) asideCopies_.fetch_add(1, std::memory_order_relaxed);
        if (decoded) *decoded = outcome.decoded;
        return outcome.result;
      }
      default:
        return COMP_RESULT_BAD_DATA;
    }
  }

  uint32_t AsideCopies() const { return asideCopies_.load(std::memory_order_relaxed); }

 private:
  bool Init() MAPGRID_REQUIRES(lock_) {
    stream_ = z_stream{};
    mapgrid::compress::UseEngineMemory(stream_, kDecoderMemory);
    if (inflateInit2(&stream_, mapgrid::compress::kWindowBits) != Z_OK) return false;
    // Decode a one-byte stored block without finishing, so that zlib takes
    // its window now rather than on the first call that needs it.  Every
    // later reset keeps the window.
    static const unsigned char kOneByte[] = {0x01, 0x01, 0x00, 0xFE, 0xFF, 0x00};
    unsigned char sink[1];
    stream_.next_in = const_cast<Bytef*>(kOneByte);
    stream_.avail_in = sizeof kOneByte;
    stream_.next_out = sink;
    stream_.avail_out = sizeof sink;
    inflate(&stream_, Z_NO_FLUSH);
    return true;
  }

  critSec lock_;
  z_stream stream_ MAPGRID_GUARDED_BY(lock_);
  bool ready_ MAPGRID_GUARDED_BY(lock_) = false;
  unsigned char piece_[kPieceSize] MAPGRID_GUARDED_BY(lock_);
  std::atomic<uint32_t> asideCopies_{0};
};

// Created when the library is loaded, released when it is unloaded.
Decompressor decompressor;

}  // namespace

int Comp_UnCompress(char* out, uint32_t outLen, const unsigned char* in, uint32_t inLen,
                    bool inPlace) {
  return decompressor.Decode(out, outLen, in, inLen, inPlace, nullptr);
}

int Comp_UnCompressLength(char* out, uint32_t outLen, const unsigned char* in, uint32_t inLen, bool inPlace,
                          uint32_t* decoded) {
  return decompressor.Decode(out, outLen, in, inLen, inPlace, decoded);
}

uint32_t Comp_Diagnostics_AsideCopies() { return decompressor.AsideCopies(); }
