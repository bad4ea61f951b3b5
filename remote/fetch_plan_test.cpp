// Merging planned ranges into range requests: what touches is merged, small
// gaps are bridged within their byte budget, nothing is split, and there are
// never more requests than ranges.
#include <gtest/gtest.h>

#include "remote/internal/fetch_plan.h"
#include "remote/remote.h"

namespace mapgrid::remote::detail {
namespace {

using install::ByteRange;

struct Case {
  const char* what;
  std::vector<ByteRange> ranges;
  std::vector<bool> skip;
  std::vector<RangeRequest> expected;
};

TEST(FetchPlan, MergesTouchingRangesAndSmallGaps) {
  constexpr uint64_t kBig = 1024 * 1024;  // two of them: a gap budget of 20 KiB
  const std::vector<Case> cases = {
      {"empty plan", {}, {}, {}},
      {"one range", {{10, 5}}, {}, {{10, 5, 0, 1}}},
      {"touching ranges are one request", {{0, 100}, {100, 50}, {150, 1}}, {}, {{0, 151, 0, 3}}},
      {"empty ranges take no request", {{0, 0}, {5, 10}, {15, 0}}, {}, {{5, 10, 1, 2}}},
      {"a gap of a small plan is over its budget", {{0, 100}, {200, 100}}, {}, {{0, 100, 0, 1}, {200, 100, 1, 2}}},
      {"a small gap in a large plan is bridged",
       {{0, kBig}, {kBig + 1000, kBig}},
       {},
       {{0, 2 * kBig + 1000, 0, 2}}},
      {"a gap over kMaxGapBytes is not",
       {{0, kBig}, {kBig + kMaxGapBytes + 1, kBig}},
       {},
       {{0, kBig, 0, 1}, {kBig + kMaxGapBytes + 1, kBig, 1, 2}}},
      {"skipped ranges are left out",
       {{0, 100}, {100, 100}, {200, 100}},
       {false, true, false},
       {{0, 100, 0, 1}, {200, 100, 2, 3}}},
      {"a request stops growing at kMaxRequestBytes, a range is never split",
       {{0, kMaxRequestBytes - 10}, {kMaxRequestBytes - 10, 20}, {kMaxRequestBytes + 10, 3 * kMaxRequestBytes}},
       {},
       {{0, kMaxRequestBytes - 10, 0, 1}, {kMaxRequestBytes - 10, 20, 1, 2},
        {kMaxRequestBytes + 10, 3 * kMaxRequestBytes, 2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<RangeRequest> got = PlanRangeRequests(c.ranges, c.skip);
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].offset, c.expected[i].offset) << i;
      EXPECT_EQ(got[i].length, c.expected[i].length) << i;
      EXPECT_EQ(got[i].first, c.expected[i].first) << i;
      EXPECT_EQ(got[i].end, c.expected[i].end) << i;
    }
  }
}

TEST(FetchPlan, GapsAreBridgedSmallestFirstWithinOnePercent) {
  // 100 ranges of 10 000 bytes (1 000 000 planned: a budget of 10 000
  // bytes), gaps of 1 000 .. 1 990 bytes growing by 10; the smallest that
  // fit the budget together are bridged.
  std::vector<ByteRange> ranges;
  uint64_t at = 0;
  for (int i = 0; i < 100; ++i) {
    ranges.push_back({at, 10000});
    at += 10000 + 1000 + 10 * static_cast<uint64_t>(i);
  }
  const std::vector<RangeRequest> got = PlanRangeRequests(ranges, {});
  uint64_t fetched = 0;
  for (const RangeRequest& r : got) fetched += r.length;
  EXPECT_LE(fetched - 1000000, 10000u);
  // 1000 + 1010 + ... + 1080 = 9 gaps, 9360 bytes; the tenth would pass it.
  EXPECT_EQ(got.size(), 100u - 9);
  EXPECT_EQ(got[0].end, 10u);

  const FetchEstimate estimate = EstimateRangeFetch(ranges);
  EXPECT_EQ(estimate.bytes, fetched);
  EXPECT_EQ(estimate.requests, got.size());
}

TEST(FetchPlan, OrderedPlans) {
  EXPECT_TRUE(IsOrderedPlan({}));
  EXPECT_TRUE(IsOrderedPlan({{0, 10}, {10, 0}, {10, 5}}));
  EXPECT_FALSE(IsOrderedPlan({{0, 10}, {9, 5}}));
  EXPECT_FALSE(IsOrderedPlan({{10, 1}, {0, 1}}));
  EXPECT_FALSE(IsOrderedPlan({{UINT64_MAX - 1, 5}}));
  EXPECT_EQ(EstimateRangeFetch({{10, 1}, {0, 1}}).requests, 0u);
}

}  // namespace
}  // namespace mapgrid::remote::detail
