// Batched record writes (host/dbf/batch.cpp): for each script of changes the
// files written inside a batch are byte for byte those written without it,
// in far fewer writes, and moves inside the batch see the held records; a
// held write that fails loses exactly the held records and leaves the file
// as it was; only an exclusive, writable table takes a batch.
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <string>

#include "abi/host_services.h"
#include "tests/host/dbf/dbf_test_support.h"

namespace {

using namespace dbf_test;

// A record of about 1 KiB, so that a few thousand fill the batch's buffer
// more than once.
const std::vector<DbfFieldDef> kWideFields = {{"NAME", 'C', 1000, 0}, {"N", 'N', 8, 0}, {"NOTE", 'M', 10, 0}};
constexpr uint32_t kWideName = 0, kWideN = 1, kWideNote = 2;
constexpr uint32_t kRecords = 2500;  // about 2.4 MiB of records

std::string NameOf(uint32_t k, const char* tag) { return std::string(tag) + std::to_string(k); }

uint32_t AppendWide(DbfTable& t, uint32_t from, uint32_t to) {
  for (uint32_t k = from; k <= to; ++k) {
    uint32_t status = t.Append();
    if (status == 0) status = t.PutText(kWideName, NameOf(k, "A"));
    if (status == 0) status = t.PutNumber(kWideN, k);
    if (status == 0 && k % 500 == 0) status = t.PutMemo(kWideNote, "memo " + std::to_string(k));
    if (status == 0) status = t.Commit();
    if (status != 0) return status;
  }
  return 0;
}

// Changes record k's name (on a record of the file, or one the batch holds).
uint32_t Rename(DbfTable& t, uint32_t k, const char* tag) {
  uint32_t status = t.GoTo(k);
  if (status == 0) status = t.PutText(kWideName, NameOf(k, tag));
  return status;
}

struct Script {
  const char* name;
  uint32_t uiBefore;  // records appended before the batch (outside it)
  uint32_t uiFewer;   // the batch makes at least this many times fewer writes
  std::function<uint32_t(DbfTable&)> run;
};

const Script kScripts[] = {
    {"appends only", 0, 100, [](DbfTable& t) { return AppendWide(t, 1, kRecords); }},
    {"appends, then changes of held records and a delete", 0, 100,
     [](DbfTable& t) {
       uint32_t status = AppendWide(t, 1, kRecords);
       for (uint32_t k : {kRecords, 3u, kRecords - 1, 3u}) status = status != 0 ? status : Rename(t, k, "B");
       if (status == 0) status = t.GoTo(7);
       if (status == 0) status = t.Delete();
       return status;
     }},
    // Changes a few records apart are written in runs, with the records
    // between them again from their read blocks; the others a write each.
    {"changes of the file's records among appends", 1200, 3,
     [](DbfTable& t) {
       uint32_t status = 0;
       for (uint32_t k = 1; status == 0 && k <= 1200; k += 3) status = Rename(t, k, "C");
       if (status == 0) status = AppendWide(t, 1201, kRecords);
       for (uint32_t k = 2; status == 0 && k <= 1200; k += 7) status = Rename(t, k, "D");
       if (status == 0) status = t.GoTo(1199);
       if (status == 0) status = t.Recall();
       return status;
     }},
};

class BatchTest : public ::testing::Test {
 protected:
  // Runs the script on a new table at path, in a batch or not; the table
  // is closed afterwards. Returns the writes the script made.
  uint64_t Write(const Script& script, const std::string& path, bool fBatch) {
    DbfTable t;
    EXPECT_TRUE(Ok(t.Create(path, kWideFields), t));
    EXPECT_EQ(AppendWide(t, 1, script.uiBefore), 0u);
    const uint64_t before = t.IoCounters().ulWrites;
    if (fBatch) {
      EXPECT_TRUE(Ok(t.BeginBatch(), t));
    }
    EXPECT_TRUE(Ok(script.run(t), t));
    if (fBatch) {
      EXPECT_TRUE(Ok(t.EndBatch(), t));
    }
    const uint64_t writes = t.IoCounters().ulWrites - before;
    EXPECT_TRUE(Ok(t.Close(), t));
    return writes;
  }

