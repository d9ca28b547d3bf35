// The sorted build's pages against a plan written here from its rule (a
// subtree of s keys at a level of span S keeps s / S keys and shares the
// rest among s / S + 1 children, the first ones one key more), for key length
// 10 around the level boundaries; the same bytes whatever the sort's memory,
// and the same keys from the record as from the key expression.
#include <random>

#include "create/tree_writer.h"
#include "tests/create/create_test_support.h"

namespace create_test {
namespace {

using Entry = std::pair<std::string, uint32_t>;

struct PlannedPage {
  std::vector<Entry> keys;
  std::vector<uint32_t> children;
};

// Plans the subtree of all[lo, lo + s) at `level`, appending its pages in
// writing order (children first, left to right); returns its page offset.
uint32_t PlanSubtree(const std::vector<Entry>& all, size_t lo, size_t s, uint32_t level,
                     uint64_t fanout, std::vector<PlannedPage>* pages) {
  PlannedPage page;
  if (level == 0) {
    page.keys.assign(all.begin() + lo, all.begin() + lo + s);
    page.children.assign(s + 1, 0);
  } else {
    uint64_t span = 1;
    for (uint32_t i = 0; i < level; ++i) span *= fanout;
    const size_t own = s / span;
    const size_t parts = own + 1;
    const size_t base = (s - own) / parts;
    const size_t larger = (s - own) % parts;
    size_t at = lo;
    for (size_t i = 0; i < parts; ++i) {
      const size_t size = base + (i < larger ? 1 : 0);
      page.children.push_back(PlanSubtree(all, at, size, level - 1, fanout, pages));
      at += size;
      if (i < own) page.keys.push_back(all[at++]);
    }
  }
  pages->push_back(page);
  return static_cast<uint32_t>(pages->size() * kPageSize);
}

std::vector<PlannedPage> Plan(const std::vector<Entry>& sorted, uint32_t maxKeys) {
  const uint64_t fanout = maxKeys + 1;
  uint32_t levels = 1;
  for (uint64_t span = fanout; span <= sorted.size(); span *= fanout) ++levels;
  std::vector<PlannedPage> pages;
  PlanSubtree(sorted, 0, sorted.size(), levels - 1, fanout, &pages);
  return pages;
}

// Names of 10 characters, about half of them repeated, in random order.
std::vector<std::string> RandomNames(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::string> pool(n / 2 + 1);
  for (std::string& s : pool) {
    for (int i = 0; i < 10; ++i) s.push_back(static_cast<char>('A' + random() % 26));
  }
  std::vector<std::string> names(n);
  for (std::string& s : names) s = pool[random() % pool.size()];
  return names;
}

class SortedLayoutTest : public CreateTest, public testing::WithParamInterface<uint32_t> {};

TEST_P(SortedLayoutTest, EveryPageIsThePlannedPage) {
  const uint32_t n = GetParam();
  const std::vector<std::string> names = RandomNames(n, 1000 + n);
  UseNames(names);
  ASSERT_EQ(Create("t.ntx"), 0) << index_test::DescribeErrors({});
  ASSERT_EQ(OrderCount(), 1u);
  CloseTable();
  std::vector<Entry> sorted;
  for (uint32_t r = 1; r <= n; ++r) sorted.emplace_back(names[r - 1], r);
  std::sort(sorted.begin(), sorted.end());

  const IndexFile file(PathOf("t.ntx"));
  ASSERT_TRUE(file.Readable());
  ASSERT_EQ(file.MaxKeys(), 50u);
  if (n == 0) {
    EXPECT_EQ(file.Size(), 2 * kPageSize);
    EXPECT_EQ(file.Root(), kPageSize);
    EXPECT_EQ(file.Page(kPageSize).uiCount, 0u);
    return;
  }
  const std::vector<PlannedPage> plan = Plan(sorted, 50);
  ASSERT_EQ(file.Size(), (plan.size() + 1) * kPageSize);
  EXPECT_EQ(file.Root(), plan.size() * kPageSize) << "the root is the last page";
  for (size_t i = 0; i < plan.size(); ++i) {
    const DecodedPage page = file.Page(static_cast<uint32_t>((i + 1) * kPageSize));
    ASSERT_EQ(page.uiCount, plan[i].keys.size()) << "page " << i + 1;
    ASSERT_EQ(page.children, plan[i].children) << "page " << i + 1;
    for (size_t k = 0; k < page.keys.size(); ++k) {
      ASSERT_EQ(page.keys[k], plan[i].keys[k]) << "page " << i + 1 << " key " << k;
    }
  }
  EXPECT_EQ(index_test::DescribeProblems(index_test::VerifyClosedFile(PathOf("t.ntx"))), "");
}

// Around the level boundaries, and 510 and 7843, whose remainders give
// several subtrees of a level one key more.
INSTANTIATE_TEST_SUITE_P(KeyLength10, SortedLayoutTest,
                         testing::Values(0u, 1u, 50u, 51u, 100u, 510u, 2600u, 2601u, 7843u, 132651u));

// The worked examples: 51 keys make two leaves of 25 and a root of 1 (pages
// 1, 2, 3); 100 keys a leaf of 50 and one of 49.
TEST_F(CreateTest, SortedBuildSplitsAsTheWorkedExamplesShow) {
  for (uint32_t n : {51u, 100u}) {
    std::vector<std::string> names;
    for (uint32_t r = 1; r <= n; ++r) names.push_back(NumberText(r, 10, 0));
    UseNames(names);
    ASSERT_EQ(Create("w.ntx"), 0);
    CloseTable();
    const IndexFile file(PathOf("w.ntx"));
    EXPECT_EQ(file.Root(), 3 * kPageSize);
    const DecodedPage root = file.Page(3 * kPageSize);
    EXPECT_EQ(root.children, (std::vector<uint32_t>{kPageSize, 2 * kPageSize}));
    EXPECT_EQ(file.Page(kPageSize).uiCount, n == 51 ? 25u : 50u);
    EXPECT_EQ(file.Page(2 * kPageSize).uiCount, n == 51 ? 25u : 49u);
  }
}

// The pages do not depend on how the sort holds the records: a budget that
// forces many runs on disk (and so no write-behind buffer) gives the bytes
// of an in-memory sort.
TEST_F(CreateTest, SortedBuildWritesTheSameBytesWhateverTheSortMemory) {
  const std::vector<std::string> names = RandomNames(30000, 7);
  UseNames(names);
  ASSERT_EQ(Create("big.ntx"), 0);
  HostSettings settings = CurrentSettings();
  settings.ulSortMemoryBytes = 16 << 10;
  SetHostSettings(settings);
  ASSERT_EQ(Create("small.ntx"), 0);
  EXPECT_EQ(SortFiles(), 0u);
  CloseTable();
  const std::vector<uint8_t> big = index_test::ReadWholeFile(PathOf("big.ntx"));
  const std::vector<uint8_t> small = index_test::ReadWholeFile(PathOf("small.ntx"));
  ASSERT_EQ(big.size(), small.size());
  EXPECT_TRUE(std::equal(big.begin() + kPageSize, big.end(), small.begin() + kPageSize));
}

// A bare field is copied from the record (numbers made sortable, negative
// ones included); the bytes equal those of the evaluated expression.
TEST_F(CreateTest, KeysCopiedFromTheRecordEqualEvaluatedKeys) {
  std::mt19937 random(11);
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < 500; ++r) {
    const double v = (static_cast<int>(random() % 200000) - 100000) / 100.0;
    rows.push_back({RandomNames(1, r)[0], NumberText(v, 8, 2)});
  }
  UseTable({{"NAME", 'C', 10, 0}, {"NUM", 'N', 8, 2}}, rows);
  for (const char* key : {"NAME", "(NAME)", "NUM", "(NUM)"}) {
    const bool fEvaluated = key[0] == '(';
    const std::string file = std::string(fEvaluated ? "e" : "f") + (std::strchr(key, 'U') ? "num" : "name") + ".ntx";
    ASSERT_EQ(Create(file, key), 0) << key;
    EXPECT_EQ(Order(1)->iKeyField < 0, fEvaluated) << key;
  }
  CloseTable();
  for (const char* what : {"name", "num"}) {
    const IndexFile fast(PathOf(std::string("f") + what + ".ntx"));
    const IndexFile evaluated(PathOf(std::string("e") + what + ".ntx"));
    EXPECT_EQ(fast.Keys(), evaluated.Keys()) << what;
    EXPECT_EQ(fast.Keys().size(), rows.size());
  }
  const auto numKeys = IndexFile(PathOf("fnum.ntx")).Keys();
  for (size_t i = 1; i < numKeys.size(); ++i) {
    const double a = std::stod(rows[numKeys[i - 1].second - 1][1]);
    const double b = std::stod(rows[numKeys[i].second - 1][1]);
    ASSERT_LE(a, b) << "numeric keys sort by value";
  }
}

TEST(TreeLevels, CountsLevelsAndRefusesMoreThanTheBuildHolds) {
  EXPECT_EQ(DtxTreeLevels(1, 50), 1u);
  EXPECT_EQ(DtxTreeLevels(50, 50), 1u);
  EXPECT_EQ(DtxTreeLevels(51, 50), 2u);
  EXPECT_EQ(DtxTreeLevels(2600, 50), 2u);
  EXPECT_EQ(DtxTreeLevels(2601, 50), 3u);
  EXPECT_EQ(DtxTreeLevels(0xFFFFFFFFu, 50), 6u);
  EXPECT_EQ(DtxTreeLevels(43046720, 2), kMaxBuildLevels);      // 3^16 - 1
  EXPECT_EQ(DtxTreeLevels(43046721, 2), kMaxBuildLevels + 1);  // 3^16: refused
}

}  // namespace
}  // namespace create_test
