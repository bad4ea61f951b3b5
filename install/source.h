// Where an install or an extract reads its source grid database from.
//
// A source grid database is a set of files addressed by name within the
// source: small files read whole (catalogue .qd/.hsh, store index .cix,
// region file .rgn, version.dat, regions.txt) and per level one data file
// (.cgd) of which only byte ranges are read: the frames of the selected
// grids.  The install and extract code reads through this interface alone,
// so that it is the same for a local directory (OpenLocalSource) and for a
// database on a web server (the remote library's implementation).
//
// Names are plain file names ("40000000.cgd"); a local source looks them up
// without regard to letter case, as every path of the system is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "baseutil/export.h"
#include "baseutil/status.h"

namespace mapgrid::install {

struct ManifestFile;  // install/manifest.h

struct ByteRange {
  uint64_t offset = 0;
  uint64_t length = 0;
};

// Reads the byte ranges of one data file that were announced when it was
// opened (Source::OpenRanges).  Each Read lies within one announced range
// and starts where the previous Read of that range ended or at a later
// announced range: reads go forward through the plan, and a caller that
// stops early (a cancel) simply reads no further.  A remote reader fetches
// ahead of the reads; a local one reads when asked.
//
// A reader that proves every frame it delivers (a published source's,
// install/manifest_source.h) may hand that proof to its caller instead
// (TakeFrameProof), so that the frames are proven where the caller works on
// them anyway, beside the copy, from the bytes it holds.
class FrameProof;

class RangeReader {
 public:
  virtual ~RangeReader() = default;
  // Fills out[0..length) with the bytes at offset.  A failure's text names
  // the file and what went wrong; the source's own failures (a short file, a
  // changed source) are failures here.
  virtual Status Read(uint64_t offset, uint32_t length, unsigned char* out) = 0;
  // Bytes taken from the source so far by this reader (for progress).
  virtual uint64_t BytesFetched() const = 0;
  // Called before the first Read: null when the reader proves nothing, or
  // proves its frames itself and keeps doing so (the default).  Otherwise
  // the reader's Reads no longer prove the frames, and the caller must
  // check every frame it reads with the proof before anything made of its
  // bytes is committed.  A decorating reader passes the call on to the
  // reader it reads from.
  virtual std::shared_ptr<const FrameProof> TakeFrameProof() { return nullptr; }
};

// What proves each frame of one level's data file.
class FrameProof {
 public:
  virtual ~FrameProof() = default;
  // Whether frame[0..length), read at `offset` of the data file, is the
  // frame of grid `grid` (its index in the level's catalogue).  The
  // failure (cause 0) names the file, the level and the grid.  Safe to call
  // from several threads at once.
  virtual Status Check(uint32_t grid, uint64_t offset, const unsigned char* frame, uint64_t length) const = 0;
};

class Source {
 public:
  virtual ~Source() = default;

  // The source as a user should see it in messages, ending with '/': the
  // directory, or the URL without any credentials.  A file's name in a
  // message is Describe() + name.
  virtual std::string Describe() const = 0;

  // The whole file `name`.  A missing file is a failure with cause ENOENT.
  virtual Status ReadWhole(const std::string& name, std::vector<unsigned char>& bytes) = 0;

  // Whether `name` exists (a missing file is false, not a failure); its
  // length when it does.
  virtual Status Stat(const std::string& name, bool& exists, uint64_t& length) = 0;

  // Stat will be asked of `names` soon: a source that has to ask a server
  // may ask for them all at once.  Does nothing by default.
  virtual void WillStat(const std::vector<std::string>& names) { (void)names; }

  // ReadWhole will be asked of `whole`, and Stat of `stat`, soon: a source
  // that has to ask a server may ask for them all at once (a missing file
  // is then known to be missing).  By default: WillStat(stat).
  virtual void WillRead(const std::vector<std::string>& whole, const std::vector<std::string>& stat) {
    (void)whole;
    WillStat(stat);
  }

  // OpenRanges will be asked for these data files and plans, in this
  // order, soon: a source that fetches may start on all of them at once.
  // Does nothing by default.
  virtual void WillOpenRanges(const std::vector<std::pair<std::string, std::vector<ByteRange>>>& files) {
    (void)files;
  }

  // Every byte read from the source from now on is proven against a
  // manifest's hashes by the caller: a source that asks again about its
  // files to notice a source replaced during the run (the remote source's
  // check at a level's end) may stop doing so.  Does nothing by default.
  virtual void ContentsProven() {}

  // The last-write time of `name` (seconds and nanoseconds since the
  // epoch), when the source knows it; false otherwise.
  virtual bool ModifiedTime(const std::string& name, int64_t& seconds, int64_t& nanoseconds) = 0;

  // A reader of the ranges `plan` of the data file `name`, ranges in
  // increasing order of offset and not overlapping.  A missing file is a
  // failure with cause ENOENT.
  virtual Status OpenRanges(const std::string& name, const std::vector<ByteRange>& plan,
                            std::unique_ptr<RangeReader>& reader) = 0;

  // The chunking of the small file `name` when ReadParts fetches only the
  // chunks that hold the ranges asked for, each proven against its hash (a
  // published source on a server: install/manifest_source.h); null when
  // ReadParts reads the whole file.
  virtual const ManifestFile* Chunking(const std::string& name) const {
    (void)name;
    return nullptr;
  }
  // The bytes of the small file `name` at `ranges`: `bytes` as long as the
  // file, holding its bytes at least where the ranges lie and zero where
  // nothing was fetched.  A missing file is a failure with cause ENOENT.
  // By default the whole file (ReadWhole).
  virtual Status ReadParts(const std::string& name, const std::vector<ByteRange>& ranges,
                           std::vector<unsigned char>& bytes) {
    (void)ranges;
    return ReadWhole(name, bytes);
  }
  // ReadParts (or ReadWhole, as `{0, length}`) will be asked of these small
  // files and ranges soon: a source that fetches by chunks may fetch them
  // all at once, side by side, with whatever proves them.  Nothing read
  // here is given out before the later call proves it; a fetch that fails
  // is tried again by that call, which reports it.  Does nothing by default.
  virtual void WillReadParts(const std::vector<std::pair<std::string, std::vector<ByteRange>>>& files) {
    (void)files;
  }
  // Whether ReadWhole of `name` takes the application's own copy of it
  // instead of fetching it (a published source on a server, for a
  // catalogue file the application holds byte for byte: install/
  // manifest_source.h).  false by default.
  virtual bool HeldByApplication(const std::string& name) {
    (void)name;
    return false;
  }
  // The local directory that the source's files are in, when it is one
  // (with its trailing '/'); "" for a remote source.
  virtual std::string LocalDirectory() const = 0;

  // Called once the work that read the source is in place (an install's
  // levels committed, an extract's directory complete): a source that kept
  // what it fetched for a later run of the same work (the remote source's
  // partial area in the export directory) lets it go.  Does nothing by
  // default.
  virtual void Committed() {}
};

// The source grid database in the local directory `dir` (with or without a
// trailing separator).
MAPGRID_API std::unique_ptr<Source> OpenLocalSource(const std::string& dir);

}  // namespace mapgrid::install
