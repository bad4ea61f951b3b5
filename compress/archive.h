// The archive writer: packs files of one directory into a single output
// file of frames (see compress/frame.h).
//
// Output: for each listed file in list order, for each chunk of it in file
// order, one deflated frame; a chunk is the next 3 MiB (3145728 bytes) of the
// file or the rest when less is left, so an empty file adds nothing.  The
// frames follow each other with nothing between them (each deflate stream
// ends with its final block; the next frame starts at the following byte).
// The reserved bytes of every frame are zero.  The output holds no names,
// sizes or other directory information.
//
// Result codes of both functions:
//    0      all files were packed
//   -1      the output file cannot be created, or `directory` is null while
//           there is a file to pack
//    i + 1  the i-th file (from 0) cannot be opened or read whole, or its
//           frames were not all written; the call stops there
//   -2      no memory for a chunk buffer
//   -3      no memory for the output buffer or the compression engine
// (Allocation failures end the process first, so -2 and -3 are fallbacks.)
//
// The output is written to a temporary file beside it (Platform_TemporaryName)
// and renamed over the old output when complete, so that a failure or a
// crash at any point leaves either the old output or a whole new one.  On
// success the new output is in place.  When the i-th file cannot be opened,
// or `directory` is null, the output put in place holds the frames of the
// files before it, each whole (the result tells how far it got).  When a
// file cannot be read whole, or the output cannot be written, flushed,
// closed or renamed, the old output stays as it was (or there stays none).
// An output that is not a regular file (a device, a pipe) is written
// directly, as it cannot be replaced.
// Each call uses its own compression engine (not the one of Comp_Compress),
// so calls on different output files may run in parallel.
#pragma once

#include "baseutil/export.h"

// Packs `count` files named in `names` (each a non-null name inside
// `directory`) into the file `output`.  A file's path is the directory, a
// '/' unless the directory already ends with one, and the name.  `total`
// (not null) receives the number of bytes written, the sum of the frame
// lengths; it is 0 from the start of the call.
MAPGRID_C int Comp_ZipFiles(const char* directory, char** names, int count, const char* output,
                            int* total);

// Comp_ZipFiles with the names given as one comma-separated text (not
// null).  Empty items (leading, trailing or repeated commas) are skipped.
// The text is split in place: the comma that ends each name is overwritten
// with a terminator, so afterwards the text reads as its first name (with any
// leading commas).  Returns the result of the Comp_ZipFiles call it makes.
MAPGRID_C int Comp_ZipGPSFiles(const char* directory, char* list, const char* output, int* total);
