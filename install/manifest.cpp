// manifest.json and latest.json (manifest.h), over nlohmann-json.
#include "install/manifest.h"

#include <strings.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "install/internal/json_fields.h"

namespace mapgrid::install {

namespace {

using Json = nlohmann::ordered_json;
using json_fields::Digest;
using json_fields::Text;
using json_fields::Unsigned;

constexpr size_t kMaxIdLength = 100;
constexpr uint64_t kMinChunkSize = 4096, kMaxChunkSize = 16u << 20;

bool IdCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// A file name of a version directory: a safe name, as an ID is.
bool IsPlainName(const std::string& name) { return IsSafeVersionId(name); }

Status Damaged(const std::string& what, const std::string& why) {
  return Status::Failure("'" + what + "' is not a valid published " +
                         (what.size() >= 11 && what.compare(what.size() - 11, 11, "latest.json") == 0 ? "pointer"
                                                                                                        : "manifest") +
                         ": " + why);
}

Status ParseJson(const std::vector<unsigned char>& bytes, const std::string& what, Json& json) {
  json = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return Damaged(what, "not a JSON object");
  if (!json.contains("format") || !json["format"].is_number_integer())
    return Damaged(what, "no \"format\"");
  if (json["format"].get<int64_t>() != kManifestFormat)
    return Damaged(what, "format " + json["format"].dump() + " (this program reads format 1)");
  return Status::Ok();
}


// The optional "chunkSize" and "chunks" of a file entry.
Status DecodeChunks(const Json& entry, const std::string& what, ManifestFile& file) {
  const bool sized = entry.contains("chunkSize"), listed = entry.contains("chunks");
  if (!sized && !listed) return Status::Ok();
  const std::string bad = "the chunk hashes of '" + file.name + "' ";
  uint64_t chunkSize = 0;
  if (!sized || !listed || !entry["chunks"].is_array() || !Unsigned(entry, "chunkSize", kMaxChunkSize, chunkSize) ||
      chunkSize < kMinChunkSize || (chunkSize & (chunkSize - 1)) != 0)
    return Damaged(what, bad + "need a \"chunkSize\" (a power of two from 4096 to 16777216) and a \"chunks\" list");
  const uint64_t count = (file.size + chunkSize - 1) / chunkSize;
  if (entry["chunks"].size() != count)
    return Damaged(what, bad + "are " + std::to_string(entry["chunks"].size()) + ", not the " +
                             std::to_string(count) + " of its " + std::to_string(file.size) + " bytes");
  file.chunkSize = static_cast<uint32_t>(chunkSize);
  file.chunks.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const Json& hex = entry["chunks"][i];
    if (!hex.is_string() || !DigestOfHex(hex.get<std::string>(), file.chunks[i]))
      return Damaged(what, bad + "hold something that is not a SHA-256");
  }
  if (!entry.contains("chunkMasks")) return Status::Ok();
  const Json& masks = entry["chunkMasks"];
  if (!masks.is_array() || masks.size() != count) return Damaged(what, bad + "have masks that are not one a chunk");
  for (const Json& mask : masks) {
    if (!mask.is_number_unsigned() || mask.get<uint64_t>() > UINT32_MAX)
      return Damaged(what, bad + "have masks that are not one a chunk");
    file.chunkMasks.push_back(static_cast<uint32_t>(mask.get<uint64_t>()));
  }
  return Status::Ok();
}

}  // namespace

bool IsSafeVersionId(const std::string& id) {
  if (id.empty() || id.size() > kMaxIdLength || id[0] == '.') return false;
  for (char c : id)
    if (!IdCharacter(c)) return false;
  return true;
}

std::string SafeVersionId(const std::string& text) {
  std::string id = text.substr(0, kMaxIdLength);
  for (char& c : id)
    if (!IdCharacter(c)) c = '_';
  if (!id.empty() && id[0] == '.') id[0] = '_';
  return id;
}

uint32_t ChunkSizeFor(uint64_t size) {
  uint64_t chunk = kSmallestChunk;
  while (chunk < kMaxChunkSize && (size + chunk - 1) / chunk > kMostChunks) chunk *= 2;
  return static_cast<uint32_t>(chunk);
}

bool WantsChunkHashes(const std::string& name, uint64_t size) {
  if (size <= kChunkHashesAbove) return false;
  return !(name.size() > 4 && ::strcasecmp(name.c_str() + name.size() - 4, ".cgd") == 0);
}

std::vector<Sha256Digest> ChunkHashesOf(const unsigned char* bytes, uint64_t size, uint32_t chunkSize) {
  std::vector<Sha256Digest> chunks;
  for (uint64_t at = 0; at < size; at += chunkSize)
    chunks.push_back(Sha256Of(bytes + at, static_cast<size_t>(std::min<uint64_t>(chunkSize, size - at))));
  return chunks;
}

