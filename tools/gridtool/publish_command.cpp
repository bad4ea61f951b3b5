// gridtool publish SRC ROOT [--id ID] [--sign KEYFILE] [--json]: a source
// grid database as a new immutable version of a published root.
//
//   1. SRC is opened as a source database (its catalogue must load) and
//      every level's index checked against its store: the frame hashes are
//      taken over the bounds it gives.
//   2. Its files are copied byte for byte into ROOT/<ID>.partial, each read
//      once through a mapping: the same bytes are written, hashed whole and,
//      for a store, hashed frame by frame; files and frame slices are
//      spread over every core.
//   3. The frame-hash files, manifest.json and (with --sign) its signature
//      are written there, everything synced, and the directory renamed to
//      ROOT/<ID> (never over an existing one).
//   4. ROOT/mirrors.json, the root's mirror list of --mirror
//      (install/mirror_list.h), and ROOT/latest.json are replaced
//      atomically, each after its signature (with --sign): a temporary file,
//      synced, renamed over it.  Without --mirror an older list is removed.
// A failure before step 3's rename removes ROOT/<ID>.partial; the root is
// as it was.
//
// ROOT may be an s3://BUCKET/PREFIX URL (remote/s3_upload.h): then nothing is
// copied.  A version whose PREFIX/<ID>/manifest.json exists (a HEAD request)
// is refused; the files are hashed from their mappings and uploaded from
// them, the frame-hash files and the manifest's signature from memory,
// PREFIX/<ID>/manifest.json after every other file of the version (and only
// where there is none yet), then latest.json's signature (or the old one
// removed) and latest.json last.  A failed upload leaves the version without
// a manifest, so nothing reads it and the same command can be run again.
// Files longer than remote::kMultipartBytes (MAPGRID_S3_PART_BYTES, for
// tests) go up as multipart uploads.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "baseutil/data_version.h"
#include "baseutil/mapped_file.h"
#include "baseutil/sha256.h"
#include "grid/grid_format.h"
#include "grid/grid_id.h"
#include "install/frame_hashes.h"
#include "install/app_record.h"
#include "install/manifest.h"
#include "install/mirror_list.h"
#include "install/signature.h"
#include "remote/remote.h"
#include "remote/s3_upload.h"
#include "tools/gridtool/gridtool.h"
#include "tools/gridtool/install_flow.h"

namespace mapgrid::gridtool {

namespace {

namespace fs = std::filesystem;

// Frames hashed per task: enough bytes that a task costs nothing beside its
// hashing, few enough that a level's store spreads over every core.
constexpr uint64_t kFrameTaskBytes = 4u << 20;
// Bytes written per write call, so that progress moves on a large file.
constexpr size_t kWriteChunk = 8u << 20;

bool ReservedName(const std::string& name) {
  auto endsWith = [&](const char* suffix) {
    const size_t n = std::strlen(suffix);
    return name.size() >= n && ::strcasecmp(name.c_str() + name.size() - n, suffix) == 0;
  };
  return ::strcasecmp(name.c_str(), install::kManifestName) == 0 ||
         ::strcasecmp(name.c_str(), install::kLatestName) == 0 || endsWith(install::kSignatureSuffix) ||
         endsWith(".fsh");
}


Status SyncPath(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::Failure("Could not open '" + path + "'", errno);
  const int synced = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (synced != 0) return Status::Failure("Could not write '" + path + "'", error);
  return Status::Ok();
}

// Writes `bytes` to `path` (a new file), synced.
Status WriteSynced(const std::string& path, const void* bytes, size_t length, mode_t mode = 0644) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return Status::Failure("Could not create '" + path + "'", errno);
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t done = 0; done < length;) {
    const ssize_t wrote = ::write(fd, p + done, std::min(length - done, kWriteChunk));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      const int error = errno;
      ::close(fd);
      return Status::Failure("Could not write '" + path + "'", error);
    }
    done += static_cast<size_t>(wrote);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) return Status::Failure("Could not write '" + path + "'", errno);
  return Status::Ok();
}

Status WriteSynced(const std::string& path, const std::string& text) {
  return WriteSynced(path, text.data(), text.size());
}

