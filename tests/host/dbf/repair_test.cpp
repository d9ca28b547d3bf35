// The repair calls of DbfTable (host/dbf/repair.cpp): a table cut back to
// its counted records ends with its end mark and takes new records where
// they belong; a memo file's next free block is set to its end in both
// layouts, and the next memo goes there without covering an old one; a
// table that is shared or read-only is refused and keeps every byte.
#include <cstring>

#include "abi/coding.h"
#include "host/dbf/format.h"
#include "host/dbf/memo.h"
#include "tests/host/dbf/dbf_test_support.h"

using namespace quoril::host;

namespace {

using namespace dbf_test;

// Damages a table's record count or its memo file's next free block by editing the bytes on disk,
// then has DbfTable repair it. A test opens the damaged pair leniently, calls CutToRecords or
// SetMemoNextFreeToEnd, and checks the raw bytes. Where a repair succeeds, a strict reopen then
// shows that the table is sound again. The refusal tests compare whole files from before and after
// instead.
constexpr uint32_t kRecords = 4;

class RepairTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(MakeSample(path_, kRecords, true)); }

  // Rewrites only the header's count and leaves the records alone, so the two can disagree. The
  // tests call it while no table is open on the file.
  void SetCount(uint32_t count) {
    std::vector<uint8_t> bytes = ReadBytes(path_);
    PutU32Le(&bytes[kHdrRecCount], count);
    WriteBytes(path_, bytes);
  }
  // Reads the file itself, so it shows what was written and not what an open table holds in
  // memory.
  uint32_t CountInFile() const { return GetU32Le(&ReadBytes(path_)[kHdrRecCount]); }
  uint32_t NextFreeInFile() const { return GetU32Le(&ReadBytes(memoPath_)[kDbtNextFreeOffset]); }
  void SetNextFree(uint32_t next) {
    std::vector<uint8_t> bytes = ReadBytes(memoPath_);
    PutU32Le(&bytes[kDbtNextFreeOffset], next);
    WriteBytes(memoPath_, bytes);
  }
  // Returns the status of Open, for the caller to check with Ok. Lenient mode lets the damaged
  // files open at all.
  uint32_t OpenLenient(DbfTable& t, bool fShared = false, bool fReadOnly = false) {
    DbfOpenOptions options;
    options.fLenient = true;
    options.fShared = fShared;
    options.fReadOnly = fReadOnly;
    return t.Open(path_, options);
  }

  // Must stay the first member, since the two paths below are built from it.
  ScratchDir dir_;
  std::string path_ = dir_ / "t.dbf";
  std::string memoPath_ = dir_ / "t.dbt";
};

TEST_F(RepairTest, CutToRecordsEndsTheFileAfterThemWithItsMark) {
  struct Case {
    const char* name;
    uint32_t headerCount;  // the damage: the header's count
    uint32_t keep;         // what CutToRecords is given
  };
  // In the first case records 3 and 4 lie past the count and are cut off. In the second the file
  // holds only 4 of the 9 counted records, so no record goes and the count drops to 4.
  const Case cases[] = {{"records past the count", 2, 2}, {"a count past the file's end", 9, kRecords}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(MakeSample(path_, kRecords, true));
    SetCount(c.headerCount);
    DbfTable t;
    ASSERT_TRUE(Ok(OpenLenient(t), t));
    ASSERT_TRUE(Ok(t.CutToRecords(c.keep), t));
    EXPECT_EQ(t.RecordCount(), c.keep);
    EXPECT_EQ(t.RecNo(), 1u);
    const std::vector<uint8_t> bytes = ReadBytes(path_);
    EXPECT_EQ(bytes.size(), t.HeaderSize() + c.keep * t.RecordSize() + 1);
    EXPECT_EQ(bytes.back(), kDbfEofByte);
    EXPECT_EQ(CountInFile(), c.keep);
    // Sample 10 differs from the records cut off, so finding its name at keep + 1 proves that the
    // new record landed right after the kept ones: as record 3 in the first case, 5 in the second.
    ASSERT_TRUE(AppendSample(t, 10, 10));
    ASSERT_TRUE(Ok(t.Close(), t));
    ASSERT_TRUE(Ok(t.Open(path_), t));  // strict: sound
    EXPECT_EQ(t.RecordCount(), c.keep + 1);
    ASSERT_TRUE(Ok(t.GoTo(c.keep + 1), t));
    EXPECT_EQ(NameOf(t), SampleName(10));
    ASSERT_TRUE(Ok(t.Close(), t));
  }
}

