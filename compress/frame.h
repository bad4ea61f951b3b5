// Compressed frames in memory: Comp_Compress writes one frame into a
// caller's buffer, Comp_UnCompress decodes one back, also in place.
//
// Frame layout (integers little-endian):
//
//   offset 0, 2 bytes   method: COMP_METHOD_DEFLATED (8) or COMP_METHOD_STORED (0)
//   offset 2, 4 bytes   reserved: left as the caller's buffer held it by
//                       Comp_Compress, ignored by Comp_UnCompress
//   offset 6, rest      payload: one raw deflate stream (method 8), ending
//                       with its final block and filled to a byte boundary,
//                       or the data bytes themselves (method 0)
//
// A frame records neither its own length nor the decoded length: whoever
// stores frames keeps both and passes them back in.  Bytes after the deflate
// stream's final block are ignored; no checksum is stored or tested.
// Frames are deflated at level 6 with a 32 KiB window and the default
// strategy; the level is fixed.
#pragma once

#include <cstdint>

#include "baseutil/export.h"

constexpr uint32_t COMP_FRAME_HEADER_SIZE = 6;
constexpr uint16_t COMP_METHOD_STORED = 0;
constexpr uint16_t COMP_METHOD_DEFLATED = 8;

// Results of Comp_UnCompress.
constexpr int COMP_RESULT_OK = 0;
constexpr int COMP_RESULT_BAD_DATA = 2;
constexpr int COMP_RESULT_NO_MEMORY = 6;

// Compresses the inLen bytes at `in` into one deflated frame at `out`
// (method word 8, reserved bytes untouched, then the raw deflate stream).
//
// Returns the frame length (6 + the stream's length) on success; -1 when the
// frame does not fit in outLen bytes (the content of out is then undefined,
// nothing outside it is written, and the next call is unaffected; a frame
// longer than INT32_MAX bytes counts as not fitting); 0 when the shared
// compressor cannot be created (the next call tries again).
//
// An outLen of 6 bytes or fewer ends the process with exit status 5 and
// nothing shown.  All calls share one compressor, created on the first call
// and kept until the process ends: calls must not run at the same time, and
// the first must not race with another.  `in` may be null when inLen is 0.
MAPGRID_C int Comp_Compress(char* out, uint32_t outLen, const unsigned char* in, uint32_t inLen);

// Decodes the inLen-byte frame at `in` into the outLen bytes at `out`.
//
// Returns
//   0 (COMP_RESULT_OK)        the payload was decoded into out; when it is
//                             shorter than outLen the rest of out keeps
//                             what it held (the decoded length is not
//                             reported)
//   2 (COMP_RESULT_BAD_DATA)  the method is neither 0 nor 8; the frame is
//                             shorter than its 6-byte header; the deflate
//                             stream is corrupt or ends before its final
//                             block; or the decoded data would exceed outLen
//                             (out then holds a prefix of them and nothing
//                             past out + outLen is written; a stored payload
//                             longer than outLen has its first outLen bytes
//                             copied)
//   6 (COMP_RESULT_NO_MEMORY) memory ran out for the decoder (allocation
//                             failures end the process first, so callers do
//                             not see this in practice)
//
// inPlace false: the frame and out must not overlap; the input is never
// copied.  inPlace true: the frame lies inside the output buffer, normally at
// its end (in + inLen == out + outLen), and the result is exactly what
// decoding a separate copy gives.  The unread rest of the frame is copied
// aside (one heap block, released before returning) only when the decoded
// output is about to overwrite it, at most once per call.
//
// Any thread may call, and calls on different threads decode at the same
// time: each takes a decoder (inflate state and window) of its own from the
// library's pool, which makes one at load and another whenever every decoder
// is busy; decoders live until the library is unloaded.
MAPGRID_C int Comp_UnCompress(char* out, uint32_t outLen, const unsigned char* in, uint32_t inLen,
                              bool inPlace);

// Comp_UnCompress that also tells how many bytes the frame decoded to:
// *decoded (when `decoded` is not null) receives that count on result 0, and
// 0 on any other result.
MAPGRID_C int Comp_UnCompressLength(char* out, uint32_t outLen, const unsigned char* in, uint32_t inLen,
                                    bool inPlace, uint32_t* decoded);

// Diagnostics: the number of aside copies of unread input that in-place
// decoding has made since the library was loaded.  For tests and tuning; no
// decoding result depends on it.
MAPGRID_C uint32_t Comp_Diagnostics_AsideCopies();
