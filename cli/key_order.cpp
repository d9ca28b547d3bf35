// The key-order helpers of list, seek and count (key_order.h).
#include "cli/key_order.h"

#include <fmt/format.h>

#include "cli/errors.h"
#include "cli/field_values.h"

namespace cli {

namespace {

// At most 10 digits: an order number, which std::stoul can read.
bool AllDigits(const std::string& text) {
  // The empty test is needed because find_first_not_of finds nothing in an empty text either,
  // which would pass it as a number.
  return !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

void ChooseOrder(quoril::Table& table, const std::string& order) {
  if (order.empty()) return;
  try {
    // Digits are tried first, so an index whose name is 1 to 10 digits is reached by its number
    // only; "2" asks for the second index, "CITY2" for a name.
    if (AllDigits(order)) {
      table.SetOrder(static_cast<uint32_t>(std::stoul(order)));
    } else {
      table.SetOrder(order);
    }
  } catch (const quoril::Error& e) {
    throw InContext("--order " + order, e);
  }
}

void AddKeyOrderOptions(CLI::App* sub, KeyOrderArgs* args, bool scopes, bool order) {
  sub->add_option("--index", args->indexes, "the index files, A.ntx[,B.ntx...]; the first one is followed")
      ->required();
  if (order) {
    sub->add_option("--order", args->order, "follow this index instead: its number (1, 2, ...) or its name");
  }
  if (scopes) {
    sub->add_option("--top", args->top, "begin at the first key not below this value (a prefix for text)");
    sub->add_option("--bottom", args->bottom, "end after the last key not above this value (a prefix for text)");
  }
}

OpenedTable OpenInKeyOrder(Context& context, const std::string& table, const KeyOrderArgs& args) {
  // The order of steps matters: the indexes must be open before one can be chosen, and the scopes
  // come last because their texts are converted to the key type of the chosen order.
  OpenedTable opened = OpenTable(context, table, Access::kRead);
  OpenIndexes(*opened.table, args.indexes);
  ChooseOrder(*opened.table, args.order);
  if (args.top || args.bottom) {
    // A bound that was not given goes to SetScope as a default Value, so one side can be limited
    // alone.
    const quoril::Value top = args.top ? KeyValueOfText(*opened.table, opened.codec, *args.top, "--top") : quoril::Value{};
    const quoril::Value bottom =
        args.bottom ? KeyValueOfText(*opened.table, opened.codec, *args.bottom, "--bottom") : quoril::Value{};
    opened.table->SetScope(top, bottom);
  }
  return opened;
}

quoril::Value KeyValueOfText(quoril::Table& table, const TextCodec& codec, const std::string& text,
                             const std::string& what) {
  const quoril::OrderDescription order = table.OrderInfo();
  // The key is described as if it were a field named after the text's origin, so the conversion
  // for field values serves keys too.
  const quoril::FieldInfo key{what, order.keyType, order.keyLength, order.keyDecimals};
  quoril::Value value = ValueOfText(key, text, codec);
  if (value.kind == quoril::Value::Kind::kNull) {
    ThrowUsage(fmt::format("{}: an empty value is no key of {} (key {})", what, order.name, order.key));
  }
  return value;
}

}  // namespace cli