  ScratchDir dir_;
};

TEST_F(BatchTest, WritesTheSameFilesInFewWrites) {
  for (const Script& script : kScripts) {
    SCOPED_TRACE(script.name);
    const std::string plain = dir_ / "plain.dbf", batched = dir_ / "batched.dbf";
    const uint64_t plainWrites = Write(script, plain, false);
    const uint64_t batchedWrites = Write(script, batched, true);
    EXPECT_EQ(ReadBytes(plain), ReadBytes(batched));
    EXPECT_EQ(ReadBytes(dir_ / "plain.dbt"), ReadBytes(dir_ / "batched.dbt"));
    EXPECT_LE(batchedWrites * script.uiFewer, plainWrites);
  }
}

TEST_F(BatchTest, MovesSeeTheHeldRecords) {
  DbfTable t;
  ASSERT_TRUE(Ok(t.Create(dir_ / "held.dbf", kWideFields), t));
  ASSERT_EQ(AppendWide(t, 1, 10), 0u);
  ASSERT_TRUE(Ok(t.BeginBatch(), t));
  ASSERT_EQ(AppendWide(t, 11, 20), 0u);
  ASSERT_EQ(Rename(t, 4, "X"), 0u);
  ASSERT_EQ(Rename(t, 15, "X"), 0u);
  const uint64_t writes = t.IoCounters().ulWrites;
  for (uint32_t k : {15u, 4u, 20u, 1u, 11u}) {
    ASSERT_TRUE(Ok(t.GoTo(k), t));
    std::string_view text;
    ASSERT_TRUE(Ok(t.GetText(kWideName, &text), t));
    EXPECT_EQ(text.substr(0, text.find(' ')), NameOf(k, k == 4 || k == 15 ? "X" : "A"));
  }
  EXPECT_EQ(t.RecordCount(), 20u);
  EXPECT_EQ(t.IoCounters().ulWrites, writes);  // nothing written yet
  ASSERT_TRUE(Ok(t.Close(), t));               // writes the held records
  DbfTable again;
  ASSERT_TRUE(Ok(again.Open(dir_ / "held.dbf"), again));
  EXPECT_EQ(again.RecordCount(), 20u);
  ASSERT_TRUE(Ok(again.GoTo(15), again));
  std::string_view text;
  ASSERT_TRUE(Ok(again.GetText(kWideName, &text), again));
  EXPECT_EQ(text.substr(0, 3), "X15");
}

TEST_F(BatchTest, OnlyAnExclusiveWritableTableTakesABatch) {
  ASSERT_TRUE(MakeSample(dir_ / "s.dbf", 3, false));
  struct Refusal {
    bool fShared, fReadOnly;
    uint32_t uiGen;
  };
  for (const Refusal& r : {Refusal{true, false, kDbfGenShared}, Refusal{false, true, kDbfGenReadOnly}}) {
    DbfTable t;
    DbfOpenOptions options;
    options.fShared = r.fShared;
    options.fReadOnly = r.fReadOnly;
    ASSERT_TRUE(Ok(t.Open(dir_ / "s.dbf", options), t));
    EXPECT_EQ(t.BeginBatch(), r.uiGen);
    EXPECT_FALSE(t.InBatch());
  }
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(dir_ / "s.dbf"), t));
  ASSERT_TRUE(Ok(t.BeginBatch(), t));
  EXPECT_EQ(t.BeginBatch(), kGenArgument);  // not twice
}

// A full disk while the batch writes: the commit that filled the batch
// fails with the system's cause, the held records are lost, and the file
// is byte for byte what it was before the batch.
TEST_F(BatchTest, AFailedHeldWriteLosesTheHeldRecordsAndNothingElse) {
  const std::string path = dir_ / "full.dbf";
  {
    DbfTable t;
    ASSERT_TRUE(Ok(t.Create(path, kWideFields), t));
    ASSERT_EQ(AppendWide(t, 1, 100), 0u);
    ASSERT_TRUE(Ok(t.Close(), t));
  }
  const std::vector<uint8_t> before = ReadBytes(path);
  const uint64_t limit = before.size() + 100 * 1024;  // room for a tenth of the batch
  const int32_t verdict = host_test::RunInChild([&]() -> int32_t {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 10;
    DbfTable t;
    if (t.Open(path) != 0 || t.BeginBatch() != 0) return 11;
    if (Rename(t, 5, "LOST") != 0) return 12;
    uint32_t status = 0;
    uint32_t k = 101;
    for (; status == 0 && k < 5000; ++k) status = AppendWide(t, k, k);
    if (status != kGenWrite || t.LastError().uiOsCode != kOsDiskFull) return 13;
    if (t.RecordCount() != 100 || t.InBatch() == false) return 14;
    if (t.GoTo(5) != 0) return 15;
    std::string_view text;
    if (t.GetText(kWideName, &text) != 0 || text.substr(0, 2) != "A5") return 16;
    if (t.EndBatch() != 0 || t.Close() != 0) return 17;
    return 0;
  });
  EXPECT_EQ(verdict, 0);
  EXPECT_EQ(ReadBytes(path), before);
}

}  // namespace
