// The --where condition (where.h).
#include "cli/where.h"

#include <fmt/format.h>

#include "cli/errors.h"

namespace cli {

namespace {

const char* KindName(quoril::Value::Kind kind) {
  switch (kind) {
    case quoril::Value::Kind::kText: return "text";
    case quoril::Value::Kind::kNumber: return "a number";
    case quoril::Value::Kind::kDate: return "a date";
    case quoril::Value::Kind::kLogical: return "a logical value";
    case quoril::Value::Kind::kNull: break;
  }
  return "no value";
}

}  // namespace

Condition::Condition(quoril::Table& table, const TextCodec& codec, const std::string& text,
                     const std::string& option)
    : table_(table), text_(text) {
  try {
    bytes_ = codec.FromUtf8(text, option);
    // Evaluated on the current record (a blank one in an empty table): the
    // kind of the result does not depend on the record.
    const quoril::Value value = table_.Eval(bytes_);
    if (value.kind != quoril::Value::Kind::kLogical) {
      ThrowUsage(fmt::format("{}: '{}' is not a condition: it gives {}, not true or false", option, text,
                             KindName(value.kind)));
    }
  } catch (const quoril::Error& e) {
    if (e.Kind() != quoril::ErrorKind::kInvalid) throw;
    throw CommandError(kExitUsage, fmt::format("{}: {}", option, e.what()));
  }
}

bool Condition::Holds() const {
  const quoril::Value value = table_.Eval(bytes_);
  return value.kind == quoril::Value::Kind::kLogical && value.logical;
}

void Condition::ApplyAsFilter() const { table_.SetFilter(bytes_); }

std::vector<uint32_t> SelectRecords(quoril::Table& table, const Condition* condition, uint64_t limit) {
  std::vector<uint32_t> selected;
  if (condition != nullptr) condition->ApplyAsFilter();
  for (table.GoTop(); !table.Eof() && (limit == 0 || selected.size() < limit); table.Skip(1)) {
    selected.push_back(table.RecNo());
  }
  if (condition != nullptr) table.ClearFilter();
  return selected;
}

std::string Records(uint64_t count) { return fmt::format("{} record{}", count, count == 1 ? "" : "s"); }

}  // namespace cli
