// A compressor of frames that a thread owns: it writes the frames that
// Comp_Compress writes (compress/frame.h), byte for byte, on a deflate state
// of its own, so that threads each holding one compress at the same time.
#pragma once

#include <cstdint>
#include <memory>

#include "baseutil/export.h"

namespace mapgrid::compress {

class MAPGRID_API FrameCompressor {
 public:
  FrameCompressor();
  ~FrameCompressor();
  FrameCompressor(const FrameCompressor&) = delete;
  FrameCompressor& operator=(const FrameCompressor&) = delete;

  // As Comp_Compress: the frame length; -1 when the frame does not fit in
  // outLen bytes; 0 when the deflate state cannot be created (the next call
  // tries again).  An outLen of 6 bytes or fewer ends the process with exit
  // status 5.  One call at a time on one object.
  int Compress(char* out, uint32_t outLen, const unsigned char* in, uint32_t inLen);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace mapgrid::compress
