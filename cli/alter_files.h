// The files of a structure change: new files built beside the old ones under
// scratch names, then renamed over them in one go, or removed.
//
// Names: "people.dbf" is built as "people.new-PID.dbf" (its memo file,
// named by the table, as "people.new-PID.dbt"); while the new files are
// renamed over the old ones, each old file is kept as "people.old-PID.dbf"
// (a hard link, else a copy), so that a failed rename puts every old file
// back. Invariants:
//  (1) until Commit, no old file is written, renamed or removed;
//  (2) a FileSwitch that is destroyed without a Commit that worked, or whose
//      Commit failed, leaves no scratch and no kept file behind (an Error of
//      Commit says so when a file could not be put back);
//  (3) a kill can leave what this comment names: scratch files while they
//      are built (the old files are as they were), or, during Commit, kept
//      files beside new and old ones (rename each kept file back to undo).
// POSIX only. Callers: the alter command.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace cli {

class FileSwitch {
 public:
  FileSwitch();
  ~FileSwitch();
  FileSwitch(const FileSwitch&) = delete;
  FileSwitch& operator=(const FileSwitch&) = delete;

  // The scratch name beside path ("people.new-PID.dbf"); nothing is made.
  std::string ScratchFor(const std::string& path) const;

  // scratch is a file this switch made (or is about to make): removed unless
  // committed. target "" : it only goes (after a Commit too).
  void Track(const std::string& scratch, const std::string& target);
  // An old file that goes once the new ones are in place (a memo file the
  // new table no longer has).
  void RemoveAfter(const std::string& old);

  // Renames every scratch file over its target, in the order tracked, and
  // syncs their folders. Throws CommandError(kExitFailure) when a rename
  // fails, after putting back the old files already replaced.
  void Commit();

 private:
  std::string Kept(const std::string& path) const;
  void Discard() noexcept;

  std::string tag_;  // "PID"
  std::vector<std::pair<std::string, std::string>> files_;  // scratch, target
  std::vector<std::string> removeAfter_;
  bool committed_ = false;
};

}  // namespace cli
