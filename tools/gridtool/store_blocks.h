// Grid blocks as the stores hold them, read for gridtool's verify and get:
// bytes of a data file, a CGD frame inflated to its block, and the grid
// library's check of a block.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace mapgrid::gridtool {

// Reads `length` bytes at `offset` of an open data file; false when they
// are not all there.
bool ReadStoreBytes(std::FILE* data, uint32_t offset, uint32_t length, std::string& bytes);

// Inflates a frame into exactly `size` bytes (size > 0); "" or the problem.
std::string InflateFrame(const std::string& frame, uint32_t size, std::string& block);

// "" for a sound block of grid `id`, else the grid library's report on it.
std::string BlockProblem(uint32_t id, const std::string& block, uint32_t size);

}  // namespace mapgrid::gridtool
