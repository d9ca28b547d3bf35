// A sort job's configuration from the settings (see host/sort/sort_config.h).
#include "host/sort/sort_config.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>

#include "host/settings.h"

namespace quoril::host {

namespace {

// A tag for the run file names that another process is unlikely to pick.
uint64_t NewTag() {
  auto ulTag = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  try {
    std::random_device random;
    ulTag ^= (uint64_t{random()} << 32) ^ random();
  } catch (const std::exception&) {
    // No random source: the clock alone names the files.
  }
  return ulTag;
}

}  // namespace

SortJobConfig SortConfigFromSettings(uint64_t ulMostBytes) {
  const HostSettings& settings = CurrentSettings();
  SortJobConfig config{std::min(ulMostBytes, settings.ulSortMemoryBytes), settings.sortTempFolder, NewTag()};
  config.ulBudget = std::min<uint64_t>(config.ulBudget, std::numeric_limits<size_t>::max() / 2);
  if (config.folder.empty()) {
    std::error_code ec;
    config.folder = std::filesystem::temp_directory_path(ec).string();
    if (ec) config.folder.assign(1, '.');  // no temp folder known: the current one
  }
  return config;
}

}  // namespace quoril::host
