// Comp_FrameBuffer and Comp_UnCompressWhole (see internal/whole_frame.h).
#include "compress/internal/whole_frame.h"

#include <libdeflate.h>

#include <atomic>

#include "baseutil/memory.h"
#include "compress/frame.h"
#include "compress/internal/stream_check.h"

namespace {

// What one thread keeps between frames.
struct ThreadDecoder {
  ThreadDecoder() = default;
  // Copying is deleted because the destructor frees both pointers, and a copy would free them a
  // second time.
  ThreadDecoder(const ThreadDecoder&) = delete;
  ThreadDecoder& operator=(const ThreadDecoder&) = delete;
  ~ThreadDecoder() {
    if (decompressor) libdeflate_free_decompressor(decompressor);
    custom_free(frame);
  }
  libdeflate_decompressor* decompressor = nullptr;
  unsigned char* frame = nullptr;
  uint32_t capacity = 0;
};

// Each thread has its own decompressor and buffer, so neither needs a lock.
thread_local ThreadDecoder threadDecoder;
std::atomic<uint32_t> fallbacks{0};

// Frame buffers grow in steps of this many bytes, so that a thread reading
// frames of many sizes reallocates only a few times.
constexpr uint32_t kFrameBufferStep = 16384;

}  // namespace

// The returned block stays owned by the thread. It is valid until the same thread asks for more
// than the capacity, or ends.
unsigned char* Comp_FrameBuffer(uint32_t length) {
  ThreadDecoder& t = threadDecoder;
  if (length <= t.capacity && t.frame) return t.frame;
  // Rounds up to a whole step: 100 gives 16384 and 16385 gives 32768. The sum is made in 64 bits
  // because lengths near UINT32_MAX would wrap in 32.
  const uint64_t rounded = (uint64_t{length} + kFrameBufferStep - 1) / kFrameBufferStep * kFrameBufferStep;
  const uint32_t capacity = rounded > UINT32_MAX ? length : static_cast<uint32_t>(rounded);
  // The old content is not kept: a fresh block, not a reallocation.
  custom_free(t.frame);
  t.frame = static_cast<unsigned char*>(custom_malloc(capacity ? capacity : 1, "Comp_FrameBuffer", true));
  // After a failed allocation the capacity is 0 and the frame null, so the next call tries again.
  t.capacity = t.frame ? capacity : 0;
  return t.frame;
}

int Comp_UnCompressWhole(char* out, uint32_t outLen, const unsigned char* in, uint32_t inLen, uint32_t* decoded) {
  if (inLen > COMP_FRAME_HEADER_SIZE && (in[0] | in[1] << 8) == COMP_METHOD_DEFLATED) {
    ThreadDecoder& t = threadDecoder;
    if (!t.decompressor) t.decompressor = libdeflate_alloc_decompressor();
    if (t.decompressor) {
      const unsigned char* payload = in + COMP_FRAME_HEADER_SIZE;
      const uint32_t payloadLen = inLen - COMP_FRAME_HEADER_SIZE;
      size_t used = 0, produced = 0;
      // The agreement check comes last, so it runs only on a stream libdeflate has already
      // decoded.
      if (libdeflate_deflate_decompress_ex(t.decompressor, payload, payloadLen, out, outLen, &used, &produced) ==
              LIBDEFLATE_SUCCESS &&
          used <= payloadLen && produced <= outLen && mapgrid::compress::DecodersAgreeOn(payload, payloadLen)) {
        if (decoded) *decoded = static_cast<uint32_t>(produced);
        return COMP_RESULT_OK;
      }
      fallbacks.fetch_add(1, std::memory_order_relaxed);
    }
  }
  // Decodes again from the start of the frame, after libdeflate may have written to out; in must
  // therefore not overlap out.
  return Comp_UnCompressLength(out, outLen, in, inLen, false, decoded);
}

uint32_t Comp_Diagnostics_WholeFallbacks() { return fallbacks.load(std::memory_order_relaxed); }
