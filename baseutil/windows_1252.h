// The Windows-1252 code page as a table, header-only, so that a program
// that links no library of the system (the install front end) reads 8-bit
// texts the same way as the libraries.
//
// Windows-1252 differs from Latin-1 only in the bytes 0x80 to 0x9F; the
// five bytes it leaves undefined map to the C1 control of the same value.
#pragma once

namespace mapgrid::cp1252 {

// Code points of the bytes 0x80 to 0x9F.
constexpr unsigned short kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// The code point of byte `b`.
constexpr unsigned short ToWide(unsigned char b) { return b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b; }

}  // namespace mapgrid::cp1252
