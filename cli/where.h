// Choosing records by condition: --where EXPR, an xBase condition
// ("AMOUNT > 100 .AND. ACTIVE", "UPPER(NAME) = 'MEIER'"), given in UTF-8 and
// evaluated by the runtime's expression engine on each record.
//
// A condition is checked once when it is made: text that does not compile,
// names an unknown field or gives no logical value is a usage error (exit
// 2) that says so, before any record is read or changed; AND, OR or NOT
// written without their dots get a hint to write .AND., .OR., .NOT..
// Callers: the commands that read or change records (export, update,
// delete, recall, and the listing commands), and index for --for and
// --while.
//
// Text comparison: a --where condition compares text exactly, trailing
// blanks ignored (CITY = 'Ly' does not hold for Lyon, CITY = '' only for a
// blank city), unless --prefix-compare asks for the xBase default, where
// the left text is cut to the right one's length. --for and --while keep
// the default: they are stored in the index and evaluated by every program
// that keeps it current.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "api/quoril.h"
#include "cli/commands.h"
#include "cli/text.h"

namespace cli {

// How a condition's comparisons treat text (see the top of this file).
enum class TextCompare {
  kPrefix,  // the xBase default: 'Lyon' = 'Ly' holds
  kExact,   // whole text, trailing blanks ignored
};

class Condition {
 public:
  // The condition text of option (--where, --for, --while) on table (its
  // text in the table's code page through codec). Throws
  // CommandError(kExitUsage) as above, the message led by option.
  Condition(quoril::Table& table, const TextCodec& codec, const std::string& text,
            const std::string& option = "--where", TextCompare compare = TextCompare::kPrefix);

  // Whether the condition holds for the current record.
  bool Holds() const;

  // Leaves the condition on the table as its filter: moves pass over the
  // records for which it does not hold.
  void ApplyAsFilter() const;

  const std::string& Text() const { return text_; }  // as given (UTF-8)

 private:
  quoril::Table& table_;
  std::string text_;
  std::string bytes_;  // in the table's code page
  bool exact_;         // TextCompare::kExact
};

// The --where condition of a command (exact text comparison unless
// --prefix-compare), or null when text is empty.
std::unique_ptr<Condition> WhereCondition(const Context& context, quoril::Table& table, const TextCodec& codec,
                                          const std::string& text);

// The record numbers, in the order of the table's moves (record order, or
// the controlling index), of the records for which condition holds (every
// record when condition is null), at most limit of them (0 = no limit).
// The table's filter is clear afterwards.
std::vector<uint32_t> SelectRecords(quoril::Table& table, const Condition* condition, uint64_t limit = 0);

// "1 record", "3 records".
std::string Records(uint64_t count);

}  // namespace cli
