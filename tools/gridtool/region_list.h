// The region list of a grid database, regions.txt: one line "<bit> <name>"
// per region (bit 0..31 of the mask words of the region files), and the
// lookup of regions by name as users type them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mapgrid::gridtool {

class RegionList {
 public:
  // The list from the text of a regions.txt file.  Lines that do not start
  // with a bit number from 0 to 31 are skipped; CR LF line ends are taken
  // as LF; a later line for a bit replaces an earlier one.
  static RegionList Parse(const std::string& text);

  // The region's name, "" for a bit the list does not name.
  const std::string& Name(int bit) const { return names_[bit & 31]; }
  bool empty() const;

  // The bit of the region called `name`, letter case ignored; -1 when there
  // is none.
  int Find(const std::string& name) const;
  // The names closest to `name` (edit distance, letter case ignored), best
  // first: at most three, and only those about as close as the best.
  std::vector<std::string> Closest(const std::string& name) const;

  // "France, Germany" for the regions of `mask` that the list names, and
  // "bit N" for those it does not.
  std::string Names(uint32_t mask) const;

 private:
  std::string names_[32];
};

}  // namespace mapgrid::gridtool
