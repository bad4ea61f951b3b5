// Text helpers: a case-blind comparison of counted strings, in-place edits
// of std::string, and the spelling out of special characters for search and
// sort keys.
//
// Case mapping is the standard single-byte one (letters A-Z and a-z).
#pragma once

#include <string>

#include "baseutil/export.h"

// Compares the counted strings a (na characters) and b (nb characters)
// without regard to letter case, stopping also at a terminator: -1, 0 or 1.
// When the first min(na, nb) characters (up to a terminator in both) do not
// differ, the string with the smaller length is the smaller.  Lengths of 0 (or less) compare by length alone.
MAPGRID_API int StringCompare(const char* a, int na, const char* b, int nb);

// Every character of s to upper case, in place.
MAPGRID_API void StrToUpper(std::string& s);

// true when s's first character is the terminator (s is empty).
MAPGRID_API bool StrIsNull(const std::string& s);

// Removes leading and trailing blanks, tabs and CRs (not LFs) in place; a
// string of only those becomes empty.  Returns s.
MAPGRID_API std::string& StrStrip(std::string& s);

// s.erase(pos) and s.erase(pos, n): everything from pos, or n characters at
// pos (an n beyond the end, or negative, removes to the end).  Returns s.
// A pos beyond the length (or negative) throws std::out_of_range, as the
// string class does.
MAPGRID_API std::string& StrRemove(std::string& s, int pos);
MAPGRID_API std::string& StrRemove(std::string& s, int pos, int n);

// Copies `in` to `out` with the German sharp s (0xDF in Windows-1252)
// written as "ss"; every other byte as it is.  Writes at most size - 1
// characters and the terminator; a replacement that does not fit whole is
// left out and the copy ends there.  Returns `out`; a null `in` or `out`, or
// a size of 0 or less, leaves `out` as it was.
MAPGRID_API char* ChangeSpecialChars(char* out, const char* in, int size);
