// The remote source's reader and partial area lock with the project's one
// annotated mutex (baseutil/annotated_mutex.h).
#pragma once

#include "baseutil/annotated_mutex.h"

namespace mapgrid::remote::detail {

using mapgrid::Mutex;
using mapgrid::MutexLock;

}  // namespace mapgrid::remote::detail
