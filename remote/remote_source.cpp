// The remote source: a source grid database at a URL (remote/remote.h).
//
// Every file's first answer gives its validator, kept for the source's
// life; a later answer for the same file with another validator is a
// changed source.  Range readers take the data file's validator for their
// If-Range headers, and when a reader has handed over its last byte the
// files of its level read whole are asked again (HEAD), so that a source
// replaced while the install ran is found before anything is committed.
#include <sys/statvfs.h>

#include <cerrno>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>

#include "baseutil/platform.h"
#include "remote/internal/fetch_plan.h"
#include "remote/internal/mutex.h"
#include "remote/internal/partial_store.h"
#include "remote/internal/range_reader.h"
#include "remote/internal/source_url.h"
#include "remote/internal/transfer.h"
#include "remote/remote.h"

namespace mapgrid::remote {

namespace {

using detail::Mutex;
using detail::MutexLock;
using detail::Validator;

// The bytes a partial area may take: the planned bytes once more, with
// room to spare, beside the new store the install writes.
constexpr uint64_t kPartialMarginBytes = 64 * 1024 * 1024;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The level part of a file name ("40000000" of "40000000.cgd"); "" when
// the name has no extension.
std::string Stem(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : Lower(name.substr(0, dot));
}

uint64_t ValidatorHash(const Validator& v) {
  return detail::Fnv1a64(v.etag + "\n" + v.lastModified + "\n" + std::to_string(v.length));
}

bool HasRoomForPartial(const std::string& dir, uint64_t planned) {
  struct statvfs fs;
  if (::statvfs(Platform_ResolvePath(dir.c_str()).c_str(), &fs) != 0) return false;
  const uint64_t free = uint64_t{fs.f_bavail} * fs.f_frsize;
  return free >= 2 * planned + kPartialMarginBytes;
}

// What a source and its range readers share.
class State {
 public:
  State(detail::SourceUrl url, const RemoteOptions& options)
      : connection_(std::make_shared<detail::Connection>()) {
    detail::EnsureCurl();
    connection_->url = std::move(url);
    connection_->options = options;
    share_ = curl_share_init();
    if (share_) {
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
      curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &State::LockShare);
      curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &State::UnlockShare);
      curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    }
    connection_->share = share_;
    fetcher_ = std::make_unique<detail::Fetcher>(*connection_);
    if (!options.resumeDirectory.empty())
      partial_ = std::make_shared<detail::PartialStore>(
          options.resumeDirectory, detail::PartialAreaName(connection_->url.shown, options.selectionKey));
  }
  ~State() {
    fetcher_.reset();
    partial_.reset();
    // Readers hold the connection too; they are gone when the last holder of
    // the state is.
    if (share_) curl_share_cleanup(share_);
  }

  const detail::Connection& connection() const { return *connection_; }

