// Grid data blocks written from a description in code, for the tests and
// benchmarks.  The writers live in tools/gridwrite (gridtool uses them
// too); see tools/gridwrite/grid_block.h for the block layout.
#pragma once

#include "tools/gridwrite/grid_block.h"

namespace mapgrid::test {

using gridwrite::BlockTable;
using gridwrite::GridBlock;
using gridwrite::KeyedRecord;
using gridwrite::MapGridBlock;
using gridwrite::SampleGridBlock;
using gridwrite::TableIsKeyed;
using gridwrite::TableRecordLength;

}  // namespace mapgrid::test
