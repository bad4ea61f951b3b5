// The remote source: a source grid database at a URL (remote/remote.h).
//
// Every file's first answer gives its validator, kept for the run; a later
// answer for the same file with another validator is a changed source.
// Files read whole are fetched once and kept for the run, also for the
// plan made again under the install's lock (a source made by
// ResumableSource shares them).  Range readers take the data file's
// validator for their If-Range headers, and the other files read are asked
// again (HEAD, in one wave) once every reader has sent its last request,
// and by a reader that hands over its last byte before such a wave, so that
// a source replaced while the install ran is found before anything is
// committed.
#include <sys/statvfs.h>

#include <cerrno>
#include <cctype>
#include <functional>
#include <algorithm>
#include <map>
#include <set>
#include <mutex>
#include <optional>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "baseutil/platform.h"
#include "install/manifest.h"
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

// The most bytes a file read whole can have (see remote.h), from what is
// known of its level: the leaf bytes of the level's .qd when it has been
// fetched (`leaves`, -1 when not).
uint64_t WholeFileLimit(const std::string& name, int64_t leaves) {
  const std::string lower = Lower(name);
  if (lower == "version.dat" || lower == "regions.txt") return kMaxTextFileBytes;
  const size_t dot = lower.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : lower.substr(dot + 1);
  const uint64_t n = leaves >= 0 ? static_cast<uint64_t>(leaves) : kMaxTreeBytes;
  if (extension == "qd") return kMaxTreeBytes;
  if (extension == "cix") return (n + 1) * 8;
  if (extension == "aix") return (n + 1) * 4;
  if (extension == "rgn") return n * 4;
  if (extension == "hsh") return (2 * n + 1) * 8;
  return kMaxSmallFileBytes;
}

bool IsTree(const std::string& name) {
  const std::string lower = Lower(name);
  return lower.size() > 3 && lower.compare(lower.size() - 3, 3, ".qd") == 0;
}

// What the sources of one URL and their range readers share: the
// connections, and every file's answer for the run.
class State {
 public:
  State(detail::SourceUrl url, std::vector<detail::SourceUrl> mirrors, const RemoteOptions& options)
      : connection_(std::make_shared<detail::Connection>()) {
    detail::EnsureCurl();
    connection_->url = std::move(url);
    connection_->mirrors = std::move(mirrors);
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
    recheckFetcher_ = std::make_unique<detail::Fetcher>(*connection_);
  }
  ~State() {
    std::vector<std::thread> rechecks;
    {
      MutexLock lock(mutex_);
      closing_ = true;  // no wave starts from now
      rechecks.swap(rechecks_);
    }
    for (std::thread& recheck : rechecks) recheck.join();
    fetcher_.reset();
    recheckFetcher_.reset();
    // Readers hold the connection too; they are gone when the last holder of
    // the state is.
    if (share_) curl_share_cleanup(share_);
  }

  const detail::Connection& connection() const { return *connection_; }

