// gridtool: the grid database tool.
//
//   gridtool make-sample [--scale N | --grids N] [--seed N] [--regions FILE] [--jobs N] DIR
//   gridtool make-sample --next-version OLD NEW [--change P] [--seed N] [--regions FILE]
//   gridtool info [--json] DIR|URL
//   gridtool verify [--json] DIR|URL
//   gridtool regions DIR|URL
//   gridtool get DIR ID|LON,LAT [--level N]
//   gridtool install --source DIR|URL --app DIR|--registry-key KEY [selection] ...
//   gridtool extract SRC DST [selection] [--dry-run] [--json]
//   gridtool publish SRC ROOT [--id ID] [--sign KEYFILE] [--json]
//   gridtool keygen [--force] PUBKEY SECKEY
//
// A source grid database (install's --source, extract's SRC, and the
// directory of info, verify and regions) may be an http:// or https:// URL
// of one; --ca-file adds certificate authorities to verify its server with.
//
// The command line is parsed by CLI11 (command_line.h).  Status 0 on
// success, 1 when the command fails (verify: problems found; install: a
// refused plan), 2 for a wrong use.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "baseutil/version.h"
#include "tools/gridtool/command_line.h"
#include "tools/gridtool/deep_check.h"
#include "tools/gridtool/gridtool.h"
#include "tools/gridtool/next_version.h"
#include "tools/gridtool/outcome.h"
#include "remote/remote.h"
#include "tools/gridtool/sample_world.h"

