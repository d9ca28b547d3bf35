// The --where condition (where.h).
#include "cli/where.h"

#include <cctype>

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
    // Leaves the switch for the shared return below, which also covers a value outside the enum.
    case quoril::Value::Kind::kNull: break;
  }
  return "no value";
}

// The logical operators people write without their dots.
constexpr const char* kDottedOperators[] = {"AND", "OR", "NOT"};

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The first word of text, outside string literals, that is AND, OR or NOT
// (any case) without the dots around it and is no field of table; "" when
// there is none.
std::string UndottedOperator(const std::string& text, const quoril::Table& table) {
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // A literal is skipped whole, so the AND in 'SALT AND PEPPER' is not taken for an operator.
    // One that never closes ends the search without a hint.
    if (c == '\'' || c == '"' || c == '[') {
      const char close = c == '[' ? ']' : c;
      const size_t end = text.find(close, i + 1);
      if (end == std::string::npos) return "";
      i = end + 1;
      continue;
    }
    if (!IsNameChar(c)) {
      ++i;
      continue;
    }
    // Takes the whole word, so that ORDER_NO is not read as OR.
    size_t end = i;
    while (end < text.size() && IsNameChar(text[end])) ++end;
    std::string word = text.substr(i, end - i);
    for (char& w : word) w = static_cast<char>(std::toupper(static_cast<unsigned char>(w)));
    // Only the dot in front is tested: A AND B yields AND, while A .AND. B yields nothing.
    const bool dotted = i > 0 && text[i - 1] == '.';
    for (const char* op : kDottedOperators) {
      // A field that bears an operator's name is taken as a field, and the search goes on.
      if (word == op && !dotted && table.FieldIndex(word) < 0) return word;
    }
    i = end;
  }
  return "";
}

}  // namespace

Condition::Condition(quoril::Table& table, const TextCodec& codec, const std::string& text,
                     const std::string& option, TextCompare compare)
    : table_(table), text_(text), exact_(compare == TextCompare::kExact) {
  try {
    // The conversion sits inside the try, so a character the code page cannot hold, also an Error
    // of kind kInvalid, ends as a usage error too.
    bytes_ = codec.FromUtf8(text, option);
    table_.SetExactCompare(exact_);
    // Evaluated on the current record (a blank one in an empty table): the
    // kind of the result does not depend on the record.
    const quoril::Value value = table_.Eval(bytes_);
    if (value.kind != quoril::Value::Kind::kLogical) {
      ThrowUsage(fmt::format("{}: '{}' is not a condition: it gives {}, not true or false", option, text,
                             KindName(value.kind)));
    }
  } catch (const quoril::Error& e) {
    if (e.Kind() != quoril::ErrorKind::kInvalid) throw;
    // Searches the UTF-8 text rather than bytes_, which is still empty when the conversion itself
    // failed.
    const std::string word = UndottedOperator(text, table_);
    const std::string hint =
        word.empty() ? "" : fmt::format("; write .{0}. for {0}: the logical operators take dots", word);
    throw CommandError(kExitUsage, fmt::format("{}: {}{}", option, e.what(), hint));
  }
}

bool Condition::Holds() const {
  // The comparison mode belongs to the table, and another condition on the same table may have
  // changed it, so it is set again before each evaluation.
  table_.SetExactCompare(exact_);
  const quoril::Value value = table_.Eval(bytes_);
  // The kind is checked before the logical is read; a value of another kind counts as not holding.
  return value.kind == quoril::Value::Kind::kLogical && value.logical;
}

void Condition::ApplyAsFilter() const {
  table_.SetExactCompare(exact_);
  table_.SetFilter(bytes_);
}

std::unique_ptr<Condition> WhereCondition(const Context& context, quoril::Table& table, const TextCodec& codec,
                                          const std::string& text) {
  // Null stands for "every record", which is how SelectRecords reads it.
  if (text.empty()) return nullptr;
  const TextCompare compare = context.options.prefixCompare ? TextCompare::kPrefix : TextCompare::kExact;
  return std::make_unique<Condition>(table, codec, text, "--where", compare);
}

std::vector<uint32_t> SelectRecords(quoril::Table& table, const Condition* condition, uint64_t limit) {
  std::vector<uint32_t> selected;
  if (condition != nullptr) condition->ApplyAsFilter();
  // Skip runs before the limit is tested, so the table ends up past the last selected record. With
  // limit 2 and matches 3, 7 and 9, it returns 3 and 7 and stands on 9. Callers must go to each
  // record by number.
  for (table.GoTop(); !table.Eof() && (limit == 0 || selected.size() < limit); table.Skip(1)) {
    selected.push_back(table.RecNo());
  }
  if (condition != nullptr) table.ClearFilter();
  return selected;
}

std::string Records(uint64_t count) { return fmt::format("{} record{}", count, count == 1 ? "" : "s"); }

}  // namespace cli
