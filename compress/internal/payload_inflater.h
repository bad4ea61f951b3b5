// Inflates the raw deflate payload of one frame, into a separate buffer or
// in place (internal to the decompressor).
#pragma once

#include <zlib.h>

#include <cstdint>

namespace mapgrid::compress {

// Largest piece decoded through the piece buffer: the size of the deflate
// window.
constexpr uint32_t kPieceSize = 32768;

// Below this many bytes between the write position and the next unread input
// byte, in-place decoding goes piece by piece through the piece buffer
// instead of straight into the output.  Straight decoding may only fill the
// gap, and the gap shrinks as the output closes in on the input; every call
// that does not end the stream costs zlib a window update and a slow tail,
// so short calls are not worth it.  Measured on 64 KiB to 1 MiB blocks, one
// piece is the best threshold: typically one straight call, then one or two
// pieces.
constexpr uint32_t kMinDirectGap = kPieceSize;

struct InflateRequest {
  unsigned char* out;
  uint32_t outLen;
  const unsigned char* payload;
  uint32_t payloadLen;
  // true when the payload may lie in out's path: every byte of the output
  // is then written only after the unread input under it has been read, or
  // copied aside.
  bool inPlace;
};

struct InflateOutcome {
  int result;        // COMP_RESULT_OK, COMP_RESULT_BAD_DATA or COMP_RESULT_NO_MEMORY
  bool madeAsideCopy;
  uint32_t decoded;  // bytes written to out (meaningful with COMP_RESULT_OK)
};

// Decodes `request` with `stream` (a raw inflate state, reset here first).
// `piece` is a buffer of kPieceSize bytes that does not overlap the request.
InflateOutcome InflatePayload(z_stream& stream, unsigned char* piece, const InflateRequest& request);

}  // namespace mapgrid::compress
