// StoreLevel: one level's data file and loaded words (see store_level.h).
#include "grid/store_level.h"

#include <cstdlib>

#include "baseutil/file_access.h"
#include "baseutil/memory.h"
#include "baseutil/message_screen.h"
#include "grid/internal/store_files.h"

namespace mapgrid::detail {

StoreLevel::~StoreLevel() {
  lock_.Lock();
  FileClose(file_);
  lock_.Unlock();
  custom_free(words_);
}

void StoreLevel::OpenData(const char* directory, uint32_t levelCode, const char* extension) {
  directory_ = directory;
  extension_ = extension;
  levelCode_ = levelCode;
  lock_.Lock();
  FileClose(file_);
  file_ = OpenLevelFile(directory, levelCode, extension);
  lock_.Unlock();
}

void StoreLevel::LoadWords(const char* directory, uint32_t levelCode, const char* extension) {
  uint32_t count = 0;
  uint32_t* words = LoadLevelWords(directory, levelCode, extension, count);
  AdoptWords(words, count);
}

void StoreLevel::AdoptWords(uint32_t* words, uint32_t count) {
  custom_free(words_);
  words_ = words;
  count_ = words ? count : 0;
}

bool StoreLevel::TryRead(uint32_t offset, void* buffer, uint32_t count) {
  return file_ && FileReadAt(file_, offset, buffer, count) == count;
}

void StoreLevel::Reopen() {
  FileClose(file_);
  file_ = OpenLevelFile(directory_, levelCode_, extension_);
}

bool StoreLevel::Read(uint32_t offset, void* buffer, uint32_t count) {
  for (bool first = true;; first = false) {
    lock_.LockShared();
    const bool none = first && !file_;
    const bool read = !none && TryRead(offset, buffer, count);
    lock_.UnlockShared();
    if (none) return false;
    if (read) return true;

    lock_.Lock();
    Reopen();
    const bool again = TryRead(offset, buffer, count);
    if (!again) Reopen();
    lock_.Unlock();
    if (again) return true;

    char text[MAX_PATH_LEN + 128];
    std::snprintf(text, sizeof text,
                  "Cannot find the data files at: %s.  Please replace your data CD and retry, or cancel to quit",
                  directory_);
    if (MessageScreen(text, false, "Message", MB_STYLE_RETRYCANCEL | MB_STYLE_EXCLAMATION) == eMessageCancel)
      std::exit(-1);
  }
}

}  // namespace mapgrid::detail