// `text` put in place as `path` atomically: a temporary file beside it,
// synced, renamed over it, the directory synced.
Status ReplaceAtomically(const std::string& dir, const std::string& name, const std::string& text) {
  const std::string path = dir + "/" + name, temporary = dir + "/." + name + ".tmp";
  if (Status status = WriteSynced(temporary, text); !status.ok()) return status;
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return Status::Failure("Could not replace '" + path + "'", error);
  }
  return SyncPath(dir);
}

// One file of the new version.
struct PublishedFile {
  std::string name;
  std::string sourcePath;
  MappedFile mapped;
  Sha256Digest sha256{};
  std::vector<Sha256Digest> chunks;  // install::WantsChunkHashes
  // A level's store: the frames' bounds and their hashes.
  bool store = false;
  uint32_t levelCode = 0;
  std::vector<uint32_t> offsets;
  std::vector<Sha256Digest> frameHashes;
};

// Runs tasks on `threads` threads; the first failure stops the rest from
// starting and is the result.
Status RunTasks(const std::vector<std::function<Status()>>& tasks, unsigned threads) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  Status first;
  auto run = [&] {
    for (size_t i; !failed && (i = next.fetch_add(1)) < tasks.size();) {
      Status status = tasks[i]();
      if (status.ok()) continue;
      std::lock_guard<std::mutex> lock(mutex);
      if (!failed.exchange(true)) first = std::move(status);
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(run);
  run();
  for (std::thread& helper : helpers) helper.join();
  return first;
}

// "Publishing: 123 of 456 MB (27%)" on a terminal, redrawn as bytes go by.
class PublishProgress {
 public:
  PublishProgress(std::FILE* stream, uint64_t total) : stream_(stream), total_(total) {
    if (::isatty(::fileno(stream_)) != 1) return;
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!done_) {
        Draw();
        wake_.wait_for(lock, std::chrono::milliseconds(200));
      }
    });
  }
  ~PublishProgress() { Finish(); }

  void Add(uint64_t bytes) { done_bytes_ += bytes; }

  void Finish() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
    std::fprintf(stream_, "\r\033[K");
    std::fflush(stream_);
  }

 private:
  void Draw() {
    constexpr double kMB = 1024.0 * 1024.0;
    const uint64_t done = done_bytes_;
    std::fprintf(stream_, "\r\033[KPublishing: %.1f of %.1f MB (%d%%)", done / kMB, total_ / kMB,
                 total_ ? static_cast<int>(100.0 * done / total_) : 100);
    std::fflush(stream_);
  }

  std::FILE* stream_;
  const uint64_t total_;
  std::atomic<uint64_t> done_bytes_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

// The copy and whole-file hash of one file, written in chunks from its
// mapping; with no `target`, the hash alone.
Status CopyAndHash(PublishedFile& file, const std::string& target, PublishProgress& progress) {
  const int fd = target.empty() ? -1 : ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 && !target.empty()) return Status::Failure("Could not create '" + target + "'", errno);
  Sha256 hasher;
  const unsigned char* bytes = file.mapped.bytes();
  const size_t length = file.mapped.length();
  for (size_t done = 0; done < length;) {
    const size_t chunk = std::min(length - done, kWriteChunk);
    hasher.Update(bytes + done, chunk);
    for (size_t written = 0; fd >= 0 && written < chunk;) {
      const ssize_t wrote = ::write(fd, bytes + done + written, chunk - written);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        const int error = errno;
        ::close(fd);
        return Status::Failure("Could not write '" + target + "'", error);
      }
      written += static_cast<size_t>(wrote);
    }
    done += chunk;
    progress.Add(chunk);
  }
  file.sha256 = hasher.Final();
  if (install::WantsChunkHashes(file.name, length))
    file.chunks = install::ChunkHashesOf(bytes, length, install::ChunkSizeFor(length));
  if (fd >= 0 && (::fsync(fd) != 0 || ::close(fd) != 0))
    return Status::Failure("Could not write '" + target + "'", errno);
  return Status::Ok();
}

