// The frame pipeline: every grid taken once, in order, with the frames
// Comp_Compress writes, for any number of threads; a stop by the taker.
#include "tools/gridwrite/frame_pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/gridwrite/grid_block.h"
#include "tools/gridwrite/store_writer.h"

namespace {

using mapgrid::gridwrite::MakeFramesInOrder;

// Blocks of varied length, every seventh empty.
std::string Block(size_t i) {
  return i % 7 == 3 ? std::string() : mapgrid::gridwrite::SampleGridBlock(4, static_cast<uint32_t>(i), 5, 200 + i % 50 * 40);
}

TEST(FramePipelineThreads, TakesEveryGridInOrderWithItsFrame) {
  constexpr size_t kCount = 1000;
  for (uint32_t jobs : {1u, 2u, 8u}) {
    std::vector<size_t> order;
    size_t wrong = 0;
    const bool ok = MakeFramesInOrder(kCount, jobs, Block, [&](size_t i, const std::string& block, const std::string& frame) {
      order.push_back(i);
      std::string expected;
      if (!block.empty()) mapgrid::gridwrite::CompressFrame(block, expected);
      if (block != Block(i) || frame != expected) ++wrong;
      return true;
    });
    EXPECT_TRUE(ok) << jobs;
    EXPECT_EQ(wrong, 0u) << jobs;
    ASSERT_EQ(order.size(), kCount) << jobs;
    for (size_t i = 0; i < kCount; ++i) ASSERT_EQ(order[i], i) << jobs;
  }
}

TEST(FramePipelineThreads, TheTakerStopsTheRun) {
  for (uint32_t jobs : {1u, 4u}) {
    size_t taken = 0;
    std::string error = "untouched";
    EXPECT_FALSE(MakeFramesInOrder(
        5000, jobs, Block, [&](size_t, const std::string&, const std::string&) { return ++taken < 10; }, &error));
    EXPECT_EQ(taken, 10u) << jobs;
    EXPECT_EQ(error, "untouched");
  }
}

}  // namespace
