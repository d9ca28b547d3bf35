// The files of an index creation, so that a creation that fails leaves no
// new file behind and an existing file exactly as it was.
//
// A new file: ClaimNewFile makes it, empty, where none exists, so that the
// file a failed creation removes is always one this creation made.
//
// An existing file: an IndexReplacement holds it open exclusively while the
// new index is built into a temporary file beside it, and only the complete
// new file is renamed over the old one (a rename in one folder is atomic).
// A shared old file (one that other programs may have open) cannot be
// renamed over: they would go on with the old file. Its replacement copies
// the complete new file into it under the order's write lock instead,
// growing it first, so that a full disk is met before any old byte is
// overwritten.
// Invariants while an IndexReplacement lives:
//  (1) exclusive: its handle holds the old file exclusively: no other
//      program had it open, and none opens it until Commit has renamed the
//      new file over it;
//  (2) nothing writes the old file but CopyIntoOld;
//  (3) the temporary file exists from construction until Commit renamed it
//      or Discard removed it (the destructor removes one left behind).
//
// A rebuild (api/index_rebuild.cpp) replaces each open index the same way:
// the temporary file starts as an empty index under the old header page,
// which holds the order's definition, and the driver rebuilds it.
//
// Callers: api/index_create.cpp, api/index_rebuild.cpp. POSIX only, as the
// whole API.
#pragma once

#include <cstdint>
#include <string>

#include "api/quoril.h"

namespace quoril::detail {

// The operation of the error a rebuild raises when the new file beside the
// old one cannot be written (api/errors.cpp words it).
constexpr const char* kWriteBeside = "WriteBeside";

// The Error of an index file that cannot be created (general code 20), as
// the driver's order creation raises it: "people.ntx: open in another
// program without sharing (create error 20/1106, OS 32)".
Error CannotCreate(const std::string& file, uint32_t osCode, std::string detail = "");

enum class Claim {
  kMade,    // the file did not exist; this call made it, empty
  kExists,  // a file (or another entry) of that name exists
  kFailed,  // neither: the creation itself will fail and say why
};
// Makes file, empty, unless something of that name exists.
Claim ClaimNewFile(const std::string& file);
// Removes a file that ClaimNewFile made. Returns "" or the words of why it
// could not be removed.
std::string RemoveClaimedFile(const std::string& file);

// What stands at a path that a creation would replace.
enum class Existing {
  kNothing,     // no entry of that name
  kIndex,       // a regular file whose header page is an index header
  kOtherFile,   // a regular file that is no index (too short, another header)
  kLink,        // a symbolic link, wherever it leads
  kNotRegular,  // a folder, FIFO, device or socket
};
// Looks at file without following a link and without waiting on a FIFO.
Existing WhatStandsAt(const std::string& file);

// How a replacement treats a target that is a symbolic link.
enum class Links {
  kReplaceTarget,  // the link stays and the file it leads to is replaced
  kNeverFollow,    // the rename replaces the entry named, never a link's target
};

// How the old file is held, and so how the new one takes its place.
enum class Hold {
  kExclusive,  // no other program has it open: Commit renames the new file over it
  kShared,     // other programs may have it open under the index lock protocol:
               // CopyIntoOld writes the new file's bytes into it, under the
               // write lock the caller holds
};

class IndexReplacement {
 public:
  // Holds target (the absolute path of an existing file) as hold says and
  // makes an empty temporary file, "NAME.XXXXXX.tmp", with the old file's
  // permissions, in the folder of the file that is replaced (links says
  // which). Throws CannotCreate's Error: Kind kInUse when another program
  // has target open and hold is kExclusive.
  IndexReplacement(const std::string& target, Links links, Hold hold = Hold::kExclusive);
  ~IndexReplacement();
  IndexReplacement(const IndexReplacement&) = delete;
  IndexReplacement& operator=(const IndexReplacement&) = delete;

  // Where the new index is built.
  const std::string& TempPath() const { return temp_; }

  // Writes into the temporary file an empty index of the old file's
  // definition: the old header page, its root the first page and no free
  // page, then an empty root leaf; the driver opens it as the same order
  // and rebuilds its tree. Throws an Error: general code 24 when a page
  // cannot be read or written whole, 32 when the header's page layout does
  // not fit a page.
  void WriteEmptyIndex();

  // Puts the temporary file on disk, renames it over the old file and lets
  // the old file go. REQUIRES: no handle writes the temporary file any more.
  // Throws an Error (general code 24, ApiSubCode::kReplaceIndex) while the old
  // file is still in place, untouched (Discard then removes the temporary
  // file). Returns "" or, when the rename was made but its folder could not
  // be synced to disk, the words of that failure: the new file is in place.
  std::string Commit();

  // The new index in place of a shared old one, which keeps its name and
  // its inode, so that every program that has it open goes on with the new
  // index: the pages past the old file's end are written first, then the
  // pages over the old ones, the header page last with the old change
  // counter advanced (other programs drop the pages they cached), and the
  // file is cut to the new length. REQUIRES: Hold::kShared, the caller
  // holds the order's write lock (no other program reads or writes the file
  // meanwhile), and no handle writes the temporary file any more. Throws an
  // Error (general code 24): while only pages past the old end were
  // written, the old file is cut back to its length, byte for byte as it
  // was, and the Error says so; a later failure leaves the file damaged,
  // and the Error says that it must be rebuilt. Removes the temporary file:
  // returns "" or the words of why it could not be removed.
  std::string CopyIntoOld();

  // Removes the temporary file. Returns "" or the words of why it could not
  // be removed.
  std::string Discard();

 private:
  void MakeTempFile();
  void SyncTempFile() const;
  void ReleaseOld();

  std::string target_;       // the old file as the caller names it
  Links links_;
  Hold hold_;
  std::string real_;         // the rename's destination: target, or the file its links lead to
  std::string temp_;         // the temporary file beside real_
  int32_t hOld_ = -1;        // the host's exclusive handle on the old file
  bool tempExists_ = false;  // the temporary file is ours to remove
};

}  // namespace quoril::detail
