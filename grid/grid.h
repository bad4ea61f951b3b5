// The whole exported interface of libmapgrid-grid.
#pragma once

#include "grid/grid_id.h"
#include "grid/grid_manager.h"
#include "grid/grid_module.h"
#include "grid/grid_system.h"
#include "grid/grid_vector.h"
