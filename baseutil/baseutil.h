// The whole exported interface of libmapgrid-baseutil.
#pragma once

#include "baseutil/cb_dialog.h"
#include "baseutil/code_page.h"
#include "baseutil/data_version.h"
#include "baseutil/export.h"
#include "baseutil/file_access.h"
#include "baseutil/file_copy.h"
#include "baseutil/file_directories.h"
#include "baseutil/file_parse_code.h"
#include "baseutil/geometry.h"
#include "baseutil/locks.h"
#include "baseutil/memory.h"
#include "baseutil/message_screen.h"
#include "baseutil/platform.h"
#include "baseutil/qor_string.h"
#include "baseutil/static_data.h"
#include "baseutil/string_helpers.h"
