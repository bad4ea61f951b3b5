// The two steps of a build (see subsetter.h for the whole contract).
#pragma once

#include <cstdint>

#include "baseutil/cb_dialog.h"

namespace mapgrid::subsetter {

// Length of the directory buffers, terminator included.
constexpr int kDirLength = 256;

// Fills exportDir (kDirLength characters) with the installed application's
// grid directory, ending with "/": the registry value "AppLocation" of
// HKEY_LOCAL_MACHINE\<regKey> names the application's directory, whose
// configuration files give LRGridDir.  Afterwards the configuration store
// reads the working directory's files (".\").  Every failure is fatal.
void ReadExportPath(const char* regKey, char* exportDir);

// Reads LRGridDir of the configuration in effect into dir (kDirLength
// characters) with "/" appended; false, with dir = "", when it is not
// configured.  A value too long for the buffer with its "/" is fatal
// ("Grid directory too long: '<dir>'").
bool ReadGridDirectory(char* dir);

}  // namespace mapgrid::subsetter
