// DbfTable's life cycle and record protocol (host/dbf/table.cpp): create and
// reopen, the file bytes other programs rely on, moves and the end position,
// the hot buffer, append, delete and recall, read-only and shared rules.
#include "host/dbf/table.h"

#include <cstring>
#include <ctime>

#include "abi/host_services.h"
#include "host/dbf/format.h"
#include "tests/host/dbf/dbf_test_support.h"

using namespace quoril::host;

namespace {

using namespace dbf_test;

// Gives every test a scratch directory of its own and one table path in it. Most tests build the
// file with MakeSample and then open it through a separate DbfTable, so what they check has passed
// through the disk.
class TableTest : public ::testing::Test {
 protected:
  ScratchDir dir_;
  // Must stay declared after dir_: members are initialized in declaration order, and this
  // initializer uses dir_.
  std::string path_ = dir_ / "people.dbf";
};

TEST_F(TableTest, CreateWritesTheLevel3Layout) {
  ASSERT_TRUE(MakeSample(path_, 3, false));
  const std::vector<uint8_t> bytes = ReadBytes(path_);
  // A 32-byte prefix, one 32-byte descriptor for each of the four fields, and the 0x0D terminator:
  // 161 bytes.
  const uint32_t headerSize = 32 + 4 * 32 + 1;
  // The deletion flag, then NAME 10, AMOUNT 8, BORN 8 and OK 1: 28 bytes. With three records and
  // the closing 0x1A the file is 161 + 84 + 1 = 246 bytes.
  const uint32_t recordSize = 1 + 10 + 8 + 8 + 1;
  ASSERT_EQ(bytes.size(), headerSize + 3 * recordSize + 1);
  EXPECT_EQ(bytes[0], 0x03);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The year byte counts from 1900, as tm_year does, so it compares directly; tm_mon counts from 0
  // and needs the 1 added.
  EXPECT_EQ(bytes[1], local.tm_year);
  EXPECT_EQ(bytes[2], local.tm_mon + 1);
  EXPECT_EQ(bytes[3], local.tm_mday);
  EXPECT_EQ(bytes[4], 3);
  EXPECT_EQ(bytes[8] | bytes[9] << 8, headerSize);
  EXPECT_EQ(bytes[10] | bytes[11] << 8, recordSize);
  EXPECT_EQ(bytes[headerSize - 1], 0x0D);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[32]), 4), "NAME");
  EXPECT_EQ(bytes[32 + 11], 'C');
  EXPECT_EQ(bytes[64 + 16], 8);  // AMOUNT width
  EXPECT_EQ(bytes[64 + 17], 2);  // and decimals
  const char* first = reinterpret_cast<const char*>(&bytes[headerSize]);
  // Fields follow each other with no separators: a blank flag for a live record, NAME1 padded on
  // the right to 10, 1.25 padded on the left to 8, the date as 20000102, then T.
  EXPECT_EQ(std::string(first, recordSize), " NAME1         1.2520000102T");
  EXPECT_EQ(bytes.back(), 0x1A);
}

TEST_F(TableTest, ReopenReadsTheValuesBack) {
  ASSERT_TRUE(MakeSample(path_, 5, true));
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path_), t));
  EXPECT_EQ(t.RecordCount(), 5u);
  // The memo field changes the version byte: 0x83 here, against 0x03 for the sample without one.
  EXPECT_EQ(t.HeaderBytes()[0], 0x83);
  for (uint32_t k = 1; k <= 5; ++k) {
    ASSERT_TRUE(Ok(t.GoTo(k), t));
    EXPECT_EQ(NameOf(t), SampleName(k));
    double amount = 0;
    bool blank = true;
    ASSERT_TRUE(Ok(t.GetNumber(kAmount, &amount, &blank), t));
    EXPECT_DOUBLE_EQ(amount, SampleAmount(k));
    EXPECT_FALSE(blank);
    uint32_t day = 0;
    ASSERT_TRUE(Ok(t.GetDate(kBorn, &day), t));
    EXPECT_EQ(day, SampleDay(k));
    DbfLogical ok = DbfLogical::kUnset;
    ASSERT_TRUE(Ok(t.GetLogical(kOk, &ok), t));
    EXPECT_EQ(ok, k % 2 ? DbfLogical::kTrue : DbfLogical::kFalse);
    std::string note;
    ASSERT_TRUE(Ok(t.GetMemo(kNote, &note), t));
    EXPECT_EQ(note, SampleNote(k));
  }
  // The lookup ignores case, and a name that merely starts with a field's name does not match.
  EXPECT_EQ(t.FieldIndex("amount"), 1);
  EXPECT_EQ(t.FieldIndex("AMOUNTX"), -1);
}

