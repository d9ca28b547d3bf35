// The data that both sides of quoril-bench work on: the generated records,
// the records whose keys the seeks look for, and the key changes, made once
// from fixed seeds so that every run and both sides see the same bytes.
//
// A record: KEY C 10 (random letters and digits, distinct), NAME C 20
// (mixed case, blank-padded), BORN D, GRP C 10 (one of four values), AMOUNT
// N 10.2. SQLite holds the same texts (BORN as its YYYYMMDD text), so that
// its index on upper(name) || born sorts the same bytes as the index on
// UPPER(NAME)+DTOS(BORN).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct Row {
  std::string key;   // 10 characters
  std::string name;  // 20 characters, blank-padded
  std::string born;  // YYYYMMDD
  std::string grp;   // one of kGroups, blank-padded to 10
  double amount = 0;
};

// A range of the KEY index: every key from top to bottom, both included.
struct KeyRange {
  std::string top, bottom;
  uint32_t keys;  // the keys from top to bottom
};

// Changing the field of record recNo (1-based) to value.
struct Change {
  uint32_t recNo;
  std::string value;
};

constexpr uint32_t kKeyLen = 10, kNameLen = 20, kGrpLen = 10;
constexpr uint32_t kGroups = 4;
// The range counts: kRanges ranges of kRangeKeys keys each (fewer ranges,
// or narrower ones, on a table too small for them).
constexpr uint32_t kRanges = 1000, kRangeKeys = 10001;

struct Workload {
  std::string dir;                   // the folder of both sides' files
  std::vector<Row> rows;             // record n is rows[n - 1]
  std::vector<std::string> targets;  // keys to seek, each a record's key
  std::vector<Change> keyChanges;    // KEY to a new distinct key
  std::vector<Change> grpChanges;    // GRP to another of the four values
  std::vector<KeyRange> ranges;      // ranges of about kRangeKeys keys, at random places in key order
};

// The workload of `records` records, `seeks` seek targets and `changes`
// changes of each kind.
// The group changes are at most groupChanges of the changes.
Workload MakeWorkload(const std::string& dir, uint32_t records, uint32_t seeks, uint32_t changes,
                      uint32_t groupChanges);

// Writes the workload's records as CSV with a header line (KEY, NAME, BORN
// as YYYY-MM-DD, GRP, AMOUNT), the input of both sides' import; throws
// std::runtime_error when the file cannot be written.
void WriteCsv(const Workload& w, const std::string& path);

// One operation of the mixed day (sides.h): a change of record recNo's NAME
// and AMOUNT to those of rows[row], the deletion of record recNo, or the
// append of rows[row] (recNo is then the number it gets). No operation
// touches a record deleted before it.
enum class MixedKind { kUpdate, kDelete, kAppend };
struct MixedOp {
  MixedKind kind;
  uint32_t recNo;
  uint32_t row;
};
// ops operations on a table of `records` records, the kinds drawn evenly.
std::vector<MixedOp> MixedOps(uint32_t records, uint32_t ops);

// Change number n of the shared run's writer, which draws its own from
// seed: a record from 1 to records and a new random key.
Change DrawnChange(uint64_t seed, uint64_t n, uint32_t records);

}  // namespace bench
