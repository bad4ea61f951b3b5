// 8-bit texts as Qt strings, through the libraries' Windows-1252 table.
#include "installui/code_page.h"

#include "baseutil/windows_1252.h"

QString CodePageText(const char* text) {
  QString out;
  if (!text) return out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    out += QChar(mapgrid::cp1252::ToWide(*p));
  return out;
}
