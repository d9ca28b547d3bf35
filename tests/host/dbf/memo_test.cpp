// The .dbt memo file (host/dbf/memo.cpp): its bytes, the references in M
// fields, and missing or damaged memo files strict and lenient.
#include "host/dbf/memo.h"

#include <cstring>
#include <filesystem>

#include "abi/coding.h"
#include "tests/host/dbf/dbf_test_support.h"

using namespace quoril::host;

namespace {

using namespace dbf_test;

// The block number in an M field is ten characters of text. Padding is accepted on either side of
// the digits but not between them, and a blank or empty field means block 0, no memo.
TEST(MemoRef, ParseAndFormat) {
  // The expected value is 64 bits wide so that it can hold both -1, for a refusal, and 4294967295,
  // the largest block number accepted.
  const std::pair<const char*, int64_t> cases[] = {
      {"         1", 1},
      {"1         ", 1},
      {"0000000012", 12},
      {"          ", 0},
      {"", 0},
      {"  12a     ", -1},
      {"-1", -1},
      {"4294967295", 4294967295},
      {"4294967296", -1},
      {" 1 2", -1},
  };
  for (const auto& [raw, expected] : cases) {
    // Starts at a value none of the cases expects, so a parse that reports success without storing
    // a result is noticed.
    uint32_t block = 7;
    EXPECT_EQ(ParseMemoRef(raw, &block), expected >= 0) << raw;
    if (expected >= 0) {
      EXPECT_EQ(block, expected) << raw;
    }
  }
  // The buffer has exactly the width of the field and no room for a terminating zero, which is why
  // the strings below are built with an explicit length.
  char out[kDbtRefWidth];
  FormatMemoRef(512, out);
  EXPECT_EQ(std::string(out, kDbtRefWidth), "       512");
  // Block 0 is written as blanks, the same form that parses back to 0.
  FormatMemoRef(0, out);
  EXPECT_EQ(std::string(out, kDbtRefWidth), "          ");
}

// Starts from a fresh sample table with memos. The helpers share table_, which a test has to open
// before it calls MemoOf or RefOf.
class MemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeSample(path_, 3, true));  // three one-block memos: blocks 1, 2, 3
  }
  ::testing::AssertionResult OpenTable(bool fLenient) {
    DbfOpenOptions options;
    options.fLenient = fLenient;
    return Ok(table_.Open(path_, options), table_);
  }
  // Moves the table to recNo and leaves it there, so a later call without GoTo works on that
  // record. It uses EXPECT because the ASSERT macros cannot be used in a function that returns a
  // value.
  std::string MemoOf(uint32_t recNo) {
    std::string text;
    EXPECT_TRUE(Ok(table_.GoTo(recNo), table_));
    EXPECT_TRUE(Ok(table_.GetMemo(kNote, &text), table_));
    return text;
  }
  // GetText on an M field gives the stored reference, not the memo text.
  std::string RefOf(uint32_t recNo) {
    std::string_view raw;
    EXPECT_TRUE(Ok(table_.GoTo(recNo), table_));
    EXPECT_TRUE(Ok(table_.GetText(kNote, &raw), table_));
    return std::string(raw);
  }

  // Declared first because both paths are initialized from it.
  ScratchDir dir_;
  std::string path_ = dir_ / "notes.dbf";
  std::string memoPath_ = dir_ / "notes.dbt";
  DbfTable table_;
};

