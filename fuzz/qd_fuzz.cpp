// The level loader's .qd reading (LoadQuadTree) on any bytes: it agrees
// with the plain recursive reader of the test support in the node words,
// the catalogue, the point where the reading stopped and the too-deep
// verdict.  So does the check of a whole tree (ScanWholeTree) and the walk
// that reads such a tree on first use (WalkWholeTree), on the bytes the
// check takes.  The check takes exactly the trees that end within their
// bytes and are not too deep, and gives the verdict of its portable form.
// The first input byte picks the level; the rest is the tree.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "grid/internal/level_bytes.h"
#include "grid/internal/quad_tree.h"
#include "testsupport/qd_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const uint32_t kLevels[4] = {0x00000000, 0x10000000, 0x20000000, 0x40000000};
  const uint32_t level = kLevels[data[0] & 3];
  const unsigned char* tree = data + 1;
  const uint32_t length = static_cast<uint32_t>(size - 1);

  const mapgrid::test::QuadTreeReference expected = mapgrid::test::ReadQuadTreeReference(tree, length, level);

  // Exactly the room the loader may use, so that the sanitizer sees a step
  // past it.
  std::vector<unsigned char> bytes(length + mapgrid::detail::kQuadTreePadding);
  if (length) std::memcpy(bytes.data(), tree, length);
  const mapgrid::detail::QuadTreeLoad got = mapgrid::detail::LoadQuadTree(bytes.data(), length, level);

  FUZZ_CHECK(got.tooDeep == expected.tooDeep);

  // The check takes the same trees, with the same shape, whatever vector and
  // bit-count instructions the processor has.
  mapgrid::detail::WholeTree whole;
  mapgrid::detail::WholeTree portable;
  const bool taken = length > 0 && mapgrid::detail::ScanWholeTree(bytes.data(), length, &whole);
  FUZZ_CHECK(taken == (length > 0 && mapgrid::detail::ScanWholeTreePortable(bytes.data(), length, &portable)));
  FUZZ_CHECK(!taken || (whole.stop == portable.stop && whole.gridCount == portable.gridCount));
  // It takes every tree that ends within its bytes and is not too deep.
  uint32_t ends = 0;
  for (uint32_t i = 0, wanted = 1; i < length && ends == 0; ++i) {
    wanted += mapgrid::detail::ChildCount(tree[i]);
    if (--wanted == 0) ends = i + 1;
  }
  FUZZ_CHECK(taken == (ends != 0 && !expected.tooDeep));
  if (taken) {
    FUZZ_CHECK(!expected.tooDeep);
    FUZZ_CHECK(whole.stop == expected.stop);
    FUZZ_CHECK(static_cast<size_t>(whole.gridCount) == expected.catalogue.size());
    std::vector<uint32_t> nodes(length + 4);
    std::vector<uint32_t> grids(static_cast<size_t>(whole.gridCount) + 8);
    mapgrid::detail::WholeTree walked;
    FUZZ_CHECK(mapgrid::detail::WalkWholeTree(bytes.data(), length, level, nodes.data(), grids.data(), &walked));
    FUZZ_CHECK(walked.stop == whole.stop && walked.gridCount == whole.gridCount);
    FUZZ_CHECK(std::memcmp(nodes.data(), expected.nodes.data(), length * sizeof(uint32_t)) == 0);
    FUZZ_CHECK(expected.catalogue.empty() || std::memcmp(grids.data(), expected.catalogue.data(),
                                                         expected.catalogue.size() * sizeof(uint32_t)) == 0);
  }
  if (expected.tooDeep) return 0;
  FUZZ_CHECK(got.nodeCount == expected.nodes.size());
  FUZZ_CHECK(got.nodeCount == 0 ||
             std::memcmp(got.nodes.get(), expected.nodes.data(), got.nodeCount * sizeof(uint32_t)) == 0);
  FUZZ_CHECK(static_cast<size_t>(got.gridCount) == expected.catalogue.size());
  FUZZ_CHECK(got.gridCount == 0 || std::memcmp(got.catalogue.get(), expected.catalogue.data(),
                                               expected.catalogue.size() * sizeof(uint32_t)) == 0);
  FUZZ_CHECK(got.stop == expected.stop);
  return 0;
}
