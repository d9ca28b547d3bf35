// Tests of CheckIndexes (api/index_check.h): many indexes of every kind
// checked in one read of the table, with a sort memory so small that the
// table's keys spill to temporary files, find what the check of each index
// alone finds, and the listed findings keep the report's order when there
// are more than it lists.
#include "api/index_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "abi/coding.h"
#include "api/quoril.h"
#include "tests/host/host_test_support.h"
#include "tests/support/index_harness.h"

namespace {

using quoril::CheckReport;

// NAME C 12, AMOUNT N 9.2, BORN D, ACTIVE L.
const std::vector<quoril::FieldDef> kFields = {
    {"NAME", 'C', 12, 0}, {"AMOUNT", 'N', 9, 2}, {"BORN", 'D', 0, 0}, {"ACTIVE", 'L', 0, 0}};
constexpr uint32_t kNameOffset = 1;
constexpr uint32_t kAmountOffset = 13;
constexpr uint32_t kRecords = 4000;

quoril::RuntimeOptions SmallSort(const std::string& folder = "") {
  quoril::RuntimeOptions options;
  options.sortMemoryBytes = 64 << 10;  // a few thousand pairs spill
  options.sortFolder = folder;
  options.keyConversion = "cp850";     // key strings pass through the host's conversion
  return options;
}

struct Shape {
  const char* file;
  quoril::IndexOptions options;
};

// The options of one index of the table of shapes.
quoril::IndexOptions With(std::string key, bool descending = false, bool unique = false,
                          std::string condition = "") {
  quoril::IndexOptions options;
  options.key = std::move(key);
  options.descending = descending;
  options.unique = unique;
  options.condition = std::move(condition);
  return options;
}

std::vector<Shape> Shapes() {
  std::vector<Shape> shapes = {
      {"name.ntx", With("NAME")},
      {"compound.ntx", With("UPPER(NAME)+DTOS(BORN)")},
      {"amount.ntx", With("AMOUNT")},  // negative numbers, zero and decimals
      {"born.ntx", With("BORN", true)},
      {"active.ntx", With("ACTIVE", false, true)},
      {"positive.ntx", With("NAME", false, false, "AMOUNT > 0")},
      {"alias.ntx", With("PEOPLE->NAME")},  // evaluated through the work area
      {"deleted.ntx", With("IIF(DELETED(), 'D', 'L') + STR(RECNO(), 6)")},
  };
  return shapes;
}

std::string Describe(const CheckReport& r) {
  std::string text = r.path + "\n";
  for (const quoril::CheckFinding& f : r.findings) text += "  " + f.kind + ": " + f.words + "\n";
  return text;
}

class IndexCheckPassTest : public testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return dir_ / name; }
  std::string Table() const { return PathOf("people.dbf"); }

  void SetUp() override {
    runtime_.emplace(SmallSort());
    auto table = runtime_->Create(Table(), kFields);
    for (uint32_t r = 1; r <= kRecords; ++r) {
      char name[16];
      std::snprintf(name, sizeof name, r % 7 == 0 ? "Ren\xE9 %05u" : "n%05u", (r * 7919) % kRecords);
      table->Append();
      table->Put("NAME", quoril::Value::Text(name));
      table->Put("AMOUNT", quoril::Value::Number((static_cast<double>(r % 2001) - 1000) / 4));
      table->Put("BORN", quoril::Value::Date(r % 5 == 0 ? 0 : quoril::DayNumber(1950 + r % 60, 1 + r % 12, 1 + r % 28)));
      table->Put("ACTIVE", quoril::Value::Logical(r % 3 == 0));
      if (r % 11 == 0) table->Delete();
    }
    for (const Shape& s : Shapes()) table->CreateIndex(PathOf(s.file), s.options);
    table->Close();
  }

  std::vector<std::filesystem::path> Indexes() const {
    std::vector<std::filesystem::path> paths;
    for (const Shape& s : Shapes()) paths.emplace_back(PathOf(s.file));
    return paths;
  }

  std::unique_ptr<quoril::Table> OpenForCheck() {
    quoril::OpenOptions options;
    options.shared = true;
    options.readOnly = true;
    options.lenient = true;
    return runtime_->Open(Table(), options);
  }

  // Overwrites bytes of record r of the table file, behind every index's back.
  void PutRecordBytes(uint32_t r, uint32_t offset, const std::string& bytes) {
    std::vector<uint8_t> image = index_test::ReadWholeFile(Table());
    const uint32_t headerSize = GetU16Le(image.data() + 8), recordSize = GetU16Le(image.data() + 10);
    std::copy(bytes.begin(), bytes.end(), image.begin() + headerSize + (r - 1) * recordSize + offset);
    ASSERT_TRUE(index_test::WriteWholeFile(Table(), image));
  }

  test_support::ScratchDir dir_;
  std::optional<quoril::Runtime> runtime_;
};

