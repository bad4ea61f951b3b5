// Key=value record codec: a flat record (a plain structure in memory) read
// from and written to a block of text lines, driven by a caller's table of
// FileParseCode entries.
//
// A block is a start line, one key=value line per field and an end line, so
// several blocks can follow one another in one stream and a reader stops at
// the end of its block.  Line formats:
//   start line  key=text     (the text given to FPC_SaveFile; ignored on reading)
//   text field  key=value    at most `size` characters of the field; a CR LF
//                            pair in it is written "||" and read back as CR LF
//   integer     key=decimal  the field's 1, 2 or 4 bytes as an unsigned
//                            little-endian number; on reading, the low `size`
//                            bytes of the decimal's value are stored
//   end line    key
// Written lines end with CR LF; lines read may end with CR LF, LF or nothing.
//
// A table is an array of entries in file order that ends with its type
// eFPCEnd entry; no search goes past that entry, and a table without one is
// not allowed.  The start entry normally comes first.
//
// Lines are read and encoded in FPC_LINE_LEN bytes: a line read longer than
// FPC_LINE_LEN - 1 characters is cut there (the rest of it is skipped, never
// taken for a line of its own), and an encoded line longer than
// FPC_LINE_LEN - 3 characters is cut so that its CR LF still fits.
#pragma once

#include <cstdint>
#include <cstdio>

#include "baseutil/export.h"

constexpr int FPC_LINE_LEN = 512;

// Entry types.
enum eFPCType : int8_t {
  eFPCStart = 1,
  eFPCEnd = 2,
  eFPCText = 3,
  eFPCInteger = 4,
};

struct FileParseCode {
  const char* key;    // compared exactly and case-sensitively
  int32_t offset;     // of the field inside the record (text and integer fields)
  uint32_t size;      // of the field in bytes (an integer field: 1, 2 or 4)
  int8_t keyLength;   // characters of the key: a line's value starts at keyLength + 1
  int8_t type;        // an eFPCType; entries of other types are written as empty lines
};

// The entry whose key equals `key`, or null (also for a null key or table).
MAPGRID_API const FileParseCode* FPC_Find(const FileParseCode* table, const char* key);

// The entry named by the key of `line` (the text before its first '=', CR
// or LF), or null.  When `value` is not null it receives (FPC_LINE_LEN
// bytes, terminated) the text from the entry's keyLength + 1 on, "||" turned
// into CR LF for a text field, trailing CR and LF removed; and for an
// integer field `number`, when not null, receives the decimal value (kept
// within the 32-bit range).  A line shorter than the entry's key gives an
// empty value.
MAPGRID_API const FileParseCode* FPC_DecodeStr(const FileParseCode* table, const char* line, char* value,
                                               int32_t* number);

// Reads one block from `stream` into `record`: 1 when the whole block (start
// line, fields, end line) was read; 0 for a null record, when a field line or
// the end line comes before the start line, at a second start line and at
// the end of the stream before the end line.  Fields read before a failure
// stay in the record; lines whose key the table lacks are skipped.  A text
// field receives `size` bytes of the decoded value (its terminator and zero
// bytes after it; at most FPC_LINE_LEN bytes).
MAPGRID_API int FPC_ParseFile(const FileParseCode* table, FILE* stream, void* record);

// Formats `entry` for `record` into `out` (FPC_LINE_LEN bytes, terminated),
// without the line end: start "key=text" (a null text counts as empty), end
// "key", text "key=value" with CR LF pairs written "||", integer
// "key=decimal".  Returns the number of characters in `out`; 0 and an empty
// `out` for any other type.  The record is not changed.
MAPGRID_API int FPC_EncodeStr(const FileParseCode& entry, const void* record, const char* text, char* out);

// Writes every entry of `table` for `record`, each line ended by CR LF, up to
// and including the end entry; 1 then, 0 for a null record or stream.
// `text` (null counts as empty) goes on the start line.  Open the stream with
// eBinary so that the CR LF arrive as written.
MAPGRID_API int FPC_SaveFile(const FileParseCode* table, FILE* stream, const void* record, const char* text);
