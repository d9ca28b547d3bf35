// Text between the tool and a table: the tool speaks UTF-8 on its command
// line, in its input files and on its output; a table holds bytes of one code
// page. A TextCodec (the API's TextConverter) converts in both directions and
// never substitutes: a character the code page cannot hold is refused (an
// Error of kind kInvalid, exit 2) with the character and where it came from,
// instead of becoming a '?'.
//
// The code page of a table: the --codepage option when given, else what the
// table names (its header's language-driver byte, or a .cpg file beside it),
// else CP1252. A table whose .cpg names UTF-8 holds UTF-8 bytes, which pass
// through unchanged. Callers: the commands that read or write field text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/quoril.h"

namespace cli {

// The code page the tool assumes for a table that names none.
inline constexpr std::string_view kDefaultCodePage = "cp1252";

using TextCodec = quoril::TextConverter;

// True when a and b are equal ignoring the case of ASCII letters (names of
// fields and columns).
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// " (did you mean NAME?)" when name is a near miss of one of known, else "".
std::string DidYouMean(std::string_view name, const std::vector<std::string>& known);

// The names of a table's fields, in table order.
std::vector<std::string> FieldNames(const quoril::Table& table);

}  // namespace cli
