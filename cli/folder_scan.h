// The tables and index files of a folder, and which table each index
// belongs to: what `check DIR`, `info DIR` and `stat DIR` work on.
//
// A folder's files are taken by their extension, in any case: .dbf for
// tables, .ntx for indexes; nothing below the folder itself is looked at.
// An index belongs to the table that its key expression and FOR condition
// compile and evaluate against (read from the index's header, each table
// opened shared and read-only). When several tables fit, the ones whose
// fields give the key the width the header stores are preferred, then the
// one whose base name the index's name starts with (the longest such);
// when that still leaves more than one, the index is ambiguous and paired
// with none. Nothing is written to any file.
// Callers: the check, info and stat commands.
#pragma once

#include <string>
#include <vector>

#include "api/quoril.h"
#include "cli/commands.h"

namespace cli {

struct FolderIndex {
  std::string path;
  std::string table;  // the table it belongs to; "" when it was paired with none
  std::string why;    // why it was paired with none ("" when paired)
};

struct FolderTable {
  std::string path;
  std::vector<std::string> indexes;  // the index files paired with it, by name
  std::string openError;             // why it could not be opened for the pairing ("" when it was)
};

struct FolderScan {
  std::vector<FolderTable> tables;   // by name
  std::vector<FolderIndex> indexes;  // every index file of the folder, by name
};

// The bytes a key of this value (the key expression's result) takes in an
// index file.
uint32_t IndexKeyWidth(const quoril::Value& key);

// True when path names a folder (a symbolic link to one included) whose
// name is not that of a table or index file: "data", not "old.dbf", which
// stays a table that is no file.
bool IsFolder(const std::string& path);

// True when path ends in ".dbf" in any case: a table's name.
bool HasTableExtension(const std::string& path);

// The tables and index files of folder, each index paired with its table.
// A folder that holds neither is a CommandError of kExitNotFound; one that
// cannot be read, a CommandError of kExitFailure.
FolderScan ScanFolder(Context& context, const std::string& folder);

}  // namespace cli
