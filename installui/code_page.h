// 8-bit texts of the libraries (code page Windows-1252) as Qt strings.
#pragma once

#include <QString>

// `text` read as Windows-1252; a null text gives an empty string.  The five
// byte values that code page leaves unassigned stand for the same code points.
QString CodePageText(const char* text);