TEST_F(RepairTest, MoreRecordsThanTheFileHoldsAreRefused) {
  const std::vector<uint8_t> before = ReadBytes(path_);
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path_), t));
  EXPECT_EQ(t.CutToRecords(kRecords + 1), kGenArgument);
  ASSERT_TRUE(Ok(t.Close(), t));
  // Compared after Close, so neither the refused call nor the close may write a byte.
  EXPECT_EQ(ReadBytes(path_), before);
}

TEST_F(RepairTest, TheNextFreeBlockGoesToTheEndAndTheNextMemoAfterTheOldOnes) {
  // Five blocks: the header and four memos; a last block in part counts whole.
  for (const uint32_t tail : {0u, 100u}) {
    SCOPED_TRACE(tail);
    ASSERT_TRUE(MakeSample(path_, kRecords, true));
    std::vector<uint8_t> memo = ReadBytes(memoPath_);
    memo.resize(memo.size() + tail, 0);
    WriteBytes(memoPath_, memo);
    // Block 0 is the header and memo k lies in block k, so a memo written at block 2 would cover
    // the one of record 2.
    SetNextFree(2);
    // Rounds up to whole blocks: with no tail the end is block 5, with 100 extra bytes it is block
    // 6.
    const uint32_t end = static_cast<uint32_t>((memo.size() + kDbtBlockSize - 1) / kDbtBlockSize);
    DbfTable t;
    ASSERT_TRUE(Ok(OpenLenient(t), t));
    uint32_t next = 0;
    ASSERT_TRUE(Ok(t.SetMemoNextFreeToEnd(&next), t));
    EXPECT_EQ(next, end);
    EXPECT_EQ(NextFreeInFile(), end);
    ASSERT_TRUE(Ok(t.GoTo(1), t));
    ASSERT_TRUE(Ok(t.PutMemo(kNote, "a new memo"), t));
    ASSERT_TRUE(Ok(t.Close(), t));
    ASSERT_TRUE(Ok(t.Open(path_), t));  // strict: sound
    std::string text;
    ASSERT_TRUE(Ok(t.GetMemo(kNote, &text), t));
    EXPECT_EQ(text, "a new memo");
    // Record 2 owns the block that the damaged header called free, so its memo would be the first
    // one lost.
    ASSERT_TRUE(Ok(t.GoTo(2), t));
    ASSERT_TRUE(Ok(t.GetMemo(kNote, &text), t));
    EXPECT_EQ(text, SampleNote(2));
    ASSERT_TRUE(Ok(t.Close(), t));
  }
}

