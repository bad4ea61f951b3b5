// What libmapgrid-compress exports: its plain-named functions and the frame
// compressor of one thread, and nothing else, zlib included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compress/compress.h"
#include "testsupport/exported_symbols.h"

namespace {

TEST(CompressExports, PlainNamesOnly) {
  mapgrid::test::ExportRules rules;
  rules.plain = {"Comp_Compress", "Comp_UnCompress", "Comp_ZipFiles", "Comp_ZipGPSFiles",
                 "Comp_Diagnostics_AsideCopies", "Comp_UnCompressLength",
                 // internal/whole_frame.h, for the grid stores
                 "Comp_FrameBuffer", "Comp_UnCompressWhole", "Comp_Diagnostics_WholeFallbacks"};
  rules.typed = {"mapgrid::compress::FrameCompressor::Compress(char*, unsigned int, unsigned char const*, unsigned int)"};
  rules.prefixes = {"mapgrid::compress::FrameCompressor::"};
  EXPECT_EQ(mapgrid::test::CheckExports(reinterpret_cast<const void*>(&Comp_Compress), rules),
            std::vector<std::string>{});
}

}  // namespace
