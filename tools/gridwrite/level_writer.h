// Level catalogues written from a description in code: a level is given by
// its quad tree as .qd bytes (QdBytes for a literal tree, QuadTreeWithGrids
// for a balanced one of a given size); WriteGridLevel writes the .qd file
// and the .hsh file made from it by GridSystem::HashCreateTable (which also
// prints its report line) and hands back the level's catalogue list: the
// grid identifiers in catalogue order, the order of every per-level array
// that the store and region writers take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mapgrid::gridwrite {

// Bytes from hexadecimal pairs separated by blanks: QdBytes("01 0F 00").
std::string QdBytes(const std::string& hex);

// The .qd bytes of a balanced tree with exactly n grids (n >= 1): every
// node splits its grids as evenly as it can among at most four children, in
// quadrant order; 1,000,000 grids need depth 10.
std::string QuadTreeWithGrids(uint32_t n);

// Path of a level file: dir/<LEVEL>.<extension>, LEVEL in eight upper-case
// hexadecimal digits ("10000000.cgd").
std::string LevelFile(const std::string& dir, uint32_t level, const std::string& extension);

// Writes <LEVEL>.qd = qd and a matching <LEVEL>.hsh into dir and fills
// `catalogue` with the level's grids in catalogue order.  false, with a
// reason in *error when given, when a file cannot be written or `level` is
// not a level identifier.
bool WriteGridLevel(const std::string& dir, uint32_t level, const std::string& qd, std::vector<uint32_t>& catalogue,
                    std::string* error = nullptr);

// Writes `bytes` to `path` (binary) through the file layer, replacing the
// file; false, with a reason in *error when given, when it cannot.
bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* error = nullptr);

}  // namespace mapgrid::gridwrite
