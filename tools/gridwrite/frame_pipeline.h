// Blocks made and compressed on several threads, taken in grid order.
//
// A level's stores are written grid by grid in catalogue order, but each
// grid's block and frame depend on that grid alone: so the blocks are made
// and compressed by `jobs` threads (each with a compressor of its own) while
// the calling thread takes the finished ones in order.  The files written
// are the same, byte for byte, for any number of threads.  At most a window
// of a few dozen grids per thread is held at once, finished or in work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace mapgrid::gridwrite {

// make(i): the block of grid i.  Called on the worker threads, possibly at
// the same time for different i: it must depend on i alone and change
// nothing shared.
using MakeBlock = std::function<std::string(size_t index)>;
// take(i, block, frame): grid i's block and its compressed frame (empty for
// an empty block), called on the calling thread for i = 0, 1, ... in order.
// false stops the run.
using TakeFrame = std::function<bool(size_t index, const std::string& block, const std::string& frame)>;

// Runs make and take for the `count` grids on `jobs` threads (1: all on the
// calling thread; 0 is taken as 1).  false when take returned false or a
// block could not be compressed (*error then says so; take's own failure
// leaves it as it is).
bool MakeFramesInOrder(size_t count, uint32_t jobs, const MakeBlock& make, const TakeFrame& take,
                       std::string* error = nullptr);

}  // namespace mapgrid::gridwrite
