// StoreLevel: the owner of one level's files in a data store (AGDInfo,
// CGDInfo) or the region filter (RGNInfo): the level's data file, open for
// the owner's life, and the words of its index or region file, loaded whole
// in host order (grid/grid_format.h).  Closing the file and freeing the
// words happen in the destructor; nothing else owns either.
//
// Invariants.  The words change only while the owner is set up, and, for
// the region filter, through its settings (which no reader may overlap);
// they are read without a lock.  The data file is read under the level's
// lock: readers share it (reads are positioned, so they do not disturb one
// another), and a reopen after a failed read takes it alone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <shared_mutex>

#include "baseutil/thread_annotations.h"

namespace mapgrid::detail {

// A reader/writer lock that clang's lock analysis knows.
class MAPGRID_CAPABILITY("mutex") StoreLevelLock {
 public:
  void Lock() MAPGRID_ACQUIRE() { mutex_.lock(); }
  void Unlock() MAPGRID_RELEASE() { mutex_.unlock(); }
  void LockShared() MAPGRID_ACQUIRE_SHARED() { mutex_.lock_shared(); }
  void UnlockShared() MAPGRID_RELEASE_SHARED() { mutex_.unlock_shared(); }

 private:
  std::shared_mutex mutex_;
};

class StoreLevel {
 public:
  StoreLevel() = default;
  ~StoreLevel();
  StoreLevel(const StoreLevel&) = delete;
  StoreLevel& operator=(const StoreLevel&) = delete;

  // Opens the data file <directory>/<LEVEL>.<extension> (LEVEL in upper
  // case); without it every Read answers false.  `directory` and
  // `extension` must outlive the object (the owner's own copy and a
  // literal): a reopen and the prompt use them.
  void OpenData(const char* directory, uint32_t levelCode, const char* extension) MAPGRID_EXCLUDES(lock_);
  // Loads <directory>/<LEVEL>.<extension> whole as host-order words; none
  // (null, 0) when it cannot be opened.  A trailing part word is ignored.
  void LoadWords(const char* directory, uint32_t levelCode, const char* extension);
  // Takes the custom_malloc block `words` of `count` words in place of the
  // words held.
  void AdoptWords(uint32_t* words, uint32_t count);

  const uint32_t* Words() const { return words_; }
  uint32_t* Words() { return words_; }
  uint32_t WordCount() const { return count_; }

  // Reads count bytes at offset of the data file into buffer: a first try
  // shared with the level's other readers; after a failure, alone under the
  // lock, a reopen of the file, a second try and, should that fail too,
  // another reopen; then the Retry/Cancel prompt "Cannot find the data
  // files at: <directory>.  Please replace your data CD and retry, or cancel
  // to quit", outside the lock, and the same again until a read succeeds
  // (Cancel ends the process with -1).  false, without trying, when the
  // level has no open data file.
  bool Read(uint32_t offset, void* buffer, uint32_t count) MAPGRID_EXCLUDES(lock_);

 private:
  // Reads the whole `count` bytes, or false.
  bool TryRead(uint32_t offset, void* buffer, uint32_t count) MAPGRID_REQUIRES_SHARED(lock_);
  // The medium may have gone and come back: the file opened afresh.
  void Reopen() MAPGRID_REQUIRES(lock_);

  const char* directory_ = "";
  const char* extension_ = "";
  uint32_t levelCode_ = 0;
  StoreLevelLock lock_;
  FILE* file_ MAPGRID_GUARDED_BY(lock_) = nullptr;
  uint32_t* words_ = nullptr;
  uint32_t count_ = 0;
};

}  // namespace mapgrid::detail
