// zlib set-up shared by the compressor, the decompressor and the archive
// writer.
#include "compress/internal/zlib_engine.h"

#include <climits>
#include <cstdlib>

#include "baseutil/memory.h"
#include "compress/frame.h"

namespace mapgrid::compress {
namespace {

voidpf EngineAlloc(voidpf opaque, uInt items, uInt size) {
  const auto* memory = static_cast<const EngineMemory*>(opaque);
  const uint64_t bytes = static_cast<uint64_t>(items) * size;
  if (bytes > UINT32_MAX) return Z_NULL;
  return custom_malloc(static_cast<unsigned>(bytes), memory->label, memory->quiet);
}

void EngineFree(voidpf, voidpf block) { custom_free(block); }

}  // namespace

void UseEngineMemory(z_stream& stream, const EngineMemory& memory) {
  stream.zalloc = EngineAlloc;
  stream.zfree = EngineFree;
  stream.opaque = const_cast<EngineMemory*>(&memory);
}

bool InitDeflate(z_stream& stream, const EngineMemory& memory) {
  stream = z_stream{};
  UseEngineMemory(stream, memory);
  return deflateInit2(&stream, kLevel, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) ==
         Z_OK;
}

int DeflateFrame(z_stream& stream, char* out, uint32_t outLen, const unsigned char* in,
                 uint32_t inLen) {
  if (deflateReset(&stream) != Z_OK) EngineFailure();

  // The frame length is returned as an int, so a frame may use at most
  // INT32_MAX bytes of the target.
  const uint32_t usable = outLen < static_cast<uint32_t>(INT32_MAX) ? outLen : INT32_MAX;
  stream.next_in = const_cast<Bytef*>(in);
  stream.avail_in = inLen;
  stream.next_out = reinterpret_cast<Bytef*>(out) + COMP_FRAME_HEADER_SIZE;
  stream.avail_out = usable - COMP_FRAME_HEADER_SIZE;

  // One call compresses everything and finishes the stream.  When the room
  // runs out first, deflate stops at the end of the room (Z_OK, or
  // Z_BUF_ERROR when no progress was possible) and has written nothing
  // beyond it.  A stream that fills the room exactly also stops with Z_OK;
  // a further call tells whether anything is still pending.  deflate refuses
  // a call without room, so that call gets one spare byte outside out: if it
  // takes it, the stream did not fit.
  int status = deflate(&stream, Z_FINISH);
  if (status == Z_OK && stream.avail_out == 0) {
    Bytef spare;
    stream.next_out = &spare;
    stream.avail_out = 1;
    status = deflate(&stream, Z_FINISH);
    if (stream.avail_out == 0) status = Z_OK;
  }
  if (status != Z_STREAM_END && status != Z_OK && status != Z_BUF_ERROR) EngineFailure();

  out[0] = static_cast<char>(COMP_METHOD_DEFLATED & 0xFF);
  out[1] = static_cast<char>(COMP_METHOD_DEFLATED >> 8);
  if (status != Z_STREAM_END) return -1;
  return static_cast<int>(COMP_FRAME_HEADER_SIZE + stream.total_out);
}

void EngineFailure() { std::exit(5); }

}  // namespace mapgrid::compress
