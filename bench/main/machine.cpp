// The machine's description (machine.h), from /proc/cpuinfo and
// /proc/meminfo; what cannot be read is named as unknown.
#include "bench/main/machine.h"

#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

namespace bench {

namespace {

// The value of the first line of file that begins with key, after its colon.
std::string ProcValue(const char* file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const size_t begin = line.find_first_not_of(" \t", colon + 1);
    return begin == std::string::npos ? "" : line.substr(begin);
  }
  return "";
}

}  // namespace

std::string MachineDescription() {
  std::string cpu = ProcValue("/proc/cpuinfo", "model name");
  if (cpu.empty()) cpu = "unknown processor";
  std::string memory = "unknown memory";
  std::istringstream kib(ProcValue("/proc/meminfo", "MemTotal"));
  double total = 0;
  if (kib >> total) memory = fmt::format("{:.1f} GiB memory", total / (1024.0 * 1024.0));
  return fmt::format("{}, {} cores, {}", cpu, std::thread::hardware_concurrency(), memory);
}

}  // namespace bench
