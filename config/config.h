// The whole exported interface of libmapgrid-config: the key tree, the flat
// Config_* functions, TRegUtil and the registry file reader.
#pragma once

#include "config/config_functions.h"
#include "config/key_tree.h"
#include "config/reg_util.h"
#include "config/registry.h"
