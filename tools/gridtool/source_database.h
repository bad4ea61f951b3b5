// A grid database opened for reading by gridtool's install, extract,
// regions and get: its files through an install Source (subsetter/source.h),
// its catalogue (catalogue.h) and its region list (regions.txt).
//
// OpenSourceDatabase is the one place where a command line's source
// becomes a Source: a local directory today; a URL opens the remote source
// there once the remote library provides it.
#pragma once

#include <memory>
#include <string>

#include "subsetter/source.h"
#include "tools/gridtool/catalogue.h"
#include "tools/gridtool/outcome.h"
#include "tools/gridtool/region_list.h"

namespace mapgrid::gridtool {

struct SourceDatabase {
  std::unique_ptr<install::Source> source;
  Catalogue catalogue;
  RegionList regions;
  bool hasRegionList = false;  // regions.txt was there

  // Describe() without its trailing '/', for messages.
  std::string Name() const;
};

// Opens the grid database at `where` (a directory).  A directory that does
// not exist is a wrong use; a directory without a grid catalogue, or whose
// catalogue or region list cannot be read, a failure.
Outcome OpenSourceDatabase(const std::string& where, SourceDatabase& database);

}  // namespace mapgrid::gridtool