TEST_F(MemoTest, FileLayout) {
  const std::vector<uint8_t> memo = ReadBytes(memoPath_);
  // One header block and three memo blocks, 2048 bytes; the next free block in the header is
  // therefore 4.
  ASSERT_EQ(memo.size(), 4u * kDbtBlockSize);
  EXPECT_EQ(GetU32Le(memo.data()), 4u);
  EXPECT_EQ(memo[16], 0x03);
  const std::string first = SampleNote(1);
  // Block numbers count from the start of the file, so block 1 begins at byte 512, right after the
  // header block.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&memo[512]), first.size()), first);
  EXPECT_EQ(memo[512 + first.size()], 0x1A);
  EXPECT_EQ(memo[512 + first.size() + 1], 0x1A);
  ASSERT_TRUE(OpenTable(false));
  EXPECT_EQ(table_.MemoPath(), memoPath_);
  EXPECT_EQ(RefOf(1), "         1");
  EXPECT_EQ(RefOf(3), "         3");
}

// A replaced memo is not rewritten in its old block; its text is appended and the reference
// changed.
TEST_F(MemoTest, NewTextGoesToTheEnd) {
  ASSERT_TRUE(OpenTable(false));
  const std::string longText(1500, 'L');  // 1502 bytes with the end mark: 3 blocks
  ASSERT_TRUE(Ok(table_.GoTo(2), table_));
  ASSERT_TRUE(Ok(table_.PutMemo(kNote, longText), table_));
  ASSERT_TRUE(Ok(table_.GoTo(3), table_));
  ASSERT_TRUE(Ok(table_.PutMemo(kNote, ""), table_));
  ASSERT_TRUE(Ok(table_.Close(), table_));
  // The long text takes blocks 4, 5 and 6, since two blocks hold only 1024 bytes. The empty text
  // takes none, so the next free block is 7.
  EXPECT_EQ(GetU32Le(ReadBytes(memoPath_).data()), 7u);
  ASSERT_TRUE(OpenTable(false));
  EXPECT_EQ(RefOf(2), "         4");
  EXPECT_EQ(MemoOf(2), longText);
  EXPECT_EQ(RefOf(3), "          ");
  EXPECT_EQ(MemoOf(3), "");
  EXPECT_EQ(MemoOf(1), SampleNote(1));
  // 0x1A ends a memo, so text containing it could not be read back whole and is refused. The
  // literal is split because "\x1Ab" would be read as one hexadecimal escape.
  EXPECT_EQ(table_.PutMemo(kNote,
                           "a\x1A"
                           "b"),
            kGenDataType);
}

TEST_F(MemoTest, ASingleEndMarkEndsAMemo) {
  std::vector<uint8_t> memo = ReadBytes(memoPath_);
  const std::string first = SampleNote(1);
  // Only the second of the two end marks is overwritten; the first must be enough to stop the
  // read.
  memo[512 + first.size() + 1] = 'Z';  // another writer's single 0x1A
  WriteBytes(memoPath_, memo);
  ASSERT_TRUE(OpenTable(false));
  EXPECT_EQ(MemoOf(1), first);
}

TEST_F(MemoTest, MissingMemoFile) {
  std::filesystem::remove(memoPath_);
  EXPECT_EQ(table_.Open(path_), kGenOpen);
  EXPECT_EQ(table_.LastError().uiSubCode, kDbfSubOpenMemo);
  // The error names the memo file, not the table that was being opened.
  EXPECT_EQ(table_.LastError().fileName, memoPath_);
  ASSERT_TRUE(OpenTable(true));
  EXPECT_EQ(table_.Warnings().size(), 1u);
  // Without a memo file, memos read as empty but writing fails, because there is nowhere to put
  // the text.
  EXPECT_EQ(MemoOf(1), "");
  EXPECT_EQ(table_.PutMemo(kNote, "text"), kGenWrite);
}

