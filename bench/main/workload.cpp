// The generated workload (workload.h). Every value comes from raw draws of
// std::mt19937 (whose sequence the standard fixes), never from a
// distribution, whose results may differ between libraries.
#include "bench/main/workload.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <unordered_set>

namespace bench {

namespace {

// Builds the benchmark's input deterministically. MakeWorkload runs one generator through rows,
// seek targets, changes and ranges in that order, so an extra draw anywhere shifts everything
// after it. MixedOps and DrawnChange seed generators of their own and so leave that sequence
// alone. WriteCsv only formats rows already made. The drawing functions take remainders by the
// record count, which must therefore be at least 1.
constexpr uint32_t kSeed = 20240601;
constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr uint32_t kAlphabet = sizeof kChars - 1;

std::string Key(std::mt19937& rng) {
  std::string key;
  for (uint32_t i = 0; i < kKeyLen; ++i) key += kChars[rng() % kAlphabet];
  return key;
}

std::string Group(uint32_t g) {
  std::string grp = "GROUP" + std::to_string(g);
  grp.resize(kGrpLen, ' ');
  return grp;
}

Row MakeRow(std::mt19937& rng) {
  Row row;
  row.key = Key(rng);
  // The length is 3 to 19, so at least one padding blank remains; % 52 keeps to the letters at the
  // front of kChars.
  const uint32_t nameLen = 3 + rng() % (kNameLen - 3);
  for (uint32_t i = 0; i < nameLen; ++i) row.name += kChars[rng() % 52];
  row.name.resize(kNameLen, ' ');
  char born[9];
  // Days stop at 28, so each date is valid in every month.
  std::snprintf(born, sizeof born, "%04u%02u%02u", 1920 + static_cast<unsigned>(rng() % 90),
                1 + static_cast<unsigned>(rng() % 12), 1 + static_cast<unsigned>(rng() % 28));
  row.born = born;
  row.grp = Group(rng() % kGroups);
  // Whole cents from 0 to 1,999,999 give amounts from -3000.00 to 16999.99.
  row.amount = static_cast<double>(rng() % 2'000'000) / 100.0 - 3000.0;
  return row;
}

}  // namespace

std::vector<MixedOp> MixedOps(uint32_t records, uint32_t ops) {
  std::mt19937 rng(kSeed + 1);
  std::unordered_set<uint32_t> deleted;
  std::vector<MixedOp> out;
  uint32_t count = records;
  for (uint32_t i = 0; i < ops; ++i) {
    const auto kind = static_cast<MixedKind>(rng() % 3);
    const uint32_t row = static_cast<uint32_t>(rng() % records);
    if (kind == MixedKind::kAppend) {
      // The new number joins the range of later draws: with 100 records the first append gets 101,
      // which a later operation may update or delete.
      out.push_back({kind, ++count, row});
      continue;
    }
    uint32_t recNo = 0;
    // Redraws until the number is not a deleted one, so at least one live record must remain.
    do recNo = 1 + static_cast<uint32_t>(rng() % count);
    while (deleted.count(recNo) != 0);
    if (kind == MixedKind::kDelete) deleted.insert(recNo);
    out.push_back({kind, recNo, row});
  }
  return out;
}

Change DrawnChange(uint64_t seed, uint64_t n, uint32_t records) {
  // A generator per change lets number n be made without drawing those before it.
  std::mt19937 rng(static_cast<uint32_t>(seed * 1'000'003 + n));
  const uint32_t recNo = 1 + rng() % records;
  return {recNo, Key(rng)};
}

void WriteCsv(const Workload& w, const std::string& path) {
  std::ofstream out(path);
  out << "KEY,NAME,BORN,GRP,AMOUNT\n";
  char amount[32];
  for (const Row& row : w.rows) {
    std::snprintf(amount, sizeof amount, "%.2f", row.amount);
    out << row.key << ',' << row.name << ',' << row.born.substr(0, 4) << '-' << row.born.substr(4, 2) << '-'
        << row.born.substr(6, 2) << ',' << row.grp << ',' << amount << '\n';
  }
  // Flushing first brings errors in buffered output into the check below.
  out.flush();
  if (!out) throw std::runtime_error("cannot write " + path);
}

Workload MakeWorkload(const std::string& dir, uint32_t records, uint32_t seeks, uint32_t changes,
                      uint32_t groupChanges) {
  Workload w;
  w.dir = dir;
  std::mt19937 rng(kSeed);
  w.rows.reserve(records);
  for (uint32_t i = 0; i < records; ++i) w.rows.push_back(MakeRow(rng));
  for (uint32_t i = 0; i < seeks; ++i) w.targets.push_back(w.rows[rng() % records].key);
  std::vector<uint32_t> groups(records);
  // Index 5 is the digit after "GROUP", which works while kGroups is at most 10.
  for (uint32_t i = 0; i < records; ++i) groups[i] = static_cast<uint32_t>(w.rows[i].grp[5] - '0');
  for (uint32_t i = 0; i < changes; ++i) {
    const uint32_t recNo = 1 + rng() % records;
    w.keyChanges.push_back({recNo, Key(rng)});
    if (i >= groupChanges) continue;
    const uint32_t other = 1 + rng() % (kGroups - 1);
    uint32_t& g = groups[recNo - 1];
    // Adding 1 to 3 modulo 4 never gives the same group: 2 plus 3 becomes 1. Storing the result
    // makes a repeated change to one record start from its latest group.
    g = (g + other) % kGroups;
    w.grpChanges.push_back({recNo, Group(g)});
  }
  std::vector<std::string> sorted;
  sorted.reserve(records);
  for (const Row& row : w.rows) sorted.push_back(row.key);
  std::sort(sorted.begin(), sorted.end());
  const uint32_t width = std::min(kRangeKeys, records);
  for (uint32_t i = 0; i < kRanges; ++i) {
    // The last possible start still leaves width keys: 20,000 records give starts 0 to 9,999.
    const uint32_t first = static_cast<uint32_t>(rng() % (records - width + 1));
    KeyRange range{sorted[first], sorted[first + width - 1], 0};
    // Equal keys at either end belong to the range too.
    range.keys = static_cast<uint32_t>(std::upper_bound(sorted.begin(), sorted.end(), range.bottom) -
                                       std::lower_bound(sorted.begin(), sorted.end(), range.top));
    w.ranges.push_back(range);
  }
  return w;
}

}  // namespace bench
