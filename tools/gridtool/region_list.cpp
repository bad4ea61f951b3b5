// regions.txt and region names (see region_list.h).
#include "tools/gridtool/region_list.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace mapgrid::gridtool {

namespace {

std::string Lower(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Levenshtein distance.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

RegionList RegionList::Parse(const std::string& text) {
  RegionList list;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
    char* end = nullptr;
    const long bit = std::strtol(line.c_str(), &end, 10);
    if (bit < 0 || bit > 31 || (*end != ' ' && *end != '\t')) continue;
    std::string name = end;
    const size_t first = name.find_first_not_of(" \t");
    const size_t last = name.find_last_not_of(" \t");
    list.names_[bit] = first == std::string::npos ? "" : name.substr(first, last - first + 1);
  }
  return list;
}

bool RegionList::empty() const {
  return std::all_of(std::begin(names_), std::end(names_), [](const std::string& n) { return n.empty(); });
}

int RegionList::Find(const std::string& name) const {
  for (int bit = 0; bit < 32; ++bit)
    if (!names_[bit].empty() && ::strcasecmp(names_[bit].c_str(), name.c_str()) == 0) return bit;
  return -1;
}

std::vector<std::string> RegionList::Closest(const std::string& name) const {
  const std::string wanted = Lower(name);
  std::vector<std::pair<size_t, int>> ranked;  // distance, bit
  for (int bit = 0; bit < 32; ++bit)
    if (!names_[bit].empty()) ranked.emplace_back(EditDistance(wanted, Lower(names_[bit])), bit);
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> closest;
  for (const auto& [distance, bit] : ranked) {
    // Names much farther than the best one are no help.
    if (closest.size() == 3 || distance > ranked.front().first + 2) break;
    closest.push_back(names_[bit]);
  }
  return closest;
}

std::string RegionList::Names(uint32_t mask) const {
  std::string text;
  for (int bit = 0; bit < 32; ++bit) {
    if (!(mask & (1u << bit))) continue;
    if (!text.empty()) text += ", ";
    text += names_[bit].empty() ? "bit " + std::to_string(bit) : names_[bit];
  }
  return text;
}

}  // namespace mapgrid::gridtool
