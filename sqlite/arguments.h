// The arguments of CREATE VIRTUAL TABLE ... USING quoril(...):
//   file='people.dbf'               the table (required; ".dbf" added when
//                                   the name has no extension)
//   indexes='byname.ntx,byborn.ntx' index files opened as the table's orders
//                                   and kept current by every write
//   encoding='cp850'                the table's code page, winning over the
//                                   file's own (text is UTF-8 in SQL)
//   deleted='show' | 'hide'         deleted records seen (the default, with
//                                   _deleted = 1) or passed over
//   shared=1                        writes allowed, beside other programs,
//                                   under the lock protocol
//   exclusive=1                     writes allowed, the files held alone
// Without shared=1 or exclusive=1 the table and its indexes open shared and
// read-only. Values may be quoted with ' or " or left bare; names are
// matched in any case. A relative path is taken from the folder of the
// connection's main database file, or from the current folder when the
// database has no file (":memory:", a temporary database).
// An unknown name (with the nearest known one suggested), a value that does
// not fit, a name given twice, or shared=1 with exclusive=1 is an SqlError.
#pragma once

#include <string>
#include <vector>

namespace qsql {

struct ModuleArguments {
  std::string file;
  std::vector<std::string> indexes;
  std::string encoding;
  bool hideDeleted = false;
  bool shared = true;     // the lock protocol (shared=1, or no write option)
  bool writable = false;  // shared=1 or exclusive=1
};

// The arguments as SQLite hands them to xCreate and xConnect (the first
// three are the module, database and table names). baseFolder: where
// relative paths start ("" = the current folder).
ModuleArguments ParseModuleArguments(int argc, const char* const* argv, const std::string& baseFolder);

// The folder of a connection's main database file, "" when it has none.
std::string DatabaseFolder(const char* mainFileName);

// path taken from baseFolder when it is relative.
std::string ResolvePath(const std::string& path, const std::string& baseFolder);

}  // namespace qsql
