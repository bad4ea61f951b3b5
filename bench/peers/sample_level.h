// The level of a sample world that the peers are measured on: the finest
// level of the source grid database (DIR/source of `gridtool make-sample`),
// its catalogue list, CGD index and region words, loaded once.
//
// Positions are catalogue positions 0..N-1, the order of the .cix entries
// and of the region words.  A grid is readable when its mask word is not 0:
// the grid library's region filter lets exactly those through, so every
// reader is given only those.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "baseutil/status.h"

namespace mapgrid::peers {

constexpr uint32_t kSampleLevel = 0x40000000;

struct SampleLevel {
  std::string sampleDir;  // the sample world
  std::string sourceDir;  // its source grid database
  uint32_t levelCode = kSampleLevel;
  std::vector<uint32_t> ids;      // N grid IDs, catalogue order
  std::vector<uint32_t> offsets;  // N + 1 frame offsets in the .cgd
  std::vector<uint32_t> sizes;    // N block lengths
  std::vector<uint32_t> masks;    // N region words
  std::vector<uint32_t> readable;  // positions whose mask word is not 0
  uint64_t frameBytes = 0;        // length of the .cgd

  size_t Count() const { return ids.size(); }
  uint32_t FrameLength(size_t position) const { return offsets[position + 1] - offsets[position]; }
  std::string SourceFile(const char* extension) const;
  // Grids and frame bytes whose mask word shares a bit with `mask`.
  void Selected(uint32_t mask, size_t& grids, uint64_t& bytes) const;
};

// Sets the grid module up on the sample's configuration (DIR/Data.cfg names
// the source directory) and loads the level.
Status LoadSampleLevel(const std::string& sampleDir, SampleLevel& level);

}  // namespace mapgrid::peers
