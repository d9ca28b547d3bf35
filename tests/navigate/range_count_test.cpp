// Key counts and key numbers under scopes in trees of several levels: keys
// long enough that a page holds at most 8 of them, so that a few hundred
// records make a tree of four or five levels in which the two ends of a
// range part on any level, sit on inner pages or on leaves, and may fall
// in one page. Every count and number is compared with a sorted model.
// Then the rule that a page is checked once per read from the file: a page
// that another process damaged is found damaged when it is read anew.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "tests/navigate/navigate_support.h"

namespace nav_test {
namespace {

constexpr uint32_t kLongKey = 100;  // 8 keys at most per page
constexpr uint32_t kRecords = 700;

// Keys of three letters out of five, so that runs of equal keys span pages.
std::string RandomKey(std::mt19937& rng) {
  std::string key;
  for (int i = 0; i < 3; ++i) key += static_cast<char>('A' + rng() % 5);
  return key;
}

// The model: the number of keys that begin at or after top and at or before
// bottom over each scope's length ("" no scope), in the order's direction.
uint32_t Inside(const std::vector<std::string>& keys, const std::string& top, const std::string& bottom,
                bool fDescend) {
  uint32_t n = 0;
  for (const std::string& key : keys) {
    const int t = top.empty() ? 0 : key.compare(0, top.size(), top);
    const int b = bottom.empty() ? 0 : key.compare(0, bottom.size(), bottom);
    n += (fDescend ? t <= 0 && b >= 0 : t >= 0 && b <= 0) ? 1 : 0;
  }
  return n;
}

class RangeCountTest : public NavigateTest, public testing::WithParamInterface<bool> {};

TEST_P(RangeCountTest, CountsAndNumbersUnderScopesMatchTheModel) {
  const bool fDescend = GetParam();
  std::mt19937 rng(20);
  std::vector<std::string> keys;
  for (uint32_t i = 0; i < kRecords; ++i) keys.push_back(RandomKey(rng));
  NavArea a(kLongKey);
  IndexShape shape;
  shape.uiKeyLen = kLongKey;
  shape.fDescend = fDescend;
  Build(a, keys, shape);
  EXPECT_EQ(a.KeyCount(), kRecords);
  ASSERT_EQ(a.GoBottom(), 0);
  EXPECT_GE(a.Order()->uiDepth, 4u) << "a tree of several levels";
  for (int i = 0; i < 60; ++i) {
    std::string top = RandomKey(rng).substr(0, 1 + rng() % 3);
    std::string bottom = RandomKey(rng).substr(0, 1 + rng() % 3);
    if (i % 5 == 0) top.clear();
    if (i % 7 == 0) bottom.clear();
    if (fDescend ? top < bottom : top > bottom) std::swap(top, bottom);
    SCOPED_TRACE("top '" + top + "' bottom '" + bottom + "'");
    a.Scope(39, top);
    a.Scope(40, bottom);
    const uint32_t inside = Inside(keys, top, bottom, fDescend);
    EXPECT_EQ(a.KeyCount(), inside);
    // The key numbers of the first and the last key inside, and of one
    // record of the range: the count of keys up to it.
    ASSERT_EQ(a.GoTop(), 0);
    EXPECT_EQ(a.KeyNo(), inside == 0 ? 0u : 1u);
    ASSERT_EQ(a.GoBottom(), 0);
    EXPECT_EQ(a.KeyNo(), inside);
    if (inside > 2) {
      ASSERT_EQ(a.GoTop(), 0);
      const uint32_t steps = 1 + rng() % (inside - 1);
      ASSERT_EQ(a.Skip(static_cast<int32_t>(steps)), 0);
      EXPECT_EQ(a.KeyNo(), steps + 1);
    }
  }
  EXPECT_EQ(Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Directions, RangeCountTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Descending" : "Ascending"; });

// A shared index whose pages this process has read and checked; another
// process then damages the root page on disk and counts its change in the
// header. The next count drops the stale pages, reads the root again, and
// checks it again: the damage is raised, never counted over.
TEST_F(NavigateTest, APageAnotherProcessChangedIsCheckedAgain) {
  NavArea a;
  ASSERT_EQ(a.CreateTable(Path("t.dbf"), {}), 0);
  ASSERT_EQ(a.Call<kSlotClose>(), 0);
  ASSERT_EQ(a.OpenTable(Path("t.dbf"), true), 0);
  ASSERT_EQ(a.AddIndex(Path("t.ntx")), 0);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(a.Append(std::to_string(100000 + 7 * i)), 0);
  EXPECT_EQ(a.KeyCount(), 200u);
  EXPECT_EQ(a.KeyCount(), 200u) << "counted again from the checked pages";

  const int fd = open(Path("t.ntx").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  uint8_t header[kHeaderPrefixSize];
  ASSERT_EQ(pread(fd, header, sizeof header, 0), static_cast<ssize_t>(sizeof header));
  const uint32_t root = GetU32Le(header + kHeaderRoot);
  uint8_t count[2];
  PutU16Le(count, 0xFFFF);  // a key count no page can hold
  ASSERT_EQ(pwrite(fd, count, sizeof count, root), 2);
  PutU16Le(header + kHeaderChangeCount, GetU16Le(header + kHeaderChangeCount) + 1);
  ASSERT_EQ(pwrite(fd, header, sizeof header, 0), static_cast<ssize_t>(sizeof header));
  close(fd);

  EXPECT_EQ(a.KeyCount(), 0u);
  EXPECT_EQ(Errors(), "32/1153\n");
}

}  // namespace
}  // namespace nav_test
