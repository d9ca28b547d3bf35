// Table versions besides level 3: level 4 tables (0x04, and 0x8B with a
// memo file in the length-prefixed layout) open, read and write, from
// fixture bytes made here; tables of other families are refused with their
// family's name, never as damage.
#include <cstring>

#include "abi/coding.h"
#include "host/dbf/format.h"
#include "host/dbf/memo.h"
#include "tests/host/dbf/dbf_test_support.h"

using namespace quoril::host;

namespace {

using namespace dbf_test;

// One record of the fixture: live, NAME padded to 5, NOTE the block number
// right-aligned in 10 (0: blank).
std::string Record(const std::string& name, uint32_t block = 0) {
  std::string ref = block == 0 ? "" : std::to_string(block);
  return " " + name + std::string(5 - name.size(), ' ') + std::string(10 - ref.size(), ' ') + ref;
}

// A table of NAME C 5 and NOTE M 10 with the given version byte and records.
std::vector<uint8_t> TableBytes(uint8_t bVersion, const std::vector<std::string>& records) {
  constexpr uint16_t kHeader = 32 + 2 * 32 + 1;
  constexpr uint16_t kRecord = 1 + 5 + 10;
  std::vector<uint8_t> b(kHeader, 0);
  b[0] = bVersion;
  b[1] = 124;
  b[2] = 1;
  b[3] = 2;
  PutU32Le(&b[4], static_cast<uint32_t>(records.size()));
  PutU16Le(&b[8], kHeader);
  PutU16Le(&b[10], kRecord);
  std::memcpy(&b[32], "NAME", 4);
  b[32 + 11] = 'C';
  b[32 + 16] = 5;
  std::memcpy(&b[64], "NOTE", 4);
  b[64 + 11] = 'M';
  b[64 + 16] = 10;
  b[96] = 0x0D;
  for (const std::string& r : records) b.insert(b.end(), r.begin(), r.end());
  b.push_back(0x1A);
  return b;
}

// A memo file in the length-prefixed layout: header, then each memo at the
// next block (512 bytes each).
std::vector<uint8_t> LengthPrefixedMemo(const std::vector<std::string>& memos) {
  std::vector<uint8_t> b(512, 0);
  PutU16Le(&b[kDbtBlockSizeOffset], 512);
  for (const std::string& m : memos) {
    std::vector<uint8_t> block((m.size() + 8 + 511) / 512 * 512, 0);
    const uint8_t mark[4] = {0xFF, 0xFF, 0x08, 0x00};
    std::memcpy(block.data(), mark, 4);
    PutU32Le(&block[4], static_cast<uint32_t>(m.size() + 8));
    std::memcpy(&block[8], m.data(), m.size());
    b.insert(b.end(), block.begin(), block.end());
  }
  PutU32Le(&b[0], static_cast<uint32_t>(b.size() / 512));
  return b;
}

class VersionsTest : public ::testing::Test {
 protected:
  ScratchDir dir_;
  std::string path_ = dir_ / "t.dbf";
  std::string memoPath_ = dir_ / "t.dbt";
};

TEST_F(VersionsTest, OtherProductLinesAreRefusedByName) {
  const std::pair<uint8_t, const char*> cases[] = {
      {0x30, "not supported: table with extended field types (version 0x30)"},
      {0x31, "not supported: table with extended field types (version 0x31)"},
      {0x32, "not supported: table with extended field types (version 0x32)"},
      {0xF5, "not supported: table with an .fpt memo file (version 0xF5)"},
      {0xFB, "not supported: table of the early variant format (version 0xFB)"},
  };
  for (const auto& [version, message] : cases) {
    WriteBytes(path_, TableBytes(version, {Record("abc")}));
    for (bool lenient : {false, true}) {
      DbfTable t;
      DbfOpenOptions options;
      options.fLenient = lenient;
      EXPECT_EQ(t.Open(path_, options), kDbfGenUnsupported) << message;
      EXPECT_EQ(t.LastError().uiSubCode, kDbfSubUnsupportedVersion);
      EXPECT_EQ(t.LastError().detail, message);
      EXPECT_FALSE(t.IsOpen());
    }
  }
}

TEST_F(VersionsTest, ALevel7TableIsRefusedByName) {
  // 68-byte prefix, one 48-byte descriptor, the terminator.
  std::vector<uint8_t> b(68 + 48 + 1, 0);
  b[0] = 0x04;
  PutU16Le(&b[8], static_cast<uint16_t>(b.size()));
  PutU16Le(&b[10], 6);
  std::memcpy(&b[68], "NAME", 4);
  b[68 + 32] = 'C';
  b[68 + 33] = 5;
  b[68 + 48] = 0x0D;
  b.push_back(0x1A);
  WriteBytes(path_, b);
  DbfTable t;
  EXPECT_EQ(t.Open(path_), kDbfGenUnsupported);
  EXPECT_EQ(t.LastError().detail, "not supported: level 7 table (version 0x04)");
}

TEST_F(VersionsTest, Level4TableWithoutMemoReadsAndWrites) {
  std::vector<uint8_t> bytes = TableBytes(0x04, {Record("abc"), "*" + Record("de").substr(1)});
  // No memo field: NOTE becomes a second character field.
  bytes[64 + 11] = 'C';
  WriteBytes(path_, bytes);
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path_), t));
  EXPECT_EQ(t.RecordCount(), 2u);
  EXPECT_EQ(NameOf(t), "abc");
  ASSERT_TRUE(Ok(t.Append(), t));
  ASSERT_TRUE(Ok(t.PutText(0, "fgh"), t));
  ASSERT_TRUE(Ok(t.Close(), t));
  const std::vector<uint8_t> after = ReadBytes(path_);
  EXPECT_EQ(after[0], 0x04);
  EXPECT_EQ(after[4], 3);
  ASSERT_TRUE(Ok(t.Open(path_), t));
  ASSERT_TRUE(Ok(t.GoTo(3), t));
  EXPECT_EQ(NameOf(t), "fgh");
}

