// Describing the machine of a peers run (see machine_info.h).
#include "bench/peers/machine_info.h"

#include <libdeflate.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/statfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>

namespace mapgrid::peers {

namespace {

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("model name", 0) == 0) {
      const size_t colon = line.find(':');
      return colon == std::string::npos ? "" : line.substr(line.find_first_not_of(' ', colon + 1));
    }
  return "unknown";
}

std::string FileSystem(const std::string& path) {
  struct statfs fs;
  if (::statfs(path.c_str(), &fs) != 0) return "unknown";
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:
      return "ext4";
    case 0x58465342:
      return "xfs";
    case 0x9123683E:
      return "btrfs";
    case 0x01021994:
      return "tmpfs (no disk: syncs cost nothing)";
    case 0x794C7630:
      return "overlayfs";
    default:
      return "type " + std::to_string(static_cast<unsigned long>(fs.f_type));
  }
}

}  // namespace

MachineInfo DescribeMachine(const std::string& sampleDir) {
  MachineInfo info;
  // nproc: the processors this process may run on.
  cpu_set_t set;
  info.processors = sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set))
                                                               : static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN));
  info.cpuModel = CpuModel();
  struct sysinfo si;
  if (::sysinfo(&si) == 0) info.memoryBytes = static_cast<uint64_t>(si.totalram) * si.mem_unit;
  struct utsname name;
  if (::uname(&name) == 0) info.kernel = std::string(name.sysname) + " " + name.release;
  info.fileSystem = FileSystem(sampleDir);
  info.sqliteVersion = sqlite3_libversion();
  info.zlibVersion = zlibVersion();
  info.libdeflateVersion = LIBDEFLATE_VERSION_STRING;
  return info;
}

}  // namespace mapgrid::peers
