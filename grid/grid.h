// The whole exported interface of libmapgrid-grid.
#pragma once

#include "grid/grid_cache.h"
#include "grid/grid_format.h"
#include "grid/grid_header.h"
#include "grid/grid_id.h"
#include "grid/grid_manager.h"
#include "grid/grid_module.h"
#include "grid/grid_net.h"
#include "grid/grid_reader.h"
#include "grid/grid_stores.h"
#include "grid/store_install.h"
#include "grid/grid_system.h"
#include "grid/grid_tables.h"
#include "grid/grid_vector.h"
#include "grid/lockable.h"
#include "grid/region_filter.h"
#include "grid/stop_info.h"
