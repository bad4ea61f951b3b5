// Comp_UnCompress and the process-wide decoder states.
//
// Decoding needs a raw inflate state (with its 32 KiB window) and the piece
// buffer of in-place decoding.  The library keeps a pool of such decoders
// from load to unload: one is made at load, and a call that finds every
// decoder of the pool busy makes another, which joins the pool when the call
// ends.  So calls on different threads decode at the same time, each with a
// decoder of its own; the pool holds as many decoders as calls ever
// overlapped.  The pool's lock is held only to take or give back a decoder,
// never while decoding.
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <new>

#include "baseutil/locks.h"
#include "baseutil/memory.h"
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

// One decoder: used by one call at a time.
struct Decoder {
  Decoder() { ready = Init(); }
  ~Decoder() {
    if (ready) inflateEnd(&stream);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  bool Init() {
    stream = z_stream{};
    mapgrid::compress::UseEngineMemory(stream, kDecoderMemory);
    if (inflateInit2(&stream, mapgrid::compress::kWindowBits) != Z_OK) return false;
    // Decode a one-byte stored block without finishing, so that zlib takes
    // its window now rather than on the first call that needs it.  Every
    // later reset keeps the window.
    static const unsigned char kOneByte[] = {0x01, 0x01, 0x00, 0xFE, 0xFF, 0x00};
    unsigned char sink[1];
    stream.next_in = const_cast<Bytef*>(kOneByte);
    stream.avail_in = sizeof kOneByte;
    stream.next_out = sink;
    stream.avail_out = sizeof sink;
    inflate(&stream, Z_NO_FLUSH);
    return true;
  }

  z_stream stream;
  bool ready = false;
  Decoder* next = nullptr;  // in the pool's free list
  unsigned char piece[kPieceSize];
};

class DecoderPool {
 public:
  DecoderPool() MAPGRID_NO_TSA { free_ = Make(); }
  ~DecoderPool() MAPGRID_NO_TSA {
    while (Decoder* d = free_) {
      free_ = d->next;
      Destroy(d);
    }
  }
  DecoderPool(const DecoderPool&) = delete;
  DecoderPool& operator=(const DecoderPool&) = delete;

  int Decode(char* out, uint32_t outLen, const unsigned char* in, uint32_t inLen, bool inPlace, uint32_t* decoded) {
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
        Decoder* d = Take();
        if (!d) return COMP_RESULT_NO_MEMORY;
        if (!d->ready && !(d->ready = d->Init())) {
          GiveBack(d);
          return COMP_RESULT_NO_MEMORY;
        }
        InflateRequest request{reinterpret_cast<unsigned char*>(out), outLen, payload, payloadLen, inPlace};
        InflateOutcome outcome = mapgrid::compress::InflatePayload(d->stream, d->piece, request);
        GiveBack(d);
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
  static Decoder* Make() {
    void* memory = custom_malloc(sizeof(Decoder), "Comp_UnCompress", false);
    return memory ? new (memory) Decoder : nullptr;
  }
  static void Destroy(Decoder* d) {
    d->~Decoder();
    custom_free(d);
  }

  // A free decoder, or a new one when all are busy; null without memory.
  Decoder* Take() MAPGRID_EXCLUDES(lock_) {
    {
      CritSecLock hold(lock_);
      if (Decoder* d = free_) {
        free_ = d->next;
        return d;
      }
    }
    return Make();
  }
  void GiveBack(Decoder* d) MAPGRID_EXCLUDES(lock_) {
    CritSecLock hold(lock_);
    d->next = free_;
    free_ = d;
  }

  critSec lock_;
  Decoder* free_ MAPGRID_GUARDED_BY(lock_) = nullptr;
  std::atomic<uint32_t> asideCopies_{0};
};

// Created when the library is loaded, released when it is unloaded.
DecoderPool decoders;

}  // namespace

int Comp_UnCompress(char* out, uint32_t outLen, const unsigned char* in, uint32_t inLen, bool inPlace) {
  return decoders.Decode(out, outLen, in, inLen, inPlace, nullptr);
}

int Comp_UnCompressLength(char* out, uint32_t outLen, const unsigned char* in, uint32_t inLen, bool inPlace,
                          uint32_t* decoded) {
  return decoders.Decode(out, outLen, in, inLen, inPlace, decoded);
}

uint32_t Comp_Diagnostics_AsideCopies() { return decoders.AsideCopies(); }
