// A shared index whose publish failed (its pages could not be written, as
// on a full disk): the change is reported as missing from the index, and the
// pages it could not write are dropped at once. They never reach the file
// later (at the next lock, the close or an eviction), whether or not another
// process changed the file meanwhile: the file stays sound, keeps every key
// published before, holds the other process's change, and misses the failed
// change as reported (the pages a failed split grew the file by stay unused
// until the index is rebuilt).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/index_report.h"
#include "api/quoril.h"
#include "host/page_cache.h"
#include "ntxfile/header.h"
#include "ntxfile/page.h"
#include "tests/host/host_test_support.h"
#include "tests/support/index_harness.h"

using namespace quoril::host;

namespace {

constexpr uint32_t kKeyLen = 10;

// An empty many-readers index on NAME (C 10).
void WriteNameIndex(const std::string& path) {
  index_test::IndexDef def;
  def.uiKeyLen = kKeyLen;
  std::vector<uint8_t> image = index_test::EmptyIndexImage(def);
  PutU16Le(image.data() + kHeaderFlags, kFlagSignature | kFlagMultiReader);
  std::memset(image.data() + kHeaderKeyExpr, 0, kHeaderExprSize);
  std::memcpy(image.data() + kHeaderKeyExpr, "NAME", 4);
  ASSERT_TRUE(index_test::WriteWholeFile(path, image));
}

std::string Name(const std::string& who, uint32_t n) {
  std::string name = who + std::to_string(n);
  name.resize(kKeyLen, ' ');
  return name;
}

void AppendName(quoril::Table& table, const std::string& name) {
  table.Append();
  table.Put("NAME", quoril::Value::Text(name));
  table.Commit();
}

// The names the index holds, in key order, read through a table opened
// anew (the process's one Runtime: the changing table is closed by then).
std::vector<std::string> IndexedNames(quoril::Runtime& runtime, const std::string& tablePath,
                                      const std::string& indexPath) {
  quoril::OpenOptions shared;
  shared.shared = true;
  std::unique_ptr<quoril::Table> table = runtime.Open(tablePath, shared);
  table->OpenIndex(indexPath);
  std::vector<std::string> names;
  for (quoril::Table& record : table->InOrder()) names.push_back(record.RawText("NAME"));
  table->Close();
  return names;
}

bool Holds(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A root leaf holds this many keys; the next one splits it.
const uint32_t kFullLeaf = GeometryForKeyLength(kKeyLen).uiMaxKeys;

struct FailedPublishCase {
  const char* name;
  uint32_t uiBefore;  // keys the index holds when the publish fails
  bool fOtherWrites;  // another process changes the file before this one locks it again
  bool fAppendAfter;  // this process changes the index again before it closes it
};

class FailedPublishTest : public ::testing::TestWithParam<FailedPublishCase> {};

TEST_P(FailedPublishTest, StalePagesNeverReachTheFile) {
  const FailedPublishCase& c = GetParam();
  test_support::ScratchDir dir;
  const std::string tablePath = dir / "people.dbf";
  const std::string indexPath = dir / "byname.ntx";
  {
    quoril::Runtime runtime;
    runtime.Create(tablePath, {{"NAME", 'C', kKeyLen, 0}})->Close();
    WriteNameIndex(indexPath);
    quoril::OpenOptions shared;
    shared.shared = true;
    std::unique_ptr<quoril::Table> mine = runtime.Open(tablePath, shared);
    mine->OpenIndex(indexPath);
    for (uint32_t n = 0; n < c.uiBefore; ++n) AppendName(*mine, Name("A", n));

    const std::string failed = Name("FAILED", 0);
    const quoril::IndexReport before = quoril::InspectIndexFile(indexPath, false);
    PageCacheFailWritesFromCall(1);
    EXPECT_THROW(AppendName(*mine, failed), quoril::Error);
    PageCacheFailWritesFromCall(0);
    const quoril::IndexReport failedReport = quoril::InspectIndexFile(indexPath, false);
    ASSERT_EQ(failedReport.changeCount, before.changeCount);
    // A split grows the file before it changes a page; those pages are the
    // failed change's.
    const uint64_t grown = failedReport.pages - before.pages;
    EXPECT_EQ(grown > 0, c.uiBefore == kFullLeaf);

    // Sorts first: it goes into the page that a split leaves at its place.
    const std::string theirs = Name("0B", 0);
    if (c.fOtherWrites) {
      int32_t appended = host_test::RunInChild([&]() -> int32_t {
        // The child inherits this process's runtime and cache; it works on
        // handles of its own under an alias of its own.
        quoril::OpenOptions other = shared;
        other.alias = "THEIRS";
        try {
          std::unique_ptr<quoril::Table> table = runtime.Open(tablePath, other);
          table->OpenIndex(indexPath);
          AppendName(*table, theirs);
          table->Close();
        } catch (const quoril::Error&) {
          return 0;
        }
        return 1;
      });
      ASSERT_EQ(appended, 1);
    }
    const std::string after = Name("C", 0);
    if (c.fAppendAfter) AppendName(*mine, after);  // locks the index again
    mine->Close();

    // The pages the failed change grew the file by belong to no tree: space
    // lost until the index is rebuilt, as the failure's report asks. Nothing
    // else may be wrong.
    quoril::IndexReport report = quoril::InspectIndexFile(indexPath);
    EXPECT_EQ(report.problemCount, grown) << ::testing::PrintToString(report.problems);
    for (const std::string& problem : report.problems) {
      EXPECT_NE(problem.find("neither in the tree nor in the free list"), std::string::npos) << problem;
    }
    const std::vector<std::string> indexed = IndexedNames(runtime, tablePath, indexPath);
    EXPECT_EQ(report.keys, indexed.size());
    uint32_t missing = 0;
    for (uint32_t n = 0; n < c.uiBefore; ++n) missing += Holds(indexed, Name("A", n)) ? 0 : 1;
    EXPECT_EQ(missing, 0u) << "keys published before the failure are gone";
    EXPECT_EQ(Holds(indexed, after), c.fAppendAfter);
    EXPECT_EQ(Holds(indexed, theirs), c.fOtherWrites);
    EXPECT_FALSE(Holds(indexed, failed));
  }
}

const FailedPublishCase kFailedPublishes[] = {
    {"OtherProcessWrites", 1, true, true},
    {"OtherProcessWritesAfterASplit", kFullLeaf, true, true},
    {"NobodyElseWrites", 1, false, true},
    {"NobodyElseWritesAfterASplit", kFullLeaf, false, true},
    {"ClosedAtOnceAfterASplit", kFullLeaf, false, false},
    {"ClosedAtOnceAfterTheOtherWrites", kFullLeaf, true, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, FailedPublishTest, ::testing::ValuesIn(kFailedPublishes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
