// The new structure of a table from the options of `quoril alter`, worked
// out and checked before anything is opened for writing:
//   --add NAME:TYPE:LENGTH[:DECIMALS]  a new field after the others (D, L
//                                      and M need no length)
//   --drop NAME                        the field goes, with its values
//   --rename OLD=NEW                   the field keeps its values
//   --resize NAME:LENGTH[:DECIMALS]    a C, N or F field changes its size
// --drop, --rename and --resize name fields of the table as it is; each
// field takes at most one of them (--resize and --rename may go together).
// The fields keep their order. A plan that leaves no field, that gives two
// fields one name, or names a field the table lacks is a usage error
// (CommandError, exit 2); the sizes themselves are checked by the table
// when it is created.
// Callers: the alter command.
#pragma once

#include <string>
#include <vector>

#include "api/quoril.h"

namespace cli {

struct AlterOptions {
  std::vector<std::string> add, drop, rename, resize;
};

struct AlterField {
  quoril::FieldDef def;  // the field in the new table
  int source = -1;       // the old field its values come from (0-based); -1: added, blank
};

struct AlterPlan {
  std::vector<AlterField> fields;
  std::vector<std::string> gone;     // old names the new table no longer has (dropped or renamed)
  std::vector<std::string> changes;  // what the plan does, in words ("dropped NOTES", ...)
};

// The plan of options for a table of fields old. Throws CommandError(kExitUsage).
AlterPlan PlanAlter(const std::string& table, const std::vector<quoril::FieldInfo>& old, const AlterOptions& options);

}  // namespace cli
