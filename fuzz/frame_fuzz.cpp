// Deflate frames on any bytes.  Input: three bytes giving the output length
// (little-endian, below 256 KiB), then a frame.
//
// Comp_UnCompress: decoding in place (the frame at the end of the output
// buffer) gives the same result as decoding from a separate copy and, on
// success, the same decoded bytes.  Comp_Compress: the frame it makes of
// the input's frame bytes, taken as data, decodes back to them, separately
// and in place.
#include <zlib.h>

#include <cstring>
#include <vector>

#include "compress/compress.h"
#include "fuzz/fuzz_check.h"

namespace {

// Decodes separately into exactly outLen bytes filled with `fill`.
int Separately(const unsigned char* frame, uint32_t inLen, uint32_t outLen, unsigned char fill,
               std::vector<unsigned char>* out) {
  out->assign(outLen, fill);
  return Comp_UnCompress(reinterpret_cast<char*>(out->data()), outLen, frame, inLen, false);
}

// Decodes in place: the frame copied to the end of an outLen-byte buffer.
int InPlace(const unsigned char* frame, uint32_t inLen, uint32_t outLen, std::vector<unsigned char>* out) {
  out->assign(outLen, 0);
  if (inLen) std::memcpy(out->data() + (outLen - inLen), frame, inLen);
  return Comp_UnCompress(reinterpret_cast<char*>(out->data()), outLen, out->data() + (outLen - inLen), inLen,
                         true);
}

void CheckDecoding(const unsigned char* frame, uint32_t inLen, uint32_t outLen) {
  std::vector<unsigned char> zeros, ones, inPlace;
  const int result = Separately(frame, inLen, outLen, 0x00, &zeros);
  FUZZ_CHECK(result == 0 || result == 2);
  FUZZ_CHECK(Separately(frame, inLen, outLen, 0xFF, &ones) == result);
  if (inLen > outLen) return;  // no room to decode in place
  FUZZ_CHECK(InPlace(frame, inLen, outLen, &inPlace) == result);
  if (result != 0) return;
  // The decoded length: where the two separate decodings' fillings show.
  uint32_t decoded = 0;
  while (decoded < outLen && zeros[decoded] == ones[decoded]) ++decoded;
  FUZZ_CHECK(decoded == 0 || std::memcmp(inPlace.data(), zeros.data(), decoded) == 0);
}

void CheckRoundTrip(const unsigned char* data, uint32_t length) {
  std::vector<char> frame(compressBound(length) + 64);
  const int frameLen = Comp_Compress(frame.data(), static_cast<uint32_t>(frame.size()), data, length);
  FUZZ_CHECK(frameLen > 6);
  const auto* bytes = reinterpret_cast<const unsigned char*>(frame.data());
  const uint32_t inLen = static_cast<uint32_t>(frameLen);

  std::vector<unsigned char> out;
  FUZZ_CHECK(Separately(bytes, inLen, length, 0x00, &out) == 0);
  FUZZ_CHECK(length == 0 || std::memcmp(out.data(), data, length) == 0);
  const uint32_t room = inLen > length ? inLen : length;
  FUZZ_CHECK(InPlace(bytes, inLen, room, &out) == 0);
  FUZZ_CHECK(length == 0 || std::memcmp(out.data(), data, length) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint32_t outLen = data[0] | static_cast<uint32_t>(data[1]) << 8 | static_cast<uint32_t>(data[2] & 3) << 16;
  const unsigned char* frame = data + 3;
  const uint32_t inLen = static_cast<uint32_t>(size - 3);
  CheckDecoding(frame, inLen, outLen);
  CheckRoundTrip(frame, inLen);
  return 0;
}