  // A file read whole is fetched once: later reads get the same bytes (a
  // changed source is found by the level's check before the commit).
  Status ReadWhole(const std::string& name, std::vector<unsigned char>& bytes) MAPGRID_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    asked_.insert(name);
    bytes.clear();
    if (const auto kept = whole_.find(name); kept != whole_.end()) {
      if (!kept->second.status.ok()) return kept->second.status;
      bytes = kept->second.bytes;
      return Status::Ok();
    }
    const uint64_t limit = WholeFileLimit(name, LeavesOf(Stem(name)));
    Validator validator;
    Status status;
    for (const std::string& spelling : Spellings(name)) {
      status = fetcher_->GetWhole(spelling, limit, bytes, validator);
      if (status.ok()) {
        status = Record(name, spelling, validator);
        break;
      }
      if (status.cause() != ENOENT) break;
    }
    // A missing file stays missing for the run; any other failure is not
    // kept (a later read tries again).
    if (status.ok() || status.cause() == ENOENT) {
      Keep(name, status, status.ok() ? bytes : std::vector<unsigned char>());
      if (status.cause() == ENOENT && !files_.count(name)) missing_.insert(name);
    }
    if (!status.ok()) bytes.clear();
    return status;
  }

  Status Stat(const std::string& name, bool& exists, uint64_t& length) MAPGRID_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    asked_.insert(name);
    length = 0;
    exists = false;
    if (missing_.count(name)) return Status::Ok();
    if (const auto it = files_.find(name); it != files_.end() && it->second.validator.hasLength) {
      exists = true;
      length = it->second.validator.length;
      return Status::Ok();
    }
    Validator validator;
    for (const std::string& spelling : Spellings(name)) {
      if (Status status = fetcher_->Head(spelling, exists, validator); !status.ok()) return status;
      if (exists) {
        length = validator.length;
        return Record(name, spelling, validator);
      }
    }
    missing_.insert(name);
    return Status::Ok();
  }

  void ContentsProven() MAPGRID_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    proven_ = true;
  }

  // The HEADs of the names not known yet, in one wave for each spelling.
  void WillStat(const std::vector<std::string>& names) MAPGRID_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    for (const std::string& name : names) asked_.insert(name);
    std::vector<std::string> unknown;
    for (const std::string& name : names)
      if (!missing_.count(name) && !files_.count(name) &&
          std::find(unknown.begin(), unknown.end(), name) == unknown.end())
        unknown.push_back(name);
    for (int round = 0; round < 2 && !unknown.empty(); ++round) {
      std::vector<detail::HeadAnswer> heads;
      for (const std::string& name : unknown) {
        heads.emplace_back();
        heads.back().name = round == 0 ? name : Lower(name);
      }
      fetcher_->HeadAll(heads);
      std::vector<std::string> again;
      for (size_t i = 0; i < heads.size(); ++i) {
        const detail::HeadAnswer& head = heads[i];
        if (!head.settled || !head.failure.ok()) continue;  // Stat asks again, and says why
        if (head.exists) {
          (void)Record(unknown[i], head.name, head.validator);
        } else if (round == 0 && Lower(unknown[i]) != unknown[i]) {
          again.push_back(unknown[i]);
        } else {
          missing_.insert(unknown[i]);
        }
      }
      unknown.swap(again);
    }
  }

  // The whole files and the HEADs not known yet, all in one wave (a second
  // one for the names in lower case that were missing as given).
  void WillRead(std::vector<std::string> whole, std::vector<std::string> stat) MAPGRID_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    AddLevelFiles(whole, stat);
    // A file both read whole and asked about is asked for once: the whole
    // file's answer gives its length (a refused one is asked about alone,
    // by Stat).
    std::vector<std::pair<std::string, bool>> unknown;  // name, to be read whole
    auto listed = [&unknown](const std::string& name, bool read) {
      return std::find(unknown.begin(), unknown.end(), std::make_pair(name, read)) != unknown.end();
    };
    for (const std::string& name : whole)
      if (!whole_.count(name) && !missing_.count(name) && !listed(name, true)) unknown.emplace_back(name, true);
    for (const std::string& name : stat) {
      const auto known = files_.find(name);
      if (!missing_.count(name) && !(known != files_.end() && known->second.validator.hasLength) &&
          !listed(name, false) && !listed(name, true))
        unknown.emplace_back(name, false);
    }
    // Asked about too: a missing answer to the whole file does not make it
    // missing for Stat, which asks on its own then (a level is not taken
    // for one without a store on the word of one answer).
    auto asked = [&stat](const std::string& name) { return std::find(stat.begin(), stat.end(), name) != stat.end(); };
    for (int round = 0; round < 2 && !unknown.empty(); ++round) {
      std::vector<detail::HeadAnswer> wave;
      for (const auto& [name, read] : unknown) {
        wave.emplace_back();
        wave.back().name = round == 0 ? name : Lower(name);
        wave.back().whole = read;
        wave.back().limit = WholeFileLimit(name, LeavesOf(Stem(name)));
      }
      fetcher_->HeadAll(wave);
      std::vector<std::pair<std::string, bool>> again;
      for (size_t i = 0; i < wave.size(); ++i) {
        detail::HeadAnswer& answer = wave[i];
        const std::string& name = unknown[i].first;
        if (!answer.settled) continue;  // asked again when read, with its retries
        if (!answer.failure.ok()) {
          // A refusal (a 4xx, a file too long for its kind) is the server's
          // last word for the run, unlike a failure after the tries: the
          // reads say so without asking again.
          if (answer.whole) Keep(name, answer.failure, {});
          continue;
        }
        if (answer.exists) {
          if (!Record(name, answer.name, answer.validator).ok()) continue;  // the read says so
          if (answer.whole) Keep(name, Status::Ok(), std::move(answer.bytes));
        } else if (round == 0 && Lower(name) != name) {
          again.push_back(unknown[i]);
        } else if (answer.whole) {
          Keep(name, answer.gone, {});
          if (!asked(name)) missing_.insert(name);
        } else {
          missing_.insert(name);
        }
      }
      unknown.swap(again);
    }
    // A level's files fetched in the wave of its tree: their limits are
    // known now.
    for (const std::string& name : whole) {
      const auto kept = whole_.find(name);
      if (kept == whole_.end() || !kept->second.status.ok()) continue;
      const uint64_t limit = WholeFileLimit(name, LeavesOf(Stem(name)));
      if (kept->second.bytes.size() <= limit) continue;
      Keep(name,
           Status::Failure("Could not fetch '" + connection_->url.ShownFile(files_[name].served) + "': it is " +
                           std::to_string(kept->second.bytes.size()) + " bytes long, more than the " +
                           std::to_string(limit) + " bytes a file of its kind can have"),
           {});
    }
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

  Status OpenRanges(const std::shared_ptr<State>& self, const std::shared_ptr<detail::PartialStore>& partial,
                    const std::string& name, const std::vector<install::ByteRange>& plan,
                    std::unique_ptr<install::RangeReader>& reader, int sharing = 0) MAPGRID_EXCLUDES(mutex_) {
    if (!detail::IsOrderedPlan(plan))
      return Status::Failure("Could not read '" + connection_->url.ShownFile(name) +
                                 "': the planned ranges are not in order",
                             EINVAL);
    // A source whose bytes a manifest proves needs no HEAD before the ranges
    // of a file it has not asked about: the ranges go out at once, as the
    // name is given, without a validator.  Not where a partial area keeps
    // the ranges for a resume, which needs the validator.
    bool unasked = false;
    if (!partial) {
      MutexLock lock(mutex_);
      unasked = proven_ && !missing_.count(name) && !files_.count(name);
    }
    bool exists = false;
    uint64_t length = 0;
    if (!unasked) {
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
      const auto file = files_.find(name);
      setup.name = file != files_.end() ? file->second.served : name;
      if (file != files_.end()) setup.validator = file->second.validator;
    }
    if (setup.validator.hasLength && end > setup.validator.length)
      return Status::Failure("the source changed during the install: '" + connection_->url.ShownFile(name) +
                             "' is " + std::to_string(setup.validator.length) +
                             " bytes long, shorter than its index says");
    setup.connection = connection_;
    setup.plan = plan;
    // Readers opened together share the read-ahead.
    setup.readAheadBytes = connection_->options.readAheadBytes / static_cast<uint64_t>(std::max(1, sharing));
    // Readers opened with the whole plan start with all their requests.
    if (sharing > 0) setup.startInFlight = kMaxRequestsInFlight;
    // Only a file with a validator can be taken up again: without one, a
    // changed file would not be noticed.
    if (partial && !setup.validator.IfRange().empty()) {
      setup.validatorHash = ValidatorHash(setup.validator);
      if (partial->Open(setup.name, setup.validatorHash).ok()) {
        setup.partial = partial;
        setup.keep = HasRoomForPartial(partial->directory(), planned);
      }
    }
    {
      MutexLock lock(mutex_);
      ranged_.insert(name);
    }
    setup.atEnd = [self](std::chrono::steady_clock::time_point sentBy) { return self->Recheck(sentBy); };
    WillSend();
    setup.allSent = [this] { AllSent(); };  // the reader holds the state (atEnd)
    reader = detail::OpenRangeReader(std::move(setup));
    return Status::Ok();
  }

 private:
  struct File {
    std::string served;  // the name the server has it under
    Validator validator;
  };
  struct Whole {
    Status status;  // ok, or the failure of a missing file
    std::vector<unsigned char> bytes;
  };

  // At a plain source (the server has told that it has neither a
  // published root's pointer nor a manifest), the catalogue of a level
  // (its .qd asked for whole) comes with the files a plan of the level
  // reads next, in the same wave: its index and region file, the length of
  // its store, and the index and length of its AGD store where it has one
  // (an extract reads them).  (A published source's plan reads them by
  // range, proven by its manifest, from its version directory.)
  void AddLevelFiles(std::vector<std::string>& whole, std::vector<std::string>& stat) MAPGRID_REQUIRES(mutex_) {
    for (const std::string& name : whole) asked_.insert(name);
    for (const std::string& name : stat) asked_.insert(name);
    if (!missing_.count(install::kLatestName) || !missing_.count(install::kManifestName)) return;
    const size_t n = whole.size();
    for (size_t i = 0; i < n; ++i) {
      if (!IsTree(whole[i])) continue;
      const std::string base = whole[i].substr(0, whole[i].size() - 3);
      whole.push_back(base + ".cix");
      whole.push_back(base + ".rgn");
      whole.push_back(base + ".aix");  // an AGD store's index, of a coarse level (small)
      stat.push_back(base + ".cgd");
      stat.push_back(base + ".cix");
      stat.push_back(base + ".agd");
    }
  }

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

  // Keeps a file read whole (or its missing) for the run.
  void Keep(const std::string& name, const Status& status, std::vector<unsigned char> bytes) MAPGRID_REQUIRES(mutex_) {
    // A tree without a leaf is no tree: its level's files keep the
    // largest limits, and the catalogue's own check names the tree.
    if (status.ok() && IsTree(name))
      if (const auto leaves = std::count(bytes.begin(), bytes.end(), 0); leaves > 0)
        leaves_[Stem(name)] = static_cast<int64_t>(leaves);
    Whole& kept = whole_[name];
    kept.status = status;
    kept.bytes = std::move(bytes);
  }

  // The leaf bytes of the level `stem`'s .qd; -1 when it has not been read.
  int64_t LeavesOf(const std::string& stem) MAPGRID_REQUIRES(mutex_) {
    const auto it = leaves_.find(stem);
    return it == leaves_.end() ? -1 : it->second;
  }

  // Keeps the validator of a file's first answer; a later one that differs
  // is a changed source.
  Status Record(const std::string& name, const std::string& served, const Validator& validator)
      MAPGRID_REQUIRES(mutex_) {
    missing_.erase(name);
    const auto it = files_.find(name);
    if (it == files_.end()) {
      files_[name] = File{served, validator};
      return Status::Ok();
    }
    if (it->second.validator.Differs(validator))
      return Status::Failure("the source changed during the install: '" + connection_->url.ShownFile(served) +
                             "' now has " + validator.Text() + " (it had " + it->second.validator.Text() + ")");
    // A HEAD's answer may tell the length a GET's did not, or the reverse.
    if (!it->second.validator.hasLength && validator.hasLength) it->second.validator = validator;
    return Status::Ok();
  }

  // Asks again, in one wave, for every file asked for so far but the data
  // files read by range, whose ranges came with If-Range: at the end of
  // each data file's reads, unless a wave that started after its last
  // request was sent (`sentBy`) has asked already.  (The files were as
  // first answered when that wave asked, and any range answered later came
  // with If-Range, so a change after the wave shows there.)
  Status Recheck(std::chrono::steady_clock::time_point sentBy) MAPGRID_EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      if (proven_) return Status::Ok();  // a changed file fails its hash instead
      while (recheckPending_) mutex_.Wait(recheckDone_);
      if (recheckedAt_ && sentBy < *recheckedAt_) return recheckStatus_;
      recheckedAt_ = std::chrono::steady_clock::now();
      recheckPending_ = true;
    }
    return Rechecked(RecheckWave());
  }

  // The answer of a wave of Recheck, for the readers' ends that wait for it;
  // the next wave goes out now when the readers sent everything meanwhile.
  Status Rechecked(Status status) MAPGRID_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    recheckStatus_ = status;
    recheckPending_ = false;
    if (recheckAgain_ && status.ok()) StartRecheck();
    recheckDone_.notify_all();
    return status;
  }

  // A wave of Recheck on a thread of its own.
  void StartRecheck() MAPGRID_REQUIRES(mutex_) {
    recheckAgain_ = false;
    if (closing_) return;
    recheckedAt_ = std::chrono::steady_clock::now();
    recheckPending_ = true;
    rechecks_.emplace_back([this] { (void)Rechecked(RecheckWave()); });
  }

 public:
  // A reader about to be opened, or readers about to be opened together
  // (none of them is taken for the last until AllSent is run once more for
  // the group).
  void WillSend() MAPGRID_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    ++sending_;
  }
  // A reader has sent all its requests: once every reader open has, the
  // wave of Recheck goes out at once, on a thread of its own, while their
  // last answers come (the readers' ends then wait for it, not for a wave
  // of their own).
  void AllSent() MAPGRID_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    if (--sending_ > 0 || proven_) return;
    if (recheckPending_)
      recheckAgain_ = true;  // after the wave that asks now
    else
      StartRecheck();
  }

 private:
  // The HEADs of a wave of Recheck, on their own connections: the source's
  // other reads do not wait for them.
  Status RecheckWave() MAPGRID_EXCLUDES(mutex_, recheckMutex_) {
    std::vector<detail::HeadAnswer> heads;
    std::vector<File> of;
    {
      MutexLock lock(mutex_);
      for (const auto& [name, file] : files_) {
        if (ranged_.count(name) || !asked_.count(name)) continue;  // not read: nothing to prove
        heads.emplace_back();
        heads.back().name = file.served;
        of.push_back(file);
      }
    }
    MutexLock lock(recheckMutex_);
    recheckFetcher_->HeadAll(heads);
    for (size_t i = 0; i < heads.size(); ++i) {
      detail::HeadAnswer& head = heads[i];
      if (!head.settled)
        if (Status status = recheckFetcher_->Head(head.name, head.exists, head.validator); !status.ok())
          return status;
      if (!head.failure.ok()) return head.failure;
      const File& file = of[i];
      if (!head.exists)
        return Status::Failure("the source changed during the install: '" + connection_->url.ShownFile(file.served) +
                               "' is gone");
      if (file.validator.Differs(head.validator))
        return Status::Failure("the source changed during the install: '" + connection_->url.ShownFile(file.served) +
                               "' now has " + head.validator.Text() + " (it had " + file.validator.Text() + ")");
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

  Mutex mutex_;
  std::unique_ptr<detail::Fetcher> fetcher_ MAPGRID_PT_GUARDED_BY(mutex_);
  Mutex recheckMutex_;
  std::unique_ptr<detail::Fetcher> recheckFetcher_ MAPGRID_PT_GUARDED_BY(recheckMutex_);
  std::map<std::string, File> files_ MAPGRID_GUARDED_BY(mutex_);
  bool proven_ MAPGRID_GUARDED_BY(mutex_) = false;  // ContentsProven
  std::set<std::string> missing_ MAPGRID_GUARDED_BY(mutex_);  // known not to be there
  std::map<std::string, Whole> whole_ MAPGRID_GUARDED_BY(mutex_);
  std::map<std::string, int64_t> leaves_ MAPGRID_GUARDED_BY(mutex_);  // per level stem
  std::set<std::string> ranged_ MAPGRID_GUARDED_BY(mutex_);  // data files read by range
  // Files the source's users have asked for (the others came with a wave
  // ahead of being asked for: AddLevelFiles).
  std::set<std::string> asked_ MAPGRID_GUARDED_BY(mutex_);
  std::optional<std::chrono::steady_clock::time_point> recheckedAt_ MAPGRID_GUARDED_BY(mutex_);
  Status recheckStatus_ MAPGRID_GUARDED_BY(mutex_);  // of the last wave of Recheck
  bool recheckPending_ MAPGRID_GUARDED_BY(mutex_) = false;  // a wave of Recheck still to end
  bool recheckAgain_ MAPGRID_GUARDED_BY(mutex_) = false;    // AllSent's wave, once that one has
  bool closing_ MAPGRID_GUARDED_BY(mutex_) = false;         // the destructor runs
  std::condition_variable recheckDone_;
  int sending_ MAPGRID_GUARDED_BY(mutex_) = 0;  // readers open that have not sent all their requests
  std::vector<std::thread> rechecks_ MAPGRID_GUARDED_BY(mutex_);  // AllSent's, joined by the destructor
};

// A source over a State; with a partial area when it keeps the frames it
// fetches for a later run.
class RemoteSource final : public install::Source {
 public:
  RemoteSource(std::shared_ptr<State> state, std::shared_ptr<detail::PartialStore> partial)
      : state_(std::move(state)), partial_(std::move(partial)) {}

  std::string Describe() const override { return state_->connection().url.shown; }
  std::string LocalDirectory() const override { return ""; }

  Status ReadWhole(const std::string& name, std::vector<unsigned char>& bytes) override {
    return state_->ReadWhole(name, bytes);
  }
  Status Stat(const std::string& name, bool& exists, uint64_t& length) override {
    return state_->Stat(name, exists, length);
  }
  void WillStat(const std::vector<std::string>& names) override { state_->WillStat(names); }
  void WillRead(const std::vector<std::string>& whole, const std::vector<std::string>& stat) override {
    state_->WillRead(whole, stat);
  }
  // The readers of all the files are opened now, so that their frames are
  // fetched together; OpenRanges hands each over.  A file that cannot be
  // opened now is opened when asked, and says why then.
  void WillOpenRanges(const std::vector<std::pair<std::string, std::vector<install::ByteRange>>>& files) override {
    // The files' validators in one wave (none when known already).
    std::vector<std::string> names;
    for (const auto& file : files) names.push_back(file.first);
    state_->WillStat(names);
    // A file opened already with the same plan, not yet asked for, is not
    // opened again.
    std::vector<std::pair<std::string, std::vector<install::ByteRange>>> opening;
    for (const auto& file : files)
      if (std::none_of(opened_.begin(), opened_.end(),
                       [&](const Opened& o) { return o.name == file.first && SamePlan(o.plan, file.second); }))
        opening.push_back(file);
    if (opening.empty()) return;
    const int sharing = static_cast<int>(opening.size());
    state_->WillSend();
    for (const auto& [name, plan] : opening) {
      std::unique_ptr<install::RangeReader> reader;
      if (state_->OpenRanges(state_, partial_, name, plan, reader, sharing).ok())
        opened_.push_back({name, plan, std::move(reader)});
    }
    state_->AllSent();
  }
  void ContentsProven() override { state_->ContentsProven(); }
  bool ModifiedTime(const std::string& name, int64_t& seconds, int64_t& nanoseconds) override {
    nanoseconds = 0;
    return state_->ModifiedTime(name, seconds);
  }
  Status OpenRanges(const std::string& name, const std::vector<install::ByteRange>& plan,
                    std::unique_ptr<install::RangeReader>& reader) override {
    for (auto it = opened_.begin(); it != opened_.end(); ++it)
      if (it->name == name && SamePlan(it->plan, plan)) {
        reader = std::move(it->reader);
        opened_.erase(it);
        return Status::Ok();
      }
    return state_->OpenRanges(state_, partial_, name, plan, reader);
  }
  void Committed() override {
    if (partial_) partial_->Remove();
  }

  const std::shared_ptr<State>& state() const { return state_; }

 private:
  struct Opened {
    std::string name;
    std::vector<install::ByteRange> plan;
    std::unique_ptr<install::RangeReader> reader;
  };
  static bool SamePlan(const std::vector<install::ByteRange>& a, const std::vector<install::ByteRange>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const install::ByteRange& x, const install::ByteRange& y) {
      return x.offset == y.offset && x.length == y.length;
    });
  }

  std::shared_ptr<State> state_;
  std::shared_ptr<detail::PartialStore> partial_;
  std::vector<Opened> opened_;  // by WillOpenRanges, not yet asked for
};