namespace {

using mapgrid::gridtool::HelpFormatter;
using mapgrid::gridtool::NumberIn;
using mapgrid::gridtool::UsageError;

constexpr const char* kOverview =
    "Usage: gridtool make-sample [--scale N | --grids N] [--seed N] [--regions FILE] [--jobs N] DIR\n"
    "       gridtool make-sample --next-version OLD NEW [--change P] [--seed N]\n"
    "       gridtool info [--json] [--ca-file FILE] DIR|URL\n"
    "       gridtool verify [--json] [--deep] [--ca-file FILE] DIR|URL\n"
    "       gridtool verify --repair --app DIR [--source DIR|URL] [--trust KEYFILE] [--dry-run]\n"
    "                       [--yes] [--json]\n"
    "       gridtool regions [--ca-file FILE] DIR|URL\n"
    "       gridtool get DIR ID|LON,LAT [--level N]\n"
    "       gridtool install --source DIR|URL (--app DIR | --registry-key KEY) [selection]\n"
    "                        [--level all|0|1|2|4] [--add] [--dry-run] [--json] [--yes]\n"
    "                        [--ca-file FILE]\n"
    "       gridtool extract SRC DST [selection] [--level all|0|1|2|4] [--dry-run] [--json]\n"
    "                        [--ca-file FILE]\n"
    "       gridtool publish SRC ROOT [--id ID] [--sign KEYFILE] [--json] [--jobs N]\n"
    "       gridtool keygen [--force] PUBKEY SECKEY\n"
    "       gridtool --version\n"
    "\n"
    "Commands:\n"
    "  make-sample  write a sample set-up into DIR: a source grid database of four\n"
    "               levels (DIR/source), the working directory's Data.cfg, an\n"
    "               installed application (DIR/app) and a registry file\n"
    "               (DIR/registry.cfg); with --next-version, the source grid\n"
    "               database of the next data version of the sample in OLD\n"
    "               (NEW/source)\n"
    "  info         print per level the grids of the catalogue, of each store and\n"
    "               of each region of the grid directory DIR\n"
    "  verify       check every grid of every level of the grid directory DIR:\n"
    "               indexes, frames, blocks, and reading through the grid library;\n"
    "               one line per problem, status 1 when there is one\n"
    "  regions      list the regions of the grid directory DIR: bit, name, grids\n"
    "               per level and bounding box\n"
    "  get          print one grid of DIR (by identifier, or the grid holding a\n"
    "               point): its header and its tables\n"
    "  install      install the grids of a selection from a source grid database\n"
    "               into an installed application's grid directory: the plan\n"
    "               first, then the work with its progress, then a summary\n"
    "  extract      write a standalone grid database of a selection into a new or\n"
    "               empty directory DST\n"
    "  publish      write the source grid database SRC as a new version ROOT/ID of\n"
    "               a published root, with a hash of every file and frame in a\n"
    "               manifest (signed with --sign), and point ROOT/latest.json at it\n"
    "  keygen       make a signing key pair in minisign's formats\n"
    "\n"
    "Selection (install, extract; combined by union):\n"
    "  --regions NAME[,NAME...]  regions by name (regions.txt of the source, in\n"
    "                            Windows-1252; letter case ignored)\n"
    "  --mask N                  region mask: the sum of 2^bit of the regions\n"
    "  --bbox W,S,E,N            a box in degrees (west > east crosses 180°)\n"
    "  --polygon FILE            a GeoJSON Polygon, MultiPolygon, Feature or\n"
    "                            FeatureCollection (degrees), a regular file of\n"
    "                            at most 64 MiB\n"
    "\n"
    "A source grid database (install --source, extract SRC, and the DIR of info,\n"
    "verify and regions) may be an http:// or https:// URL of one: the small\n"
    "files are fetched whole, of the data files only the frames selected, and an\n"
    "interrupted install or extract, run again, fetches only the rest.\n"
    "  --ca-file FILE            certificate authorities (PEM) to verify the\n"
    "                            server with, besides the system's\n"
    "  --mirror URL              another server of the same database, tried in\n"
    "                            turn when a request fails on one (repeatable)\n"
    "  --overfetch PERCENT       install and extract: the bytes between selected\n"
    "                            frames fetched with them to save requests, in\n"
    "                            percent of the frames (default 1)\n"
    "A published root (latest.json) means its current version, a version\n"
    "directory (manifest.json) itself: every file and frame is checked against\n"
    "the manifest before it is used.\n"
    "  --trust KEYFILE           require the signatures of manifest.json and\n"
    "                            latest.json by this public key\n"
    "\n"
    "Run 'gridtool COMMAND --help' for a command's options.\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n";

// The message may quote an argument, a URL with its credentials among them.
int WrongUse(const std::string& message) {
  std::fprintf(stderr, "gridtool: %s\nTry 'gridtool --help'.\n", mapgrid::remote::RedactUrl(message).c_str());
  return mapgrid::gridtool::kExitWrongUse;
}

CLI::App* Command(CLI::App& app, const char* name, const char* description, const char* usage) {
  CLI::App* command = app.add_subcommand(name, description);
  command->set_help_flag("-h,--help", "show this help");
  command->allow_extras();
  HelpFormatter::SetUsage(command, usage);
  return command;
}

// The selection options of install and extract.
void AddSelection(CLI::App* command, mapgrid::gridtool::SelectionArgs& selection) {
  // The names are split at their commas by the selection, so that one rule
  // covers every empty name ("", ",", "France,,Germany").
  command->add_option("--regions", selection.regions, "regions by name (regions.txt of the source)")
      ->allow_extra_args(false)
      ->type_name("NAME[,NAME...]");
  // An option given with an empty value counts as given.
  command->add_option("--mask", selection.mask, "region mask: the sum of 2^bit; -1 for all")
      ->type_name("N")
      ->each([&selection](const std::string&) { selection.maskGiven = true; });
  command->add_option("--bbox", selection.bbox, "a box in degrees (west > east: across 180°)")
      ->type_name("W,S,E,N")
      ->each([&selection](const std::string&) { selection.bboxGiven = true; });
  command->add_option("--polygon", selection.polygon, "a GeoJSON file of polygons (degrees; a regular file of at most 64 MiB)")
      ->type_name("FILE")
      ->each([&selection](const std::string&) { selection.polygonGiven = true; });
  command->add_option("--level", selection.level, "all (default), 0, 1, 2 or 4")
      ->type_name("LEVEL");
}

// --mirror of the commands that read a source, and --overfetch of those
// that fetch frames (when `overfetch` is given).
void AddFetching(CLI::App* command, std::vector<std::string>& mirrors, uint64_t* overfetch) {
  command->add_option("--mirror", mirrors, "another server of the same database, tried\nwhen one fails (repeatable)")
      ->type_name("URL")
      ->check(CLI::Validator(
          [](std::string& url) -> std::string {
            if (!mapgrid::remote::IsRemoteSource(url)) throw UsageError("option --mirror needs a URL, not '" + url + "'");
            return "";
          },
          ""));
  if (!overfetch) return;
  command->add_option("--overfetch", *overfetch,
                      "the bytes between the selected frames that may\nbe fetched with them, in percent of the frames\n(0 to 100, default " +
                          std::to_string(mapgrid::remote::kMaxGapPercent) + ")")
      ->type_name("PERCENT")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos ||
                std::stoul(text) > 100)
              throw UsageError("option --overfetch needs a percentage from 0 to 100, not '" + text + "'");
            return "";
          },
          ""));
}

