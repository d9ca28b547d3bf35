// Record I/O (host/dbf/record_io.cpp): many records per read, no read for a
// record already buffered, and the shared-mode trust rule of table.h.
#include <filesystem>

#include "host/page_cache.h"
#include "tests/host/dbf/dbf_test_support.h"

using namespace quoril::host;

namespace {

using namespace dbf_test;

class RecordIoTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(MakeSample(path_, kRecords, false)); }
  static constexpr uint32_t kRecords = 10000;
  ScratchDir dir_;
  std::string path_ = dir_ / "scan.dbf";
};

TEST_F(RecordIoTest, SequentialScanReadsManyRecordsPerCall) {
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path_), t));
  const uint64_t before = t.IoCounters().ulReads;
  uint32_t seen = 0;
  while (!t.AtEnd()) {
    ++seen;
    ASSERT_TRUE(Ok(t.Skip(1), t));
  }
  EXPECT_EQ(seen, kRecords);
  const uint64_t bytes = uint64_t{kRecords} * t.RecordSize();
  const uint64_t reads = t.IoCounters().ulReads - before;
  EXPECT_LE(reads, bytes / (64 * 1024) + 2);
  EXPECT_LE(t.IoCounters().ulSeeks, 3u);  // a forward scan needs no seek per buffer
  // And backwards.
  const uint64_t back = t.IoCounters().ulReads;
  ASSERT_TRUE(Ok(t.GoBottom(), t));
  for (seen = 0; !t.Bof();) {
    ++seen;
    ASSERT_TRUE(Ok(t.Skip(-1), t));
  }
  EXPECT_EQ(seen, kRecords);
  EXPECT_LE(t.IoCounters().ulReads - back, bytes / (64 * 1024) + 3);
}

TEST_F(RecordIoTest, GoToABufferedRecordReadsNothing) {
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path_), t));
  const uint64_t reads = t.IoCounters().ulReads;
  for (uint32_t recNo : {5u, 2u, 100u, 1u}) {
    ASSERT_TRUE(Ok(t.GoTo(recNo), t));
    EXPECT_EQ(NameOf(t), SampleName(recNo));
  }
  EXPECT_EQ(t.IoCounters().ulReads, reads);
  ASSERT_TRUE(Ok(t.GoTo(9000), t));
  EXPECT_EQ(NameOf(t), SampleName(9000));
}

// Jumps on an exclusive table (as moves in key order make) read each block
// of records once: a second walk over the same records reads nothing, and a
// write is never hidden by an older held copy.
TEST_F(RecordIoTest, JumpsOnAnExclusiveTableReadEachBlockOnce) {
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path_), t));
  const uint32_t jumps[] = {9000, 17, 5003, 1201, 7777, 42};
  auto walk = [&] {
    for (uint32_t recNo : jumps) {
      ASSERT_TRUE(Ok(t.GoTo(recNo), t));
      EXPECT_EQ(NameOf(t), SampleName(recNo));
    }
  };
  walk();
  const uint64_t reads = t.IoCounters().ulReads;
  ResetPageCacheStatistics();
  walk();
  EXPECT_EQ(t.IoCounters().ulReads, reads);
  EXPECT_EQ(PageCacheStatistics().ulDiskReads, 0u);
  ASSERT_TRUE(Ok(t.GoTo(5003), t));
  ASSERT_TRUE(Ok(t.PutText(kName, "CHANGED"), t));
  ASSERT_TRUE(Ok(t.GoTo(9000), t));  // commits record 5003
  ASSERT_TRUE(Ok(t.GoTo(5003), t));
  EXPECT_EQ(NameOf(t).substr(0, 7), "CHANGED");
}

// Once an exclusive table has read its records, no move reads again: a
// scan back, jumps, a step past an appended record.
TEST_F(RecordIoTest, AnExclusiveTableReadsEachRecordOnce) {
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path_), t));
  while (!t.AtEnd()) ASSERT_TRUE(Ok(t.Skip(1), t));
  ASSERT_TRUE(AppendSample(t, kRecords + 1, kRecords + 1));
  const uint64_t reads = t.IoCounters().ulReads;
  ASSERT_TRUE(Ok(t.GoBottom(), t));
  EXPECT_EQ(NameOf(t), SampleName(kRecords + 1));
  while (!t.Bof()) ASSERT_TRUE(Ok(t.Skip(-1), t));
  for (uint32_t recNo : {7777u, 1u, kRecords, 4242u, kRecords + 1}) {
    ASSERT_TRUE(Ok(t.GoTo(recNo), t));
    EXPECT_EQ(NameOf(t), SampleName(recNo));
  }
  EXPECT_EQ(t.IoCounters().ulReads, reads);
}

