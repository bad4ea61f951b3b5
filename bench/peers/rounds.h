// Side-by-side timing: every contender of a measure runs once per round, in
// an order rotated from round to round, and its per-round figures are kept
// so that the report gives their medians.  On a shared, noisy machine a slow
// stretch then hits every contender of a round alike, and no contender
// always runs right after the same other one.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace mapgrid::peers {

// Seconds on a steady clock.
double NowSeconds();

// The median of the values (the mean of the middle two for an even count);
// 0 for none.
double Median(std::vector<double> values);

// Keeps the compiler from dropping a computation whose result is `p`.
inline void KeepAlive(const void* p) { asm volatile("" : : "g"(p) : "memory"); }

// Ends the program: "peers: <text>" on standard error, status 1.
[[noreturn]] void Fatal(const std::string& text);

// One measured series: a key for the machine-readable results, a label for
// the tables and plots, and one figure per round.
struct Series {
  std::string key;
  std::string label;
  std::vector<double> samples;
  double Median() const { return peers::Median(samples); }
};

struct Contender {
  Series series;
  // Runs round `round` and gives its figure.
  std::function<double(size_t round)> run;
};

// Runs `rounds` rounds of every contender (see the file comment).
void RunRounds(size_t rounds, std::vector<Contender>& contenders);

// The contenders' series, in their order.
std::vector<Series> SeriesOf(const std::vector<Contender>& contenders);

}  // namespace mapgrid::peers
