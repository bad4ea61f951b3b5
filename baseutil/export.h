// Export markers shared by every library of mapgrid.
//
// The libraries are built with hidden visibility: a function or class is part
// of a library's interface only when it carries MAPGRID_API.  Functions that
// other programs look up by their plain name are declared MAPGRID_C (extern
// "C"); everything else keeps its C++ (mangled) name.
#pragma once

#define MAPGRID_API __attribute__((visibility("default")))
#define MAPGRID_C extern "C" MAPGRID_API
