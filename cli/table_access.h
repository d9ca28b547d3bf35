// The one way a command opens its table: with the global options (shared,
// read-only, lenient, code page), the lenient open's warnings printed on
// stderr, and the codec that converts the table's text to and from UTF-8.
// The index files that stay current while the table changes are opened
// here too (OpenIndexes), in one place.
// Callers: every command that works on an existing table.
#pragma once

#include <memory>
#include <string>

#include "api/quoril.h"
#include "cli/commands.h"
#include "cli/text.h"

namespace cli {

enum class Access {
  kRead,   // the command only reads: the table is opened read-only
  kWrite,  // the command changes the table (--readonly makes it fail)
};

struct OpenedTable {
  std::unique_ptr<quoril::Table> table;
  TextCodec codec;           // the table's text <-> UTF-8
  std::string codePageFrom;  // where the code page came from: "header", "cpg", "option", "default"
};

// Opens the table at path. Throws quoril::Error when it cannot be opened.
OpenedTable OpenTable(Context& context, const std::string& path, Access access);

// Opens the index files of a comma-separated list (as --index gives it)
// into the table, so that they stay current while it changes. Throws
// quoril::Error when one cannot be opened.
void OpenIndexes(quoril::Table& table, const std::string& list);

// The codec and its origin for a table just opened or created.
OpenedTable WithCodec(Context& context, std::unique_ptr<quoril::Table> table);

// The file a table name stands for: path with ".dbf" added when its last
// component has no extension (as the runtime opens it).
std::string TableFilePath(const std::string& path);

// Refuses (kExitFailure) to replace an existing table unless force is set.
void CheckReplace(const std::string& path, bool force);

// Prints the runtime's recorded warnings on stderr ("quoril: warning: ...").
void PrintWarnings(quoril::Runtime& runtime);

}  // namespace cli
