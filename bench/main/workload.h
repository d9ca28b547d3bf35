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

// Changing the field of record recNo (1-based) to value.
struct Change {
  uint32_t recNo;
  std::string value;
};

constexpr uint32_t kKeyLen = 10, kNameLen = 20, kGrpLen = 10;
constexpr uint32_t kGroups = 4;

struct Workload {
  std::string dir;                   // the folder of both sides' files
  std::vector<Row> rows;             // record n is rows[n - 1]
  std::vector<std::string> targets;  // keys to seek, each a record's key
  std::vector<Change> keyChanges;    // KEY to a new distinct key
  std::vector<Change> grpChanges;    // GRP to another of the four values
};

// The workload of `records` records, `seeks` seek targets and `changes`
// changes of each kind.
Workload MakeWorkload(const std::string& dir, uint32_t records, uint32_t seeks, uint32_t changes);

// Change number n of the shared run's writer, which draws its own from
// seed: a record from 1 to records and a new random key.
Change DrawnChange(uint64_t seed, uint64_t n, uint32_t records);

}  // namespace bench
