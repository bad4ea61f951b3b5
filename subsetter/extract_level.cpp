// One level pass of the region builder: read the source index and region
// file whole, scan the level (internal/level_scan.h), copy the runs of
// selected frames into the export data file and write the export index
// entry by entry.
//
// The export files are written as <name>.new beside the old ones and put in
// place of them together when the pass is complete (StoreInstallFiles,
// Platform_ReplaceFiles); every fatal report during the pass first closes
// and removes the new files, so the application keeps its previous store.
// A process that ends between the two renames leaves the replace's journal,
// and the store is put back to the old pair by the next install of the level
// or when the grid library next opens it.
#include <cstdio>
#include <cstring>
#include <string>

#include "baseutil/file_access.h"
#include "baseutil/memory.h"
#include "baseutil/platform.h"
#include "grid/grid.h"
#include "grid/internal/little_endian.h"
#include "grid/internal/store_files.h"
#include "baseutil/message_screen.h"
#include "subsetter/internal/level_scan.h"
#include "subsetter/internal/region_builder.h"

namespace mapgrid::subsetter {

namespace {

using mapgrid::detail::kInstallSuffix;
using mapgrid::detail::StoreInstallFiles;

std::string LevelFileName(const char* dir, const char* format, uint32_t levelCode) {
  char name[16];
  std::snprintf(name, sizeof name, format, static_cast<unsigned>(levelCode));
  return std::string(dir) + name;
}

// Reads `bytes` bytes from the start of the open stream into a new heap
// block; a shorter file is fatal ("Could not read '<name>'").
unsigned char* ReadWhole(FILE* stream, uint32_t bytes, const std::string& name) {
  auto* block = static_cast<unsigned char*>(custom_malloc(bytes ? bytes : 1, name.c_str(), false));
  if (bytes && FileRead(stream, block, bytes, 1) != static_cast<int>(bytes)) {
    FileClose(stream);
    MessageScreen_Fatal("Could not read '%s'", name.c_str());
  }
  return block;
}

// The working state of one pass; see the file comment.
class LevelPass {
 public:
  LevelPass(CB_Dialog* dialog, const char* sourceDir, const char* exportDir, uint32_t levelCode)
      : dialog_(dialog),
        sourceIndexName_(LevelFileName(sourceDir, "%08x.cix", levelCode)),
        sourceDataName_(LevelFileName(sourceDir, "%08x.cgd", levelCode)),
        regionName_(LevelFileName(sourceDir, "%08X.rgn", levelCode)),
        exportDataName_(LevelFileName(exportDir, "%08x.cgd", levelCode)),
        exportIndexName_(LevelFileName(exportDir, "%08x.cix", levelCode)),
        levelCode_(levelCode) {}

  void Run(uint32_t region, bool allLevels);

  // Sink of ScanLevel.
  void Entry(uint32_t offset, uint32_t size);
  void Progress(uint32_t position);
  bool Cancelled() { return dialog_ && dialog_->IsCancelled(); }
  void CopyRun(uint32_t start, int32_t span);

 private:
  [[noreturn]] void Fail(const char* format, const std::string& name);
  void WriteExport(FILE* stream, const void* bytes, uint32_t length, const std::string& name);
  void Install();

