// gridtool: the grid database tool.
//
//   gridtool make-sample [--scale N] [--seed N] [--regions FILE] [--jobs N] DIR
//   gridtool info DIR
//   gridtool verify DIR
//
// Status 0 on success, 1 when the command fails (verify: problems found), 2
// for a wrong use.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/gridtool/gridtool.h"
#include "tools/gridtool/sample_world.h"

namespace {

constexpr const char* kUsage =
    "Usage: gridtool make-sample [--scale N] [--seed N] [--regions FILE] [--jobs N] DIR\n"
    "       gridtool info DIR\n"
    "       gridtool verify DIR\n"
    "\n"
    "Commands:\n"
    "  make-sample  write a sample set-up into DIR: a source grid database of four\n"
    "               levels (DIR/source), the working directory's Data.cfg, an\n"
    "               installed application (DIR/app) and a registry file\n"
    "               (DIR/registry.cfg)\n"
    "  info         print per level the grids of the catalogue, of each store and\n"
    "               of each region of the grid directory DIR\n"
    "  verify       check every grid of every level of the grid directory DIR:\n"
    "               indexes, frames, blocks, and reading through the grid library;\n"
    "               one line per problem, status 1 when there is one\n"
    "\n"
    "Options of make-sample:\n"
    "  --scale N    about N times the default's bytes on the finest level\n"
    "               (default 1, about 8 MB; 140 gives a source .cgd of about 550 MB)\n"
    "  --seed N     seed of the grid contents (default 1)\n"
    "  --regions FILE\n"
    "               the regions to build the world over, instead of the sample's\n"
    "               32 countries and US states: a GeoJSON FeatureCollection whose\n"
    "               features (Polygon or MultiPolygon, WGS84 degrees) each have a\n"
    "               \"name\" property; in file order, the first is bit 0; at most 32\n"
    "  --jobs N     threads that make and compress the grids (default: one per\n"
    "               core); the files are the same for any N\n"
    "  -h, --help   show this help\n";

int WrongUse(const std::string& message) {
  std::fprintf(stderr, "gridtool: %s\nTry 'gridtool --help'.\n", message.c_str());
  return 2;
}

// A decimal number in 1..max (or 0..max when zero is allowed).
bool ParseNumber(const char* text, uint32_t min, uint32_t max, uint32_t& value) {
  if (!text || !*text || *text == '-' || *text == '+') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno || *end || v < min || v > max) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

int MakeSample(const std::vector<std::string>& args) {
  mapgrid::gridtool::SampleOptions options;
  std::string dir;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i], value;
    const bool scale = arg == "--scale" || arg.rfind("--scale=", 0) == 0;
    const bool seed = arg == "--seed" || arg.rfind("--seed=", 0) == 0;
    const bool regions = arg == "--regions" || arg.rfind("--regions=", 0) == 0;
    const bool jobs = arg == "--jobs" || arg.rfind("--jobs=", 0) == 0;
    if (regions || jobs) {
      const size_t equals = arg.find('=');
      if (equals != std::string::npos)
        value = arg.substr(equals + 1);
      else if (i + 1 < args.size())
        value = args[++i];
      else
        return WrongUse("option " + arg + " needs a value");
      if (regions) {
        if (value.empty()) return WrongUse("option --regions needs a file");
        options.regionsFile = value;
      } else if (!ParseNumber(value.c_str(), 1, 1024, options.jobs)) {
        return WrongUse("invalid value for --jobs: '" + value + "' (a number from 1 to 1024)");
      }
    } else if (scale || seed) {
      const size_t equals = arg.find('=');
      if (equals != std::string::npos)
        value = arg.substr(equals + 1);
      else if (i + 1 < args.size())
        value = args[++i];
      else
        return WrongUse("option " + arg + " needs a value");
      const std::string name = scale ? "--scale" : "--seed";
      if (scale ? !ParseNumber(value.c_str(), 1, 4096, options.scale)
                : !ParseNumber(value.c_str(), 0, 0xFFFFFFFFu, options.seed))
        return WrongUse("invalid value for " + name + ": '" + value + "'" +
                        (scale ? " (a number from 1 to 4096)" : " (a number from 0 to 4294967295)"));
    } else if (arg.size() > 1 && arg[0] == '-') {
      return WrongUse("unknown option " + arg);
    } else if (dir.empty()) {
      dir = arg;
    } else {
      return WrongUse("make-sample takes one directory");
    }
  }
  if (dir.empty()) return WrongUse("make-sample needs a directory");
  std::string error;
  if (!mapgrid::gridtool::MakeSample(dir, options, error)) {
    std::fprintf(stderr, "gridtool: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& arg : args)
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  if (args.empty()) return WrongUse("no command given");
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "make-sample") return MakeSample(args);
  if (command == "info" || command == "verify") {
    if (args.size() != 1 || (args[0].size() > 1 && args[0][0] == '-'))
      return WrongUse(command + " takes one directory");
    return command == "info" ? mapgrid::gridtool::Info(args[0]) : mapgrid::gridtool::Verify(args[0]);
  }
  return WrongUse("unknown command '" + command + "'");
}
