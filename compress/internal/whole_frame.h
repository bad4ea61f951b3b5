// Decoding whole frames at libdeflate's speed, for readers that hold the
// frame apart from its output (internal to the mapgrid libraries: the grid
// stores use it; not installed).
//
// zlib stays the decoder of record: a frame is decoded with libdeflate into
// the output, and that result is taken only when libdeflate decodes the
// whole stream and the stream is one on which the two decoders agree
// (internal/stream_check.h).  Every other frame is decoded again, from the
// start, by Comp_UnCompressLength, so every result code is zlib's.
//
// Each thread keeps its own libdeflate decompressor and frame buffer, made on
// its first call and released when the thread ends.
#pragma once

#include <cstdint>

#include "baseutil/export.h"

// A buffer of at least `length` bytes for the calling thread's next frame:
// the same buffer, grown when needed, until the thread ends (so it is valid
// up to the thread's next call).  Null when memory runs out.
MAPGRID_C unsigned char* Comp_FrameBuffer(uint32_t length);

// Comp_UnCompressLength(out, outLen, in, inLen, false, decoded), at
// libdeflate's speed for deflated frames.  The frame and out must not
// overlap.  Unlike Comp_UnCompress, bytes of out past the decoded length may
// be overwritten (also on result 0).
MAPGRID_C int Comp_UnCompressWhole(char* out, uint32_t outLen, const unsigned char* in, uint32_t inLen,
                                   uint32_t* decoded);

// Diagnostics: the number of deflated frames that Comp_UnCompressWhole handed
// to zlib after libdeflate, since the library was loaded (frames libdeflate
// refused or that the agreement check could not vouch for).  For tests and
// tuning.
MAPGRID_C uint32_t Comp_Diagnostics_WholeFallbacks();