// Removes the partial version directory unless it was put in place.
struct PartialDirectory {
  std::string path;
  bool keep = false;
  ~PartialDirectory() {
    if (path.empty() || keep) return;
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

std::string WithoutSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

bool IsS3Url(const std::string& text) { return text.size() >= 5 && ::strncasecmp(text.c_str(), "s3://", 5) == 0; }

// The bucket to publish into, with the part size of multipart uploads
// (MAPGRID_S3_PART_BYTES, so that a test makes a small store go up in parts).
std::unique_ptr<remote::S3Destination> OpenBucket(const std::string& url, Status& status) {
  remote::S3UploadOptions options;
  if (const char* bytes = std::getenv("MAPGRID_S3_PART_BYTES"); bytes && *bytes) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(bytes, &end, 10);
    if (*end != '\0' || value == 0) {
      status = Status::Failure("MAPGRID_S3_PART_BYTES is not a number of bytes: '" + std::string(bytes) + "'", EINVAL);
      return nullptr;
    }
    options.partBytes = value;
  }
  return remote::S3Destination::Open(url, options, status);
}

// A file of the version made here (a frame-hash file, the manifest's
// signature) rather than taken from the source.
struct MadeFile {
  std::string name;
  std::vector<unsigned char> bytes;
};

// A file of the root beside the versions, put in place (or removed) after
// the version, in the order of the list: the mirror list's signature, the
// mirror list, latest.json's signature, latest.json last.  A signature goes
// first so that a reader between the two sees an old file with a new
// signature and refuses it rather than trusting a file whose signature it
// has not seen.
struct RootFile {
  std::string name;
  std::string text;
  bool remove = false;  // not in this version of the root (an old one goes)
};

// The root's files that name the version `latest` and list `mirrors`,
// signed with `key` when given.
std::vector<RootFile> RootFiles(const std::string& latestText, const std::vector<std::string>& mirrors,
                                const install::SecretKey* key, int64_t now) {
  auto signature = [&](const std::string& text, const char* name) {
    return key ? install::SignMessage(*key, std::vector<unsigned char>(text.begin(), text.end()), name, now) : "";
  };
  install::MirrorList list;
  list.mirrors = mirrors;
  const std::string mirrorsText = mirrors.empty() ? "" : install::EncodeMirrorList(list);
  const std::string suffix = install::kSignatureSuffix;
  return {
      {install::kMirrorsName + suffix, signature(mirrorsText, install::kMirrorsName), !key || mirrors.empty()},
      {install::kMirrorsName, mirrorsText, mirrors.empty()},
      {install::kLatestName + suffix, signature(latestText, install::kLatestName), !key},
      {install::kLatestName, latestText, false},
  };
}

// The version's files into `bucket` under ID/, several at a time, then its
// manifest, latest.json's signature (or the old one removed) and latest.json.
Outcome UploadVersion(const remote::S3Destination& bucket, const std::string& id,
                      const std::vector<std::unique_ptr<PublishedFile>>& files, const std::vector<MadeFile>& made,
                      const std::string& manifestText, const std::vector<RootFile>& rootFiles, uint64_t totalBytes,
                      std::FILE* human, unsigned threads) {
  const std::string version = id + "/";
  PublishProgress progress(human, totalBytes);
  std::vector<std::function<Status()>> uploads;
  for (const auto& file : files)
    uploads.push_back([&, file = file.get()] {
      Status status = bucket.Put(version + file->name, file->mapped.bytes(), file->mapped.length());
      progress.Add(file->mapped.length());
      return status;
    });
  for (const MadeFile& file : made)
    uploads.push_back([&] { return bucket.Put(version + file.name, file.bytes.data(), file.bytes.size()); });
  Status status = RunTasks(uploads, std::max(1u, threads));
  progress.Finish();
  if (!status.ok()) return Outcome::Failure(status.text());
  // The manifest last, and only where none is (another publish of the same
  // ID meanwhile): until it is there the version does not exist.
  const auto* text = reinterpret_cast<const unsigned char*>(manifestText.data());
  status = bucket.Put(version + install::kManifestName, text, manifestText.size(), true);
  if (status.cause() == EEXIST)
    return Outcome::Failure("the version '" + id + "' is published already: '" +
                            bucket.Shown(version + install::kManifestName) + "' appeared meanwhile");
  if (!status.ok()) return Outcome::Failure(status.text());
  // The root's own files in their order, as for a directory.
  for (const RootFile& file : rootFiles) {
    status = file.remove ? bucket.Delete(file.name)
                         : bucket.Put(file.name, reinterpret_cast<const unsigned char*>(file.text.data()),
                                      file.text.size());
    if (!status.ok()) return Outcome::Failure(status.text());
  }
  return Outcome::Ok();
}

// What was published, on the human stream and into the document; status 0.
int ReportPublished(const PublishArgs& args, std::FILE* human, nlohmann::ordered_json& document,
                    const std::string& target, const std::string& root, const install::Manifest& manifest,
                    uint64_t totalBytes, const Sha256Digest& manifestSha256, const install::SecretKey* key,
                    std::chrono::steady_clock::time_point started) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::fprintf(human, "Published '%s': %zu files (%zu frame-hash files), %.1f MB in %.2f s\n", target.c_str(),
               manifest.files.size(), manifest.levels.size(), totalBytes / (1024.0 * 1024.0), seconds);
  std::fprintf(human, "'%s%slatest.json' names it (manifest SHA-256 %s)\n", root.c_str(),
               !root.empty() && root.back() == '/' ? "" : "/", HexOf(manifestSha256).c_str());
  if (!args.mirrors.empty())
    std::fprintf(human, "'%s%s%s' lists %zu mirror%s\n", root.c_str(), !root.empty() && root.back() == '/' ? "" : "/",
                 install::kMirrorsName, args.mirrors.size(), args.mirrors.size() == 1 ? "" : "s");
  if (key)
    std::fprintf(human, "Signed with the key %s\n", install::KeyIdText(key->id).c_str());
  else
    std::fprintf(human, "Unsigned: give --sign KEYFILE to sign the manifest and latest.json\n");
  document["manifestSha256"] = HexOf(manifestSha256);
  document["files"] = manifest.files.size();
  document["bytes"] = totalBytes;
  document["signedBy"] = key ? nlohmann::ordered_json(install::KeyIdText(key->id)) : nullptr;
  document["mirrors"] = nlohmann::ordered_json::array();
  for (const std::string& mirror : args.mirrors) document["mirrors"].push_back(ShownSource(mirror));
  document["seconds"] = seconds;
  return FinishCommand(Outcome::Ok(), args.json, document);
}

}  // namespace

