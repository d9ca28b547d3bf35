// Notices that a browsed table's files changed, so that the screen reads
// its window again: another process appended, changed or deleted a record
// (the table and memo file), or changed an index.
//
// A file counts as changed when its size or modification time differs from
// the last look. A file system keeps modification times in steps (some in
// whole seconds, many network ones in two), so a second change within the
// step of the first can leave both the same: a file modified less than
// kRecentSeconds ago counts as changed at every look. Callers: cmd_browse.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cli {

class FileWatch {
 public:
  static constexpr int kRecentSeconds = 2;

  // Watches the files of paths (empty names left out) from now on.
  explicit FileWatch(const std::vector<std::string>& paths);

  // Whether a file changed since the last call (or since the watch began).
  bool Changed();

 private:
  struct Stamp {
    bool exists = false;
    uintmax_t size = 0;
    std::filesystem::file_time_type time{};
    bool operator==(const Stamp&) const = default;
  };
  static Stamp Look(const std::string& path);

  std::vector<std::string> paths_;
  std::vector<Stamp> stamps_;
};

}  // namespace cli