// A table larger than the memory its held blocks may take: a jump reads
// its record alone until its block has had enough jumps to pay for a whole
// read, and a scan still reads whole blocks.
TEST_F(RecordIoTest, JumpsOnATableLargerThanTheHeldLimitReadTheirRecordAlone) {
  DbfOpenOptions options;
  options.ulHeldRecordBytes = 2 * RecordBlocks::kBlockBytes;
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path_, options), t));
  ASSERT_GT(uint64_t{kRecords} * t.RecordSize(), 4 * RecordBlocks::kBlockBytes);
  // Open held the first block; these jumps all go past it.
  const uint32_t perBlock = RecordBlocks::kBlockBytes / t.RecordSize();
  const uint32_t jumps[] = {9000, perBlock + 17, 5003, perBlock * 2 + 1, 7777, perBlock + 42};
  for (int walk = 0; walk < 2; ++walk) {
    const uint64_t reads = t.IoCounters().ulReads;
    for (uint32_t recNo : jumps) {
      ASSERT_TRUE(Ok(t.GoTo(recNo), t));
      EXPECT_EQ(NameOf(t), SampleName(recNo));
    }
    EXPECT_EQ(t.IoCounters().ulReads - reads, std::size(jumps));
  }
  // Jumps back and forth within one block: once they have paid for it, the
  // block is read whole and held.
  const uint32_t first = perBlock * 3 + 1;
  for (uint32_t k = 0; k < RecordBlocks::kJumpsBeforeHolding; ++k) ASSERT_TRUE(Ok(t.GoTo(first + k % 2 * 5), t));
  uint64_t reads = t.IoCounters().ulReads;
  ASSERT_TRUE(Ok(t.GoTo(first + 10), t));
  ASSERT_TRUE(Ok(t.GoTo(first), t));
  EXPECT_EQ(t.IoCounters().ulReads, reads);
  EXPECT_EQ(NameOf(t), SampleName(first));
  // A change of a record read alone reaches the next read of it.
  ASSERT_TRUE(Ok(t.GoTo(5003), t));
  ASSERT_TRUE(Ok(t.PutText(kName, "CHANGED"), t));
  ASSERT_TRUE(Ok(t.GoTo(9000), t));
  ASSERT_TRUE(Ok(t.GoTo(5003), t));
  EXPECT_EQ(NameOf(t).substr(0, 7), "CHANGED");
  // A scan reads whole blocks, the held ones at their limit or not.
  reads = t.IoCounters().ulReads;
  ASSERT_TRUE(Ok(t.GoTo(100), t));
  for (uint32_t recNo = 101; recNo < 5003; ++recNo) {
    ASSERT_TRUE(Ok(t.Skip(1), t));
    ASSERT_EQ(NameOf(t), SampleName(recNo));
  }
  EXPECT_LE(t.IoCounters().ulReads - reads, uint64_t{5003} * t.RecordSize() / RecordBlocks::kBlockBytes + 2);
}

TEST_F(RecordIoTest, WrittenRecordsUpdateTheBuffer) {
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path_), t));
  ASSERT_TRUE(Ok(t.GoTo(3), t));
  ASSERT_TRUE(Ok(t.PutText(kName, "THREE"), t));
  ASSERT_TRUE(Ok(t.GoTo(1), t));
  const uint64_t reads = t.IoCounters().ulReads;
  ASSERT_TRUE(Ok(t.GoTo(3), t));
  EXPECT_EQ(t.IoCounters().ulReads, reads);
  EXPECT_EQ(NameOf(t), "THREE");
}