void ExpectSameReports(const CheckReport& together, const CheckReport& alone) {
  EXPECT_EQ(together.compared, alone.compared);
  EXPECT_EQ(together.items, alone.items);
  EXPECT_EQ(together.counts, alone.counts);
  ASSERT_EQ(together.findings.size(), alone.findings.size()) << Describe(together) << Describe(alone);
  for (size_t i = 0; i < alone.findings.size(); ++i) {
    EXPECT_EQ(together.findings[i].kind, alone.findings[i].kind);
    EXPECT_EQ(together.findings[i].record, alone.findings[i].record);
    EXPECT_EQ(together.findings[i].page, alone.findings[i].page);
    EXPECT_EQ(together.findings[i].words, alone.findings[i].words);
  }
}

TEST_F(IndexCheckPassTest, SoundIndexesOfEveryKindAreSoundTogether) {
  std::vector<quoril::IndexCheck> checked = quoril::CheckIndexes(*OpenForCheck(), Indexes());
  ASSERT_EQ(checked.size(), Shapes().size());
  uint64_t lastProgress = 0;
  for (const quoril::IndexCheck& c : checked) {
    EXPECT_FALSE(c.error.has_value()) << c.report.path;
    EXPECT_TRUE(c.report.Sound()) << Describe(c.report);
    EXPECT_TRUE(c.report.compared) << c.report.path;
  }
  (void)quoril::CheckIndexes(*OpenForCheck(), Indexes(), [&](uint64_t done, uint64_t total) {
    EXPECT_LE(done, total);
    EXPECT_GE(done, lastProgress);
    lastProgress = done;
  });
  EXPECT_GT(lastProgress, 0u);
}

// A file named twice cannot be open twice: it is checked again in a pass
// of its own, as are the files past what a table can have open.
TEST_F(IndexCheckPassTest, FilesNamedTwiceAndManyFilesAreEachChecked) {
  std::vector<std::filesystem::path> paths = Indexes();
  for (int copy = 0; copy < 2; ++copy) {
    for (const std::filesystem::path& p : Indexes()) paths.push_back(p);
  }
  const std::vector<quoril::IndexCheck> checked = quoril::CheckIndexes(*OpenForCheck(), paths);
  ASSERT_EQ(checked.size(), paths.size());
  for (const quoril::IndexCheck& c : checked) {
    EXPECT_FALSE(c.error.has_value()) << c.report.path << ": " << c.error->what();
    EXPECT_TRUE(c.report.Sound() && c.report.compared) << Describe(c.report);
  }
}

