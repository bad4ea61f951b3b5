// The data version file of a data directory, and two small text checksums.
//
// version.dat is plain text: line 1 "Product Name=<name>", line 2
// "Data Version=<version>", each ended by LF or CR LF.  Keys are exact,
// case-sensitive prefixes; the version is an opaque string, compared, never
// parsed.
#pragma once

#include "baseutil/export.h"

// Reads the data version of `directory` into `out` (at most size - 1
// characters, always terminated, the rest of `out` cleared).  Returns 1 when
// both lines were found, else 0; `out` holds the version whenever line 2
// matched, and the empty string otherwise.  A directory longer than 240
// characters is cut to 240 before "/version.dat" is appended.
MAPGRID_C int GetDataVersion(const char* directory, char* out, int size);

// XOR of the bytes of `text`, stopping after `length` bytes or before the
// first '*', CR or LF (the checksum of an NMEA 0183 sentence after its '$').
MAPGRID_C unsigned char iComputeChecksum(const char* text, int length);

// Bucket index 0 to 3316 from the first two bytes of `name` (Latin-1),
// ignoring letter case: digits 1-10, names that start with a letter 12-3261,
// 0 below '0', 3316 for other first bytes.
MAPGRID_API int CalcIndex(const char* name);