  CB_Dialog* dialog_;
  const std::string sourceIndexName_, sourceDataName_, regionName_, exportDataName_, exportIndexName_;
  const uint32_t levelCode_;
  uint32_t n_ = 0;
  FILE* sourceData_ = nullptr;
  FILE* exportData_ = nullptr;
  FILE* exportIndex_ = nullptr;
  unsigned char* runBuffer_ = nullptr;  // one buffer, grown to the longest run
  uint32_t runCapacity_ = 0;
};

void LevelPass::Fail(const char* format, const std::string& name) {
  FileClose(exportData_);
  FileClose(exportIndex_);
  exportData_ = exportIndex_ = nullptr;
  FileErase((exportDataName_ + kInstallSuffix).c_str());
  FileErase((exportIndexName_ + kInstallSuffix).c_str());
  MessageScreen_Fatal(format, name.c_str());
}

void LevelPass::WriteExport(FILE* stream, const void* bytes, uint32_t length, const std::string& name) {
  if (FileWrite(stream, bytes, length) != static_cast<int>(length)) Fail("Could not write '%s'", name);
}

void LevelPass::Entry(uint32_t offset, uint32_t size) {
  unsigned char word[4];
  mapgrid::detail::Store32(word, offset);
  WriteExport(exportIndex_, word, 4, exportIndexName_);
  mapgrid::detail::Store32(word, size);
  WriteExport(exportIndex_, word, 4, exportIndexName_);
}

void LevelPass::Progress(uint32_t position) {
  if (dialog_)
    dialog_->Step();
  else
    std::printf("Grid %ld of %ld ...\n", static_cast<long>(position), static_cast<long>(n_));
}

void LevelPass::CopyRun(uint32_t start, int32_t span) {
  if (span < 0) Fail("Could not read '%s'", sourceIndexName_);
  if (span == 0) return;
  const uint32_t bytes = static_cast<uint32_t>(span);
  if (bytes > runCapacity_) {
    custom_free(runBuffer_);
    runCapacity_ = 0;
    runBuffer_ = static_cast<unsigned char*>(custom_malloc(bytes, "CGDInfo Read: insufficient memory", false));
    if (!runBuffer_) Fail("%s", "CGDInfo Read: insufficient memory");
    runCapacity_ = bytes;
  }
  if (FileSeek(sourceData_, static_cast<long>(start), eSeekBegin) != 0) Fail("%s", "Seek failed");
  if (FileRead(sourceData_, runBuffer_, bytes, 1) != span) Fail("%s", "Read wrong bytes");
  WriteExport(exportData_, runBuffer_, bytes, exportDataName_);
}

void LevelPass::Run(uint32_t region, bool allLevels) {
  // The source index's last-write time, given to the export files at the end.
  PlatformFileTimes sourceTimes{};
  const bool haveTime = Platform_GetFileTimes(sourceIndexName_.c_str(), &sourceTimes);

  GridVector list;
  n_ = static_cast<uint32_t>(Grid_GetManager()->Level(levelCode_)->GetFathomedGrids(list));

  sourceData_ = FileOpen(sourceDataName_.c_str(), eRead, eBinary);
  if (!sourceData_) {
    if (allLevels) return;
    MessageScreen_Fatal("Could not open '%s'", sourceDataName_.c_str());
  }
  FILE* sourceIndex = FileOpen(sourceIndexName_.c_str(), eRead, eBinary);
  if (!sourceIndex) {
    FileClose(sourceData_);
    if (allLevels) return;
    MessageScreen_Fatal("Could not open '%s'", sourceIndexName_.c_str());
  }
  unsigned char* index = ReadWhole(sourceIndex, (n_ + 1) * 8, sourceIndexName_);
  FileClose(sourceIndex);

  FILE* regionFile = FileOpen(regionName_.c_str(), eRead, eBinary);
  if (!regionFile) MessageScreen_Fatal("Could not open '%s'", regionName_.c_str());
  unsigned char* masks = ReadWhole(regionFile, n_ * 4, regionName_);
  FileClose(regionFile);

  exportData_ = FileOpen((exportDataName_ + kInstallSuffix).c_str(), eWrite, eBinary);
  if (!exportData_) Fail("Could not open '%s'", exportDataName_);
  exportIndex_ = FileOpen((exportIndexName_ + kInstallSuffix).c_str(), eWrite, eBinary);
  if (!exportIndex_) Fail("Could not open '%s'", exportIndexName_);

  if (dialog_) dialog_->SetRange(static_cast<int>(n_ / kProgressStep + 1));
  ScanLevel(index, masks, n_, region, *this);

  // Data written to the streams shows its failures at the latest when they
  // are closed.
  const bool dataClosed = FileClose(exportData_);
  exportData_ = nullptr;
  if (!dataClosed) Fail("Could not write '%s'", exportDataName_);
  const bool indexClosed = FileClose(exportIndex_);
  exportIndex_ = nullptr;
  if (!indexClosed) Fail("Could not write '%s'", exportIndexName_);
  FileClose(sourceData_);
  custom_free(index);
  custom_free(masks);
  custom_free(runBuffer_);
  runBuffer_ = nullptr;
  list.Empty();

  Install();
  if (haveTime) {
    const PlatformFileTimes times{sourceTimes.write, sourceTimes.write};
    Platform_SetFileTimes(exportDataName_.c_str(), times);
    Platform_SetFileTimes(exportIndexName_.c_str(), times);
  }
  // Grids of the source that this process has cached are dropped.
  if (GridNet* net = Grid_GetNet()) net->InvalidateGrid(0xFFFFFFFF);
}

void LevelPass::Install() {
  // Both files in one step: a failure puts the old pair back, so the store
  // is never new data under an old index.
  if (!Platform_ReplaceFiles(StoreInstallFiles(exportDataName_, exportIndexName_)))
    Fail("Could not write '%s'", exportDataName_);
}

}  // namespace

void ExtractLevel(CB_Dialog* dialog, const char* sourceDir, const char* exportDir, uint32_t levelCode,
                  uint32_t region, bool allLevels) {
  LevelPass pass(dialog, sourceDir, exportDir, levelCode);
  pass.Run(region, allLevels);
}

}  // namespace mapgrid::subsetter
