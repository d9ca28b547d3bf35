// The --fields option of create and import: a comma-separated list of
// NAME:TYPE[:LENGTH[:DECIMALS]] ("NAME:C:20,AMOUNT:N:10:2,BORN:D,ACTIVE:L,
// NOTES:M"). D, L and M need no length. The syntax is checked here (a
// malformed item is a usage error); the table checks the names, types and
// sizes when it is created. Callers: the create and import commands.
#pragma once

#include <string_view>
#include <vector>

#include "api/quoril.h"

namespace cli {

// The fields of a --fields text. Throws CommandError(kExitUsage).
std::vector<quoril::FieldDef> ParseFieldDefs(std::string_view text);

}  // namespace cli