// --ca-file of the commands that read a source.
void AddCaFile(CLI::App* command, std::string& caFile) {
  command->add_option("--ca-file", caFile, "certificate authorities (PEM) to verify\na source URL's server with")
      ->type_name("FILE")
      ->check(CLI::Validator(
          [](std::string& file) -> std::string {
            if (file.empty()) throw UsageError("option --ca-file needs a file");
            if (access(file.c_str(), R_OK) != 0)
              throw UsageError("cannot read the CA file '" + file + "': " + std::strerror(errno));
            return "";
          },
          ""));
}

// --trust of the commands that read a source.
void AddTrust(CLI::App* command, std::string& keyFile) {
  command->add_option("--trust", keyFile, "a public key (minisign's format) whose\nsignatures the source must carry")
      ->type_name("KEYFILE")
      ->check(CLI::Validator(
          [](std::string& file) -> std::string {
            if (file.empty()) throw UsageError("option --trust needs a key file");
            if (access(file.c_str(), R_OK) != 0)
              throw UsageError("cannot read the key file '" + file + "': " + std::strerror(errno));
            return "";
          },
          ""));
}

// The positional arguments left over and anything CLI11 did not take:
// unknown options and surplus arguments are wrong uses.
std::string Leftover(const CLI::App* command) {
  for (const std::string& arg : command->remaining())
    if (arg.size() > 1 && arg[0] == '-') return "unknown option " + arg;
  return command->remaining().empty() ? "" : "unexpected argument '" + command->remaining().front() + "'";
}

