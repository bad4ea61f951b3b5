// libmapgrid-compress: deflate frames in memory and the archive writer.
#pragma once

#include "compress/archive.h"
#include "compress/frame.h"
#include "compress/frame_compressor.h"
