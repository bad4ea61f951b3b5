// Comp_Compress and the shared compressor it runs on.
//
// The compressor is one deflate state, created by the first call and kept
// until the process ends; every call resets it and writes a fresh stream, so
// nothing carries over between calls.  There is no lock: callers do not
// compress concurrently (see compress/frame.h).
#include <zlib.h>

#include "compress/frame.h"
#include "compress/internal/zlib_engine.h"

namespace {

using mapgrid::compress::EngineMemory;

// Quiet, so that a compressor that cannot be had is the documented 0 result
// rather than the end of the process.
const EngineMemory kCompressorMemory{"Comp_Compress", true};

z_stream sharedStream;
bool sharedReady = false;

}  // namespace

int Comp_Compress(char* out, uint32_t outLen, const unsigned char* in, uint32_t inLen) {
  if (!sharedReady) {
    if (!mapgrid::compress::InitDeflate(sharedStream, kCompressorMemory)) return 0;
    sharedReady = true;
  }
  if (outLen <= COMP_FRAME_HEADER_SIZE) mapgrid::compress::EngineFailure();
  return mapgrid::compress::DeflateFrame(sharedStream, out, outLen, in, inLen);
}