int RunCommand(int argc, char* argv[]) {
  using namespace mapgrid::gridtool;
  CLI::App app("gridtool: the grid database tool", "gridtool");
  auto formatter = std::make_shared<HelpFormatter>();
  formatter->column_width(28);
  app.formatter(formatter);
  HelpFormatter::SetOverview(kOverview);
  app.set_help_flag("-h,--help", "show this help");
  app.set_version_flag("--version", std::string("gridtool (mapgrid) ") + Mapgrid_Version(), "show the version");

  // make-sample
  SampleOptions sample;
  std::vector<std::string> sampleDirs;
  CLI::App* makeSample = Command(
      app, "make-sample",
      "Writes a sample set-up into DIR: a source grid database of four levels\n"
      "(DIR/source), the working directory's Data.cfg, an installed application\n"
      "(DIR/app) and a registry file (DIR/registry.cfg).  --regions takes the\n"
      "regions from a GeoJSON FeatureCollection instead of the sample's 32\n"
      "countries and US states: its features (Polygon or MultiPolygon, WGS84\n"
      "degrees) each have a \"name\" property; in file order, the first is bit 0;\n"
      "at most 32.  The files are the same for any --jobs.\n"
      "\n"
      "With --next-version, reads the sample's source grid database in OLD\n"
      "(OLD/source, left as it is) and writes the one of the next data version\n"
      "into NEW/source (NEW must not exist or be empty): a new version.dat; P %\n"
      "of the grids that both hold changed (a record altered or added); on each\n"
      "level a few grids split into four and a few merged from four, so that the\n"
      "catalogues differ; one region grown on the finest level; every other\n"
      "frame copied byte for byte.  The choices come from --seed; --regions\n"
      "names the regions OLD was made over, when not the sample's own.",
      "Usage: gridtool make-sample [--scale N | --grids N] [--seed N] [--regions FILE] [--jobs N] DIR\n"
      "       gridtool make-sample --next-version OLD NEW [--change P] [--seed N] [--regions FILE]\n");
  makeSample->add_option("DIR", sampleDirs, "the directory to write (made when missing)")->type_name("");
  makeSample
      ->add_option("--scale", sample.scale,
                   "about N times the default's bytes on the finest level\n(default 1, about 8 MB; 140: about 550 MB)")
      ->type_name("N")
      ->check(NumberIn("--scale", 1, 4096, "a number from 1 to 4096"));
  makeSample
      ->add_option("--grids", sample.grids,
                   "the finest level grown to about N grids outside the regions,\nwith tiny blocks "
                   "(the regions' grids as by default)")
      ->type_name("N")
      ->check(NumberIn("--grids", 1, 50000000, "a number from 1 to 50000000"));
  makeSample->add_option("--seed", sample.seed, "seed of the grid contents (default 1)")
      ->type_name("N")
      ->check(NumberIn("--seed", 0, 0xFFFFFFFFu, "a number from 0 to 4294967295"));
  makeSample->add_option("--regions", sample.regionsFile, "the regions: a GeoJSON FeatureCollection")
      ->type_name("FILE")
      ->check(CLI::Validator(
          [](std::string& file) -> std::string {
            if (file.empty()) throw UsageError("option --regions needs a file");
            return "";
          },
          ""));
  CLI::Option* sampleJobs =
      makeSample->add_option("--jobs", sample.jobs, "threads that make and compress the grids\n(default: one per core)")
          ->type_name("N")
          ->check(NumberIn("--jobs", 1, 1024, "a number from 1 to 1024"));
  std::vector<std::string> nextVersionDirs;
  NextVersionOptions nextVersion;
  CLI::Option* nextVersionOption =
      makeSample->add_option("--next-version", nextVersionDirs, "OLD NEW: write the next version of the\nsample in OLD into NEW/source")
          ->expected(2)
          ->allow_extra_args(false)
          ->type_name("DIR");
  CLI::Option* changeOption =
      makeSample
          ->add_option("--change", nextVersion.changePercent,
                       "with --next-version: the percentage of the\ngrids to change (default 5)")
          ->type_name("P")
          ->check(CLI::Validator(
              [](std::string& text) -> std::string {
                char* end = nullptr;
                const double value = std::strtod(text.c_str(), &end);
                if (text.empty() || *end != '\0' || !(value >= 0 && value <= 100))
                  throw UsageError("invalid value for --change: '" + text + "' (a number from 0 to 100)");
                return "";
              },
              ""));

  // info, verify, regions
  std::vector<std::string> infoDirs, verifyDirs, regionDirs;
  bool infoJson = false, verifyJson = false;
  SourceOptions inspected;
  CLI::App* info = Command(app, "info",
                           "Prints per level the grids of the catalogue, of each store and of each\n"
                           "region of the grid directory DIR, or of the grid database at URL.",
                           "Usage: gridtool info [--json] [--ca-file FILE] DIR|URL\n");
  info->add_option("DIR", infoDirs, "the grid directory, or an http(s) URL of one")->type_name("");
  info->add_flag("--json", infoJson, "print one JSON document");
  AddCaFile(info, inspected.caFile);
  AddFetching(info, inspected.mirrors, nullptr);
  AddTrust(info, inspected.trustKey);
  CLI::App* verify = Command(app, "verify",
                             "Checks every grid of every level of the grid directory DIR: indexes,\n"
                             "frames, blocks, and reading through the grid library; also that the\n"
                             "level files are there and readable and that no interrupted install\n"
                             "left files.  One line per problem, status 1 when there is one.  Changes\n"
                             "nothing in DIR.  A URL's files and frames are checked alike (the frames\n"
                             "fetched); the reads through the grid library are left out.",
                             "Usage: gridtool verify [--json] [--deep] [--ca-file FILE] DIR|URL\n"
                             "       gridtool verify --repair --app DIR [--source DIR|URL] [--trust KEYFILE]\n"
                             "                       [--dry-run] [--yes] [--json]\n");
  verify->add_option("DIR", verifyDirs, "the grid directory, or an http(s) URL of one")->type_name("");
  verify->add_flag("--json", verifyJson, "print one JSON document");
  bool verifyDeep = false, verifyRepair = false;
  RepairArgs repair;
  verify->add_flag("--deep", verifyDeep, "check every frame against its recorded\nor published hash, on all cores");
  verify->add_flag("--repair", verifyRepair, "fetch the bad frames of --app again\nand commit the repaired stores");
  verify->add_option("--app", repair.app, "with --repair: the application's directory")->type_name("DIR");
  verify->add_option("--source", repair.source, "with --repair: the source (default: the\nrecorded one)")
      ->type_name("DIR|URL");
  verify->add_flag("--dry-run", repair.dryRun, "with --repair: show the plan, change nothing");
  verify->add_flag("--yes", repair.yes, "with --repair: take a --source that is not\nthe recorded one");
  AddCaFile(verify, inspected.caFile);
  AddFetching(verify, inspected.mirrors, nullptr);
  AddTrust(verify, inspected.trustKey);
  CLI::App* regions = Command(app, "regions",
                              "Lists the regions of the grid directory DIR (regions.txt and the region\n"
                              "files): bit, mask, name, grids carrying the bit on each level, and the\n"
                              "bounding box of those grids on the finest level that has any.",
                              "Usage: gridtool regions [--ca-file FILE] DIR|URL\n");
  regions->add_option("DIR", regionDirs, "the grid directory, or an http(s) URL of one")->type_name("");
  AddCaFile(regions, inspected.caFile);
  AddFetching(regions, inspected.mirrors, nullptr);
  AddTrust(regions, inspected.trustKey);

  // get
  std::vector<std::string> getArgs;
  std::string getLevel;
  CLI::App* get = Command(app, "get",
                          "Prints one grid of the grid directory DIR, named by its identifier ID\n"
                          "(hexadecimal, 40000123) or as the grid that holds the point LON,LAT\n"
                          "(degrees): its place, rectangle, regions and store, its block's header\n"
                          "and tables (record counts and lengths, the first records in hex).",
                          "Usage: gridtool get DIR ID|LON,LAT [--level N]\n");
  get->add_option("DIR", getArgs, "the grid directory, then ID or LON,LAT")->type_name("");
  get->add_option("--level", getLevel, "the level of a point: 0, 1, 2 or 4 (default 4)")->type_name("N");

  // install
  InstallArgs install;
  CLI::App* installCommand = Command(
      app, "install",
      "Installs the grids of a selection from a source grid database into an\n"
      "installed application's grid directory (\"LRGridDir\" of its Data.cfg).\n"
      "The selection is the union of the regions named, the mask, the box and\n"
      "the polygon; without --add it replaces what is installed.  The plan\n"
      "comes first (per level the grids and bytes to write, kept and removed;\n"
      "the regions complete, partial and absent afterwards); --dry-run stops\n"
      "there.  A plan that removes every installed grid needs --yes.  The\n"
      "source may be an http:// or https:// URL: only the selected frames are\n"
      "fetched, and an interrupted install, run again, fetches only the rest.",
      "Usage: gridtool install --source DIR|URL (--app DIR | --registry-key KEY)\n"
      "                        [--regions NAME[,NAME...]] [--mask N] [--bbox W,S,E,N] [--polygon FILE]\n"
      "                        [--level all|0|1|2|4] [--add] [--dry-run] [--json] [--yes] [--ca-file FILE]\n");
  installCommand->add_option("--source", install.source, "the source grid database: a directory\nor an http(s) URL of one")
      ->type_name("DIR|URL");
  installCommand->add_option("--app", install.app, "the application's directory")
      ->type_name("DIR");
  installCommand->add_option("--registry-key", install.registryKey,
                             "the registry key whose \"AppLocation\"\nnames the application's directory")
      ->type_name("KEY");
  AddSelection(installCommand, install.selection);
  installCommand->add_flag("--add", install.selection.add, "keep what is installed, add the selection");
  installCommand->add_flag("--dry-run", install.dryRun, "show the plan and change nothing");
  installCommand->add_flag("--json", install.json, "the plan and the result as JSON\non standard output");
  installCommand->add_flag("--yes", install.yes, "run also a plan that removes every\ninstalled grid");
  AddCaFile(installCommand, install.caFile);
  AddFetching(installCommand, install.mirrors, &install.overfetchPercent);
  AddTrust(installCommand, install.trustKey);

  // update
  UpdateArgs update;
  CLI::App* updateCommand = Command(
      app, "update",
      "Moves an installed application to the current version of its source (the\n"
      "one it was installed from, or --source; a published root means its\n"
      "latest version) in one commit: its selection is evaluated again on the new\n"
      "catalogue, unchanged frames are copied from its own stores and only the\n"
      "changed and new ones fetched.  The plan comes first; --dry-run stops there,\n"
      "--check only says whether a new version is there.",
      "Usage: gridtool update --app DIR [--source DIR|URL] [--trust KEYFILE] [--dry-run] [--check]\n"
      "                       [--json] [--yes] [--ca-file FILE]\n");
  updateCommand->add_option("--app", update.app, "the application's directory")->type_name("DIR");
  updateCommand->add_option("--source", update.source, "the published grid database (default: the recorded one)")
      ->type_name("DIR|URL");
  updateCommand->add_flag("--dry-run", update.dryRun, "show the plan and change nothing");
  updateCommand->add_flag("--check", update.check, "only say whether a new version is available");
  updateCommand->add_flag("--json", update.json, "the plan and the result as JSON\non standard output");
  updateCommand->add_flag("--yes", update.yes, "do not ask");
  AddCaFile(updateCommand, update.caFile);
  AddTrust(updateCommand, update.trustKey);

  // extract
  ExtractArgs extract;
  std::vector<std::string> extractDirs;
  CLI::App* extractCommand =
      Command(app, "extract",
              "Writes a standalone grid database of the selected grids of SRC into DST,\n"
              "a directory that does not exist or is empty: SRC's catalogue, region\n"
              "files, version.dat and regions.txt, and stores holding only the selected\n"
              "grids.  SRC may be an http:// or https:// URL: only the selected frames\n"
              "are fetched, and an interrupted extract, run again into the same DST,\n"
              "fetches only the rest.",
              "Usage: gridtool extract SRC DST [--regions NAME[,NAME...]] [--mask N] [--bbox W,S,E,N]\n"
              "                        [--polygon FILE] [--level all|0|1|2|4] [--dry-run] [--json]\n"
              "                        [--ca-file FILE]\n");
  extractCommand->add_option("SRC", extractDirs, "the source grid database, then DST, the new one")->type_name("");
  AddSelection(extractCommand, extract.selection);
  extractCommand->add_flag("--dry-run", extract.dryRun, "show the plan and write nothing");
  extractCommand->add_flag("--json", extract.json, "the plan and the result as JSON\non standard output");
  AddCaFile(extractCommand, extract.caFile);
  AddFetching(extractCommand, extract.mirrors, &extract.overfetchPercent);
  AddTrust(extractCommand, extract.trustKey);

  // publish, keygen
  PublishArgs publish;
  std::vector<std::string> publishDirs, keygenFiles;
  bool keygenForce = false;
  CLI::App* publishCommand =
      Command(app, "publish",
              "Writes the source grid database SRC as a new immutable version ROOT/ID:\n"
              "its files byte for byte, a frame-hash file per level (one SHA-256 per\n"
              "grid's stored frame) and manifest.json (every file's size and SHA-256),\n"
              "signed with --sign into manifest.json.minisig; then replaces\n"
              "ROOT/latest.json (signed the same way) to name it.  ID defaults to the\n"
              "data version of version.dat; an ID published already is refused.\n"
              "--mirror writes ROOT/mirrors.json, the root's other servers (signed\n"
              "the same way); a publish without it removes the list.\n"
              "ROOT may be an s3://BUCKET/PREFIX URL: the files are uploaded there\n"
              "(signed, with their hashes; large ones in parts), latest.json last.",
              "Usage: gridtool publish SRC ROOT [--id ID] [--sign KEYFILE] [--mirror URL]...\n"
              "                        [--json] [--jobs N]\n");
  publishCommand->add_option("SRC", publishDirs, "the source grid database, then ROOT")->type_name("");
  publishCommand->add_option("--id", publish.id, "the version's ID (default: the data version)")->type_name("ID");
  publishCommand->add_option("--sign", publish.signKey, "a secret key (minisign's format) to sign with")
      ->type_name("KEYFILE");
  publishCommand->add_option("--mirror", publish.mirrors,
                             "another server of the root, listed in ROOT/mirrors.json\n(repeatable; signed with --sign)")
      ->type_name("URL");
  publishCommand->add_flag("--json", publish.json, "the result as JSON on standard output");
  publishCommand->add_option("--jobs", publish.jobs, "threads that copy and hash (default: one per core)")
      ->type_name("N")
      ->check(NumberIn("--jobs", 1, 1024, "a number from 1 to 1024"));
  CLI::App* keygenCommand = Command(app, "keygen",
                                    "Makes an Ed25519 key pair in minisign's formats: PUBKEY for --trust\n"
                                    "(and minisign -V -p), SECKEY for publish --sign (unencrypted, mode 0600).",
                                    "Usage: gridtool keygen [--force] PUBKEY SECKEY\n");
  keygenCommand->add_option("PUBKEY", keygenFiles, "the public key file, then the secret key file")->type_name("");
  keygenCommand->add_flag("--force", keygenForce, "replace existing files");

  if (argc < 2) return WrongUse("no command given");
  const std::string first = argv[1];
  if (first.empty() || first[0] != '-') {
    bool known = false;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
      known = known || command->get_name() == first;
    if (!known) return WrongUse("unknown command '" + first + "'");
  }
  // "--option=" with nothing after the "=": CLI11 would take the next
  // argument as the value.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() > 3 && arg.rfind("--", 0) == 0 && arg.back() == '=' && arg.find('=') == arg.size() - 1) {
      const std::string option = arg.substr(0, arg.size() - 1);
      return WrongUse("option " + option + (option == "--regions" && first == "make-sample" ? " needs a file" : " needs a value"));
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const UsageError& error) {
    return WrongUse(error.what());
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
  } catch (const CLI::ArgumentMismatch& error) {
    if (std::string(error.what()).rfind("--next-version:", 0) == 0)
      return WrongUse("option --next-version needs OLD and NEW");
    return WrongUse(ParseFailureText(error));
  } catch (const CLI::ParseError& error) {
    return WrongUse(ParseFailureText(error));
  }
  if (app.get_subcommands().empty()) {
    if (!app.remaining().empty()) return WrongUse(Leftover(&app));
    return WrongUse("no command given");
  }
  const CLI::App* chosen = app.get_subcommands().front();
  const std::string name = chosen->get_name();
  auto takesOne = [&](const std::vector<std::string>& dirs) -> std::string {
    if (const std::string leftover = Leftover(chosen); !leftover.empty()) return leftover;
    if (dirs.empty() && name == "make-sample") return "make-sample needs a directory";
    if (dirs.size() != 1) return name + " takes one directory";
    return "";
  };

  if (chosen == makeSample && nextVersionOption->count()) {
    if (const std::string leftover = Leftover(chosen); !leftover.empty()) return WrongUse(leftover);
    if (!sampleDirs.empty()) return WrongUse("make-sample --next-version takes OLD and NEW, no other directory");
    if (makeSample->count("--scale") || sampleJobs->count())
      return WrongUse("--scale and --jobs are not used with --next-version");
    if (makeSample->count("--grids")) return WrongUse("--grids is not used with --next-version");
    nextVersion.seed = sample.seed;
    nextVersion.regionsFile = sample.regionsFile;
    return Report(MakeNextVersion(nextVersionDirs[0], nextVersionDirs[1], nextVersion));
  }
  if (chosen == makeSample) {
    if (changeOption->count()) return WrongUse("--change is used with --next-version only");
    if (const std::string wrong = takesOne(sampleDirs); !wrong.empty()) return WrongUse(wrong);
    if (makeSample->count("--scale") && makeSample->count("--grids")) return WrongUse("give --scale or --grids, not both");
    std::string error;
    if (!MakeSample(sampleDirs.front(), sample, error)) {
      std::fprintf(stderr, "gridtool: %s\n", error.c_str());
      return kExitFailure;
    }
    return kExitOk;
  }
  if (chosen == verify && (verifyRepair || !repair.app.empty() || !repair.source.empty() || repair.dryRun ||
                           repair.yes)) {
    if (const std::string leftover = Leftover(chosen); !leftover.empty()) return WrongUse(leftover);
    if (!verifyRepair) return WrongUse("--app, --source, --dry-run and --yes go with verify --repair");
    if (verifyDeep) return WrongUse("--repair checks every frame itself; give --repair or --deep, not both");
    if (repair.app.empty()) return WrongUse("verify --repair needs --app DIR (the application to repair)");
    if (!verifyDirs.empty()) return WrongUse("verify --repair takes --app DIR, no other directory");
    repair.caFile = inspected.caFile;
    repair.trustKey = inspected.trustKey;
    repair.json = verifyJson;
    return VerifyRepair(repair);
  }
  if (chosen == info || chosen == verify || chosen == regions) {
    const std::vector<std::string>& dirs = chosen == info ? infoDirs : chosen == verify ? verifyDirs : regionDirs;
    if (const std::string wrong = takesOne(dirs); !wrong.empty()) return WrongUse(wrong);
    if (chosen == info) return Info(dirs.front(), infoJson, inspected);
    if (chosen == verify && verifyDeep) return VerifyDeep(dirs.front(), verifyJson, inspected);
    if (chosen == verify) return Verify(dirs.front(), verifyJson, inspected);
    return Regions(dirs.front(), inspected);
  }
  if (chosen == get) {
    if (const std::string leftover = Leftover(chosen); !leftover.empty()) return WrongUse(leftover);
    if (getArgs.size() != 2) return WrongUse("get takes a directory and a grid (ID or LON,LAT)");
    return Get(getArgs[0], getArgs[1], getLevel);
  }
  if (chosen == installCommand) {
    if (const std::string leftover = Leftover(chosen); !leftover.empty()) return WrongUse(leftover);
    if (install.source.empty()) return WrongUse("install needs --source DIR|URL (the source grid database)");
    return Install(install);
  }
  if (chosen == updateCommand) {
    if (const std::string leftover = Leftover(chosen); !leftover.empty()) return WrongUse(leftover);
    if (update.app.empty()) return WrongUse("update needs --app DIR (the application's directory)");
    return Update(update);
  }
  if (chosen == extractCommand) {
    if (const std::string leftover = Leftover(chosen); !leftover.empty()) return WrongUse(leftover);
    if (extractDirs.size() != 2) return WrongUse("extract takes a source and a new directory (SRC DST)");
    extract.source = extractDirs[0];
    extract.target = extractDirs[1];
    return Extract(extract);
  }
  if (chosen == publishCommand) {
    if (const std::string leftover = Leftover(chosen); !leftover.empty()) return WrongUse(leftover);
    if (publishDirs.size() != 2) return WrongUse("publish takes a source and a root directory (SRC ROOT)");
    publish.source = publishDirs[0];
    publish.root = publishDirs[1];
    return Publish(publish);
  }
  if (chosen == keygenCommand) {
    if (const std::string leftover = Leftover(chosen); !leftover.empty()) return WrongUse(leftover);
    if (keygenFiles.size() != 2) return WrongUse("keygen takes a public and a secret key file (PUBKEY SECKEY)");
    return Keygen(keygenFiles[0], keygenFiles[1], keygenForce);
  }
  return WrongUse("unknown command '" + name + "'");
}

}  // namespace

int main(int argc, char* argv[]) {
  // A reader that goes away (| head) makes writes fail with EPIPE instead
  // of ending the program part way through its work; the failure shows in
  // the status (FinishStandardOutput).
  std::signal(SIGPIPE, SIG_IGN);
  return mapgrid::gridtool::FinishStandardOutput(RunCommand(argc, argv));
}
