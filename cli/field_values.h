// Field values as text, the way the tool's users write them on the command
// line and in CSV files, and the way export writes them back:
//   C, M   the text (UTF-8, stored in the table's code page)
//   N, F   decimal notation ("-12.5"); empty = a blank number
//   D      YYYYMMDD or YYYY-MM-DD; empty = a blank date
//   L      T/F/Y/N or true/false, any case; empty = not set
// A value that is not of its field's kind, or that the field cannot hold,
// is a usage error (exit 2) and is refused rather than cut: text longer
// than the field, a number wider than the field or with more decimals than
// it keeps, or with more significant digits than a number carries exactly,
// a character the code page lacks, a memo holding the 0x1A end mark. The
// message names the field first ("NAME: 'Zoë' is longer than the field
// (C 2)"). The checks come before any change, so a command refused here
// changes nothing.
// Callers: the commands that write or export field values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/quoril.h"
#include "cli/text.h"

namespace cli {

// A FIELD=VALUE argument, its field found in the table.
struct Assignment {
  int field;         // 0-based field index
  std::string text;  // the value as given (UTF-8)
};

// The assignments of FIELD=VALUE arguments. An argument without '=', an
// unknown field or a field given twice is a usage error.
std::vector<Assignment> ParseAssignments(const quoril::Table& table,
                                         const std::vector<std::string>& arguments);

// The value of text for field. Throws CommandError or quoril::Error (a
// character the code page lacks), both of exit code 2.
quoril::Value ValueOfText(const quoril::FieldInfo& field, std::string_view text,
                          const TextCodec& codec);

// A number as a numeric field of that many decimals holds it ("-12.50").
std::string NumberText(double value, uint32_t decimals);

// A logical's text: true for T, Y, TRUE (any case), false for F, N, FALSE.
// Returns false when text is none of these.
bool ParseLogical(std::string_view text, bool* pValue);

}  // namespace cli
