// The grid objects' pool (see grid/internal/slot_pool.h): one per process,
// never destroyed.
#include "grid/internal/slot_pool.h"

namespace mapgrid::detail {

SlotPool& GridObjectPool() {
  static SlotPool* const pool = new SlotPool;
  return *pool;
}

}  // namespace mapgrid::detail