std::shared_ptr<detail::PartialStore> PartialFor(const State& state, const std::string& dir, const std::string& key) {
  if (dir.empty()) return nullptr;
  return std::make_shared<detail::PartialStore>(dir, detail::PartialAreaName(state.connection().url.shown, key));
}

}  // namespace

std::unique_ptr<install::Source> OpenRemoteSource(const std::string& url, const RemoteOptions& options,
                                                  Status& status) {
  detail::SourceUrl parsed;
  status = detail::ParseSourceUrl(url, parsed);
  if (!status.ok()) return nullptr;
  std::vector<detail::SourceUrl> mirrors;
  for (const std::string& mirror : options.mirrors) {
    mirrors.emplace_back();
    status = detail::ParseSourceUrl(mirror, mirrors.back());
    if (!status.ok()) {
      status = Status::Failure("the mirror: " + status.text(), status.cause());
      return nullptr;
    }
  }
  auto state = std::make_shared<State>(std::move(parsed), std::move(mirrors), options);
  auto partial = PartialFor(*state, options.resumeDirectory, options.selectionKey);
  return std::make_unique<RemoteSource>(std::move(state), std::move(partial));
}

std::unique_ptr<install::Source> ResumableSource(install::Source& source, const std::string& resumeDirectory,
                                                 const std::string& selectionKey) {
  auto* remote = dynamic_cast<RemoteSource*>(&source);
  if (!remote) return nullptr;
  return std::make_unique<RemoteSource>(remote->state(), PartialFor(*remote->state(), resumeDirectory, selectionKey));
}

}  // namespace mapgrid::remote
