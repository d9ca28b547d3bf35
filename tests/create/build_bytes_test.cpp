// The sorted build's files, byte for byte: a fixed table (mixed-case names
// with many repeats, dates, signed numbers) built on a copied field, a
// compiled field expression and a numeric field must give the very files
// that the build has always written (their hashes below were taken from
// those files). Page layout, unused slot bytes, the order of equal keys and
// the header all count; a change to any of them changes the hash.
#include <random>

#include "tests/create/create_test_support.h"

namespace create_test {
namespace {

// FNV-1a, 64 bits.
uint64_t HashOf(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001B3ull;
  }
  return h;
}

std::vector<std::vector<std::string>> FixedRows(size_t n) {
  std::mt19937 random(20270104);
  std::vector<std::string> pool(n / 3 + 1);
  for (std::string& s : pool) {
    const size_t len = 3 + random() % 12;
    for (size_t i = 0; i < len; ++i) {
      const uint32_t c = random() % 52;
      s.push_back(static_cast<char>(c < 26 ? 'A' + c : 'a' + c - 26));
    }
  }
  std::vector<std::vector<std::string>> rows;
  for (size_t r = 0; r < n; ++r) {
    char born[9];
    std::snprintf(born, sizeof born, "%04u%02u%02u", 1950 + static_cast<unsigned>(random() % 60),
                  1 + static_cast<unsigned>(random() % 12), 1 + static_cast<unsigned>(random() % 28));
    const double amount = (static_cast<int>(random() % 400000) - 200000) / 100.0;
    rows.push_back({pool[random() % pool.size()], born, NumberText(amount, 10, 2)});
  }
  return rows;
}

struct BytesCase {
  const char* what;
  const char* key;
  uint64_t ulHash;
};

class BuildBytesTest : public CreateTest, public testing::WithParamInterface<BytesCase> {};

TEST_P(BuildBytesTest, FileIsTheOneTheBuildHasAlwaysWritten) {
  const BytesCase& c = GetParam();
  UseTable({{"NAME", 'C', 15, 0}, {"BORN", 'D', 8, 0}, {"AMOUNT", 'N', 10, 2}}, FixedRows(12000));
  ASSERT_EQ(Create("b.ntx", c.key), 0);
  CloseTable();
  EXPECT_EQ(HashOf(index_test::ReadWholeFile(PathOf("b.ntx"))), c.ulHash);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BuildBytesTest,
    testing::Values(BytesCase{"Field", "NAME", 15987943619660294454ull},
                    BytesCase{"Compiled", "UPPER(NAME)+DTOS(BORN)", 16074319239424166383ull},
                    BytesCase{"Numeric", "AMOUNT", 8716132836320574724ull}),
    [](const testing::TestParamInfo<BytesCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace create_test
