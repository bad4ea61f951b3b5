// Whole-frame decoding on any bytes.  Input: three bytes giving the output
// length (little-endian, below 256 KiB), then a frame.
//
// Comp_UnCompressWhole (libdeflate, with zlib behind it) and zlib's own
// Comp_UnCompressLength give the same result code, the same decoded length
// and, on success, the same bytes.
#include <cstring>
#include <vector>

#include "compress/compress.h"
#include "compress/internal/whole_frame.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint32_t outLen = data[0] | static_cast<uint32_t>(data[1]) << 8 | static_cast<uint32_t>(data[2] & 3) << 16;
  const uint32_t inLen = static_cast<uint32_t>(size - 3);
  // Both decode from a heap copy of exactly the frame's length, so that the
  // sanitizer sees any read past it; the output has exactly outLen bytes.
  std::vector<unsigned char> frame(data + 3, data + size);
  std::vector<char> zlibOut(outLen), wholeOut(outLen);
  uint32_t zlibDecoded = 0, wholeDecoded = 0;
  const int zlib = Comp_UnCompressLength(zlibOut.data(), outLen, frame.data(), inLen, false, &zlibDecoded);
  unsigned char* buffer = Comp_FrameBuffer(inLen);
  FUZZ_CHECK(buffer != nullptr);
  if (inLen) std::memcpy(buffer, frame.data(), inLen);
  const int whole = Comp_UnCompressWhole(wholeOut.data(), outLen, buffer, inLen, &wholeDecoded);
  FUZZ_CHECK(whole == zlib);
  FUZZ_CHECK(wholeDecoded == zlibDecoded);
  FUZZ_CHECK(whole != COMP_RESULT_OK || wholeDecoded == 0 ||
             std::memcmp(wholeOut.data(), zlibOut.data(), wholeDecoded) == 0);
  return 0;
}