TEST_F(TableTest, EndPositionIsABlankBuffer) {
  ASSERT_TRUE(MakeSample(path_, 3, false));
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path_), t));
  // Taken before any move, so that the comparison after the loop shows the moves refill one buffer
  // instead of allocating another.
  const uint8_t* buffer = t.RecordBuffer();
  // Zero, one past the last record and a number far beyond it all succeed and land on the same
  // place, record count + 1 = 4.
  for (uint32_t recNo : {0u, 4u, 99u}) {
    ASSERT_TRUE(Ok(t.GoTo(recNo), t));
    EXPECT_TRUE(t.AtEnd());
    EXPECT_EQ(t.RecNo(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.RecordBuffer()), t.RecordSize()),
              std::string(t.RecordSize(), ' '));
  }
  EXPECT_EQ(t.RecordBuffer(), buffer);  // the address the work area publishes stays
  // There is no record behind the blank buffer, so it cannot be marked as changed.
  EXPECT_NE(t.MarkHot(), 0u);
  EXPECT_EQ(t.LastError().uiSubCode, kDbfSubNoRecord);
}

TEST_F(TableTest, SkipStopsAtBothEnds) {
  ASSERT_TRUE(MakeSample(path_, 3, false));
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path_), t));
  struct Step {
    int64_t delta;
    uint32_t recNo;
    bool bof;
  };
  // Each row starts where the one before it stopped, the first at record 1, so the order matters.
  // Skipping forward halts at 4, the end position, and stays there. Skipping -5 from 3 halts at
  // record 1 and sets Bof, which the next skip clears. Skipping -2 from the end position counts
  // from 4 and gives 2.
  const Step steps[] = {{1, 2, false}, {1, 3, false}, {1, 4, false},  {1, 4, false}, {-1, 3, false},
                        {-5, 1, true}, {2, 3, false}, {10, 4, false}, {-2, 2, false}};
  for (const Step& s : steps) {
    ASSERT_TRUE(Ok(t.Skip(s.delta), t));
    EXPECT_EQ(t.RecNo(), s.recNo) << "skip " << s.delta;
    EXPECT_EQ(t.Bof(), s.bof) << "skip " << s.delta;
  }
  // The bottom is the last real record, not the end position after it.
  ASSERT_TRUE(Ok(t.GoBottom(), t));
  EXPECT_EQ(t.RecNo(), 3u);
}

TEST_F(TableTest, EmptyTableIsAtTheEnd) {
  ASSERT_TRUE(MakeSample(path_, 0, false));
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path_), t));
  EXPECT_TRUE(t.AtEnd());
  ASSERT_TRUE(Ok(t.GoBottom(), t));
  EXPECT_TRUE(t.AtEnd());
  // With no record 1 to halt on, skipping back leaves the table at the end and sets Bof as well,
  // so both flags hold at once.
  ASSERT_TRUE(Ok(t.Skip(-1), t));
  EXPECT_TRUE(t.AtEnd());
  EXPECT_TRUE(t.Bof());
}

TEST_F(TableTest, ChangesReachTheFileOnlyWhenCommitted) {
  ASSERT_TRUE(MakeSample(path_, 2, false));
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path_), t));
  ASSERT_TRUE(Ok(t.PutText(kName, "CHANGED"), t));
  EXPECT_TRUE(t.IsHot());
  const std::vector<uint8_t> before = ReadBytes(path_);
  // The + 1 steps over the deletion flag to the first byte of NAME, still the N of NAME1.
  EXPECT_EQ(before[t.HeaderSize() + 1], 'N');  // not yet written
  ASSERT_TRUE(Ok(t.Commit(), t));
  EXPECT_FALSE(t.IsHot());
  EXPECT_EQ(ReadBytes(path_)[t.HeaderSize() + 1], 'C');
  // A move commits a hot buffer (invariant 3).
  ASSERT_TRUE(Ok(t.GoTo(2), t));
  ASSERT_TRUE(Ok(t.Delete(), t));
  // Leaving record 2 is what writes its deletion flag; coming back then shows the stored state,
  // not the old buffer.
  ASSERT_TRUE(Ok(t.GoTo(1), t));
  ASSERT_TRUE(Ok(t.GoTo(2), t));
  EXPECT_TRUE(t.IsDeleted());
  ASSERT_TRUE(Ok(t.Recall(), t));
  // No move or Commit follows Recall, so the cleared flag reaches the file through Close.
  ASSERT_TRUE(Ok(t.Close(), t));
  ASSERT_TRUE(Ok(t.Open(path_), t));
  ASSERT_TRUE(Ok(t.GoTo(2), t));
  EXPECT_FALSE(t.IsDeleted());
}

