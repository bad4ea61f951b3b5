// AGDInfo and CGDInfo (see grid_stores.h).
#include "grid/grid_stores.h"

#include <cstdlib>
#include <cstring>

#include "baseutil/memory.h"
#include "baseutil/message_screen.h"
#include "baseutil/platform.h"
#include "compress/compress.h"
#include "compress/internal/whole_frame.h"
#include "grid/internal/store_files.h"
#include "grid/store_install.h"

using mapgrid::detail::GuardedRead;
using mapgrid::format::kLevelCodes;
using mapgrid::detail::LoadLevelWords;
using mapgrid::detail::ModuleGridDirectory;
using mapgrid::detail::OpenLevelFile;
using mapgrid::detail::StoreFileName;

namespace {

void CopyDirectory(char (&out)[MAX_PATH_LEN], const char* directory) {
  std::snprintf(out, sizeof out, "%s", directory ? directory : "");
}

}  // namespace

// --- AGDInfo ----------------------------------------------------------------

AGDInfo::AGDInfo() { Load(ModuleGridDirectory()); }
AGDInfo::AGDInfo(const char* directory) { Load(directory); }

void AGDInfo::Load(const char* directory) {
  CopyDirectory(directory_, directory);
  for (uint32_t code : kLevelCodes) file_[code >> 28] = OpenAGD(static_cast<int>(code));
  for (uint32_t code : kLevelCodes) index_[code >> 28] = ReadINX(static_cast<int>(code), count_[code >> 28]);
}

AGDInfo::~AGDInfo() {
  for (int l = 0; l < GRID_LEVEL_SLOTS; ++l) {
    FileClose(file_[l]);
    custom_free(index_[l]);
  }
}

FILE* AGDInfo::OpenAGD(int levelCode) const {
  return OpenLevelFile(directory_, static_cast<uint32_t>(levelCode), "agd");
}

uint32_t* AGDInfo::ReadINX(int levelCode, uint32_t& count) const {
  return LoadLevelWords(directory_, static_cast<uint32_t>(levelCode), "aix", count);
}

long AGDInfo::GetIndex(uint8_t level, long index) const {
  if (level >= GRID_LEVEL_SLOTS || !index_[level] || index < 0 || index >= static_cast<long>(count_[level]))
    return -1;
  return static_cast<long>(index_[level][index]);
}

bool AGDInfo::Read(uint8_t level, uint32_t offset, void* buffer, uint32_t count) {
  if (level >= GRID_LEVEL_SLOTS) return false;
  return GuardedRead(lock_[level], file_[level], directory_, uint32_t{level} << 28, "agd", offset, buffer, count);
}

// --- CGDInfo ----------------------------------------------------------------

CGDInfo::CGDInfo() { Load(ModuleGridDirectory(), true); }
CGDInfo::CGDInfo(const char* directory) { Load(directory, true); }
CGDInfo::CGDInfo(const char* directory, bool recover) { Load(directory, recover); }

void CGDInfo::Load(const char* directory, bool recover) {
  CopyDirectory(directory_, directory);
  // An install that ended between its renames is put back first, so that
  // data and index are read as a pair.  One that cannot be (another process
  // is installing, or the directory is read-only) leaves the files as they
  // are.
  if (recover) mapgrid::Grid_RecoverStoreInstall(directory_, false);
  for (uint32_t code : kLevelCodes) file_[code >> 28] = OpenCGD(static_cast<int>(code));
  for (uint32_t code : kLevelCodes) index_[code >> 28] = ReadIndex(static_cast<int>(code), count_[code >> 28]);
}

CGDInfo::~CGDInfo() {
  for (int l = 0; l < GRID_LEVEL_SLOTS; ++l) {
    FileClose(file_[l]);
    custom_free(index_[l]);
  }
}

FILE* CGDInfo::OpenCGD(int levelCode) const {
  return OpenLevelFile(directory_, static_cast<uint32_t>(levelCode), "cgd");
}

CGDIndex* CGDInfo::ReadIndex(int levelCode, uint32_t& count) const {
  uint32_t words;
  // An entry is two words, offset then size, in host order once loaded.
  CGDIndex* index = reinterpret_cast<CGDIndex*>(LoadLevelWords(directory_, static_cast<uint32_t>(levelCode), "cix", words));
  count = words / 2;
  return index;
}

const CGDIndex* CGDInfo::GetIndex(uint8_t level, long index) const {
  if (level >= GRID_LEVEL_SLOTS || !index_[level] || index < 0 || index >= static_cast<long>(count_[level]))
    return nullptr;
  return &index_[level][index];
}

bool CGDInfo::Read(uint8_t level, uint32_t offset, uint32_t compressedLength, void* out, uint32_t blockLength) {
  if (level >= GRID_LEVEL_SLOTS) return false;
  char* const block = static_cast<char*>(out);
  // The frame goes into this thread's frame buffer, apart from the block, so
  // that it is decoded whole (libdeflate, with zlib behind it for any frame
  // it does not vouch for) straight into the block.
  unsigned char* frame = Comp_FrameBuffer(compressedLength);
  if (!frame) MessageScreen_Fatal("CGDInfo Read: insufficient memory");
  if (!GuardedRead(lock_[level], file_[level], directory_, uint32_t{level} << 28, "cgd", offset, frame,
                   compressedLength))
    return false;
  uint32_t decoded = 0;
  const int result = Comp_UnCompressWhole(block, blockLength, frame, compressedLength, &decoded);
  if (result != COMP_RESULT_OK) {
    MessageScreen_Fatal("Error decompressing data: %d", result);
  }
  // A frame that decodes to less than its entry says leaves the rest of the
  // block zero, not the frame's remains or whatever the heap held.
  if (decoded < blockLength) std::memset(block + decoded, 0, blockLength - decoded);
  return true;
}
