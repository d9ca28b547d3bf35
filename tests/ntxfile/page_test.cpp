// Tests of ntxfile/page.h: the geometry of created files, the fresh page,
// the accessors and the safe-to-read check.
#include "ntxfile/page.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

// Checks the geometry arithmetic over a table of key lengths, then a page buffer that the fixture
// formats before each test. A page is a key count, a table of offset words and the entry slots
// those words point to. The tests change the count or a word through the setters, then compare the
// result with raw bytes or with the bounds check. The fixture's numbers belong to a key length of
// 10.
struct GeometryCase {
  uint32_t keyLen;
  uint32_t fit;
  uint32_t half;
  uint32_t max;
};

TEST(PageGeometry, CreatedFilesFollowTheKeyLength) {
  const GeometryCase cases[] = {
      {1, 92, 45, 90}, {10, 51, 25, 50}, {50, 17, 8, 16}, {100, 9, 4, 8}, {200, 4, 1, 2}, {256, 3, 1, 2},
  };
  // The maximum is twice the half and leaves one entry of the fit over for the position after the
  // last key. For 200-byte keys 4 entries fit, which would allow 3 keys, but the half is 1 and so
  // the maximum is 2.
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.keyLen);
    const PageGeometry g = GeometryForKeyLength(c.keyLen);
    EXPECT_EQ(g.uiFit, c.fit);
    EXPECT_EQ(g.uiHalfKeys, c.half);
    EXPECT_EQ(g.uiMaxKeys, c.max);
    EXPECT_EQ(g.uiItemSize, c.keyLen + 8);
  }
}

TEST(PageGeometry, EveryKeyLengthFitsAPageWithTwoKeysOrMore) {
  for (uint32_t keyLen = kMinKeyLength; keyLen <= kMaxKeyLength; ++keyLen) {
    const PageGeometry g = GeometryForKeyLength(keyLen);
    ASSERT_LE(PageBytesUsed(g.uiMaxKeys, g.uiItemSize), kPageSize - 2) << keyLen;
    ASSERT_GE(g.uiMaxKeys, kMinMaxKeys) << keyLen;
  }
}

class PageTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kKeyLen = 10;
  static constexpr PageGeometry kGeometry = GeometryForKeyLength(kKeyLen);
  static constexpr uint32_t kMax = kGeometry.uiMaxKeys;    // 50
  static constexpr uint32_t kItem = kGeometry.uiItemSize;  // 18

  void SetUp() override {
    // The filler exposes a field that formatting leaves unwritten: it would read as 0xA5 bytes
    // instead of zero or a slot offset.
    page_.fill(0xA5);
    FormatFreshPage(page_.data(), kMax, kItem);
  }

  bool Fits(std::string* why = nullptr) const { return PageFitsGeometry(page_.data(), kMax, kItem, why); }

  std::array<uint8_t, kPageSize> page_;
};

TEST_F(PageTest, FreshPageIsEmptyWithSlotsInOrderAfterTheTable) {
  EXPECT_EQ(KeyCount(page_.data()), 0u);
  for (uint32_t k = 0; k <= kMax; ++k) EXPECT_EQ(EntryOffset(page_.data(), k), 2 * kMax + 4 + k * kItem) << k;
  EXPECT_EQ(EntryOffset(page_.data(), 0), OffsetTableEnd(kMax));
  EXPECT_EQ(Child(page_.data(), 0), 0u);
  EXPECT_TRUE(Fits());
}

TEST_F(PageTest, FreshPageOfTheLargestKeysFits) {
  const PageGeometry g = GeometryForKeyLength(kMaxKeyLength);
  FormatFreshPage(page_.data(), g.uiMaxKeys, g.uiItemSize);
  EXPECT_EQ(EntryOffset(page_.data(), g.uiMaxKeys), 2 * 2 + 4 + 2 * 264u);
  EXPECT_TRUE(PageFitsGeometry(page_.data(), g.uiMaxKeys, g.uiItemSize, nullptr));
}

TEST_F(PageTest, EntryFieldsAreWhereTheOffsetWordSays) {
  // Position 0 is sent to slot 7, at 104 + 7 x 18 = 230, so an accessor that mistook the position
  // for the slot would touch byte 104 and fail.
  SetEntryOffset(page_.data(), 0, EntrySlotOffset(kMax, kItem, 7));
  SetChild(page_.data(), 0, 0x2400);
  SetRecNo(page_.data(), 0, 77);
  std::memcpy(KeyBytes(page_.data(), 0), "ABCDEFGHIJ", kKeyLen);
  const uint8_t* entry = page_.data() + EntrySlotOffset(kMax, kItem, 7);
  EXPECT_EQ(GetU32Le(entry + kEntryChild), 0x2400u);
  EXPECT_EQ(GetU32Le(entry + kEntryRecNo), 77u);
  EXPECT_EQ(std::memcmp(entry + kEntryKey, "ABCDEFGHIJ", kKeyLen), 0);
  EXPECT_EQ(Child(page_.data(), 0), 0x2400u);
  EXPECT_EQ(RecNo(page_.data(), 0), 77u);
}

TEST_F(PageTest, FreeLinkIsTheChildOfTheEntryOfWordZero) {
  SetEntryOffset(page_.data(), 0, EntrySlotOffset(kMax, kItem, 3));
  SetFreeLink(page_.data(), 0x0C00);
  EXPECT_EQ(GetU32Le(page_.data() + EntrySlotOffset(kMax, kItem, 3) + kEntryChild), 0x0C00u);
  EXPECT_EQ(FreeLink(page_.data()), 0x0C00u);
}

TEST_F(PageTest, KeyCountAboveMaximumDoesNotFit) {
  SetKeyCount(page_.data(), kMax);
  EXPECT_TRUE(Fits());
  SetKeyCount(page_.data(), kMax + 1);
  std::string why;
  EXPECT_FALSE(Fits(&why));
  EXPECT_EQ(why, "key count 51 above maximum 50");
}

TEST_F(PageTest, UsedOffsetWordsMustPointIntoTheEntryStorage) {
  struct Case {
    uint32_t word;
    uint32_t offset;
    bool fits;
  };
  const Case cases[] = {
      {0, OffsetTableEnd(kMax) - 1, false},  // overlaps the offset table
      {0, 0, false},
      {2, kPageSize - kItem, true},          // the last whole entry
      {2, kPageSize - kItem + 1, false},     // runs past the page end
      {2, 0xFFFF, false},
      {3, 0xFFFF, true},                     // word n + 1 is not used
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "word " << c.word << " = " << c.offset);
    FormatFreshPage(page_.data(), kMax, kItem);
    // With 2 keys the words 0 to 2 are in use, the last for the entry after the keys. Only bounds
    // are tested: 1006 passes because 1006 + 18 = 1024, though no slot starts there.
    SetKeyCount(page_.data(), 2);
    SetEntryOffset(page_.data(), c.word, c.offset);
    std::string why;
    EXPECT_EQ(Fits(&why), c.fits);
    EXPECT_EQ(why.empty(), c.fits);
  }
}

TEST_F(PageTest, GeometryWithoutRoomForTheTableDoesNotFit) {
  std::string why;
  // The table alone would take 2 x 600 + 4 = 1204 bytes of a 1024-byte page. The page is fresh, so
  // the refusal can only come from the geometry.
  EXPECT_FALSE(PageFitsGeometry(page_.data(), 600, kItem, &why));
  EXPECT_FALSE(why.empty());
}

}  // namespace
