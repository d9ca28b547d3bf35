// Building beside and renaming over (alter_files.h).
#include "cli/alter_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "cli/errors.h"

namespace cli {

namespace {

// "people.dbf" with "new-12" before its extension: "people.new-12.dbf".
std::string Tagged(const std::string& path, const std::string& tag) {
  // The tag goes between stem and extension, so the result stays in the same folder as path.
  // Commit needs that: a rename works within one file system. A name without an extension simply
  // ends in the tag.
  const std::filesystem::path p(path);
  std::filesystem::path name = p.stem();
  name += "." + tag;
  name += p.extension();
  return (p.parent_path() / name).string();
}

// Looks at the link itself, not at what it points to, so a dangling symbolic link still counts as
// an existing file.
bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

void RemoveQuietly(const std::string& path) noexcept { (void)std::remove(path.c_str()); }

// The old file kept under kept: a hard link, else a copy. Returns "" or why not.
std::string Keep(const std::string& old, const std::string& kept) {
  // Neither call overwrites: a file already standing under the kept name makes both the link and
  // the copy fail, and the reason of the copy is what the caller gets.
  std::error_code error;
  std::filesystem::create_hard_link(old, kept, error);
  if (!error) return "";
  error.clear();
  std::filesystem::copy_file(old, kept, error);
  return error ? error.message() : "";
}

#ifdef _WIN32
// Windows has no sync of a folder: its file system journals the renames.
void SyncFolder(const std::string&) {}
#else
void SyncFolder(const std::string& file) {
  std::string folder = std::filesystem::path(file).parent_path().string();
  // A bare file name has an empty parent path, which open would refuse; "." stands for the same
  // folder.
  if (folder.empty()) folder = ".";
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) ThrowFailure(fmt::format("{}: the folder cannot be opened to sync it: {}", folder, std::strerror(errno)));
  const int synced = fsync(fd);
  // Saved before close, which may set errno itself and hide why fsync failed.
  const int error = errno;
  close(fd);
  if (synced != 0) ThrowFailure(fmt::format("{}: the folder cannot be synced: {}", folder, std::strerror(error)));
}
#endif

}  // namespace

// The process id keeps two processes that alter the same table apart. Two switches within one
// process would build the same names for one path.
FileSwitch::FileSwitch() : tag_(std::to_string(getpid())) {}

FileSwitch::~FileSwitch() {
  if (!committed_) Discard();
}

std::string FileSwitch::ScratchFor(const std::string& path) const { return Tagged(path, "new-" + tag_); }

std::string FileSwitch::Kept(const std::string& path) const { return Tagged(path, "old-" + tag_); }

void FileSwitch::Track(const std::string& scratch, const std::string& target) { files_.emplace_back(scratch, target); }

void FileSwitch::RemoveAfter(const std::string& old) { removeAfter_.push_back(old); }

// Also runs for names that were tracked but never created, or that a rename has already moved
// away; removing those fails silently. A failed Commit calls it, and the destructor then calls it
// again without harm.
void FileSwitch::Discard() noexcept {
  for (const auto& [scratch, target] : files_) RemoveQuietly(scratch);
}

// Works in three passes: keep every old file, rename every new file into place, then delete what
// is no longer needed and sync. An old file is replaced only once all of them have been kept.
void FileSwitch::Commit() {
  std::vector<std::string> kept;  // the targets whose old file is kept
  // Undoes the first replaced entries of files_ and returns text to append to the error, empty
  // when all went well. With three targets and a failure at index 2, putBack(2) restores entries 0
  // and 1.
  const auto putBack = [&](size_t replaced) {
    std::string failures;
    for (size_t i = 0; i < replaced; ++i) {
      const std::string& target = files_[i].second;
      if (target.empty()) continue;
      // A target that did not exist before Commit has no kept file, so undoing it means removing
      // the new file rather than renaming an old one back.
      const bool hadOld = std::find(kept.begin(), kept.end(), target) != kept.end();
      if (hadOld ? std::rename(Kept(target).c_str(), target.c_str()) != 0 : std::remove(target.c_str()) != 0) {
        failures += fmt::format("; {} could not be put back{}", target, hadOld ? " (it is " + Kept(target) + ")" : "");
      }
    }
    for (const std::string& target : kept) RemoveQuietly(Kept(target));
    Discard();
    return failures;
  };
  // An entry without a target has nothing to replace, and a target that does not exist yet has
  // nothing to keep.
  for (const auto& [scratch, target] : files_) {
    if (target.empty() || !Exists(target)) continue;
    const std::string why = Keep(target, Kept(target));
    if (!why.empty()) {
      const std::string failures = putBack(0);
      ThrowFailure(fmt::format("{}: a copy of the old file cannot be kept while it is replaced: {}; nothing was "
                               "changed{}",
                               target, why, failures));
    }
    kept.push_back(target);
  }
  for (size_t i = 0; i < files_.size(); ++i) {
    const auto& [scratch, target] = files_[i];
    if (target.empty()) continue;
    if (std::rename(scratch.c_str(), target.c_str()) != 0) {
      // Read before putBack, whose own file calls can change errno.
      const std::string why = std::strerror(errno);
      const std::string failures = putBack(i);
      ThrowFailure(fmt::format("{}: the new file cannot replace it: {}; the old files were put back{}", target, why,
                               failures));
    }
  }
  // From here the new files stay. A sync that fails below still throws, but nothing is put back
  // and the destructor no longer discards.
  committed_ = true;
  for (const auto& [scratch, target] : files_) {
    if (target.empty()) RemoveQuietly(scratch);
  }
  for (const std::string& old : removeAfter_) RemoveQuietly(old);
  for (const std::string& target : kept) RemoveQuietly(Kept(target));
  // Each folder is synced once: a table and its memo file side by side cost one sync, not two.
  std::set<std::string> synced;
  for (const auto& [scratch, target] : files_) {
    const std::string folder = std::filesystem::path(target.empty() ? scratch : target).parent_path().string();
    if (synced.insert(folder).second) SyncFolder(target.empty() ? scratch : target);
  }
}

}  // namespace cli