// Records changed behind the indexes' backs, an entry made to name another
// record, and a file that is no index: each index's report is what its own
// check gives, and the changes are named where they matter.
TEST_F(IndexCheckPassTest, DamageIsFoundAsEachIndexAloneFindsIt) {
  PutRecordBytes(10, kNameOffset, "zzzz");
  PutRecordBytes(21, kAmountOffset, "  -999.99");  // outside AMOUNT > 0 now, or it was
  PutRecordBytes(22, kAmountOffset, "   999.99");
  PutRecordBytes(34, 0, "*");  // deleted behind the backs
  std::vector<std::filesystem::path> paths = Indexes();
  paths.insert(paths.begin() + 2, PathOf("people.dbf"));  // a table given as an index
  paths.emplace_back(PathOf("nosuch.ntx"));
  std::vector<quoril::IndexCheck> together = quoril::CheckIndexes(*OpenForCheck(), paths);
  ASSERT_EQ(together.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i].string());
    std::optional<CheckReport> alone;
    std::optional<quoril::Error> error;
    try {
      alone = quoril::CheckIndex(*OpenForCheck(), paths[i]);
    } catch (const quoril::Error& e) {
      error = e;
    }
    ASSERT_EQ(together[i].error.has_value(), error.has_value());
    if (error) {
      EXPECT_EQ(together[i].error->GenCode(), error->GenCode());
      continue;
    }
    ExpectSameReports(together[i].report, *alone);
  }
  const auto has = [&](size_t i, const std::string& kind, uint32_t record) {
    for (const quoril::CheckFinding& f : together[i].report.findings)
      if (f.kind == kind && f.record == record) return true;
    return false;
  };
  EXPECT_TRUE(has(0, "MissingKey", 10) && has(0, "WrongKey", 10)) << Describe(together[0].report);
  EXPECT_EQ(together[0].report.total, 2u) << Describe(together[0].report);
  EXPECT_TRUE(has(3, "MissingKey", 21) && has(3, "WrongKey", 22)) << Describe(together[3].report);
  EXPECT_TRUE(has(8, "MissingKey", 34)) << Describe(together[8].report);
  EXPECT_FALSE(together[2].report.Sound());  // the table is no index
  EXPECT_TRUE(together.back().error.has_value());
}

// More findings than a report lists: the first ones by record, each
// record's MissingKey before its WrongKey, and the pages of entries under
// another key named.
TEST_F(IndexCheckPassTest, ListedFindingsAreTheFirstInOrder) {
  std::vector<uint8_t> image = index_test::ReadWholeFile(Table());
  const uint32_t headerSize = GetU16Le(image.data() + 8), recordSize = GetU16Le(image.data() + 10);
  for (uint32_t r = 1; r <= kRecords; ++r) image[headerSize + (r - 1) * recordSize + kNameOffset] = '~';
  ASSERT_TRUE(index_test::WriteWholeFile(Table(), image));
  const CheckReport report = quoril::CheckIndex(*OpenForCheck(), PathOf("name.ntx"));
  EXPECT_EQ(report.total, 2u * kRecords);
  ASSERT_EQ(report.findings.size(), quoril::kMaxCheckFindings);
  for (size_t i = 0; i < report.findings.size(); ++i) {
    const quoril::CheckFinding& f = report.findings[i];
    EXPECT_EQ(f.record, i / 2 + 1);
    EXPECT_EQ(f.kind, i % 2 == 0 ? "MissingKey" : "WrongKey");
    if (f.kind == "WrongKey") {
      EXPECT_NE(f.page, 0u);
    }
  }
}

// Keys that must spill where no file can be made: each index that was to
// be compared has the sort's Error, the others their findings.
TEST_F(IndexCheckPassTest, ASortThatCannotSpillIsAnErrorOfEachComparedIndex) {
  runtime_.reset();
  runtime_.emplace(SmallSort(PathOf("no/such/folder")));
  const std::vector<quoril::IndexCheck> checked =
      quoril::CheckIndexes(*OpenForCheck(), {PathOf("name.ntx"), Table(), PathOf("amount.ntx")});
  for (size_t i : {0, 2}) {
    ASSERT_TRUE(checked[i].error.has_value()) << Describe(checked[i].report);
    EXPECT_EQ(checked[i].error->GenCode(), 11u);
    EXPECT_FALSE(checked[i].report.compared);
  }
  EXPECT_FALSE(checked[1].error.has_value());
  EXPECT_GT(checked[1].report.counts.count("HeaderUnusable"), 0u);
  EXPECT_THROW((void)quoril::CheckIndex(*OpenForCheck(), PathOf("name.ntx")), quoril::Error);
}

}  // namespace
