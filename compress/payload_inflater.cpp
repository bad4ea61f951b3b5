// Inflating one frame's payload, separately or in place.
//
// Separate buffers: one inflate call with all of out as its room.
//
// In place, the payload lies in out's path.  Let p be the write position and
// r the next unread input byte (zlib's next_in; every byte before it has
// been taken into the decoder and is never read again).  While unread input
// may still be in the way the decoder keeps one rule: a byte is written at p
// only when p lies below r, or the unread input has been copied aside.  Each
// step is one of:
//
//   direct  r - p >= kMinDirectGap: inflate straight into out with room for
//           at most r - p bytes.  Reads happen at r and after, writes below r.
//   piece   otherwise: inflate at most kPieceSize bytes into the piece
//           buffer, then look where the piece lands.  If [p, p + n) reaches
//           the unread input [r, end of payload) and decoding goes on, that
//           input is first copied into a heap block and read from there (the
//           aside copy; once made, nothing is in the way any more).  Then the
//           piece is copied to p.
//   free    the unread input is aside, all read, or outside what is left of
//           out: inflate straight into out with all the room left.
//
// zlib resolves back-references to earlier calls from its own window, so the
// output may move between calls (piece buffer, then out).
#include "compress/internal/payload_inflater.h"

#include <cstring>
#include <memory>

#include "baseutil/memory.h"
#include "compress/frame.h"

namespace mapgrid::compress {
namespace {

struct HeapRelease {
  void operator()(void* block) const { custom_free(block); }
};
using HeapBlock = std::unique_ptr<unsigned char, HeapRelease>;

uintptr_t Address(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// Would writing n bytes at p touch input that the decoder has not read yet?
bool ReachesUnread(const unsigned char* p, uint64_t n, const z_stream& stream) {
  if (stream.avail_in == 0) return false;
  const uintptr_t r = Address(stream.next_in);
  return Address(p) < r + stream.avail_in && Address(p) + n > r;
}

}  // namespace

InflateOutcome InflatePayload(z_stream& stream, unsigned char* piece, const InflateRequest& request) {
  InflateOutcome outcome{COMP_RESULT_BAD_DATA, false, 0};
  if (inflateReset(&stream) != Z_OK) return outcome;
  stream.next_in = const_cast<Bytef*>(request.payload);
  stream.avail_in = request.payloadLen;

  unsigned char* p = request.out;
  unsigned char* const end = request.out + request.outLen;
  bool guarded = request.inPlace;
  HeapBlock aside;

  for (;;) {
    const uint32_t room = static_cast<uint32_t>(end - p);
    // The unread input only moves towards the end of out, and p too, so once
    // the rest of out is clear of it, it stays clear.
    if (guarded && !ReachesUnread(p, room, stream)) guarded = false;

    unsigned char* target = p;
    uint32_t want = room;
    bool viaPiece = false;
    if (guarded) {
      const uintptr_t r = Address(stream.next_in);
      if (r >= Address(p) && r - Address(p) >= kMinDirectGap) {
        want = static_cast<uint32_t>(r - Address(p));  // below room: the rest of out reaches r
      } else {
        target = piece;
        want = room < kPieceSize ? room : kPieceSize;
        viaPiece = true;
      }
    }
    if (want == 0) target = piece;  // zlib refuses a null output even when it has no room

    stream.next_out = target;
    stream.avail_out = want;
    const uInt unreadBefore = stream.avail_in;
    // Z_FINISH on every call: a call that ends the stream then leaves zlib's
    // window alone; one that does not is the same as with Z_NO_FLUSH, but
    // reports Z_BUF_ERROR.
    const int status = inflate(&stream, Z_FINISH);
    const uint32_t produced = want - stream.avail_out;
    const bool goesOn = status == Z_OK || status == Z_BUF_ERROR;

    if (viaPiece && produced != 0) {
      if (goesOn && ReachesUnread(p, produced, stream)) {
        const uInt unread = stream.avail_in;
        aside.reset(static_cast<unsigned char*>(custom_malloc(unread, "Comp_UnCompress", false)));
        if (!aside) {
          outcome.result = COMP_RESULT_NO_MEMORY;
          return outcome;
        }
        std::memcpy(aside.get(), stream.next_in, unread);
        stream.next_in = aside.get();
        guarded = false;
        outcome.madeAsideCopy = true;
      }
      std::memcpy(p, piece, produced);
    }
    p += produced;

    switch (status) {
      case Z_STREAM_END:
        outcome.result = COMP_RESULT_OK;
        outcome.decoded = static_cast<uint32_t>(p - request.out);
        return outcome;
      case Z_OK:
      case Z_BUF_ERROR:
        break;
      case Z_MEM_ERROR:
        outcome.result = COMP_RESULT_NO_MEMORY;
        return outcome;
      default:  // Z_DATA_ERROR: a corrupt stream
        return outcome;
    }
    // No progress: the input ended before the final block, or out is full
    // and the stream goes on.
    if (produced == 0 && stream.avail_in == unreadBefore) return outcome;
  }
}

}  // namespace mapgrid::compress
