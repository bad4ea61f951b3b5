// Conversions between 8-bit text and 16-bit wide text.
//
// The 8-bit code page is Windows-1252, from a built-in table: bytes 0x00 to
// 0x7F and 0xA0 to 0xFF are the code points of the same value, 0x80 to 0x9F
// the 1252 characters (the euro sign, typographic quotes, dashes, ...), and
// the five bytes 1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) the C1
// control of the same value.  Wide text is UTF-16 code units, terminated by
// a zero unit.  The build's text type is 8-bit, so the TCHAR conversions are
// copies.
//
// Sizes count the output's units including the terminator.  A conversion
// that does not fit writes at most `size` units, ends what it wrote with a
// terminator (when size > 0) and returns null.
#pragma once

#include "baseutil/export.h"

// 8-bit text to wide text: the output, or null for a null argument or when
// the text and its terminator need more than `size` units.
MAPGRID_API unsigned short* ConvANSI2UNICODE(const char* text, unsigned short* out, int size);

// Wide text to 8-bit text: characters without a 1252 byte become '?' (a
// surrogate pair one '?').  The output, or null for a null argument or when
// it needs more than `size` bytes.
MAPGRID_API char* ConvUNICODE2ANSI(const unsigned short* text, char* out, int size);

// Copies of the text (8-bit on both sides): the output, or null for a null
// argument or when the text and its terminator need more than `size` bytes.
MAPGRID_API char* ConvTCHAR2ANSI(const char* text, char* out, int size);
MAPGRID_API char* ConvANSI2TCHAR(const char* text, char* out, int size);
