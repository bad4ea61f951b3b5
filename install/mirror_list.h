// A published root's mirror list, encoded and decoded here and nowhere else.
//
// Beside latest.json a root may hold mirrors.json: the other servers that
// hold copies of the root, each a base URL under which the same version
// directories are (MIRROR/<ID>/ is ROOT/<ID>/):
//
//   {"format": 1, "mirrors": ["https://mirror-a.example/maps/", ...]}
//
// With a signing key it is signed like latest.json (mirrors.json.minisig,
// install/signature.h).  A reader of a root by URL takes the mirrors after
// those its command line names, in the list's order.  A mirror only ever
// serves bytes proven by the manifest that the root itself gives (a
// version is its manifest's hash), so a list cannot change what is
// installed; it can only say where to fetch it from.  That is still outside
// input that sends requests elsewhere, so each entry must be a plain
// absolute http or https URL: no user name or password (the reader's
// credentials are never sent where a list says), no whitespace or control
// characters, at most kMaxMirrorUrlLength characters; at most kMaxMirrors
// entries, none twice.  The remote library's URL rules then apply to each
// (remote::CheckListedMirror).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "baseutil/export.h"
#include "baseutil/status.h"

namespace mapgrid::install {

constexpr const char* kMirrorsName = "mirrors.json";
constexpr int kMirrorListFormat = 1;
// Mirrors a list may name: each costs a server's retries before the next
// one is tried, so a longer list only lengthens a failing install.
constexpr size_t kMaxMirrors = 16;
constexpr size_t kMaxMirrorUrlLength = 2048;

struct MirrorList {
  int format = kMirrorListFormat;
  std::vector<std::string> mirrors;  // base URLs, in the order to try them
};

// The document's text (two-space indents, ending with a newline).
MAPGRID_API std::string EncodeMirrorList(const MirrorList& list);

// The list of a file's bytes; a failure (cause 0) names `what` and says
// what is wrong: not JSON, another format, an entry that is not a string,
// not an http or https URL, one with a user name or password, too many
// entries, one given twice.
MAPGRID_API Status DecodeMirrorList(const std::vector<unsigned char>& bytes, const std::string& what,
                                    MirrorList& list);

// Why `url` may not be listed as a mirror (the rules above), or "" when it
// may.
MAPGRID_API std::string UnlistableMirror(const std::string& url);

}  // namespace mapgrid::install
