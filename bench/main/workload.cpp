// The generated workload (workload.h). Every value comes from raw draws of
// std::mt19937 (whose sequence the standard fixes), never from a
// distribution, whose results may differ between libraries.
#include "bench/main/workload.h"

#include <cstdio>
#include <random>

namespace bench {

namespace {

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
  const uint32_t nameLen = 3 + rng() % (kNameLen - 3);
  for (uint32_t i = 0; i < nameLen; ++i) row.name += kChars[rng() % 52];
  row.name.resize(kNameLen, ' ');
  char born[9];
  std::snprintf(born, sizeof born, "%04u%02u%02u", 1920 + static_cast<unsigned>(rng() % 90),
                1 + static_cast<unsigned>(rng() % 12), 1 + static_cast<unsigned>(rng() % 28));
  row.born = born;
  row.grp = Group(rng() % kGroups);
  row.amount = static_cast<double>(rng() % 2'000'000) / 100.0 - 3000.0;
  return row;
}

}  // namespace

Change DrawnChange(uint64_t seed, uint64_t n, uint32_t records) {
  std::mt19937 rng(static_cast<uint32_t>(seed * 1'000'003 + n));
  const uint32_t recNo = 1 + rng() % records;
  return {recNo, Key(rng)};
}

Workload MakeWorkload(const std::string& dir, uint32_t records, uint32_t seeks, uint32_t changes) {
  Workload w;
  w.dir = dir;
  std::mt19937 rng(kSeed);
  w.rows.reserve(records);
  for (uint32_t i = 0; i < records; ++i) w.rows.push_back(MakeRow(rng));
  for (uint32_t i = 0; i < seeks; ++i) w.targets.push_back(w.rows[rng() % records].key);
  std::vector<uint32_t> groups(records);
  for (uint32_t i = 0; i < records; ++i) groups[i] = static_cast<uint32_t>(w.rows[i].grp[5] - '0');
  for (uint32_t i = 0; i < changes; ++i) {
    const uint32_t recNo = 1 + rng() % records;
    w.keyChanges.push_back({recNo, Key(rng)});
    const uint32_t other = 1 + rng() % (kGroups - 1);
    uint32_t& g = groups[recNo - 1];
    g = (g + other) % kGroups;
    w.grpChanges.push_back({recNo, Group(g)});
  }
  return w;
}

}  // namespace bench
