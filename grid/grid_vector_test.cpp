// GridVector: owning vectors and views, copies, out-of-range reads.
#include "grid/grid_vector.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(GridVector, OwningVectorGrowsAndReadsZeroOutOfRange) {
  GridVector v;
  EXPECT_TRUE(v.Owns());
  for (uint32_t i = 0; i < 120; ++i) ASSERT_EQ(v.Add(0x10000000 + i), static_cast<int>(i));
  EXPECT_EQ(v.Count(), 120);
  EXPECT_EQ(v.Capacity(), 150) << "grows by 50 at a time";
  EXPECT_EQ(v[0], 0x10000000u);
  EXPECT_EQ(v[119], 0x10000000u + 119);
  EXPECT_EQ(v[-1], 0u);
  EXPECT_EQ(v[120], 0u);
  EXPECT_EQ(GridVector()[0], 0u);

  v.Empty();
  EXPECT_EQ(v.Count(), 0);
  EXPECT_EQ(v.Capacity(), 0);
  EXPECT_EQ(v.Add(5), 0);
}

TEST(GridVector, ViewsRefuseAddAndCopiesShareOrCopy) {
  uint32_t level[3] = {7, 8, 9};
  GridVector view;
  view.Add(1);
  view.Attach(level, 3);  // releases its own items
  EXPECT_FALSE(view.Owns());
  EXPECT_EQ(view.Add(10), -1);
  EXPECT_EQ(view.Count(), 3);
  EXPECT_EQ(level[2], 9u);

  GridVector shared(view);
  EXPECT_FALSE(shared.Owns());
  EXPECT_EQ(shared.Items(), level);

  GridVector owning;
  for (uint32_t id : {1u, 2u, 3u, 4u, 5u}) owning.Add(id);
  GridVector copy(owning);
  EXPECT_TRUE(copy.Owns());
  EXPECT_EQ(copy.Capacity(), 5);
  EXPECT_NE(copy.Items(), owning.Items());
  EXPECT_EQ(copy, owning);
  EXPECT_EQ(copy.Add(6), 5);
  EXPECT_NE(copy, owning);

  // Assignment releases the target's items and takes the source's kind.
  copy = view;
  EXPECT_EQ(copy.Items(), level);
  copy = owning;
  EXPECT_TRUE(copy.Owns());
  EXPECT_EQ(copy, owning);
  GridVector& alias = copy;
  copy = alias;
  EXPECT_EQ(copy, owning);

  view.Empty();
  EXPECT_TRUE(view.Owns());
  EXPECT_EQ(view.Add(10), 0);
  EXPECT_EQ(level[0], 7u) << "the viewed array is never written";

  view.Attach(level, 3);
  view.Attach(nullptr, 3);
  EXPECT_TRUE(view.Owns());
  EXPECT_EQ(view.Count(), 0);
}

TEST(GridVector, EmptyVectorsAreEqual) {
  uint32_t level[1] = {4};
  GridVector a, b;
  b.Attach(level, 0);
  EXPECT_EQ(a, b);
  b.Attach(level, 1);
  EXPECT_NE(a, b);
  a.Add(4);
  EXPECT_EQ(a, b);
}

}  // namespace