TEST_F(VersionsTest, Level4MemosUseTheLengthPrefixedLayout) {
  const std::string withEndMark = std::string("two\x1A") + "bytes";
  WriteBytes(path_, TableBytes(0x8B, {Record("one", 1), Record("two", 2), Record("none")}));
  WriteBytes(memoPath_, LengthPrefixedMemo({"first memo", std::string(600, 'L')}));
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path_), t));
  std::string text;
  ASSERT_TRUE(Ok(t.GetMemo(1, &text), t));
  EXPECT_EQ(text, "first memo");
  ASSERT_TRUE(Ok(t.GoTo(2), t));
  ASSERT_TRUE(Ok(t.GetMemo(1, &text), t));
  EXPECT_EQ(text, std::string(600, 'L'));
  // New memos go at the end, with their mark and length; any byte may be in them.
  ASSERT_TRUE(Ok(t.Append(), t));
  ASSERT_TRUE(Ok(t.PutText(0, "new"), t));
  ASSERT_TRUE(Ok(t.PutMemo(1, withEndMark), t));
  ASSERT_TRUE(Ok(t.Close(), t));
  const std::vector<uint8_t> memo = ReadBytes(memoPath_);
  ASSERT_EQ(memo.size(), 5u * 512);
  EXPECT_EQ(GetU32Le(memo.data()), 5u);
  EXPECT_EQ(GetU32Le(&memo[4 * 512]), 0x0008FFFFu);
  EXPECT_EQ(GetU32Le(&memo[4 * 512 + 4]), withEndMark.size() + 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&memo[4 * 512 + 8]), withEndMark.size()),
            withEndMark);
  // Pack writes the memo file in the same layout.
  ASSERT_TRUE(Ok(t.Open(path_), t));
  ASSERT_TRUE(Ok(t.GoTo(2), t));
  ASSERT_TRUE(Ok(t.Delete(), t));
  ASSERT_TRUE(Ok(t.Pack(), t));
  ASSERT_TRUE(Ok(t.GoTo(3), t));
  ASSERT_TRUE(Ok(t.GetMemo(1, &text), t));
  EXPECT_EQ(text, withEndMark);
  ASSERT_TRUE(Ok(t.Close(), t));
  EXPECT_EQ(ReadBytes(path_)[0], 0x8B);
  EXPECT_EQ(GetU32Le(&ReadBytes(memoPath_)[512]), 0x0008FFFFu);
}

TEST_F(VersionsTest, DamagedLevel4MemosAreCorruptionStrictAndWarningsLenient) {
  std::vector<uint8_t> memo = LengthPrefixedMemo({"first memo"});
  PutU32Le(&memo[512 + 4], 5000);  // longer than the file
  WriteBytes(path_, TableBytes(0x8B, {Record("one", 1)}));
  WriteBytes(memoPath_, memo);
  std::string text;
  DbfTable strict;
  ASSERT_TRUE(Ok(strict.Open(path_), strict));
  EXPECT_EQ(strict.GetMemo(1, &text), kGenCorruption);
  EXPECT_EQ(strict.LastError().uiSubCode, kDbfSubMemoBlock);
  ASSERT_TRUE(Ok(strict.Close(), strict));
  DbfTable lenient;
  DbfOpenOptions options;
  options.fLenient = true;
  ASSERT_TRUE(Ok(lenient.Open(path_, options), lenient));
  ASSERT_TRUE(Ok(lenient.GetMemo(1, &text), lenient));
  EXPECT_EQ(text.substr(0, 10), "first memo");
  EXPECT_FALSE(lenient.Warnings().empty());
  ASSERT_TRUE(Ok(lenient.Close(), lenient));
  // A block size that is not a multiple of 512.
  PutU16Le(&memo[kDbtBlockSizeOffset], 100);
  WriteBytes(memoPath_, memo);
  DbfTable refused;
  EXPECT_EQ(refused.Open(path_), kGenCorruption);
  EXPECT_EQ(refused.LastError().uiSubCode, kDbfSubMemoHeader);
}

}  // namespace
