// Comp_ZipFiles: packs files into one output file of deflated frames, one
// frame per 3 MiB chunk (layout and result codes in compress/archive.h).
//
// Memory per call stays bounded whatever the file sizes: one chunk buffer,
// one output buffer of chunk + 1006 bytes (grown by 1 MiB for data that do
// not compress enough), and one deflate state per attempt.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "baseutil/file_access.h"
#include "baseutil/memory.h"
#include "compress/archive.h"
#include "compress/frame.h"
#include "compress/internal/zlib_engine.h"

namespace {

using mapgrid::compress::EngineMemory;

// Files are read and compressed this much at a time.
constexpr uint32_t kChunkSize = 3 * 1024 * 1024;
// First output room beyond the chunk: enough for a whole chunk of data that
// do not compress at all (stored blocks) plus the frame header.
constexpr uint32_t kFirstRoomExtra = 1006;
// Added to the room each time a frame does not fit.
constexpr uint32_t kRoomStep = 1024 * 1024;

constexpr EngineMemory kArchiveMemory{"Comp_ZipFiles", false};

using File = FileHandle;
using Block = HeapBlock<unsigned char>;

// One deflate state, created for one compression attempt.
class Engine {
 public:
  Engine() { ready_ = mapgrid::compress::InitDeflate(stream_, kArchiveMemory); }
  ~Engine() {
    if (ready_) deflateEnd(&stream_);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  bool ready() const { return ready_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_;
  bool ready_ = false;
};

std::string FilePath(const char* directory, const char* name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  return path + name;
}

// Compresses `chunk` into a frame at the start of `frame`, which is resized
// to each attempt's room.  Returns the frame length, or -3 when memory runs
// out.
int CompressChunk(const unsigned char* chunk, uint32_t chunkLen, Block& frame) {
  for (uint32_t room = chunkLen + kFirstRoomExtra;; room += kRoomStep) {
    void* grown = custom_realloc(frame.get(), room, "Comp_ZipFiles", false);
    if (!grown) return -3;
    frame.release();
    frame.reset(static_cast<unsigned char*>(grown));

    Engine engine;
    if (!engine.ready()) return -3;
    char* out = reinterpret_cast<char*>(frame.get());
    const int length = mapgrid::compress::DeflateFrame(engine.stream(), out, room, chunk, chunkLen);
    if (length > 0) {
      // The buffer is ours, so the reserved bytes say nothing rather than
      // carry what the heap held.
      std::memset(out + 2, 0, COMP_FRAME_HEADER_SIZE - 2);
      return length;
    }
  }
}

// Packs the `length` bytes of `in` into frames on `out`.  Returns 0, -2, -3,
// or 1 when a frame was not written completely.
int PackFile(FILE* in, long length, FILE* out, uint32_t& written) {
  Block frame;
  for (long remaining = length; remaining > 0;) {
    const uint32_t chunkLen = remaining < kChunkSize ? static_cast<uint32_t>(remaining) : kChunkSize;
    Block chunk(static_cast<unsigned char*>(custom_malloc(chunkLen, "Comp_ZipFiles", false)));
    if (!chunk) return -2;
    // A file that got shorter since its length was taken still gives the
    // chunks its length promised; the missing bytes are zeros.
    const int got = FileRead(in, chunk.get(), chunkLen, 1);
    const uint32_t read = got > 0 ? static_cast<uint32_t>(got) : 0;
    if (read < chunkLen) std::memset(chunk.get() + read, 0, chunkLen - read);

    const int frameLen = CompressChunk(chunk.get(), chunkLen, frame);
    if (frameLen < 0) return frameLen;
    if (FileWrite(out, frame.get(), static_cast<unsigned>(frameLen)) != frameLen) return 1;
    written += static_cast<uint32_t>(frameLen);
    remaining -= chunkLen;
  }
  return 0;
}

}  // namespace

int Comp_ZipFiles(const char* directory, char** names, int count, const char* output, int* total) {
  *total = 0;
  File out(FileOpen(output, eWrite, eBinary));
  if (!out) return -1;

  uint32_t written = 0;  // bytes, kept unsigned so that a huge output wraps rather than overflows
  for (int i = 0; i < count; ++i) {
    if (!directory) return -1;
    const std::string path = FilePath(directory, names[i]);
    const long length = FileLength(path.c_str());
    File in(FileOpen(path.c_str(), eRead, eBinary));
    if (!in) return i + 1;

    const int packed = PackFile(in.get(), length, out.get(), written);
    std::memcpy(total, &written, sizeof *total);  // bit for bit: a count past INT_MAX wraps
    if (packed == 1) return i + 1;
    if (packed != 0) return packed;
    // A write error that the stream buffer has hidden shows here, while it
    // can still be put down to this file.
    if (FileFlush(out.get()) != 0) return i + 1;
  }
  if (!FileClose(out.release()) && count > 0) return count;
  return 0;
}