TEST_F(RecordIoTest, SharedGoToAndLockReReadWhatAnotherHandleChanged) {
  DbfOpenOptions shared;
  shared.fShared = true;
  DbfTable reader;
  DbfTable writer;  // a second handle locks and conflicts as another process would
  ASSERT_TRUE(Ok(reader.Open(path_, shared), reader));
  ASSERT_TRUE(Ok(writer.Open(path_, shared), writer));
  ASSERT_TRUE(Ok(writer.LockRecord(2), writer));
  ASSERT_TRUE(Ok(writer.GoTo(2), writer));
  ASSERT_TRUE(Ok(writer.PutText(kName, "CHANGED"), writer));
  ASSERT_TRUE(Ok(writer.Commit(), writer));

  // A forward step is served from the buffer read at record 1 ...
  const uint64_t reads = reader.IoCounters().ulReads;
  ASSERT_TRUE(Ok(reader.Skip(1), reader));
  EXPECT_EQ(reader.IoCounters().ulReads, reads);
  EXPECT_EQ(NameOf(reader), SampleName(2));
  // ... but a GoTo reads the record again.
  ASSERT_TRUE(Ok(reader.GoTo(2), reader));
  EXPECT_EQ(NameOf(reader), "CHANGED");

  ASSERT_TRUE(Ok(writer.PutText(kName, "AGAIN"), writer));
  ASSERT_TRUE(Ok(writer.UnlockRecord(2), writer));
  ASSERT_TRUE(Ok(reader.Skip(-1), reader));
  ASSERT_TRUE(Ok(reader.Skip(1), reader));  // from the buffer read at record 1
  ASSERT_TRUE(Ok(reader.LockRecord(2), reader));
  EXPECT_EQ(NameOf(reader), "AGAIN");
}

TEST_F(RecordIoTest, SharedTableSeesAppendsOfAnotherHandle) {
  DbfOpenOptions shared;
  shared.fShared = true;
  DbfTable reader;
  DbfTable writer;
  ASSERT_TRUE(Ok(reader.Open(path_, shared), reader));
  ASSERT_TRUE(Ok(writer.Open(path_, shared), writer));
  ASSERT_TRUE(AppendSample(writer, kRecords + 1, kRecords + 2));
  EXPECT_EQ(reader.RecordCount(), kRecords);
  ASSERT_TRUE(Ok(reader.GoBottom(), reader));
  EXPECT_EQ(reader.RecNo(), kRecords + 2);
  EXPECT_EQ(NameOf(reader), SampleName(kRecords + 2));
  ASSERT_TRUE(AppendSample(writer, kRecords + 3, kRecords + 3));
  ASSERT_TRUE(Ok(reader.Skip(1), reader));  // past the count this handle knew
  EXPECT_EQ(reader.RecNo(), kRecords + 3);
  EXPECT_EQ(NameOf(reader), SampleName(kRecords + 3));
  ASSERT_TRUE(Ok(reader.Skip(1), reader));
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.RecNo(), kRecords + 4);
  // From the end position a forward skip stays at the end; a backward one
  // finds the last record another handle appended.
  ASSERT_TRUE(AppendSample(writer, kRecords + 4, kRecords + 5));
  ASSERT_TRUE(Ok(reader.Skip(1), reader));
  EXPECT_TRUE(reader.AtEnd());
  ASSERT_TRUE(Ok(reader.Skip(-1), reader));
  EXPECT_EQ(NameOf(reader), SampleName(kRecords + 5));
}

// On a shared table, and on an exclusive one that reads the record alone.
TEST_F(RecordIoTest, ARecordMissingFromTheFileIsCorruption) {
  for (const bool fShared : {true, false}) {
    SCOPED_TRACE(fShared ? "shared" : "exclusive");
    ASSERT_TRUE(MakeSample(path_, kRecords, false));
    DbfOpenOptions options;
    options.fShared = fShared;
    options.ulHeldRecordBytes = RecordBlocks::kBlockBytes;
    DbfTable t;
    ASSERT_TRUE(Ok(t.Open(path_, options), t));
    std::filesystem::resize_file(path_, std::filesystem::file_size(path_) - 2 * t.RecordSize());
    EXPECT_EQ(t.GoTo(kRecords), kGenCorruption);
    EXPECT_EQ(t.LastError().uiSubCode, kDbfSubShortRead);
    EXPECT_TRUE(t.AtEnd());
  }
}

}  // namespace
