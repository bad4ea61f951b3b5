// ConfigStore: the configuration store's one process-wide object.
//
// It holds the configuration directory and the loaded part of the key tree:
// each top-level key is one loaded .cfg file, named by its file key.  A file
// is loaded the first time a key path names it and stays in memory until
// SD_Config, or until its top-level key is flushed or deleted.  The file of
// file key k is read from configDir + k + ".cfg" and saved to
// configDir + "\" + k + ".cfg" (one file when configDir ends with a
// separator, as callers ensure; an empty configDir names the working
// directory for both).
//
// Every member below runs under the store's recursive lock; the key
// pointers it hands out are used by the callers without it.
#pragma once

#include "baseutil/locks.h"
#include "baseutil/static_data.h"
#include "baseutil/thread_annotations.h"
#include "config/key_tree.h"

namespace mapgrid::config {

class ConfigStore final : public StaticDataHolder {
 public:
  // root empty; configDir = the directory of the config library's file.
  ConfigStore();
  // Releases the tree without saving.
  ~ConfigStore() override;
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  // The flat interface's work; results as config/config_functions.h says.
  void SetDirectory(const char* dir);
  void ReleaseTree();
  int GetIntVal(const char* path, const char* name, int* out);
  int SetIntVal(const char* path, const char* name, int value);
  int GetStrVal(const char* path, const char* name, char* buf, int len);
  int SetStrVal(const char* path, const char* name, const char* text);
  int DeleteKeyVal(const char* path, const char* name);
  int DeleteKey(const char* path);
  int FlushBranch(const char* path);
  KeyRoot* FindRoot(const char* path);
  KeyValue* FirstValue(const char* path);
  int WriteKey(KeyRoot* key, const char* name);

 private:
  bool InitStaticData() override { return true; }

  // Loads the file of path's file key unless it is loaded already.  A
  // missing file, or one that holds no section header, loads nothing and is
  // tried again at the next access.  false when the file is there but could
  // not be read whole: nothing is loaded, and the callers that would save
  // the file leave it alone.
  bool LoadConfigFile(const char* path) MAPGRID_REQUIRES(lock_);
  // Rewrites the file of path's file key from memory; false when it is not
  // loaded or could not be written completely (the old file then stays).
  bool SaveConfigFile(const char* path) MAPGRID_REQUIRES(lock_);
  // Load, then unlink and release the key of path; 1 when it existed.
  int DeleteBranch(const char* path) MAPGRID_REQUIRES(lock_);
  // The loaded key of path, or null (no load).
  KeyRoot* FindLoaded(const char* path) MAPGRID_REQUIRES(lock_);
  int SetValue(const char* path, const char* name, long flags, long number, const char* text);

  char configDir_[256] MAPGRID_GUARDED_BY(lock_);
  KeyRoot* root_ MAPGRID_GUARDED_BY(lock_) = nullptr;
  // The store's lock.  (The set-up lock of StaticDataHolder is private to
  // the base, and the store's set-up has nothing to do.)
  critSec lock_;
};

// The process-wide store, constructed at library load.
ConfigStore& TheConfigStore();

}  // namespace mapgrid::config