std::vector<uint32_t> ChunkMasksOf(const unsigned char* bytes, uint64_t size, uint32_t chunkSize) {
  std::vector<uint32_t> masks;
  for (uint64_t at = 0; at < size; at += chunkSize) {
    uint32_t mask = 0;
    for (uint64_t i = at; i + 4 <= std::min<uint64_t>(size, at + chunkSize); i += 4)
      mask |= uint32_t{bytes[i]} | uint32_t{bytes[i + 1]} << 8 | uint32_t{bytes[i + 2]} << 16 |
              uint32_t{bytes[i + 3]} << 24;
    masks.push_back(mask);
  }
  return masks;
}

const ManifestFile* Manifest::FindFile(const std::string& name) const {
  for (const ManifestFile& file : files)
    if (::strcasecmp(file.name.c_str(), name.c_str()) == 0) return &file;
  return nullptr;
}

const ManifestLevel* Manifest::FindStore(const std::string& name) const {
  for (const ManifestLevel& level : levels)
    if (::strcasecmp(level.store.c_str(), name.c_str()) == 0) return &level;
  return nullptr;
}

std::string EncodeManifest(const Manifest& manifest) {
  Json json;
  json["format"] = manifest.format;
  json["dataVersion"] = manifest.dataVersion;
  json["published"] = manifest.published;
  json["files"] = Json::array();
  for (const ManifestFile& file : manifest.files) {
    Json entry = {{"name", file.name}, {"size", file.size}, {"sha256", HexOf(file.sha256)}};
    if (!file.chunks.empty()) {
      entry["chunkSize"] = file.chunkSize;
      entry["chunks"] = Json::array();
      for (const Sha256Digest& chunk : file.chunks) entry["chunks"].push_back(HexOf(chunk));
      if (!file.chunkMasks.empty()) entry["chunkMasks"] = file.chunkMasks;
    }
    json["files"].push_back(std::move(entry));
  }
  json["levels"] = Json::array();
  for (const ManifestLevel& level : manifest.levels) {
    char code[16];
    std::snprintf(code, sizeof code, "%08x", static_cast<unsigned>(level.levelCode));
    json["levels"].push_back(
        {{"level", code}, {"grids", level.grids}, {"hashFile", level.hashFile}, {"store", level.store}});
  }
  return json.dump(2) + "\n";
}

std::string EncodeLatest(const Latest& latest) {
  Json json;
  json["format"] = latest.format;
  json["id"] = latest.id;
  json["manifestSha256"] = HexOf(latest.manifestSha256);
  return json.dump(2) + "\n";
}

Status DecodeManifest(const std::vector<unsigned char>& bytes, const std::string& what, Manifest& manifest) {
  Json json;
  if (Status status = ParseJson(bytes, what, json); !status.ok()) return status;
  manifest = Manifest();
  if (!Text(json, "dataVersion", manifest.dataVersion)) return Damaged(what, "no \"dataVersion\"");
  if (!Text(json, "published", manifest.published)) return Damaged(what, "no \"published\"");
  if (!json.contains("files") || !json["files"].is_array()) return Damaged(what, "no \"files\"");
  for (const Json& entry : json["files"]) {
    ManifestFile file;
    if (!entry.is_object() || !Text(entry, "name", file.name) || !Unsigned(entry, "size", UINT64_MAX, file.size) ||
        !Digest(entry, "sha256", file.sha256))
      return Damaged(what, "a file without a name, a size or a SHA-256");
    if (!IsPlainName(file.name)) return Damaged(what, "the file name '" + file.name + "' is not a plain file name");
    if (manifest.FindFile(file.name)) return Damaged(what, "the file '" + file.name + "' is listed twice");
    if (Status status = DecodeChunks(entry, what, file); !status.ok()) return status;
    manifest.files.push_back(std::move(file));
  }
  if (!json.contains("levels") || !json["levels"].is_array()) return Damaged(what, "no \"levels\"");
  for (const Json& entry : json["levels"]) {
    ManifestLevel level;
    std::string code;
    uint64_t grids = 0;
    if (!entry.is_object() || !Text(entry, "level", code) || !Unsigned(entry, "grids", UINT32_MAX, grids) ||
        !Text(entry, "hashFile", level.hashFile) || !Text(entry, "store", level.store) || code.size() != 8 ||
        code.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return Damaged(what, "a level without its code, grid count, hash file or store");
    level.levelCode = static_cast<uint32_t>(std::stoul(code, nullptr, 16));
    level.grids = static_cast<uint32_t>(grids);
    if (!manifest.FindFile(level.hashFile) || !manifest.FindFile(level.store))
      return Damaged(what, "the level " + code + " names a file that it does not list");
    manifest.levels.push_back(std::move(level));
  }
  return Status::Ok();
}

Status DecodeLatest(const std::vector<unsigned char>& bytes, const std::string& what, Latest& latest) {
  Json json;
  if (Status status = ParseJson(bytes, what, json); !status.ok()) return status;
  latest = Latest();
  if (!Text(json, "id", latest.id)) return Damaged(what, "no \"id\"");
  if (!IsSafeVersionId(latest.id)) return Damaged(what, "the ID '" + latest.id + "' is not a safe directory name");
  if (!Digest(json, "manifestSha256", latest.manifestSha256)) return Damaged(what, "no \"manifestSha256\"");
  return Status::Ok();
}

}  // namespace mapgrid::install
