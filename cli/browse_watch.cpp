// Watching a browsed table's files (browse_watch.h).
#include "cli/browse_watch.h"

#include <chrono>
#include <system_error>

namespace cli {

// Each path kept gets its stamp at the same index, the baseline for the first Changed().
FileWatch::FileWatch(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    paths_.push_back(path);
    stamps_.push_back(Look(path));
  }
}

FileWatch::Stamp FileWatch::Look(const std::string& path) {
  std::error_code error;
  Stamp stamp;
  stamp.size = std::filesystem::file_size(path, error);
  // A failed look gives the default stamp, so a file that stays missing compares equal, while one
  // that vanishes or appears differs.
  if (error) return Stamp{};
  stamp.time = std::filesystem::last_write_time(path, error);
  if (error) return Stamp{};
  stamp.exists = true;
  return stamp;
}

bool FileWatch::Changed() {
  const auto recent = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(kRecentSeconds);
  bool changed = false;
  for (size_t i = 0; i < paths_.size(); ++i) {
    const Stamp now = Look(paths_[i]);
    // Modified at 10.0 s: a look at 11.5 s reports it even with equal stamps, one at 12.5 s does
    // not.
    if (!(now == stamps_[i]) || (now.exists && now.time > recent)) changed = true;
    // Stored for every file, with no early exit, so one call reports all differences together.
    stamps_[i] = now;
  }
  return changed;
}

}  // namespace cli