TEST_F(TableTest, AppendKeepsTheEndOfFileByteAndTheCount) {
  ASSERT_TRUE(MakeSample(path_, 2, false));
  {
    DbfTable t;
    ASSERT_TRUE(Ok(t.Open(path_), t));
    ASSERT_TRUE(AppendSample(t, 3, 4));
    EXPECT_EQ(t.RecordCount(), 4u);
    EXPECT_TRUE(t.IsOpen());
    ASSERT_TRUE(Ok(t.Flush(), t));
    const std::vector<uint8_t> bytes = ReadBytes(path_);
    EXPECT_EQ(bytes[4], 4);
    // Exactly one end byte is counted: the appended records replace the old 0x1A and a new one
    // follows them.
    EXPECT_EQ(bytes.size(), t.HeaderSize() + 4 * t.RecordSize() + 1);
    EXPECT_EQ(bytes.back(), 0x1A);
    // An appended record not yet committed is written by Close.
    ASSERT_TRUE(Ok(t.Append(), t));
    ASSERT_TRUE(Ok(t.PutText(kName, "LAST"), t));
    ASSERT_TRUE(Ok(t.Close(), t));
  }
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path_), t));
  EXPECT_EQ(t.RecordCount(), 5u);
  ASSERT_TRUE(Ok(t.GoBottom(), t));
  EXPECT_EQ(NameOf(t), "LAST");
  EXPECT_EQ(ReadBytes(path_).back(), 0x1A);
}

TEST_F(TableTest, WriteHeaderTakesVersionAndReservedBytesFromTheImage) {
  ASSERT_TRUE(MakeSample(path_, 1, false));
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path_), t));
  uint8_t image[32];
  std::memcpy(image, t.HeaderBytes(), 32);
  image[0] = 0x07;
  image[4] = 99;  // the count is the table's, not the image's
  image[14] = 0x55;
  image[29] = 0x57;
  ASSERT_TRUE(Ok(t.WriteHeader(image), t));
  const std::vector<uint8_t> bytes = ReadBytes(path_);
  EXPECT_EQ(bytes[0], 0x07);
  EXPECT_EQ(bytes[4], 1);
  EXPECT_EQ(bytes[14], 0x55);
  EXPECT_EQ(bytes[29], 0x57);
  image[0] = 0x30;
  // A version byte the table does not accept is refused as a bad argument, and the 0x07 already in
  // the file stays, as the reopen shows.
  EXPECT_EQ(t.WriteHeader(image), kGenArgument);
  ASSERT_TRUE(Ok(t.Close(), t));
  ASSERT_TRUE(Ok(t.Open(path_), t));  // 0x07 opens
}

TEST_F(TableTest, ReadOnlyTableRefusesChangesAndWritesNothing) {
  ASSERT_TRUE(MakeSample(path_, 2, true));
  const std::vector<uint8_t> before = ReadBytes(path_);
  DbfTable t;
  DbfOpenOptions options;
  options.fReadOnly = true;
  ASSERT_TRUE(Ok(t.Open(path_, options), t));
  EXPECT_EQ(t.PutText(kName, "X"), kDbfGenReadOnly);
  EXPECT_EQ(t.Append(), kDbfGenReadOnly);
  EXPECT_EQ(t.Pack(), kDbfGenReadOnly);
  ASSERT_TRUE(Ok(t.Close(), t));
  // Comparing the whole file also covers the header, so even the date and count bytes must be
  // untouched by opening and closing.
  EXPECT_EQ(ReadBytes(path_), before);
}

