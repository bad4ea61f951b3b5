// Side-by-side rounds and medians (see rounds.h).
#include "bench/peers/rounds.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace mapgrid::peers {

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Fatal(const std::string& text) {
  std::fprintf(stderr, "peers: %s\n", text.c_str());
  std::exit(1);
}

void RunRounds(size_t rounds, std::vector<Contender>& contenders) {
  const size_t n = contenders.size();
  for (size_t round = 0; round < rounds; ++round)
    for (size_t k = 0; k < n; ++k) {
      Contender& c = contenders[(round + k) % n];
      c.series.samples.push_back(c.run(round));
    }
}

std::vector<Series> SeriesOf(const std::vector<Contender>& contenders) {
  std::vector<Series> series;
  for (const Contender& c : contenders) series.push_back(c.series);
  return series;
}

}  // namespace mapgrid::peers
