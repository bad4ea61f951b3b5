// The application's record (app_record.h), over nlohmann-json.
#include "install/app_record.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "baseutil/file_access.h"
#include "baseutil/file_create.h"
#include "baseutil/mapped_file.h"
#include "baseutil/platform.h"
#include "grid/grid_format.h"
#include "grid/store_install.h"
#include "install/frame_hashes.h"
#include "install/internal/install_files.h"
#include "install/internal/json_fields.h"

namespace mapgrid::install {

namespace {

using Json = nlohmann::ordered_json;
using json_fields::Digest;
using json_fields::Flag;
using json_fields::Text;
using json_fields::Unsigned;

std::string LevelText(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(code));
  return text;
}

Status Damaged(const std::string& what, const std::string& why) {
  return Status::Failure("'" + what + "' is not a valid application record: " + why);
}

Json Nullable(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }





std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// A whole local file; false when it cannot be read.
bool ReadLocal(const std::string& path, std::vector<unsigned char>& bytes, int& error) {
  bytes.clear();
  errno = 0;
  FILE* file = std::fopen(Platform_ResolvePath(path.c_str()).c_str(), "rb");
  if (!file) {
    error = errno;
    return false;
  }
  unsigned char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  const bool ok = !std::ferror(file);
  error = ok ? 0 : EIO;
  std::fclose(file);
  return ok;
}

Status WriteNew(const std::string& target, const void* bytes, size_t length) {
  const std::string fresh = target + kInstallSuffix;
  errno = 0;
  FILE* file = FileCreateSafely(fresh.c_str(), FileCreation::kFresh);
  if (!file) return Status::Failure("Could not open '" + fresh + "'", errno);
  const bool written = length == 0 || FileWrite(file, bytes, static_cast<uint32_t>(length)) == static_cast<int>(length);
  const int cause = errno;
  const bool closed = FileClose(file);
  if (!written || !closed) {
    FileErase(fresh.c_str());
    return Status::Failure("Could not write '" + fresh + "'", cause ? cause : EIO);
  }
  return Status::Ok();
}

uint64_t FileLength(const std::string& path, bool& exists) {
  struct stat st;
  exists = ::stat(Platform_ResolvePath(path.c_str()).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  return exists ? static_cast<uint64_t>(st.st_size) : 0;
}

Json SelectionJson(const RecordedSelection& selection) {
  Json json;
  json["regions"] = selection.regions;
  json["mask"] = Nullable(selection.mask);
  json["bbox"] = Nullable(selection.bbox);
  if (selection.hasPolygon)
    json["polygon"] = {{"file", selection.polygon.file},
                       {"sha256", HexOf(selection.polygon.sha256)},
                       {"geojson", selection.polygon.geojson}};
  else
    json["polygon"] = nullptr;
  json["level"] = selection.level;
  json["add"] = selection.add;
  return json;
}

bool DecodeSelection(const Json& json, RecordedSelection& selection) {
  if (!json.is_object() || !json.contains("regions") || !json["regions"].is_array()) return false;
  for (const Json& name : json["regions"]) {
    if (!name.is_string()) return false;
    selection.regions.push_back(name.get<std::string>());
  }
  if (!Text(json, "mask", selection.mask, true) || !Text(json, "bbox", selection.bbox, true) ||
      !Text(json, "level", selection.level) || !Flag(json, "add", selection.add) || !json.contains("polygon"))
    return false;
  const Json& polygon = json["polygon"];
  if (polygon.is_null()) return true;
  selection.hasPolygon = true;
  return polygon.is_object() && Text(polygon, "file", selection.polygon.file) &&
         Digest(polygon, "sha256", selection.polygon.sha256) && Text(polygon, "geojson", selection.polygon.geojson);
}

}  // namespace

const RecordedStore* AppRecord::FindStore(uint32_t levelCode) const {
  for (const RecordedStore& store : stores)
    if (store.levelCode == levelCode) return &store;
  return nullptr;
}

std::string RecordTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string EncodeAppRecord(const AppRecord& record) {
  Json json;
  json["format"] = record.format;
  json["command"] = record.command;
  json["written"] = record.written;
  json["dataVersion"] = record.dataVersion;
  const RecordedSource& source = record.source;
  json["source"] = {{"location", source.location},
                    {"kind", source.kind},
                    {"id", Nullable(source.id)},
                    {"manifestSha256", source.hasManifestSha256 ? Json(HexOf(source.manifestSha256)) : Json(nullptr)},
                    {"signatureVerified", source.signatureVerified},
                    {"trustedKey", Nullable(source.trustedKey)}};
  json["selections"] = Json::array();
  for (const RecordedSelection& selection : record.selections) json["selections"].push_back(SelectionJson(selection));
  json["manifest"] = {
      {"file", kAppManifestName}, {"sha256", HexOf(record.manifestSha256)}, {"fromSource", record.manifestFromSource}};
  json["stores"] = Json::array();
  for (const RecordedStore& store : record.stores)
    json["stores"].push_back({{"level", LevelText(store.levelCode)},
                              {"grids", store.grids},
                              {"installed", store.installed},
                              {"cgdSize", store.cgdSize},
                              {"cixSize", store.cixSize},
                              {"cixSha256", HexOf(store.cixSha256)},
                              {"hashFile", store.hashFile},
                              {"hashFileSha256", HexOf(store.hashFileSha256)}});
  // A path or GeoJSON text that is not UTF-8 is kept with U+FFFD.
  return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

Status DecodeAppRecord(const std::vector<unsigned char>& bytes, const std::string& what, AppRecord& record) {
  record = AppRecord();
  const Json json = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return Damaged(what, "not a JSON object");
  if (!json.contains("format") || !json["format"].is_number_integer()) return Damaged(what, "no \"format\"");
  if (json["format"].get<int64_t>() != kAppRecordFormat)
    return Damaged(what, "format " + json["format"].dump() + " (this program reads format 1)");
  if (!Text(json, "command", record.command) || !Text(json, "written", record.written) ||
      !Text(json, "dataVersion", record.dataVersion))
    return Damaged(what, "no \"command\", \"written\" or \"dataVersion\"");
  if (!json.contains("source") || !json["source"].is_object()) return Damaged(what, "no \"source\"");
  const Json& source = json["source"];
  RecordedSource& from = record.source;
  std::string manifestHex;
  if (!Text(source, "location", from.location) || !Text(source, "kind", from.kind) ||
      !Text(source, "id", from.id, true) || !Text(source, "manifestSha256", manifestHex, true) ||
      !Flag(source, "signatureVerified", from.signatureVerified) ||
      !Text(source, "trustedKey", from.trustedKey, true) ||
      (from.kind != "plain" && from.kind != "version" && from.kind != "root"))
    return Damaged(what, "a \"source\" without its location, kind, id, manifest hash, signature or key");
  from.hasManifestSha256 = !manifestHex.empty();
  if (from.hasManifestSha256 && !DigestOfHex(manifestHex, from.manifestSha256))
    return Damaged(what, "a source manifest hash that is not 64 hex digits");
  if (!json.contains("selections") || !json["selections"].is_array()) return Damaged(what, "no \"selections\"");
  for (const Json& entry : json["selections"]) {
    RecordedSelection selection;
    if (!DecodeSelection(entry, selection)) return Damaged(what, "a selection without its members");
    record.selections.push_back(std::move(selection));
  }
  if (!json.contains("manifest") || !json["manifest"].is_object() ||
      !Digest(json["manifest"], "sha256", record.manifestSha256) ||
      !Flag(json["manifest"], "fromSource", record.manifestFromSource))
    return Damaged(what, "no \"manifest\" with its SHA-256");
  if (!json.contains("stores") || !json["stores"].is_array()) return Damaged(what, "no \"stores\"");
  for (const Json& entry : json["stores"]) {
    RecordedStore store;
    std::string code;
    uint64_t grids = 0, installed = 0;
    if (!entry.is_object() || !Text(entry, "level", code) || code.size() != 8 ||
        code.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
        !Unsigned(entry, "grids", UINT32_MAX, grids) || !Unsigned(entry, "installed", UINT32_MAX, installed) ||
        !Unsigned(entry, "cgdSize", UINT64_MAX, store.cgdSize) ||
        !Unsigned(entry, "cixSize", UINT64_MAX, store.cixSize) || !Digest(entry, "cixSha256", store.cixSha256) ||
        !Text(entry, "hashFile", store.hashFile) || !Digest(entry, "hashFileSha256", store.hashFileSha256))
      return Damaged(what, "a store without its level, counts, sizes or hashes");
    store.levelCode = static_cast<uint32_t>(std::stoul(code, nullptr, 16));
    store.grids = static_cast<uint32_t>(grids);
    store.installed = static_cast<uint32_t>(installed);
    if (store.hashFile != FrameHashFileName(store.levelCode))
      return Damaged(what, "the store of level " + code + " names the hash file '" + store.hashFile + "'");
    if (record.FindStore(store.levelCode)) return Damaged(what, "the level " + code + " is listed twice");
    record.stores.push_back(std::move(store));
  }
  return Status::Ok();
}

std::string AppRecordState::StaleLine(const std::string& gridDir) const {
  if (kind != kStale) return "";
  return "The application's record '" + Join(gridDir, kAppRecordName) + "' no longer matches its stores (" + why +
         "); it is treated as absent";
}

AppRecordState ReadAppRecord(const std::string& gridDir) {
  AppRecordState state;
  const std::string path = Join(gridDir, kAppRecordName);
  std::vector<unsigned char> bytes;
  int error = 0;
  if (!ReadLocal(path, bytes, error)) {
    if (error == ENOENT) return state;
    state.kind = AppRecordState::kStale;
    state.why = std::string("it cannot be read: ") + std::strerror(error);
    return state;
  }
  auto stale = [&state](std::string why) {
    state.kind = AppRecordState::kStale;
    state.why = std::move(why);
    return state;
  };
  if (Status status = DecodeAppRecord(bytes, path, state.record); !status.ok()) return stale(status.text());
  // Every store of the directory is one the record names, as it names it.
  for (uint32_t code : kInstallLevelCodes) {
    const auto [cgd, cix] = Grid_StoreFiles(gridDir, code);
    bool hasCgd = false, hasCix = false;
    const uint64_t cgdSize = FileLength(cgd, hasCgd);
    FileLength(cix, hasCix);
    const RecordedStore* store = state.record.FindStore(code);
    const std::string cixName = LevelFileNames(code).index, cgdName = LevelFileNames(code).data;
    if (!store) {
      if (hasCgd || hasCix) return stale("it does not name the store " + cgdName);
      continue;
    }
    // The index tells one store from another (equal indexes come with
    // equal frames); a data file of another length under the recorded
    // index is a damaged store, which verify --deep reports.
    (void)cgdSize;
    if (!hasCgd) return stale(cgdName + " is not there");
    std::vector<unsigned char> index;
    if (!ReadLocal(cix, index, error) || index.size() != store->cixSize ||
        Sha256Of(index.data(), index.size()) != store->cixSha256)
      return stale(cixName + " is not the index it names");
    std::vector<unsigned char> hashes;
    if (!ReadLocal(Join(gridDir, store->hashFile), hashes, error) ||
        Sha256Of(hashes.data(), hashes.size()) != store->hashFileSha256)
      return stale(store->hashFile + " is not the hash file it names");
  }
  std::vector<unsigned char> manifest;
  if (!ReadLocal(Join(gridDir, kAppManifestName), manifest, error) ||
      Sha256Of(manifest.data(), manifest.size()) != state.record.manifestSha256)
    return stale(std::string(kAppManifestName) + " is not the manifest it names");
  if (Status status = DecodeManifest(manifest, Join(gridDir, kAppManifestName), state.manifest); !status.ok())
    return stale(status.text());
  state.kind = AppRecordState::kCurrent;
  return state;
}

Status ReadRecordedHashes(const std::string& gridDir, const RecordedStore& store, std::vector<Sha256Digest>& hashes) {
  const std::string path = Join(gridDir, store.hashFile);
  std::vector<unsigned char> bytes;
  int error = 0;
  if (!ReadLocal(path, bytes, error)) return Status::Failure("Could not read '" + path + "'", error);
  if (Sha256Of(bytes.data(), bytes.size()) != store.hashFileSha256 || !DecodeFrameHashes(bytes, store.grids, hashes))
    return Status::Failure("'" + path + "' is not the hash file that the application's record names");
  return Status::Ok();
}

Status WriteAppRecord(const std::string& gridDir, const RecordInput& input, const std::vector<uint32_t>& written,
                      const std::vector<std::pair<uint32_t, uint32_t>>& catalogueGrids,
                      std::vector<std::pair<std::string, std::string>>& files) {
  files.clear();
  std::vector<std::string> names;
  auto fail = [&](Status status) {
    for (const std::string& name : names) FileErase((Join(gridDir, name) + kInstallSuffix).c_str());
    files.clear();
    return status;
  };
  AppRecord record;
  record.command = input.command;
  record.written = RecordTimeNow();
  record.dataVersion = input.dataVersion;
  record.source = input.source;
  record.selections = input.selections;
  Manifest computed;
  computed.dataVersion = input.dataVersion;
  computed.published = record.written;

  for (const auto& [code, grids] : catalogueGrids) {
    const bool fresh = std::find(written.begin(), written.end(), code) != written.end();
    auto [cgd, cix] = Grid_StoreFiles(gridDir, code);
    if (fresh) {
      cgd += kInstallSuffix;
      cix += kInstallSuffix;
    }
    bool hasCgd = false, hasCix = false;
    const uint64_t cgdSize = FileLength(cgd, hasCgd);
    FileLength(cix, hasCix);
    if (!hasCgd || !hasCix) continue;
    std::vector<Sha256Digest> hashes;
    if (const auto known = input.frameHashes.find(code);
        fresh && known != input.frameHashes.end() && known->second.size() == grids)
      hashes = known->second;
    else if (Status status = ComputeFrameHashes(cix, cgd, grids, input.threads, hashes); !status.ok())
      return fail(std::move(status));
    std::vector<unsigned char> index;
    int error = 0;
    if (!ReadLocal(cix, index, error)) return fail(Status::Failure("Could not read '" + cix + "'", error));
    RecordedStore store;
    store.levelCode = code;
    store.grids = grids;
    for (uint32_t i = 0; i < grids; ++i) store.installed += format::DecodeCixEntry(index.data(), i).size != 0;
    store.cgdSize = cgdSize;
    store.cixSize = index.size();
    store.cixSha256 = Sha256Of(index.data(), index.size());
    store.hashFile = FrameHashFileName(code);
    const std::vector<unsigned char> hashFile = EncodeFrameHashes(hashes);
    store.hashFileSha256 = Sha256Of(hashFile.data(), hashFile.size());
    names.push_back(store.hashFile);
    if (Status status = WriteNew(Join(gridDir, store.hashFile), hashFile.data(), hashFile.size()); !status.ok()) {
      names.pop_back();
      return fail(std::move(status));
    }
    const LevelFileNames level(code);
    computed.files.push_back({level.data, store.cgdSize, {}});
    // The store's own SHA-256 only for a manifest made here: a published
    // source's manifest is kept as it came (and hashing a whole store is
    // most of the record's time).
    if (input.sourceManifest.empty()) {
      MappedFile mapped;
      if (Status status = mapped.Open(cgd); !status.ok()) return fail(std::move(status));
      computed.files.back().sha256 = Sha256Of(mapped.bytes(), mapped.length());
    }
    computed.files.push_back({level.index, store.cixSize, store.cixSha256});
    computed.files.push_back({store.hashFile, hashFile.size(), store.hashFileSha256});
    computed.levels.push_back({code, grids, store.hashFile, level.data});
    record.stores.push_back(std::move(store));
  }
  std::sort(computed.files.begin(), computed.files.end(),
            [](const ManifestFile& a, const ManifestFile& b) { return a.name < b.name; });

  record.manifestFromSource = !input.sourceManifest.empty();
  std::vector<unsigned char> manifest = input.sourceManifest;
  if (manifest.empty()) {
    const std::string text = EncodeManifest(computed);
    manifest.assign(text.begin(), text.end());
  }
  record.manifestSha256 = Sha256Of(manifest.data(), manifest.size());
  names.push_back(kAppManifestName);
  if (Status status = WriteNew(Join(gridDir, kAppManifestName), manifest.data(), manifest.size()); !status.ok()) {
    names.pop_back();
    return fail(std::move(status));
  }
  const std::string text = EncodeAppRecord(record);
  names.push_back(kAppRecordName);
  if (Status status = WriteNew(Join(gridDir, kAppRecordName), text.data(), text.size()); !status.ok()) {
    names.pop_back();
    return fail(std::move(status));
  }
  files = Grid_RecordInstallFiles(gridDir, names);
  return Status::Ok();
}

}  // namespace mapgrid::install