TEST_F(MemoTest, DamagedMemoHeader) {
  struct Case {
    const char* name;
    void (*damage)(std::vector<uint8_t>&);
  };
  const Case cases[] = {
      {"short file", [](std::vector<uint8_t>& m) { m.resize(100); }},
      {"next free naming the header", [](std::vector<uint8_t>& m) { PutU32Le(m.data(), 0); }},
      {"next free far beyond the file",
       [](std::vector<uint8_t>& m) { PutU32Le(m.data(), 1000000); }},
  };
  const std::vector<uint8_t> good = ReadBytes(memoPath_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> memo = good;
    c.damage(memo);
    WriteBytes(memoPath_, memo);
    EXPECT_EQ(table_.Open(path_), kGenCorruption);
    EXPECT_EQ(table_.LastError().uiSubCode, kDbfSubMemoHeader);
    ASSERT_TRUE(OpenTable(true));
    EXPECT_FALSE(table_.Warnings().empty());
    // New memos go after the end of the file and overwrite nothing.
    ASSERT_TRUE(Ok(table_.GoTo(1), table_));
    ASSERT_TRUE(Ok(table_.PutMemo(kNote, "new"), table_));
    ASSERT_TRUE(Ok(table_.Commit(), table_));
    EXPECT_EQ(MemoOf(1), "new");
    if (memo.size() >= 3 * kDbtBlockSize) {
      EXPECT_EQ(MemoOf(2), SampleNote(2));
    }
    ASSERT_TRUE(Ok(table_.Close(), table_));
  }
}

// A next free block behind the file's end is what a writer stopped between
// its memo and the header leaves: strict tables, exclusive and shared, read
// every memo without a word, and the next memo goes to the file's end and
// moves the next free block there.
TEST_F(MemoTest, ANextFreeBlockBehindTheEndIsNoDamage) {
  std::vector<uint8_t> memo = ReadBytes(memoPath_);
  const std::string orphan = "the memo of a writer that stopped\x1A\x1A";
  memo.resize(4 * kDbtBlockSize + 2 * kDbtBlockSize, 0);  // two blocks no record names
  std::memcpy(&memo[4 * kDbtBlockSize], orphan.data(), orphan.size());
  PutU32Le(memo.data(), 4);
  const std::vector<uint8_t> table = ReadBytes(path_);
  for (const bool fShared : {false, true}) {
    SCOPED_TRACE(fShared ? "shared" : "exclusive");
    WriteBytes(path_, table);
    WriteBytes(memoPath_, memo);
    DbfOpenOptions options;
    options.fShared = fShared;
    ASSERT_TRUE(Ok(table_.Open(path_, options), table_));
    EXPECT_TRUE(table_.Warnings().empty());
    for (uint32_t k = 1; k <= 3; ++k) EXPECT_EQ(MemoOf(k), SampleNote(k));
    ASSERT_TRUE(Ok(table_.GoTo(2), table_));
    if (fShared) {
      ASSERT_TRUE(Ok(table_.LockRecord(2), table_));
    }
    ASSERT_TRUE(Ok(table_.PutMemo(kNote, "after the stopped one"), table_));
    ASSERT_TRUE(Ok(table_.Commit(), table_));
    EXPECT_EQ(RefOf(2), "         6");
    ASSERT_TRUE(Ok(table_.Close(), table_));
    EXPECT_EQ(GetU32Le(ReadBytes(memoPath_).data()), 7u);
    ASSERT_TRUE(OpenTable(false));
    EXPECT_EQ(MemoOf(2), "after the stopped one");
    EXPECT_EQ(MemoOf(3), SampleNote(3));
    ASSERT_TRUE(Ok(table_.Close(), table_));
  }
}

