// The front end's command line: installui <RegKey> <Level> <Region>, the
// arguments of the region builder's console program, or installui --update
// <AppDir> [<URL>], an update of an installed application.
#pragma once

#include <string>

// The usage text (several lines, ending with a line end).
extern const char kInstallUsage[];

// Whether the program was asked for its usage: one argument, "--help" or "-h".
bool AsksForHelp(int argc, char** argv);

// Whether the program was asked for an update: its first argument is
// "--update", whatever follows.
bool AsksForUpdate(int argc, char** argv);

// What is wrong with the arguments of an update (argv[1] "--update"), as
// one sentence without a final stop; "" when the update can be run with
// them: the application's directory, not empty, and at most one URL.
std::string UpdateArgumentProblem(int argc, char** argv);

// What is wrong with the three arguments, as one sentence without a final
// stop; "" when the region builder can be run with them.  Refused: an empty
// RegKey, an argument of `maxLength` characters or more, a Level that is
// neither "all" (its first three letters, any case) nor a decimal number,
// and a Region that is not a decimal number (baseutil/decimal_text.h).
std::string ArgumentProblem(const char* regKey, const char* level, const char* region, std::size_t maxLength);
