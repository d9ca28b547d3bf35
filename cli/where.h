// Choosing records by condition: --where EXPR, an xBase condition
// ("AMOUNT > 100 .AND. ACTIVE", "UPPER(NAME) = 'M'"), given in UTF-8 and
// evaluated by the runtime's expression engine on each record.
//
// A condition is checked once when it is made: text that does not compile,
// names an unknown field or gives no logical value is a usage error (exit
// 2) that says so, before any record is read or changed. Callers: the
// commands that read or change records (export, update, delete, recall, and
// the listing commands), and index for --for and --while.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/quoril.h"
#include "cli/text.h"

namespace cli {

class Condition {
 public:
  // The condition text of option (--where, --for, --while) on table (its
  // text in the table's code page through codec). Throws
  // CommandError(kExitUsage) as above, the message led by option.
  Condition(quoril::Table& table, const TextCodec& codec, const std::string& text,
            const std::string& option = "--where");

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
};

// The record numbers, in the order of the table's moves (record order, or
// the controlling index), of the records for which condition holds (every
// record when condition is null), at most limit of them (0 = no limit).
// The table's filter is clear afterwards.
std::vector<uint32_t> SelectRecords(quoril::Table& table, const Condition* condition, uint64_t limit = 0);

// "1 record", "3 records".
std::string Records(uint64_t count);

}  // namespace cli