// Another process's next free block past the file's end, met by a shared
// writer after its open: the strict writer refuses and writes nothing, the
// lenient one writes at the end, over no memo.
TEST_F(MemoTest, ASharedWriterRefusesANextFreeBlockPastTheEnd) {
  for (const bool fLenient : {false, true}) {
    SCOPED_TRACE(fLenient ? "lenient" : "strict");
    ASSERT_TRUE(MakeSample(path_, 3, true));
    DbfOpenOptions options;
    options.fShared = true;
    options.fLenient = fLenient;
    ASSERT_TRUE(Ok(table_.Open(path_, options), table_));
    std::vector<uint8_t> memo = ReadBytes(memoPath_);
    PutU32Le(memo.data(), 99);
    WriteBytes(memoPath_, memo);
    ASSERT_TRUE(Ok(table_.GoTo(1), table_));
    ASSERT_TRUE(Ok(table_.LockRecord(1), table_));
    const uint32_t status = table_.PutMemo(kNote, "new");
    if (!fLenient) {
      EXPECT_EQ(status, kGenCorruption);
      EXPECT_NE(table_.LastError().detail.find("past the end"), std::string::npos) << table_.LastError().detail;
      ASSERT_TRUE(Ok(table_.Close(), table_));
      EXPECT_EQ(ReadBytes(memoPath_), memo);
      continue;
    }
    ASSERT_TRUE(Ok(status, table_));
    ASSERT_TRUE(Ok(table_.Commit(), table_));
    EXPECT_EQ(RefOf(1), "         4");
    EXPECT_EQ(MemoOf(1), "new");
    EXPECT_EQ(MemoOf(3), SampleNote(3));
    ASSERT_TRUE(Ok(table_.Close(), table_));
    EXPECT_EQ(GetU32Le(ReadBytes(memoPath_).data()), 5u);
  }
}

// A bad reference does not stop the table from opening; it shows only when that memo is read.
TEST_F(MemoTest, BadReferences) {
  struct Case {
    const char* ref;
    const char* detail;
  };
  const Case cases[] = {{"       999", "outside the memo file"},
                        {"    12x   ", "not a memo block number"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    // Write the reference behind the table's back (PutText refuses M fields).
    std::vector<uint8_t> bytes = ReadBytes(path_);
    // Header of 32 + 5 * 32 + 1 = 193 bytes, then the deletion flag and the four fields before
    // NOTE, 10 + 8 + 8 + 1: the reference of record 1 starts at byte 221.
    const size_t at = (32 + 5 * 32 + 1) + 1 + 10 + 8 + 8 + 1;
    std::memcpy(&bytes[at], c.ref, 10);
    WriteBytes(path_, bytes);
    ASSERT_TRUE(OpenTable(false));
    std::string text;
    // No GoTo is needed, since an open leaves the table at record 1.
    EXPECT_EQ(table_.GetMemo(kNote, &text), kGenCorruption);
    EXPECT_NE(table_.LastError().detail.find(c.detail), std::string::npos)
        << table_.LastError().detail;
    EXPECT_NE(table_.LastError().detail.find("record 1, field NOTE"), std::string::npos);
    ASSERT_TRUE(Ok(table_.Close(), table_));
    ASSERT_TRUE(OpenTable(true));
    // Filled beforehand to show that the lenient read clears the caller's string.
    text = "x";
    ASSERT_TRUE(Ok(table_.GetMemo(kNote, &text), table_));
    EXPECT_EQ(text, "");
    EXPECT_EQ(table_.Warnings().size(), 1u);
    ASSERT_TRUE(Ok(table_.Close(), table_));
  }
}

TEST_F(MemoTest, MemoWithoutEndMark) {
  std::vector<uint8_t> memo = ReadBytes(memoPath_);
  // Leaves 1541 bytes, so block 3 has only the first five characters of its text.
  memo.resize(3 * kDbtBlockSize + 5);  // record 3's memo loses its end mark
  // The next free block is still 4, which the strict open accepts, so the fault comes up only in
  // GetMemo.
  PutU32Le(memo.data(), 4);
  WriteBytes(memoPath_, memo);
  ASSERT_TRUE(OpenTable(false));
  ASSERT_TRUE(Ok(table_.GoTo(3), table_));
  std::string text;
  EXPECT_EQ(table_.GetMemo(kNote, &text), kGenCorruption);
  EXPECT_EQ(table_.LastError().uiSubCode, kDbfSubMemoBlock);
  ASSERT_TRUE(Ok(table_.Close(), table_));
  ASSERT_TRUE(OpenTable(true));
  ASSERT_TRUE(Ok(table_.GoTo(3), table_));
  ASSERT_TRUE(Ok(table_.GetMemo(kNote, &text), table_));
  // A lenient read returns what is left of the text instead of dropping it.
  EXPECT_EQ(text, SampleNote(3).substr(0, 5));
}

// Writes ref into record recNo's NOTE field behind the table's back.
void PutRefInFile(const std::string& path, uint32_t recNo, const char* ref) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  const size_t recordSize = 1 + 10 + 8 + 8 + 1 + 10;
  const size_t at = (32 + 5 * 32 + 1) + (recNo - 1) * recordSize + 1 + 10 + 8 + 8 + 1;
  std::memcpy(&bytes[at], ref, 10);
  WriteBytes(path, bytes);
}

