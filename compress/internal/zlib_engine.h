// The one place that fixes how this library drives zlib: the deflate
// parameters every frame is written with, the allocator hooks that route the
// engine's memory through the shared allocator, and the frame writer used by
// both Comp_Compress and the archive writer.
#pragma once

#include <zlib.h>

#include <cstdint>

namespace mapgrid::compress {

// Raw deflate (no zlib or gzip wrapper) with a 32 KiB window, level 6,
// memory level 8, default strategy.
constexpr int kWindowBits = -15;
constexpr int kLevel = 6;
constexpr int kMemLevel = 8;

// What the allocator hooks of one engine pass to custom_malloc.
struct EngineMemory {
  const char* label;
  bool quiet;  // true: a failed allocation gives null to zlib instead of ending the process
};

// Fills zalloc, zfree and opaque of `stream` so that zlib takes its memory
// from custom_malloc under `memory` (which must outlive the stream).
void UseEngineMemory(z_stream& stream, const EngineMemory& memory);

// deflateInit2 with the parameters above; true on success.
bool InitDeflate(z_stream& stream, const EngineMemory& memory);

// Writes one deflated frame of the inLen bytes at `in` into out[0, outLen)
// on `stream` (reset first, so nothing carries over from an earlier call).
// The method word is written, the reserved bytes are not.  outLen must be
// above the header size.  Returns the frame length, or -1 when it does not
// fit (or would be longer than INT32_MAX).  An error of the engine itself
// ends the process with status 5.
int DeflateFrame(z_stream& stream, char* out, uint32_t outLen, const unsigned char* in,
                 uint32_t inLen);

// Ends the process for an internal error of the compression engine.
[[noreturn]] void EngineFailure();

}  // namespace mapgrid::compress