  Status ReadWhole(const std::string& name, std::vector<unsigned char>& bytes) MAPGRID_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    Validator validator;
    Status status;
    for (const std::string& spelling : Spellings(name)) {
      status = fetcher_->GetWhole(spelling, bytes, validator);
      if (status.ok()) return Record(name, spelling, validator);
      if (status.cause() != ENOENT) break;
    }
    return status;
  }

  Status Stat(const std::string& name, bool& exists, uint64_t& length) MAPGRID_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    Validator validator;
    length = 0;
    for (const std::string& spelling : Spellings(name)) {
      if (Status status = fetcher_->Head(spelling, exists, validator); !status.ok()) return status;
      if (exists) {
        length = validator.length;
        return Record(name, spelling, validator);
      }
    }
    return Status::Ok();
  }

  bool ModifiedTime(const std::string& name, int64_t& seconds) MAPGRID_EXCLUDES(mutex_) {
    std::string lastModified;
    {
      MutexLock lock(mutex_);
      const auto it = files_.find(name);
      if (it != files_.end()) lastModified = it->second.validator.lastModified;
    }
    if (lastModified.empty()) {
      bool exists = false;
      uint64_t length = 0;
      if (!Stat(name, exists, length).ok() || !exists) return false;
      MutexLock lock(mutex_);
      lastModified = files_[name].validator.lastModified;
    }
    const time_t when = curl_getdate(lastModified.c_str(), nullptr);
    if (when < 0) return false;
    seconds = when;
    return true;
  }

  Status OpenRanges(const std::shared_ptr<State>& self, const std::string& name,
                    const std::vector<install::ByteRange>& plan, std::unique_ptr<install::RangeReader>& reader)
      MAPGRID_EXCLUDES(mutex_) {
    if (!detail::IsOrderedPlan(plan))
      return Status::Failure("Could not read '" + connection_->url.ShownFile(name) +
                                 "': the planned ranges are not in order",
                             EINVAL);
    bool known = false;
    {
      MutexLock lock(mutex_);
      known = files_.count(name) != 0;
    }
    if (!known) {
      bool exists = false;
      uint64_t length = 0;
      if (Status status = Stat(name, exists, length); !status.ok()) return status;
      if (!exists) return Status::Failure("Could not open '" + connection_->url.ShownFile(name) + "'", ENOENT);
    }
    detail::RangeReaderSetup setup;
    uint64_t planned = 0, end = 0;
    for (const install::ByteRange& r : plan) {
      planned += r.length;
      if (r.length) end = r.offset + r.length;
    }
    {
      MutexLock lock(mutex_);
      const File& file = files_[name];
      setup.name = file.served;
      setup.validator = file.validator;
    }
    if (setup.validator.hasLength && end > setup.validator.length)
      return Status::Failure("the source changed during the install: '" + connection_->url.ShownFile(name) +
                             "' is " + std::to_string(setup.validator.length) +
                             " bytes long, shorter than its index says");
    setup.connection = connection_;
    setup.plan = plan;
    // Only a file with a validator can be taken up again: without one, a
    // changed file would not be noticed.
    if (partial_ && !setup.validator.IfRange().empty()) {
      setup.validatorHash = ValidatorHash(setup.validator);
      if (partial_->Open(setup.name, setup.validatorHash).ok()) {
        setup.partial = partial_;
        setup.keep = HasRoomForPartial(connection_->options.resumeDirectory, planned);
      }
    }
    const std::string stem = Stem(name);
    setup.atEnd = [self, stem] { return self->Recheck(stem); };
    reader = detail::OpenRangeReader(std::move(setup));
    return Status::Ok();
  }

  void Committed() {
    if (partial_) partial_->Remove();
  }

 private:
  struct File {
    std::string served;  // the name the server has it under
    Validator validator;
  };

  // The names to ask the server for `name` by: the one it answered to
  // before; else as given, then in lower case (a server's names are exact;
  // the tools write lower-case names).
  std::vector<std::string> Spellings(const std::string& name) MAPGRID_REQUIRES(mutex_) {
    const auto it = files_.find(name);
    if (it != files_.end()) return {it->second.served};
    std::vector<std::string> spellings{name};
    if (Lower(name) != name) spellings.push_back(Lower(name));
    return spellings;
  }

  // Keeps the validator of a file's first answer; a later one that differs
  // is a changed source.
  Status Record(const std::string& name, const std::string& served, const Validator& validator)
      MAPGRID_REQUIRES(mutex_) {
    const auto it = files_.find(name);
    if (it == files_.end()) {
      files_[name] = File{served, validator};
      return Status::Ok();
    }
    if (it->second.validator.Differs(validator))
      return Status::Failure("the source changed during the install: '" + connection_->url.ShownFile(served) +
                             "' now has " + validator.Text() + " (it had " + it->second.validator.Text() + ")");
    return Status::Ok();
  }

  // Asks again for every file of the level `stem` seen so far.
  Status Recheck(const std::string& stem) MAPGRID_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    for (const auto& [name, file] : files_) {
      if (Stem(name) != stem) continue;
      bool exists = false;
      Validator now;
      if (Status status = fetcher_->Head(file.served, exists, now); !status.ok()) return status;
      if (!exists)
        return Status::Failure("the source changed during the install: '" + connection_->url.ShownFile(file.served) +
                               "' is gone");
      if (file.validator.Differs(now))
        return Status::Failure("the source changed during the install: '" + connection_->url.ShownFile(file.served) +
                               "' now has " + now.Text() + " (it had " + file.validator.Text() + ")");
    }
    return Status::Ok();
  }

  static void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* self) MAPGRID_NO_TSA {
    static_cast<State*>(self)->shareLocks_[data % kShareLocks].lock();
  }
  static void UnlockShare(CURL*, curl_lock_data data, void* self) MAPGRID_NO_TSA {
    static_cast<State*>(self)->shareLocks_[data % kShareLocks].unlock();
  }

  static constexpr int kShareLocks = 8;
  std::mutex shareLocks_[kShareLocks];
  CURLSH* share_ = nullptr;
  std::shared_ptr<detail::Connection> connection_;
  std::shared_ptr<detail::PartialStore> partial_;

  Mutex mutex_;
  std::unique_ptr<detail::Fetcher> fetcher_ MAPGRID_PT_GUARDED_BY(mutex_);
  std::map<std::string, File> files_ MAPGRID_GUARDED_BY(mutex_);
};

class RemoteSource final : public install::Source {
 public:
  explicit RemoteSource(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::string Describe() const override { return state_->connection().url.shown; }
  std::string LocalDirectory() const override { return ""; }

  Status ReadWhole(const std::string& name, std::vector<unsigned char>& bytes) override {
    return state_->ReadWhole(name, bytes);
  }
  Status Stat(const std::string& name, bool& exists, uint64_t& length) override {
    return state_->Stat(name, exists, length);
  }
  bool ModifiedTime(const std::string& name, int64_t& seconds, int64_t& nanoseconds) override {
    nanoseconds = 0;
    return state_->ModifiedTime(name, seconds);
  }
  Status OpenRanges(const std::string& name, const std::vector<install::ByteRange>& plan,
                    std::unique_ptr<install::RangeReader>& reader) override {
    return state_->OpenRanges(state_, name, plan, reader);
  }
  void Committed() override { state_->Committed(); }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace

std::unique_ptr<install::Source> OpenRemoteSource(const std::string& url, const RemoteOptions& options,
                                                  Status& status) {
  detail::SourceUrl parsed;
  status = detail::ParseSourceUrl(url, parsed);
  if (!status.ok()) return nullptr;
  return std::make_unique<RemoteSource>(std::make_shared<State>(std::move(parsed), options));
}

}  // namespace mapgrid::remote
