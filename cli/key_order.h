// What the commands that read in key order (list, seek, count) share: the
// indexes they open, the order they follow (--order N|NAME), the text of a
// key value turned into a value of the order's key type, and the scopes of
// --top and --bottom.
//
// Key values as the user writes them: character keys take the text (UTF-8,
// stored in the table's code page; shorter than the key it is a prefix),
// numeric keys a decimal number, date keys YYYYMMDD or YYYY-MM-DD, logical
// keys T/F (or Y/N, true/false). A text that is not of that kind, or that
// does not fit the key, is a usage error (exit 2) naming where it came from.
// Callers: cmd_list.cpp, cmd_seek.cpp, cmd_count.cpp, cmd_browse.cpp.
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "api/quoril.h"
#include "cli/table_access.h"

namespace cli {

// --index, --order, --top and --bottom as given.
struct KeyOrderArgs {
  std::string indexes;                // A.ntx[,B.ntx...]
  std::string order;                  // "" = the first index
  std::optional<std::string> top;     // not given: no top scope
  std::optional<std::string> bottom;  // not given: no bottom scope
};

// Adds --index (required) to sub; with scopes, --top and --bottom; with
// order, --order.
void AddKeyOrderOptions(CLI::App* sub, KeyOrderArgs* args, bool scopes, bool order);

// Makes the index that --order names (its number or its name; "" keeps the
// first) the controlling one. Throws CommandError naming --order.
void ChooseOrder(quoril::Table& table, const std::string& order);

// Opens the table shared and read-only (Access::kRead), its indexes, chooses
// the order and sets the scopes. Throws as OpenTable, or CommandError.
OpenedTable OpenInKeyOrder(Context& context, const std::string& table, const KeyOrderArgs& args);

// The value of text for the controlling order's key; what names the text's
// origin in messages ("VALUE", "--top").
quoril::Value KeyValueOfText(quoril::Table& table, const TextCodec& codec, const std::string& text,
                             const std::string& what);

}  // namespace cli