TEST_F(TableTest, SharedChangeNeedsALock) {
  ASSERT_TRUE(MakeSample(path_, 2, false));
  DbfTable t;
  DbfOpenOptions options;
  options.fShared = true;
  ASSERT_TRUE(Ok(t.Open(path_, options), t));
  // The lock is checked before the buffer changes, which is why the table is not hot afterwards.
  EXPECT_EQ(t.PutText(kName, "X"), kDbfGenUnlocked);
  EXPECT_EQ(t.LastError().uiSubCode, kDbfSubNotLocked);
  EXPECT_FALSE(t.IsHot());
  ASSERT_TRUE(Ok(t.LockRecord(1), t));
  ASSERT_TRUE(Ok(t.PutText(kName, "X"), t));
  ASSERT_TRUE(Ok(t.UnlockRecord(1), t));  // commits first
  EXPECT_FALSE(t.IsHot());
  // Both calls are refused by the shared open itself, whatever locks are held.
  EXPECT_EQ(t.Pack(), kDbfGenShared);
  EXPECT_EQ(t.Zap(), kDbfGenShared);
  ASSERT_TRUE(Ok(t.Append(), t));  // an appended record is locked
  ASSERT_TRUE(Ok(t.PutText(kName, "NEW"), t));
  ASSERT_TRUE(Ok(t.Close(), t));
  ASSERT_TRUE(Ok(t.Open(path_), t));
  EXPECT_EQ(NameOf(t), "X");
  EXPECT_EQ(t.RecordCount(), 3u);
  ASSERT_TRUE(Ok(t.GoTo(3), t));
  EXPECT_EQ(NameOf(t), "NEW");
}

TEST_F(TableTest, OpenErrorsNameTheFile) {
  DbfTable t;
  EXPECT_EQ(t.Open(dir_ / "missing"), kGenOpen);
  EXPECT_EQ(t.LastError().uiSubCode, kDbfSubOpenTable);
  EXPECT_EQ(t.LastError().uiOsCode, kOsFileNotFound);
  // The extension is added before the file is looked for, so the error carries the completed name.
  EXPECT_EQ(t.LastError().fileName, dir_ / "missing.dbf");
  EXPECT_FALSE(t.IsOpen());
  EXPECT_EQ(t.GoTo(1), kGenArgument);
  EXPECT_EQ(t.LastError().uiSubCode, kDbfSubNotOpen);
}

TEST_F(TableTest, ExclusiveOpenKeepsOthersOut) {
  ASSERT_TRUE(MakeSample(path_, 1, false));
  DbfTable a;
  ASSERT_TRUE(Ok(a.Open(path_), a));
  // Both tables live in one process, so the exclusion has to work between two handles of the same
  // process, not just between processes.
  DbfTable b;
  EXPECT_EQ(b.Open(path_), kGenOpen);
  EXPECT_EQ(b.LastError().uiOsCode, kOsSharingViolation);
}

TEST_F(TableTest, CreateReplacesAnExistingTableAndLeavesItOpen) {
  ASSERT_TRUE(MakeSample(path_, 4, true));
  DbfTable t;
  const std::vector<DbfFieldDef> defs = {{"ID", 'N', 5, 0}};
  ASSERT_TRUE(Ok(t.Create(path_, defs), t));
  // Nothing of the four old records remains; the new table is open and empty, so it stands at the
  // end.
  EXPECT_TRUE(t.AtEnd());
  EXPECT_EQ(t.RecordCount(), 0u);
  ASSERT_TRUE(Ok(t.Append(), t));
  ASSERT_TRUE(Ok(t.PutNumber(0, 42), t));
  ASSERT_TRUE(Ok(t.Close(), t));
  ASSERT_TRUE(Ok(t.Open(path_), t));
  double id = 0;
  ASSERT_TRUE(Ok(t.GetNumber(0, &id), t));
  EXPECT_EQ(id, 42);
  EXPECT_EQ(t.MemoPath(), "");
}

TEST_F(TableTest, NameWithoutExtensionGetsDbf) {
  DbfTable t;
  const std::vector<DbfFieldDef> defs = {{"ID", 'N', 5, 0}};
  ASSERT_TRUE(Ok(t.Create(dir_ / "plain", defs), t));
  EXPECT_EQ(t.Path(), dir_ / "plain.dbf");
  ASSERT_TRUE(Ok(t.Close(), t));
  // Open completes a bare name by the same rule as Create, so both reach plain.dbf.
  ASSERT_TRUE(Ok(t.Open(dir_ / "plain"), t));
}

}  // namespace
