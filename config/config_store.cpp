// The configuration store: loading, saving and changing the .cfg files of
// the configuration directory through the process-wide key tree.
#include "config/internal/config_store.h"

#include <cstring>
#include <string>

#include "baseutil/platform.h"
#include "config/config_functions.h"
#include "config/internal/bounded_copy.h"
#include "config/internal/cfg_file.h"
#include "config/internal/key_path.h"
#include "config/internal/key_release.h"

namespace mapgrid::config {
namespace {

// Built at library load, released (without saving) at unload.
ConfigStore theStore;

}  // namespace

ConfigStore& TheConfigStore() { return theStore; }

ConfigStore::ConfigStore() {
  CritSecLock hold(lock_);
  const std::string dir = Platform_ModuleDirectory(reinterpret_cast<const void*>(&SU_Config));
  CopyBounded(configDir_, sizeof configDir_, dir.c_str());
}

ConfigStore::~ConfigStore() { ReleaseTree(); }

void ConfigStore::SetDirectory(const char* dir) {
  if (!dir) return;
  CritSecLock hold(lock_);
  CopyBounded(configDir_, sizeof configDir_, dir);
}

void ConfigStore::ReleaseTree() {
  CritSecLock hold(lock_);
  TreeRelease(root_);
  root_ = nullptr;
}

bool ConfigStore::LoadConfigFile(const char* path) {
  const std::string fileKey = FileKeyOf(path);
  if (fileKey.empty() || (root_ && root_->FindRoot(fileKey.c_str()))) return true;
  return ReadCfgFile(std::string(configDir_) + fileKey + ".cfg", fileKey, &root_) != CfgFileRead::kUnreadable;
}

bool ConfigStore::SaveConfigFile(const char* path) {
  const std::string fileKey = FileKeyOf(path);
  const KeyRoot* file = fileKey.empty() || !root_ ? nullptr : root_->FindRoot(fileKey.c_str());
  if (!file) return false;
  // Saved to configDir + "\" + k + ".cfg", the loaded file when configDir
  // ends with a separator.  An empty configDir means the working directory,
  // where the file was read from, not the root directory.
  const std::string dir = configDir_;
  return ReplaceFileContent(dir + (dir.empty() ? "" : "\\") + fileKey + ".cfg",
                            FormatKeyTree(*file));
}

KeyRoot* ConfigStore::FindLoaded(const char* path) {
  return root_ ? root_->FindRoot(path) : nullptr;
}

int ConfigStore::DeleteBranch(const char* path) {
  if (!LoadConfigFile(path)) return 0;
  return RemoveKey(&root_, path) ? 1 : 0;
}

int ConfigStore::GetIntVal(const char* path, const char* name, int* out) {
  CritSecLock hold(lock_);
  LoadConfigFile(path);
  KeyRoot* key = FindLoaded(path);
  int n = 0;
  const bool found = key && key->GetLong(name, &n);
  if (out) *out = found ? n : 0;
  return found ? 1 : 0;
}

int ConfigStore::GetStrVal(const char* path, const char* name, char* buf, int len) {
  CritSecLock hold(lock_);
  LoadConfigFile(path);
  KeyRoot* key = FindLoaded(path);
  if (key && key->GetString(name, buf, len)) return 1;
  CopyBounded(buf, len, "");
  return 0;
}

int ConfigStore::SetValue(const char* path, const char* name, long flags, long number,
                          const char* text) {
  CritSecLock hold(lock_);
  // A file that is there but cannot be read is not replaced by the one
  // value: the set fails and changes nothing.
  if (!LoadConfigFile(path)) return 0;
  KeyRoot* key = name ? KeyCreate(&root_, path) : nullptr;
  if (!key) return 0;
  if (!key->AddValue(name, flags, number, text)) return 1;  // nothing to write
  return SaveConfigFile(path) ? 1 : 0;
}

int ConfigStore::SetIntVal(const char* path, const char* name, int value) {
  return SetValue(path, name, KEYVALUE_NUMBER, value, "");
}

int ConfigStore::SetStrVal(const char* path, const char* name, const char* text) {
  return SetValue(path, name, KEYVALUE_TEXT, 0, text ? text : "");
}

int ConfigStore::DeleteKeyVal(const char* path, const char* name) {
  CritSecLock hold(lock_);
  if (!LoadConfigFile(path)) return 0;
  const int removed = RemoveValue(FindLoaded(path), name) ? 1 : 0;
  SaveConfigFile(path);
  return removed;
}

int ConfigStore::DeleteKey(const char* path) {
  CritSecLock hold(lock_);
  if (!LoadConfigFile(path)) return 0;
  const int removed = DeleteBranch(path);
  SaveConfigFile(path);
  return removed;
}

int ConfigStore::FlushBranch(const char* path) {
  CritSecLock hold(lock_);
  return DeleteBranch(path);
}

KeyRoot* ConfigStore::FindRoot(const char* path) {
  CritSecLock hold(lock_);
  LoadConfigFile(path);
  return FindLoaded(path);
}

KeyValue* ConfigStore::FirstValue(const char* path) {
  KeyRoot* key = FindRoot(path);
  return key ? key->values : nullptr;
}

int ConfigStore::WriteKey(KeyRoot* key, const char* name) {
  if (!key) return -1;
  const char* fileName = (name && *name) ? name : key->name;
  if (!fileName || !*fileName) return -1;
  CritSecLock hold(lock_);
  const std::string file = std::string(configDir_) + fileName + ".cfg";
  return ReplaceFileContent(file, FormatKeyTree(*key)) ? 0 : -1;
}

}  // namespace mapgrid::config
