// FrameCompressor (see frame_compressor.h): the frame writer of the zlib
// engine on a z_stream of the object's own.
#include "compress/frame_compressor.h"

#include <zlib.h>

#include "compress/frame.h"
#include "compress/internal/zlib_engine.h"

namespace mapgrid::compress {

namespace {

// Quiet, as Comp_Compress's: a compressor that cannot be had is the 0
// result rather than the end of the process.
const EngineMemory kFrameCompressorMemory{"FrameCompressor", true};

}  // namespace

struct FrameCompressor::State {
  z_stream stream{};
  bool ready = false;
  ~State() {
    if (ready) deflateEnd(&stream);
  }
};

FrameCompressor::FrameCompressor() : state_(std::make_unique<State>()) {}
FrameCompressor::~FrameCompressor() = default;

int FrameCompressor::Compress(char* out, uint32_t outLen, const unsigned char* in, uint32_t inLen) {
  if (!state_->ready) {
    if (!InitDeflate(state_->stream, kFrameCompressorMemory)) return 0;
    state_->ready = true;
  }
  if (outLen <= COMP_FRAME_HEADER_SIZE) EngineFailure();
  return DeflateFrame(state_->stream, out, outLen, in, inLen);
}

}  // namespace mapgrid::compress
