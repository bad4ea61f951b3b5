// Opening a grid database for reading (see source_database.h).
#include "tools/gridtool/source_database.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "baseutil/platform.h"
#include "install/mirror_list.h"
#include "tools/gridtool/fetch_environment.h"

namespace mapgrid::gridtool {

bool IsUrlSource(const std::string& where) { return remote::IsRemoteSource(where); }

std::string ShownSource(const std::string& where) { return IsUrlSource(where) ? remote::RedactUrl(where) : where; }

namespace {

// The source at `where` as it is, without looking for a manifest.
Outcome OpenPlain(const std::string& where, const SourceOptions& options, std::unique_ptr<install::Source>& source) {
  if (!IsUrlSource(where)) {
    source = install::OpenLocalSource(where);
    return Outcome::Ok();
  }
  remote::RemoteOptions remoteOptions;
  remoteOptions.caFile = options.caFile;
  remoteOptions.resumeDirectory = options.resumeDirectory;
  remoteOptions.selectionKey = options.selectionKey;
  remoteOptions.counters = options.counters;
  remoteOptions.mirrors = options.mirrors;
  remoteOptions.overfetchPercent = options.overfetchPercent;
  ApplyFetchEnvironment(remoteOptions);
  Status status;
  source = remote::OpenRemoteSource(where, remoteOptions, status);
  if (source) return Outcome::Ok();
  std::string text = status.text();
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return Outcome::WrongUse(text + " (a source is a directory, or an http://, https:// or s3:// URL of one)");
}

// The version directory `id` below the root `where`: a URL's query stays at
// its end.
std::string VersionLocation(const std::string& where, const std::string& id) {
  std::string base = where, query;
  if (IsUrlSource(where))
    if (const size_t mark = where.find('?'); mark != std::string::npos) {
      base = where.substr(0, mark);
      query = where.substr(mark);
    }
  while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  return base + "/" + id + "/" + query;
}

}  // namespace

SourceOptions ReadingOptions(const std::string& caFile, const std::string& trustKey) {
  SourceOptions options;
  options.caFile = caFile;
  options.trustKey = trustKey;
  return options;
}

void TrustRecordedKey(const install::AppRecordState& record, SourceOptions& options) {
  if (!options.trustKey.empty() || record.kind != install::AppRecordState::kCurrent) return;
  options.trustKeyText = record.record.source.trustedKey;
}

namespace {

// Where the trusted key came from, as the plan says it.
const char* KeyFrom(const SourceOptions& options) { return options.trustKey.empty() ? "record" : "option"; }

}  // namespace

std::string PublishedLine(const SourceOptions& options) {
  if (!options.published || !options.published->known) return "";
  const install::PublishedVersion& version = options.published->version;
  if (version.kind == install::PublishedVersion::kPlain) return "";
  std::string line = version.kind == install::PublishedVersion::kRoot
                         ? "Source: published version '" + version.id + "' (the root's latest)"
                         : "Source: a published version";
  line += ", data version " + version.manifest.dataVersion + ", published " + version.manifest.published;
  const std::string& keyId = options.published->keyId;
  if (!version.signatureVerified)
    line += "; unsigned: no --trust key, so nothing proves who published it";
  else if (options.trustKey.empty())
    line += "; its signature verified with the key " + keyId +
            " recorded in the application by its first trusted install";
  else
    line += "; its signature verified with the trusted key " + keyId + " (--trust)";
  if (const size_t listed = version.mirrors.size(); listed > 0)
    line += "; the root lists " + std::to_string(listed) + (listed == 1 ? " mirror" : " mirrors") +
            (version.signatureVerified ? "" : " (unsigned)");
  return line;
}

nlohmann::ordered_json PublishedJson(const SourceOptions& options) {
  if (!options.published || !options.published->known) return nullptr;
  const install::PublishedVersion& version = options.published->version;
  if (version.kind == install::PublishedVersion::kPlain) return nullptr;
  nlohmann::ordered_json json;
  json["id"] = version.kind == install::PublishedVersion::kRoot ? nlohmann::ordered_json(version.id) : nullptr;
  json["dataVersion"] = version.manifest.dataVersion;
  json["published"] = version.manifest.published;
  json["manifestSha256"] = HexOf(version.manifestSha256);
  json["signatureVerified"] = version.signatureVerified;
  json["trustedKey"] = nullptr;
  if (version.signatureVerified) json["trustedKey"] = {{"id", options.published->keyId}, {"from", KeyFrom(options)}};
  return json;
}

namespace {

// The files that opening a database reads (its catalogue, version and
// region list), and with `published` those that tell a published one: asked
// for in one wave by a source by URL.  With `held`, the application's grid
// directory, the files it has are left to the manifest's wave: they are
// read from the application when it holds them byte for byte.
std::vector<std::string> OpeningFiles(bool published, bool signatures, const std::string& held = "") {
  std::vector<std::string> names, catalogue;
  if (published)
    for (const char* name : {install::kLatestName, install::kMirrorsName, install::kManifestName}) {
      names.push_back(name);
      if (signatures) names.push_back(std::string(name) + install::kSignatureSuffix);
    }
  for (uint32_t code : GRID_LEVEL_IDS)
    for (const char* extension : {"qd", "hsh"}) catalogue.push_back(CatalogueFileName(code, extension));
  catalogue.push_back("version.dat");
  catalogue.push_back("regions.txt");
  const std::unique_ptr<install::Source> application = held.empty() ? nullptr : install::OpenLocalSource(held);
  for (std::string& name : catalogue) {
    bool exists = false;
    uint64_t length = 0;
    if (!application || !application->Stat(name, exists, length).ok() || !exists) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

Outcome OpenSource(const std::string& where, const SourceOptions& options, std::unique_ptr<install::Source>& source,
                   install::Source** plain) {
  std::unique_ptr<install::Source> base;
  if (Outcome opened = OpenPlain(where, options, base); !opened.ok()) return opened;
  if (plain) *plain = base.get();
  base->WillRead(OpeningFiles(true, !options.trustKey.empty() || !options.trustKeyText.empty(),
                              IsUrlSource(where) ? options.heldDirectory : ""),
                 {});
  install::PublicKey key;
  install::PublishedOptions published;
  if (!options.trustKey.empty()) {
    if (Status read = install::ReadPublicKey(options.trustKey, key); !read.ok())
      return Outcome::Failure(read.cause() ? Explain(read) : read.text());
    published.trusted = &key;
  } else if (!options.trustKeyText.empty()) {
    if (Status read = install::DecodePublicKey(options.trustKeyText, "the key of the application's record", key);
        !read.ok())
      return Outcome::Failure(read.text());
    published.trusted = &key;
  }
  published.heldDirectory = options.heldDirectory;
  const bool recordedKey = published.trusted && options.trustKey.empty();
  Outcome versionOpened;
  published.openVersion = [&](const std::string& id, const std::vector<std::string>& listed,
                               std::unique_ptr<install::Source>& version) {
    SourceOptions inVersion = options;
    // The root's mirrors after --mirror's, by URL only (a root read from a
    // directory is read there), each as the URL rules for a listed mirror
    // allow; a root read over https lists no plain http one, which would
    // show what is installed to the network.
    const bool secure = where.size() > 8 && ::strncasecmp(where.c_str(), "https://", 8) == 0;
    if (IsUrlSource(where))
      for (const std::string& mirror : listed) {
        Status allowed = remote::CheckListedMirror(mirror);
        if (allowed.ok() && secure && ::strncasecmp(mirror.c_str(), "https://", 8) != 0)
          allowed = Status::Failure("the mirror '" + ShownSource(mirror) +
                                    "' is refused: a root read over https lists https mirrors only");
        if (!allowed.ok()) {
          versionOpened = Outcome::Failure("the mirror list of '" + ShownSource(where) + "' is refused: " +
                                           allowed.text());
          return Status::Failure(versionOpened.text);
        }
        if (std::find(inVersion.mirrors.begin(), inVersion.mirrors.end(), mirror) == inVersion.mirrors.end())
          inVersion.mirrors.push_back(mirror);
      }
    for (std::string& mirror : inVersion.mirrors) mirror = VersionLocation(mirror, id);
    versionOpened = OpenPlain(VersionLocation(where, id), inVersion, version);
    if (plain) *plain = version.get();
    return versionOpened.ok() ? Status::Ok() : Status::Failure(versionOpened.text);
  };
  const bool pinned = options.published && options.published->known;
  if (pinned) published.pinned = &options.published->version;
  install::PublishedVersion version;
  if (Status status = install::OpenPublished(std::move(base), published, source, version); !status.ok()) {
    source.reset();
    if (!versionOpened.ok()) return versionOpened;
    std::string text = status.cause() ? Explain(status) : status.text();
    // A refusal by the recorded key says where the key came from.
    if (recordedKey && !status.cause())
      text += " (the trusted key " + install::KeyIdText(key.id) +
              " is the one recorded in the application by its first trusted install; give --trust KEYFILE to "
              "trust another)";
    return Outcome::Failure(text);
  }
  if (options.published && !pinned) {
    options.published->version = std::move(version);
    options.published->keyId = published.trusted ? install::KeyIdText(key.id) : "";
    options.published->known = true;
  }
  // A published root's version is another directory: its files in a wave
  // of their own (a plain source has them all by now).
  source->WillRead(OpeningFiles(false, false), {});
  return Outcome::Ok();
}

namespace {

// A directory or URL without its trailing separator (a URL's query, shown
// as "?...", after it).
std::string WithoutSlash(std::string name) {
  std::string query;
  if (const size_t mark = name.rfind("/?..."); mark != std::string::npos && mark + 5 == name.size()) {
    query = "?...";
    name.resize(mark + 1);
  }
  while (name.size() > 1 && (name.back() == '/' || name.back() == '\\')) name.pop_back();
  return name + query;
}

}  // namespace

std::string NoCatalogue(const install::Source& source) {
  const std::string name = WithoutSlash(source.Describe());
  if (!source.LocalDirectory().empty()) return "no grid catalogue in '" + name + "'";
  return "no grid catalogue at '" + name + "': the server has no " + CatalogueFileName(GRID_LEVEL_IDS[0], "qd") +
         " and no other level's (check that the URL names the directory of a grid database)";
}

Outcome OpenInspected(const std::string& where, const SourceOptions& options, std::unique_ptr<install::Source>& source,
                      std::string& shown) {
  if (IsUrlSource(where)) {
    shown = ShownSource(where);
    if (Outcome opened = OpenSource(where, options, source); !opened.ok()) return opened;
    shown = WithoutSlash(source->Describe());
    return Outcome::Ok();
  }
  shown = WithoutSlash(where);
  if (!Platform_IsDirectory(shown.c_str())) return Outcome::Failure(shown + " is not a directory");
  if (Outcome opened = OpenSource(shown, options, source); !opened.ok()) return opened;
  // A published root is looked at in its current version.
  shown = WithoutSlash(source->Describe());
  return Outcome::Ok();
}

std::string SourceDatabase::Name() const {
  return WithoutSlash(source ? source->Describe() : ShownSource(where));
}

Outcome OpenSourceDatabase(const std::string& where, const SourceOptions& options, SourceDatabase& database) {
  database.where = where;
  database.options = options;
  database.options.resumeDirectory.clear();
  if (!database.options.published) database.options.published = std::make_shared<SourceOptions::Published>();
  if (!IsUrlSource(where) && !Platform_IsDirectory(where.c_str()))
    return Outcome::WrongUse("no grid directory '" + where + "': " +
                             (Platform_PathExists(where.c_str()) ? "it is not a directory" : "it does not exist"));
  if (Outcome opened = OpenSource(where, database.options, database.source, &database.plain); !opened.ok())
    return opened;

  if (Status status = database.catalogue.Load(*database.source); !status.ok())
    return Outcome::Failure(Explain(status));
  if (!database.catalogue.problems().empty())
    return Outcome::Failure(Explain(database.catalogue.problems().front().status));
  if (database.catalogue.empty()) return Outcome::Failure(NoCatalogue(*database.source));

  if (Status regions = ReadRegionList(*database.source, database.regions, database.hasRegionList); !regions.ok())
    return Outcome::Failure(Explain(regions));
  return Outcome::Ok();
}

}  // namespace mapgrid::gridtool
