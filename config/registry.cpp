// The registry file: HKEY_LOCAL_MACHINE as one .cfg file.  Every opened key
// reads the file into a tree of its own, rooted at a top-level key named
// HKEY_LOCAL_MACHINE, so the configuration store is never involved.
#include "config/registry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config/internal/cfg_file.h"
#include "config/internal/key_path.h"
#include "config/internal/registry_text.h"
#include "config/key_tree.h"

// key points into tree, so it is valid only as long as tree is and is never released by itself.
struct RegistryKey {
  KeyRoot* tree = nullptr;  // the whole file, owned
  KeyRoot* key = nullptr;   // the opened key, inside tree
};

namespace {

constexpr const char* ROOT_NAME = "HKEY_LOCAL_MACHINE";
constexpr const char* DEFAULT_FILE = "/etc/mapgrid/registry.cfg";

}  // namespace

std::string Registry_FileName() {
  const char* file = std::getenv("MAPGRID_REGISTRY");
  return file && *file ? file : DEFAULT_FILE;
}

namespace mapgrid::config {

// Takes over tree whatever the outcome: it is released when the key is not found and otherwise
// belongs to the new RegistryKey. Callers must not touch it afterwards.
int OpenRegistryKey(KeyRoot* tree, const char* path, RegistryKey** key) {
  // The root name is put in front of the path, so "SOFTWARE" is looked up as
  // "HKEY_LOCAL_MACHINE\SOFTWARE". A null tree counts as a key not found.
  KeyRoot* found = tree ? tree->FindRoot((std::string(ROOT_NAME) + "\\" + path).c_str()) : nullptr;
  if (!found) {
    TreeRelease(tree);
    return ENOENT;
  }
  *key = new RegistryKey{tree, found};
  return 0;
}

int Registry_OpenKeyInText(const char* text, size_t length, const char* path, RegistryKey** key) {
  if (!key) return EINVAL;
  *key = nullptr;
  if (!path) return EINVAL;
  std::string component;
  // A path such as "\\" has no component. Joined to the root name it would find the root key
  // itself, because empty components are skipped, so it is turned away before anything is read.
  if (!KeyPathComponents(path).Next(&component)) return ENOENT;
  KeyRoot* tree = nullptr;
  ReadCfgText(text, length, ROOT_NAME, &tree);
  return OpenRegistryKey(tree, path, key);
}

}  // namespace mapgrid::config

int Registry_OpenKey(const char* path, RegistryKey** key) {
  return Registry_OpenKeyInFile(Registry_FileName().c_str(), path, key);
}

int Registry_OpenKeyInFile(const char* fileName, const char* path, RegistryKey** key) {
  if (!key) return EINVAL;
  *key = nullptr;
  if (!path) return EINVAL;
  std::string component;
  if (!mapgrid::config::KeyPathComponents(path).Next(&component)) return ENOENT;
  // Tested after key and path, so a null path gives EINVAL even when the file name is null too.
  if (!fileName) return ENOENT;

  KeyRoot* tree = nullptr;
  if (mapgrid::config::ReadCfgFile(fileName, ROOT_NAME, &tree) != mapgrid::config::CfgFileRead::kRead)
    return ENOENT;
  return mapgrid::config::OpenRegistryKey(tree, path, key);
}

int Registry_QueryString(const RegistryKey* key, const char* name, char* buf, size_t size) {
  if (!buf || size == 0) return EINVAL;
  // Emptied before the other checks, so that every later error return leaves "" behind.
  buf[0] = '\0';
  if (!key || !name) return EINVAL;
  const KeyValue* value = key->key->GetValue(name);
  if (!value || (value->flags & KEYVALUE_KIND_MASK) != KEYVALUE_TEXT) return ENOENT;
  const char* text = value->sValue ? value->sValue : "";
  const size_t length = std::strlen(text);
  // The terminator needs a byte as well: a text of 16 characters fits a size of 17, while 16 gives
  // EOVERFLOW. Nothing is copied in part.
  if (length >= size) return EOVERFLOW;
  std::memcpy(buf, text, length + 1);
  return 0;
}

void Registry_CloseKey(RegistryKey* key) {
  if (!key) return;
  // This releases the opened key too, since it is a node of the tree.
  TreeRelease(key->tree);
  delete key;
}
