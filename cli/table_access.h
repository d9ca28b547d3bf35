// The one way a command opens its table and indexes:
//  - A command that only reads (Access::kRead) opens the table shared and
//    read-only, so that it works beside the programs that have the files
//    open; the index files follow the table's mode, and the index driver
//    takes the read lock of a shared index while it reads. --exclusive
//    opens it exclusive instead.
//  - A command that changes the table (Access::kWrite) opens it exclusive,
//    or shared with --shared (each change then takes the record or append
//    lock). --readonly makes such a command a usage error before anything
//    is opened.
//  - A file that another program holds without sharing is a plain message
//    saying so and what to do (exit 3), not an OS code.
// The lenient open's warnings are printed on stderr, and the codec that
// converts the table's text to and from UTF-8 comes with the table.
// Callers: every command that works on an existing table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/quoril.h"
#include "cli/commands.h"
#include "cli/text.h"

namespace cli {

enum class Access {
  kRead,   // the command only reads: shared and read-only
  kWrite,  // the command changes the table
};

struct OpenedTable {
  std::unique_ptr<quoril::Table> table;
  TextCodec codec;           // the table's text <-> UTF-8
  std::string codePageFrom;  // where the code page came from: "header", "cpg", "option", "default"
};

// Opens the table at path. Throws CommandError or quoril::Error when it
// cannot be opened.
OpenedTable OpenTable(Context& context, const std::string& path, Access access);

// The files of a comma-separated list (as --index gives it), empty names left out.
std::vector<std::string> IndexList(const std::string& list);

// Opens the index files of a comma-separated list (as --index gives it)
// into the table, in the table's mode, so that they stay current while it
// changes (or, for a read, so that moves follow the first one). Throws as
// OpenTable.
void OpenIndexes(quoril::Table& table, const std::string& list);

// The codec and its origin for a table just opened or created.
OpenedTable WithCodec(Context& context, std::unique_ptr<quoril::Table> table);

// The file a table name stands for: path with ".dbf" added when its last
// component has no extension (as the runtime opens it).
std::string TableFilePath(const std::string& path);

// Refuses (kExitUsage) to replace an existing table unless force is set.
void CheckReplace(const std::string& path, bool force);

// Prints the runtime's recorded warnings on stderr ("quoril: warning: ...").
void PrintWarnings(quoril::Runtime& runtime);

}  // namespace cli