// A damaged memo file is not written into: strict tables refuse every new
// memo, naming the damaged record and field; lenient tables write, but
// never where a record's memo is or would read on into.
TEST_F(MemoTest, NoMemoIsWrittenIntoDamage) {
  struct Case {
    const char* szWhat;
    uint32_t recNo;          // the damaged record
    const char* szRef;       // its new reference, or null
    size_t cutTo;            // the memo file cut to this length, or 0
    bool fLenientWrites;     // a lenient table writes a new memo
    const char* szDamaged;   // what the damaged record reads leniently
  };
  const Case cases[] = {
      {"reference at the next free block", 2, "         4", 0, false, ""},
      {"reference far past the end", 2, "       999", 0, true, ""},
      {"last memo without its end mark", 3, nullptr, 3 * kDbtBlockSize + 5, true, "memo "},
  };
  const std::vector<uint8_t> table = ReadBytes(path_);
  const std::vector<uint8_t> memo = ReadBytes(memoPath_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szWhat);
    WriteBytes(path_, table);
    std::vector<uint8_t> damagedMemo = memo;
    if (c.cutTo != 0) damagedMemo.resize(c.cutTo);
    WriteBytes(memoPath_, damagedMemo);
    if (c.szRef != nullptr) PutRefInFile(path_, c.recNo, c.szRef);

    ASSERT_TRUE(OpenTable(false));
    ASSERT_TRUE(Ok(table_.Append(), table_));
    EXPECT_EQ(table_.PutMemo(kNote, "new text"), kGenCorruption);
    const std::string where = "record " + std::to_string(c.recNo) + ", field NOTE";
    EXPECT_NE(table_.LastError().detail.find(where), std::string::npos) << table_.LastError().detail;
    ASSERT_TRUE(Ok(table_.Close(), table_));
    EXPECT_EQ(ReadBytes(memoPath_), damagedMemo);

    ASSERT_TRUE(OpenTable(true));
    ASSERT_TRUE(Ok(table_.Append(), table_));
    const uint32_t added = table_.RecNo();
    const uint32_t status = table_.PutMemo(kNote, "new text");
    if (c.fLenientWrites) {
      ASSERT_TRUE(Ok(status, table_));
      ASSERT_TRUE(Ok(table_.Commit(), table_));
      EXPECT_EQ(MemoOf(added), "new text");
    } else {
      EXPECT_EQ(status, kGenCorruption);
      EXPECT_NE(table_.LastError().detail.find(where), std::string::npos);
    }
    EXPECT_EQ(MemoOf(c.recNo), c.szDamaged);
    EXPECT_EQ(MemoOf(1), SampleNote(1));
    // The damaged record's own memo may be replaced: nothing else reads there.
    ASSERT_TRUE(Ok(table_.GoTo(c.recNo), table_));
    ASSERT_TRUE(Ok(table_.PutMemo(kNote, "replaced"), table_));
    EXPECT_EQ(MemoOf(c.recNo), "replaced");
    ASSERT_TRUE(Ok(table_.Close(), table_));
  }
}

}  // namespace
