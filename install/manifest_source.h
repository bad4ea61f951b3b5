// Sources proven against a published manifest (install/manifest.h).
//
// OpenPublished looks at a source as the command line named it:
//   - a root (it has latest.json): the version latest.json names, read
//     through a source of ROOT/<ID>/, whose manifest.json must have the
//     SHA-256 latest.json gives;
//   - a version directory (it has manifest.json): itself;
//   - anything else: the plain source, as it is (no manifest, no checks).
// With a trusted key, latest.json (for a root) and manifest.json must carry
// valid signatures by that key (<name>.minisig, install/signature.h); a
// missing or wrong one, or a source without a manifest, is refused before
// anything else is read.
// A root's mirror list (mirrors.json, install/mirror_list.h), when it has
// one, is read after latest.json: with a trusted key it must carry a valid
// signature by that key too, and a missing or wrong one is refused like
// latest.json's; without a key it is taken as latest.json is, unproven,
// since the mirrors serve nothing that the root's manifest does not prove.
// A damaged list is refused.  Its mirrors go to openVersion.
//
// A source with a manifest is read through a checking decorator:
//   - Stat answers from the manifest (a file it does not list does not
//     exist), so a remote source sends no HEAD request for it;
//   - ReadWhole fails unless the bytes have the manifest's size and SHA-256;
//   - OpenRanges of a level's store (.cgd) gives a reader that checks each
//     frame against its grid's hash (the level's .fsh, itself read whole and
//     checked against the manifest; frame bounds from the level's .cix, read
//     and checked the same way).  A frame is checked by the Read that
//     delivers its last byte, before that Read returns; a Read that starts
//     inside a frame it did not see begin is refused, since it cannot be
//     proven.  A caller that checks frames anyway (the install core, on its
//     workers beside the copy) takes the proof instead (RangeReader::
//     TakeFrameProof): the Reads then only read, and the proof checks each
//     frame's bounds and hash where the caller checks it.  Ranges of any
//     other listed file are served from the whole file, read and checked
//     once.
// With the application's grid directory given (PublishedOptions::
// heldDirectory), a catalogue file (a level's .qd, .hsh or .rgn,
// regions.txt, version.dat) of a source on a server that the application
// holds byte for byte, by the manifest's size and SHA-256, is read from the
// application's copy instead of being fetched; any other copy is left
// alone and the file fetched.  Over a server a level's catalogue hash file
// (.hsh) is built from its tree (.qd) when that gives the manifest's bytes
// (the grid library's table), and a catalogue file with chunk hashes is
// fetched by its chunks side by side, each proven.  Chunks asked for ahead
// (Source::WillReadParts, and such a catalogue file named to WillRead) go
// out at once, without waiting for their answers, which the read that
// takes them up proves before it gives anything out; with a level's index
// entries go the frame hashes of the grids they bound.
// Every mismatch is a failure (cause 0) naming the file, and for a
// frame the level and grid, so that an install stops before its commit.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "baseutil/export.h"
#include "baseutil/sha256.h"
#include "baseutil/status.h"
#include "install/manifest.h"
#include "install/signature.h"
#include "install/source.h"

namespace mapgrid::install {

// What OpenPublished found.
struct PublishedVersion {
  enum Kind { kPlain, kVersion, kRoot };
  Kind kind = kPlain;
  std::string id;  // a root's current version; "" otherwise
  std::vector<std::string> mirrors;  // a root's mirror list; empty otherwise
  Sha256Digest manifestSha256{};
  Manifest manifest;
  std::vector<unsigned char> manifestBytes;  // manifest.json as read
  bool signatureVerified = false;  // with a trusted key
};

struct PublishedOptions {
  // Signatures required, by this key; null: none checked.
  const PublicKey* trusted = nullptr;
  // A source of the version directory `id` of the root (<root>/<id>/),
  // which the root's mirror list says is also at <mirror>/<id>/ for each of
  // `mirrors` (the list's, checked as above; a pinned version's again).
  std::function<Status(const std::string& id, const std::vector<std::string>& mirrors,
                       std::unique_ptr<Source>& version)>
      openVersion;
  // The version that an earlier open of the same source found (the plan's
  // open, for the run's): a root's latest.json is not read again, and the
  // manifest must have the same SHA-256, so that plan and run read one
  // version even when a new one is published meanwhile.  Null the first time.
  const PublishedVersion* pinned = nullptr;
  // The application's grid directory, whose catalogue files stand in for
  // the source's when they are the same (see above); "" takes none.
  std::string heldDirectory;
};

// The source to read for `base` (see above), and what it is.  A failure
// names the file at fault: a root whose latest.json names a version that is
// not there, a manifest whose hash differs from latest.json's, a missing or
// wrong signature with a trusted key, a damaged document.
MAPGRID_API Status OpenPublished(std::unique_ptr<Source> base, const PublishedOptions& options,
                                 std::unique_ptr<Source>& source, PublishedVersion& version);

// `inner` read through the checking decorator of `manifest`; with
// `heldDirectory`, catalogue files the application there holds are read
// from it (see above).
MAPGRID_API std::unique_ptr<Source> CheckedByManifest(std::unique_ptr<Source> inner, Manifest manifest,
                                                      const std::string& heldDirectory = "");

// The version that `checked` (a source made by CheckedByManifest) reads,
// read through `inner` instead (the same files, e.g. with a partial area
// kept for a later run), with the same manifest and application directory
// and sharing the chunks proven so far; null when `checked` is no such
// source.
MAPGRID_API std::unique_ptr<Source> CheckedAgainOver(Source& checked, std::unique_ptr<Source> inner);

}  // namespace mapgrid::install
