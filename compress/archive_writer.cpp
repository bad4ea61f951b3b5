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
#include "baseutil/platform.h"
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
// or 1 when a chunk could not be read whole or a frame was not written
// completely.
int PackFile(FILE* in, long length, FILE* out, uint32_t& written) {
  Block frame;
  for (long remaining = length; remaining > 0;) {
    const uint32_t chunkLen = remaining < kChunkSize ? static_cast<uint32_t>(remaining) : kChunkSize;
    Block chunk(static_cast<unsigned char*>(custom_malloc(chunkLen, "Comp_ZipFiles", false)));
    if (!chunk) return -2;
    // A read error, or a file that got shorter since its length was taken,
    // fails the file rather than packing bytes it does not hold.
    if (FileRead(in, chunk.get(), chunkLen, 1) != static_cast<int>(chunkLen)) return 1;

    const int frameLen = CompressChunk(chunk.get(), chunkLen, frame);
    if (frameLen < 0) return frameLen;
    if (FileWrite(out, frame.get(), static_cast<unsigned>(frameLen)) != frameLen) return 1;
    written += static_cast<uint32_t>(frameLen);
    remaining -= chunkLen;
  }
  return 0;
}

// The output, written to a temporary file beside it and put in its place
// only when complete, so that the file under the output's name is always
// either the old one or a whole new one.  An output that is not a regular
// file (a device, a pipe) cannot be replaced: it is written directly.
class Output {
 public:
  explicit Output(const char* name) : name_(name), direct_(!Platform_CanReplaceFile(name)) {
    if (!direct_) temporary_ = Platform_TemporaryName(name);
    stream_.reset(FileOpen(direct_ ? name : temporary_.c_str(), eWrite, eBinary));
  }
  ~Output() {
    stream_.reset();
    if (!direct_ && !published_) FileErase(temporary_.c_str());
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  FILE* stream() const { return stream_.get(); }

  // Flushes, closes and renames the new file over the old one; false (with
  // the old file untouched) when any step fails.
  bool Publish() {
    bool ok = FileFlush(stream_.get()) == 0;
    ok = FileClose(stream_.release()) && ok;
    published_ = ok && (direct_ || Platform_ReplaceFile(temporary_.c_str(), name_));
    return published_;
  }

 private:
  const char* name_;
  const bool direct_;
  std::string temporary_;
  File stream_;
  bool published_ = false;
};

}  // namespace

// Only a complete output replaces the old one, with two exceptions that
// keep the results the format gives a failing call: when a listed file
// cannot be opened, and when the directory is null, the output put in place
// holds the frames of the files before it (all of them whole).  Any failure
// to read a listed file or to write the output leaves the old output.
int Comp_ZipFiles(const char* directory, char** names, int count, const char* output, int* total) {
  *total = 0;
  if (!output || !*output) return -1;
  Output out(output);
  if (!out.stream()) return -1;

  uint32_t written = 0;  // bytes, kept unsigned so that a huge output wraps rather than overflows
  for (int i = 0; i < count; ++i) {
    if (!directory) {
      out.Publish();
      return -1;
    }
    const std::string path = FilePath(directory, names[i]);
    File in(FileOpen(path.c_str(), eRead, eBinary));
    if (!in) {
      out.Publish();
      return i + 1;
    }
    const long length = FileLength(in.get());

    const int packed = PackFile(in.get(), length, out.stream(), written);
    std::memcpy(total, &written, sizeof *total);  // bit for bit: a count past INT_MAX wraps
    if (packed == 1) return i + 1;
    if (packed != 0) return packed;
    // A write error that the stream buffer has hidden shows here, while it
    // can still be put down to this file.
    if (FileFlush(out.stream()) != 0) return i + 1;
  }
  if (!out.Publish()) return count > 0 ? count : -1;
  return 0;
}