int Publish(const PublishArgs& args) {
  const auto started = std::chrono::steady_clock::now();
  std::FILE* human = HumanStream(args.json);
  nlohmann::ordered_json document;
  const std::string sourceDir = WithoutSlash(args.source), root = WithoutSlash(args.root);
  document["source"] = ShownSource(args.source);
  document["root"] = ShownSource(args.root);
  document["id"] = nullptr;
  document["manifestSha256"] = nullptr;
  document["files"] = nullptr;
  document["bytes"] = nullptr;
  document["signedBy"] = nullptr;
  document["mirrors"] = nullptr;
  document["seconds"] = nullptr;
  auto fail = [&](const Outcome& outcome) { return FinishCommand(outcome, args.json, document); };

  const bool toS3 = IsS3Url(args.root);
  document["uploaded"] = nullptr;
  if (IsUrlSource(args.root) && !toS3)
    return fail(Outcome::WrongUse("publish writes to a local directory or an s3:// URL, not an http or https URL: '" +
                                  ShownSource(args.root) + "'"));
  if (IsUrlSource(args.source))
    return fail(Outcome::WrongUse("publish reads a local source grid database, not a URL: '" +
                                  ShownSource(args.source) + "'"));
  for (const std::string& mirror : args.mirrors)
    if (Status allowed = remote::CheckListedMirror(mirror); !allowed.ok())
      return fail(Outcome::WrongUse("invalid value for --mirror: " + allowed.text()));
  for (size_t i = 0; i < args.mirrors.size(); ++i)
    if (std::find(args.mirrors.begin(), args.mirrors.begin() + i, args.mirrors[i]) != args.mirrors.begin() + i)
      return fail(Outcome::WrongUse("invalid value for --mirror: '" + ShownSource(args.mirrors[i]) +
                                    "' is given twice"));
  if (args.mirrors.size() > install::kMaxMirrors)
    return fail(Outcome::WrongUse("--mirror is given " + std::to_string(args.mirrors.size()) + " times, more than the " +
                                  std::to_string(install::kMaxMirrors) + " mirrors a root may list"));
  if (!args.id.empty() && !install::IsSafeVersionId(args.id))
    return fail(Outcome::WrongUse("invalid value for --id: '" + args.id +
                                  "' (letters, digits, '.', '_' and '-', not starting with '.', at most 100)"));
  std::unique_ptr<remote::S3Destination> bucket;
  if (toS3) {
    Status status;
    bucket = OpenBucket(args.root, status);
    if (!bucket) return fail(Outcome::Failure(status.text()));
  }

  // 1. The source as a source database, plain: a published version is
  // published again from its own source.
  SourceDatabase database;
  if (Outcome opened = OpenSourceDatabase(sourceDir, SourceOptions(), database); !opened.ok()) return fail(opened);
  if (PublishedJson(database.options) != nullptr)
    return fail(Outcome::Failure("'" + sourceDir + "' is a published version or root already; publish the source "
                                 "grid database it was made from"));
  std::vector<std::unique_ptr<PublishedFile>> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(sourceDir, error)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (name[0] == '.') continue;  // a tool's own files (a partial area)
    if (ReservedName(name))
      return fail(Outcome::Failure("'" + sourceDir + "/" + name + "' has a name that publishing writes itself"));
    if (!install::IsSafeVersionId(name))
      return fail(Outcome::Failure("'" + sourceDir + "/" + name + "' has a name that is not a plain file name"));
    auto file = std::make_unique<PublishedFile>();
    file->name = name;
    file->sourcePath = sourceDir + "/" + name;
    files.push_back(std::move(file));
  }
  if (error) return fail(Outcome::Failure(Explain(Status::Failure("Could not read '" + sourceDir + "'", error.value()))));
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a->name < b->name; });
  uint64_t totalBytes = 0;
  for (auto& file : files) {
    if (Status status = file->mapped.Open(file->sourcePath); !status.ok()) return fail(Outcome::Failure(Explain(status)));
    totalBytes += file->mapped.length();
  }
  auto named = [&](const std::string& name) -> PublishedFile* {
    for (auto& file : files)
      if (::strcasecmp(file->name.c_str(), name.c_str()) == 0) return file.get();
    return nullptr;
  };
  install::Manifest manifest;
  for (uint32_t code : GRID_LEVEL_IDS) {
    const uint32_t n = database.catalogue.GridCount(code);
    PublishedFile* store = named(format::LevelFileName(code, format::kCgdExtension, format::HexCase::kLower));
    PublishedFile* index = named(format::LevelFileName(code, format::kCixExtension, format::HexCase::kLower));
    if (!store || !index || n == 0) continue;
    const std::vector<unsigned char> cix(index->mapped.bytes(), index->mapped.bytes() + index->mapped.length());
    if (Status status = install::FrameOffsets(cix, n, store->mapped.length(), index->sourcePath, store->offsets);
        !status.ok())
      return fail(Outcome::Failure(status.text()));
    store->store = true;
    store->levelCode = code;
    store->frameHashes.assign(n, Sha256Digest{});
    manifest.levels.push_back({code, n, install::FrameHashFileName(code), store->name});
  }
  char version[256] = {};
  GetDataVersion(sourceDir.c_str(), version, sizeof version);
  manifest.dataVersion = version;
  const std::string id = args.id.empty() ? install::SafeVersionId(version) : args.id;
  if (id.empty())
    return fail(Outcome::Failure("'" + sourceDir + "/version.dat' gives no data version to name the version by; give --id ID"));
  document["id"] = id;
  const std::string target = toS3 ? bucket->Shown(id + "/") : root + "/" + id, partialPath = target + ".partial";
  const std::string versionManifest = id + "/" + install::kManifestName;
  if (toS3) {
    bool exists = false;
    if (Status status = bucket->Exists(versionManifest, exists); !status.ok())
      return fail(Outcome::Failure(status.text()));
    if (exists)
      return fail(Outcome::Failure("the version '" + id + "' is published already: '" +
                                   bucket->Shown(versionManifest) +
                                   "' exists (a published version never changes; give another --id)"));
  } else if (fs::exists(target, error)) {
    return fail(Outcome::Failure("the version '" + id + "' is published already: '" + target +
                                 "' exists (a published version never changes; give another --id)"));
  }
  std::unique_ptr<install::SecretKey> key;
  if (!args.signKey.empty()) {
    key = std::make_unique<install::SecretKey>();
    if (Status status = install::ReadSecretKey(args.signKey, *key); !status.ok())
      return fail(Outcome::Failure(status.cause() ? Explain(status) : status.text()));
  }

  // 2. Copy and hash, on every core (hash only, for a bucket).
  PartialDirectory partial;
  if (!toS3) {
    fs::create_directories(root, error);
    if (error)
      return fail(Outcome::Failure(Explain(Status::Failure("Could not create '" + root + "'", error.value()))));
    fs::remove_all(partialPath, error);  // a publish of this ID that was killed
    partial.path = partialPath;
    if (::mkdir(partialPath.c_str(), 0755) != 0)
      return fail(Outcome::Failure(Explain(Status::Failure("Could not create '" + partialPath + "'", errno))));
  }
  const std::string shownRoot = toS3 ? bucket->Shown() : root;
  std::fprintf(human, "Publishing '%s' as version '%s' of '%s': %zu files, %.1f MB\n", sourceDir.c_str(), id.c_str(),
               shownRoot.c_str(), files.size(), totalBytes / (1024.0 * 1024.0));
  std::fflush(human);
  std::vector<std::function<Status()>> tasks;
  PublishProgress progress(human, totalBytes);
  // The longest files first, so that the last to finish is a short one.
  std::vector<PublishedFile*> bySize;
  for (auto& file : files) bySize.push_back(file.get());
  std::stable_sort(bySize.begin(), bySize.end(),
                   [](const PublishedFile* a, const PublishedFile* b) { return a->mapped.length() > b->mapped.length(); });
  for (PublishedFile* file : bySize) {
    const std::string copy = toS3 ? "" : partialPath + "/" + file->name;
    tasks.push_back([file, copy, &progress] { return CopyAndHash(*file, copy, progress); });
    if (!file->store) continue;
    const uint32_t n = static_cast<uint32_t>(file->frameHashes.size());
    for (uint32_t first = 0; first < n;) {
      uint32_t end = first + 1;
      while (end < n && file->offsets[end] - file->offsets[first] < kFrameTaskBytes) ++end;
      tasks.push_back([file, first, end] {
        install::HashFrames(file->mapped.bytes(), file->offsets, first, end, file->frameHashes);
        return Status::Ok();
      });
      first = end;
    }
  }
  const unsigned threads = args.jobs ? args.jobs : std::max(1u, std::thread::hardware_concurrency());
  const Status copied = RunTasks(tasks, threads);
  progress.Finish();
  if (!copied.ok()) return fail(Outcome::Failure(Explain(copied)));

  // 3. Frame hashes, manifest, signature; the version put in place.
  auto listed = [](const std::string& name, const unsigned char* bytes, uint64_t size, const Sha256Digest& sha256,
                   std::vector<Sha256Digest> chunks) {
    install::ManifestFile file{name, size, sha256};
    file.chunks = install::WantsChunkHashes(name, size) && chunks.empty()
                      ? install::ChunkHashesOf(bytes, size, install::ChunkSizeFor(size))
                      : std::move(chunks);
    if (!file.chunks.empty()) file.chunkSize = install::ChunkSizeFor(size);
    if (!file.chunks.empty() && name.size() > 4 && ::strcasecmp(name.c_str() + name.size() - 4, ".rgn") == 0)
      file.chunkMasks = install::ChunkMasksOf(bytes, size, file.chunkSize);
    return file;
  };
  for (auto& file : files)
    manifest.files.push_back(
        listed(file->name, file->mapped.bytes(), file->mapped.length(), file->sha256, std::move(file->chunks)));
  // The files made here: written into the partial directory, or kept for
  // the upload.
  std::vector<MadeFile> made;
  auto emit = [&](const std::string& name, std::vector<unsigned char> bytes) {
    if (toS3) {
      made.push_back({name, std::move(bytes)});
      return Status::Ok();
    }
    return WriteSynced(partialPath + "/" + name, bytes.data(), bytes.size());
  };
  for (auto& file : files) {
    if (!file->store) continue;
    std::vector<unsigned char> bytes = install::EncodeFrameHashes(file->frameHashes);
    const std::string name = install::FrameHashFileName(file->levelCode);
    manifest.files.push_back(listed(name, bytes.data(), bytes.size(), Sha256Of(bytes.data(), bytes.size()), {}));
    if (Status status = emit(name, std::move(bytes)); !status.ok()) return fail(Outcome::Failure(Explain(status)));
  }
  std::sort(manifest.files.begin(), manifest.files.end(),
            [](const install::ManifestFile& a, const install::ManifestFile& b) { return a.name < b.name; });
  manifest.published = install::RecordTimeNow();
  const std::string manifestText = install::EncodeManifest(manifest);
  const std::vector<unsigned char> manifestBytes(manifestText.begin(), manifestText.end());
  const Sha256Digest manifestSha256 = Sha256Of(manifestBytes.data(), manifestBytes.size());
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  if (key) {
    const std::string signature = install::SignMessage(*key, manifestBytes, install::kManifestName, now);
    if (Status status = emit(std::string(install::kManifestName) + install::kSignatureSuffix,
                             std::vector<unsigned char>(signature.begin(), signature.end()));
        !status.ok())
      return fail(Outcome::Failure(Explain(status)));
  }
  install::Latest latest;
  latest.id = id;
  latest.manifestSha256 = manifestSha256;
  const std::string latestText = install::EncodeLatest(latest);
  const std::vector<RootFile> rootFiles = RootFiles(latestText, args.mirrors, key.get(), now);
  if (toS3) {
    if (Outcome uploaded =
            UploadVersion(*bucket, id, files, made, manifestText, rootFiles, totalBytes, human, std::min(threads, 8u));
        !uploaded.ok())
      return fail(uploaded);
    const remote::S3UploadCounters& sent = bucket->counters();
    document["uploaded"] = {{"requests", sent.requests.load()},
                            {"multipartUploads", sent.multipartUploads.load()},
                            {"parts", sent.parts.load()},
                            {"retries", sent.retries.load()}};
    return ReportPublished(args, human, document, target, shownRoot, manifest, totalBytes, manifestSha256, key.get(),
                           started);
  }
  if (Status status = WriteSynced(partialPath + "/" + install::kManifestName, manifestText); !status.ok())
    return fail(Outcome::Failure(Explain(status)));
  if (Status status = SyncPath(partialPath); !status.ok()) return fail(Outcome::Failure(Explain(status)));
  if (::renameat2(AT_FDCWD, partialPath.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    const int cause = errno;
    if (cause == EEXIST)
      return fail(Outcome::Failure("the version '" + id + "' is published already: '" + target + "' appeared meanwhile"));
    return fail(Outcome::Failure(Explain(Status::Failure("Could not rename '" + partialPath + "'", cause))));
  }
  partial.keep = true;
  if (Status status = SyncPath(root); !status.ok()) return fail(Outcome::Failure(Explain(status)));

  // 4. The mirror list and latest.json, each after its signature (RootFile);
  // an unsigned publish leaves no older signature beside them, and one
  // without mirrors no older list.
  for (const RootFile& file : rootFiles) {
    if (file.remove) {
      if (::unlink((root + "/" + file.name).c_str()) != 0 && errno != ENOENT)
        return fail(Outcome::Failure(Explain(Status::Failure("Could not remove '" + root + "/" + file.name + "'", errno))));
      continue;
    }
    if (Status status = ReplaceAtomically(root, file.name, file.text); !status.ok())
      return fail(Outcome::Failure(Explain(status)));
  }
  return ReportPublished(args, human, document, target, root, manifest, totalBytes, manifestSha256, key.get(), started);
}

}  // namespace mapgrid::gridtool
