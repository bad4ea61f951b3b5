// InstallWorker: the front end's worker thread, which runs the region builder
// or the update.
//
// Neither library is linked: the worker loads the one it needs by file name
// through the ordinary library search and finds its entry by the mangled name
// of void BuildAndOutputCGDGrids(CB_Dialog*, char*, char*, unsigned long)
// (subsetter/subsetter.h), or of int UpdateInstalledGrids(CB_Dialog*, char*,
// char*) (tools/gridtool/update_entry.h).
#pragma once

#include <cstddef>

constexpr char kBuilderLibrary[] = "libmapgrid-subsetter.so";
constexpr char kBuilderEntry[] = "_Z22BuildAndOutputCGDGridsP9CB_DialogPcS1_m";
constexpr char kUpdateLibrary[] = "libmapgrid-update.so";
constexpr char kUpdateEntry[] = "_Z20UpdateInstalledGridsP9CB_DialogPcS1_";
// baseutil's MessageScreen_SetHandler, found through the library's
// dependencies.
constexpr char kSetHandlerEntry[] = "MessageScreen_SetHandler";

// Size of the worker's argument buffers; an argument must be shorter.
constexpr std::size_t kArgumentBufferSize = 260;

// The thread function.  With argc/argv the program's command line
// (<RegKey> <Level> <Region>, or --update <AppDir> [<URL>]):
// 1. With three arguments, checks them (command_line.h: ArgumentProblem
//    with kArgumentBufferSize): a refused one ends the process with status
//    -1 (255) after a box ("Message", exclamation) with the reason and the
//    usage.  An update's arguments are checked the same way
//    (UpdateArgumentProblem); the steps below then take the update library
//    and its entry in place of the builder's.
// 2. Loads the builder library; when it cannot, shows the "Error" box with
//    the loader's reason, sets the exit status 1 and the done flag and
//    answers 1.
// 3. Installs the front end's message box (message_box.h) as the handler of
//    MessageScreen, when the library brings baseutil's handler setter.
// 4. When the entry is missing, shows the "Error" box (information icon) with
//    the loader's text and sets the exit status 1.  Otherwise, when there
//    are exactly three arguments, calls the entry with a CB_Dialog around
//    InstallCallback, a copy of RegKey, the Level argument and the Region
//    as a decimal number (baseutil/decimal_text.h).  An update's entry is
//    called with the same CB_Dialog, AppDir and URL ("" without one); its
//    answer is the exit status.
// 5. Puts the previous handler back, releases the library, sets the done
//    flag and answers 1.
// A fatal report of the builder or the update ends the process from inside
// step 4.
int InstallWorker(int argc, char** argv);