TEST_F(RepairTest, TheLengthPrefixedLayoutsNextFreeBlockGoesToTheEndToo) {
  // A level 4 table of NAME C 5 and NOTE M 10, one record naming memo block 1.
  std::vector<uint8_t> table(32 + 2 * 32 + 1, 0);
  table[0] = kDbfVersionLevel4Memo;
  PutU32Le(&table[kHdrRecCount], 1);
  // Has to come before the record is appended, while the vector holds just the 97 header bytes.
  PutU16Le(&table[kHdrHeaderSize], static_cast<uint16_t>(table.size()));
  // One byte for the delete flag, 5 for NAME and 10 for NOTE.
  PutU16Le(&table[kHdrRecordSize], 16);
  std::memcpy(&table[32], "NAME", 4);
  table[32 + 11] = 'C';
  table[32 + 16] = 5;
  std::memcpy(&table[64], "NOTE", 4);
  table[64 + 11] = 'M';
  table[64 + 16] = 10;
  table[96] = kDbfFieldTerminator;
  // A blank delete flag, "abc" padded to 5, and block number 1 right-aligned in 10 characters.
  const std::string record = " abc           1";
  table.insert(table.end(), record.begin(), record.end());
  table.push_back(kDbfEofByte);
  WriteBytes(path_, table);
  std::vector<uint8_t> memo(2 * kDbtBlockSize, 0);  // next free block 0: a memo would overwrite the header
  PutU16Le(&memo[kDbtBlockSizeOffset], kDbtBlockSize);
  std::memcpy(&memo[kDbtBlockSize], kDbtInUseMark, sizeof kDbtInUseMark);
  // The stored length counts the memo's own header as well as the 3 bytes of text.
  PutU32Le(&memo[kDbtBlockSize + 4], kDbtMemoHeaderSize + 3);
  std::memcpy(&memo[kDbtBlockSize + 8], "old", 3);
  WriteBytes(memoPath_, memo);
  DbfTable t;
  ASSERT_TRUE(Ok(OpenLenient(t), t));
  uint32_t next = 0;
  ASSERT_TRUE(Ok(t.SetMemoNextFreeToEnd(&next), t));
  // The memo file is two blocks long, the header and one memo, so the next free block is 2.
  EXPECT_EQ(next, 2u);
  EXPECT_EQ(NextFreeInFile(), 2u);
  ASSERT_TRUE(Ok(t.Close(), t));
  ASSERT_TRUE(Ok(t.Open(path_), t));  // strict: sound
  std::string text;
  ASSERT_TRUE(Ok(t.ReadMemo(1, &text), t));
  EXPECT_EQ(text, "old");
  ASSERT_TRUE(Ok(t.Close(), t));
}

TEST_F(RepairTest, ReadMemoReadsStrictly) {
  SetNextFree(2);
  DbfTable t;
  ASSERT_TRUE(Ok(OpenLenient(t), t));
  std::string text;
  // Takes a block number and needs no current record; block 3 is read although the header puts the
  // next free block at 2.
  ASSERT_TRUE(Ok(t.ReadMemo(3, &text), t));
  EXPECT_EQ(text, SampleNote(3));
  // Fails although the table is open leniently, and empties the text that the read before had
  // filled.
  EXPECT_EQ(t.ReadMemo(99, &text), kGenCorruption);
  EXPECT_EQ(text, "");
  ASSERT_TRUE(Ok(t.Close(), t));
}

TEST_F(RepairTest, ASharedOrReadOnlyTableIsRefused) {
  SetCount(2);
  SetNextFree(2);
  const std::vector<uint8_t> table = ReadBytes(path_), memo = ReadBytes(memoPath_);
  const std::pair<bool, uint32_t> cases[] = {{true, kDbfGenShared}, {false, kDbfGenReadOnly}};
  for (const auto& [fShared, gen] : cases) {
    DbfTable t;
    // Each case sets just one of the two flags, shared or read-only, so the status returned can
    // have only that cause.
    ASSERT_TRUE(Ok(OpenLenient(t, fShared, !fShared), t));
    // Two is the count in the header and the file holds four records, so the number itself is no
    // reason to refuse.
    EXPECT_EQ(t.CutToRecords(2), gen);
    uint32_t next = 0;
    EXPECT_EQ(t.SetMemoNextFreeToEnd(&next), gen);
    ASSERT_TRUE(Ok(t.Close(), t));
  }
  EXPECT_EQ(ReadBytes(path_), table);
  EXPECT_EQ(ReadBytes(memoPath_), memo);
}

}  // namespace
