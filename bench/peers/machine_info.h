// What the figures of a peers run came from: the machine (processors as
// nproc counts them, the CPU model of /proc/cpuinfo, memory, kernel), the
// file system under the sample, and the versions of the libraries compared.
#pragma once

#include <cstdint>
#include <string>

namespace mapgrid::peers {

struct MachineInfo {
  unsigned processors = 0;  // online, as nproc counts them
  std::string cpuModel;
  uint64_t memoryBytes = 0;
  std::string kernel;
  std::string fileSystem;  // under the sample directory
  std::string sqliteVersion, zlibVersion, libdeflateVersion;
};

MachineInfo DescribeMachine(const std::string& sampleDir);

}  // namespace mapgrid::peers
