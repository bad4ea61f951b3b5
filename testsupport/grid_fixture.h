// Grid directories written from a description in code, for the tests and
// benchmarks of the grid library and of what builds on it.  The writers live
// in tools/gridwrite (gridtool uses them too); these forms end the test
// program when a file cannot be written.
//
// A level is described by its quad tree as .qd bytes (QdBytes for a literal
// tree, QuadTreeWithGrids for one of a given size).  WriteGridLevel writes the
// .qd file and the .hsh file (through GridSystem::HashCreateTable, which also
// prints its report line) and hands back the level's catalogue list: the
// grid identifiers in catalogue order, the order of every per-level array
// that the other writers take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/gridwrite/level_writer.h"

class GridSystem;

namespace mapgrid::test {

// QdBytes, QuadTreeWithGrids and LevelFile: see tools/gridwrite/level_writer.h.
using gridwrite::LevelFile;
using gridwrite::QdBytes;
using gridwrite::QuadTreeWithGrids;

// Writes <LEVEL>.qd = qd and a matching <LEVEL>.hsh into dir; returns the
// level's catalogue list.
std::vector<uint32_t> WriteGridLevel(const std::string& dir, uint32_t level, const std::string& qd);

// <LEVEL>.rgn: one little-endian mask word per grid, in catalogue order.
void WriteRegionFile(const std::string& dir, uint32_t level, const std::vector<uint32_t>& masks);

// <LEVEL>.agd and <LEVEL>.aix: the blocks back to back, and N + 1 offsets.
// An empty block is a grid that is not in the store (length 0).
void WriteAgdStore(const std::string& dir, uint32_t level, const std::vector<std::string>& blocks);

// <LEVEL>.cgd and <LEVEL>.cix: each block deflated into one frame
// (Comp_Compress), and N + 1 entries (frame offset, block size); the closing
// entry holds the .cgd length and size 0.  An empty block is a grid that is
// not in the store (size 0, no frame).
void WriteCgdStore(const std::string& dir, uint32_t level, const std::vector<std::string>& blocks);

// version.dat: "Product Name=<product>" and "Data Version=<version>", each
// ended by CR LF.
void WriteVersionFile(const std::string& dir, const std::string& version, const std::string& product = "Streets");

// Writes configDir/Data.cfg with gridDir as the grid directory (LRGridDir
// under [Directories]) and points the configuration store at configDir
// (SD_Config, SU_Config), so that the grid module sets itself up on gridDir.
void ConfigureGridDirectory(const std::string& configDir, const std::string& gridDir);

// What a loaded level gives: its catalogue list (GetFathomedGrids) and its
// node words, in order.
std::vector<uint32_t> Catalogue(GridSystem& level);
std::vector<uint32_t> NodeWords(const GridSystem& level);

}  // namespace mapgrid::test
