// Tests of api/index_check.h: every kind of tree damage the verifier knows
// is reported through the check, index entries that disagree with the
// table's records are named with their record numbers, and damaged tables
// and memo files are found; sound files give no finding and keep every byte.
#include "api/index_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "abi/coding.h"
#include "api/quoril.h"
#include "ntxfile/header.h"
#include "ntxfile/page.h"
#include "ntxfile/verify.h"
#include "tests/api/api_test_support.h"
#include "tests/support/index_harness.h"

namespace {

using Image = std::vector<uint8_t>;
using quoril::CheckReport;

// NAME C 4 (the key), AMOUNT N 8.2, BORN D, ACTIVE L, NOTES M.
const std::vector<quoril::FieldDef> kFields = {
    {"NAME", 'C', 4, 0}, {"AMOUNT", 'N', 8, 2}, {"BORN", 'D', 0, 0}, {"ACTIVE", 'L', 0, 0}, {"NOTES", 'M', 0, 0},
};
constexpr uint32_t kNameOffset = 1;  // byte offsets of the fields in a record
constexpr uint32_t kAmountOffset = 5;
constexpr uint32_t kBornOffset = 13;
constexpr uint32_t kActiveOffset = 21;
constexpr uint32_t kNotesOffset = 22;

// What an index of the fixture is built on.
struct IndexShape {
  std::string keyExpr = "NAME";
  uint32_t keyLen = 4;
  uint32_t keyDec = 0;
  bool unique = false;
  bool descend = false;
  std::string forExpr = "";
};

std::string Describe(const CheckReport& r) {
  std::string text;
  for (const quoril::CheckFinding& f : r.findings) text += f.kind + ": " + f.words + "\n";
  return text;
}

// The names of the records, 1-based: "K001", "K002", ...
std::string NameOf(uint32_t r) {
  char name[8];
  std::snprintf(name, sizeof name, "K%03u", r);
  return name;
}

// The helpers are public: the tables of cases call them on the fixture.
class IndexCheckTest : public api_test::ApiTest {
 public:
  quoril::Runtime& Runtime() { return runtime_; }
  std::string Table() const { return PathOf("people.dbf"); }
  std::string Index() const { return PathOf("people.ntx"); }
  std::string Memo() const { return PathOf("people.dbt"); }

  // Writes an empty index of shape and fills it by appending n records with
  // the index open; names gives each record's name (NameOf by default).
  void Build(uint32_t n, const IndexShape& shape = {},
             const std::function<std::string(uint32_t)>& names = NameOf) {
    WriteEmptyIndex(shape);
    quoril::CreateOptions anew;
    anew.replace = true;  // each case builds its table again
    auto table = runtime_.Create(Table(), kFields, anew);
    table->OpenIndex(Index());
    for (uint32_t r = 1; r <= n; ++r) {
      table->Append();
      table->Put("NAME", quoril::Value::Text(names(r)));
      table->Put("AMOUNT", quoril::Value::Number(r * 1.5));
      table->Put("BORN", quoril::Value::Date(quoril::DayNumber(1990, 1 + r % 12, 1 + r % 28)));
      table->Put("ACTIVE", quoril::Value::Logical(r % 2 == 0));
      if (r % 3 == 1) table->Put("NOTES", quoril::Value::Text("note of record " + std::to_string(r)));
    }
    table->Close();
  }

  void WriteEmptyIndex(const IndexShape& shape) {
    index_test::IndexDef def;
    def.uiKeyLen = shape.keyLen;
    def.uiKeyDec = shape.keyDec;
    def.fUnique = shape.unique;
    def.fDescend = shape.descend;
    def.forText = shape.forExpr;
    Image image = index_test::EmptyIndexImage(def);
    std::memset(image.data() + kHeaderKeyExpr, 0, kHeaderExprSize);
    std::memcpy(image.data() + kHeaderKeyExpr, shape.keyExpr.data(), shape.keyExpr.size());
    ASSERT_TRUE(index_test::WriteWholeFile(Index(), image));
  }

  std::unique_ptr<quoril::Table> OpenForCheck() {
    quoril::OpenOptions options;
    options.shared = true;
    options.readOnly = true;
    options.lenient = true;
    return runtime_.Open(Table(), options);
  }
  CheckReport CheckIndex() { return quoril::CheckIndex(*OpenForCheck(), Index()); }
  CheckReport CheckTable() { return quoril::CheckTable(*OpenForCheck()); }

  Image Read(const std::string& path) const { return index_test::ReadWholeFile(path); }
  void Write(const std::string& path, const Image& bytes) const {
    ASSERT_TRUE(index_test::WriteWholeFile(path, bytes));
  }
  // Changes the index file's image.
  void ChangeIndex(const std::function<void(Image&)>& change) {
    Image image = Read(Index());
    change(image);
    Write(Index(), image);
  }
  // Overwrites bytes of record r of the table file, behind every index's back.
  void PutRecordBytes(uint32_t r, uint32_t offset, const std::string& bytes) {
    Image image = Read(Table());
    const uint32_t headerSize = GetU16Le(image.data() + 8);
    const uint32_t recordSize = GetU16Le(image.data() + 10);
    std::memcpy(image.data() + headerSize + (r - 1) * recordSize + offset, bytes.data(), bytes.size());
    Write(Table(), image);
  }
};

// ---- where entries are in an index image ----

uint8_t* PageOf(Image& image, uint32_t offset) { return image.data() + offset; }
uint32_t Root(const Image& image) { return GetU32Le(image.data() + kHeaderRoot); }
uint32_t MaxKeys(const Image& image) { return GetU16Le(image.data() + kHeaderMaxKeys); }

// The page and table position of the entry that names recNo.
std::pair<uint32_t, uint32_t> EntryOf(Image& image, uint32_t recNo) {
  std::vector<uint32_t> pending{Root(image)};
  while (!pending.empty()) {
    const uint32_t offset = pending.back();
    pending.pop_back();
    const uint8_t* page = PageOf(image, offset);
    for (uint32_t k = 0; k <= KeyCount(page); ++k) {
      if (Child(page, k) != 0) pending.push_back(Child(page, k));
      if (k < KeyCount(page) && RecNo(page, k) == recNo) return {offset, k};
    }
  }
  ADD_FAILURE() << "no entry names record " << recNo;
  return {Root(image), 0};
}

void SetEntryRecord(Image& image, uint32_t from, uint32_t to) {
  const auto [page, k] = EntryOf(image, from);
  SetRecNo(PageOf(image, page), k, to);
}

// Appends a fresh page and returns its offset.
uint32_t AppendPage(Image& image) {
  const uint32_t offset = static_cast<uint32_t>(image.size());
  image.resize(image.size() + kPageSize);
  FormatFreshPage(PageOf(image, offset), MaxKeys(image), GetU16Le(image.data() + kHeaderItemSize));
  return offset;
}

// ---- the tree ----

TEST_F(IndexCheckTest, SoundIndexesOfEveryShapeHaveNoFindingAndKeepTheirBytes) {
  const IndexShape shapes[] = {
      {},
      {.descend = true},
      {.unique = true},
      {.forExpr = "ACTIVE"},
      {.keyExpr = "AMOUNT", .keyLen = 8, .keyDec = 2},
      {.keyExpr = "DTOS(BORN)+NAME", .keyLen = 12},
      {.keyExpr = "BORN", .keyLen = 8},
      {.keyExpr = "ACTIVE", .keyLen = 1},
      {.keyExpr = "TRIM(NAME)", .keyLen = 6},
  };
  for (const IndexShape& shape : shapes) {
    SCOPED_TRACE(shape.keyExpr + (shape.descend ? " descending" : "") + (shape.unique ? " unique" : "") +
                 (shape.forExpr.empty() ? "" : " for " + shape.forExpr));
    // Two equal names, so that the unique order holds one entry for both.
    Build(150, shape, [](uint32_t r) { return NameOf(r == 8 ? 7 : r); });
    const Image index = Read(Index()), table = Read(Table());
    const CheckReport report = CheckIndex();
    EXPECT_TRUE(report.Sound()) << Describe(report);
    EXPECT_TRUE(report.compared);
    EXPECT_EQ(Read(Index()), index);
    EXPECT_EQ(Read(Table()), table);
  }
}

// Another program may leave a partial page of junk after the last whole
// page: no damage, and the entries are still compared with the records.
TEST_F(IndexCheckTest, PartialPageAtTheEndIsNoFinding) {
  Build(150);
  ChangeIndex([](Image& i) { i.resize(i.size() + 333, 0xA5); });
  const CheckReport report = CheckIndex();
  EXPECT_TRUE(report.Sound()) << Describe(report);
  EXPECT_TRUE(report.compared);
  EXPECT_EQ(report.items, 150u);
}

// Every kind of damage that the verifier knows, made in a two-level tree
// built by the driver. (A page that cannot be read although it lies inside
// the file needs a failing reader; the verifier's own tests make it.)
TEST_F(IndexCheckTest, EveryTreeDamageIsReportedAndStopsTheComparison) {
  struct Case {
    const char* kind;
    std::function<void(Image&)> damage;
    bool unique = false;
  };
  const auto leaf = [](Image& i, uint32_t n) { return PageOf(i, Child(PageOf(i, Root(i)), n)); };
  const Case cases[] = {
      {"HeaderUnusable", [](Image& i) { PutU16Le(i.data() + kHeaderMaxKeys, 1); }},
      {"BadPageOffset", [&](Image& i) { SetChild(PageOf(i, Root(i)), 0, Child(PageOf(i, Root(i)), 0) + 1); }},
      {"PageOutsideFile", [](Image& i) { SetChild(PageOf(i, Root(i)), 0, 0x100000); }},
      {"KeyCount", [&](Image& i) { SetKeyCount(leaf(i, 0), MaxKeys(i) + 1); }},
      {"EntryOutsidePage", [&](Image& i) { SetEntryOffset(leaf(i, 0), 0, 4); }},
      {"OffsetTable",
       [&](Image& i) { SetEntryOffset(leaf(i, 0), MaxKeys(i), EntryOffset(leaf(i, 0), MaxKeys(i) - 1)); }},
      {"MissingChild", [](Image& i) { SetChild(PageOf(i, Root(i)), 1, 0); }},
      {"KeyOrder",
       [&](Image& i) {
         const uint32_t word = EntryOffset(leaf(i, 0), 0);
         SetEntryOffset(leaf(i, 0), 0, EntryOffset(leaf(i, 0), 1));
         SetEntryOffset(leaf(i, 0), 1, word);
       }},
      {"DuplicateKey", [&](Image& i) { std::memcpy(KeyBytes(leaf(i, 0), 1), KeyBytes(leaf(i, 0), 0), 4); }, true},
      {"KeyRange", [&](Image& i) { std::memset(KeyBytes(leaf(i, 0), KeyCount(leaf(i, 0)) - 1), 0xFF, 4); }},
      {"LeafDepth",
       [](Image& i) {
         const uint32_t deeper = AppendPage(i);
         const uint32_t moved = Child(PageOf(i, Root(i)), 1);
         std::memcpy(PageOf(i, deeper), PageOf(i, moved), kPageSize);
         FormatFreshPage(PageOf(i, moved), MaxKeys(i), GetU16Le(i.data() + kHeaderItemSize));
         SetChild(PageOf(i, moved), 0, deeper);
       }},
      {"TooDeep",
       [](Image& i) {
         uint32_t below = 0;
         for (uint32_t level = 0; level <= kMaxVerifyDepth; ++level) {
           const uint32_t page = AppendPage(i);
           SetChild(PageOf(i, page), 0, below);
           below = page;
         }
         PutU32Le(i.data() + kHeaderRoot, below);
       }},
      {"PageReachedTwice", [](Image& i) { SetChild(PageOf(i, Root(i)), 1, Child(PageOf(i, Root(i)), 0)); }},
      {"FreeListCycle",
       [](Image& i) {
         const uint32_t page = AppendPage(i);
         SetFreeLink(PageOf(i, page), page);
         PutU32Le(i.data() + kHeaderFreeList, page);
       }},
      {"FreePageInTree", [](Image& i) { PutU32Le(i.data() + kHeaderFreeList, Child(PageOf(i, Root(i)), 0)); }},
      {"OrphanPage", [](Image& i) { (void)AppendPage(i); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Build(150, IndexShape{.unique = c.unique});
    ChangeIndex([](Image& i) { ASSERT_GT(KeyCount(PageOf(i, Root(i))), 0u) << "the tree has one level"; });
    ChangeIndex(c.damage);
    const CheckReport report = CheckIndex();
    EXPECT_GT(report.counts.count(c.kind), 0u) << Describe(report);
    EXPECT_FALSE(report.compared);
  }
}

// ---- entries against records ----

struct Finding {
  std::string kind;
  uint32_t record;
};

bool Has(const CheckReport& r, const Finding& f) {
  for (const quoril::CheckFinding& found : r.findings)
    if (found.kind == f.kind && found.record == f.record) return true;
  return false;
}

TEST_F(IndexCheckTest, EntriesThatDisagreeWithTheRecordsAreNamed) {
  struct Case {
    const char* name;
    IndexShape shape;
    std::function<void(IndexCheckTest&)> damage;
    std::vector<Finding> expected;  // exactly these findings
  };
  const auto names = [](uint32_t r) { return NameOf(r == 5 ? 4 : r); };  // records 4 and 5 share a key
  const Case cases[] = {
      {"a record changed behind the index's back", {},
       [](IndexCheckTest& t) { t.PutRecordBytes(3, kNameOffset, "ZZZZ"); },
       {{"MissingKey", 3}, {"WrongKey", 3}}},
      {"a record added without the index",
       {},
       [](IndexCheckTest& t) {
         auto table = t.Runtime().Open(t.Table());
         table->Append();
         table->Put("NAME", quoril::Value::Text("NEW1"));
         table->Close();
       },
       {{"MissingKey", 21}}},
      {"an entry that names another record of its key", {},
       [](IndexCheckTest& t) { t.ChangeIndex([](Image& i) { SetEntryRecord(i, 5, 4); }); },
       {{"DuplicateEntry", 4}, {"MissingKey", 5}}},
      {"an entry for a record past the end", {},
       [](IndexCheckTest& t) { t.ChangeIndex([](Image& i) { SetEntryRecord(i, 3, 99); }); },
       {{"NoSuchRecord", 99}, {"MissingKey", 3}}},
      {"an entry for record 0 among equal keys", {},
       [](IndexCheckTest& t) { t.ChangeIndex([](Image& i) { SetEntryRecord(i, 4, 0); }); },
       {{"NoSuchRecord", 0}, {"MissingKey", 4}}},
      {"a unique order's key held by a record that changed",
       {.unique = true},
       [](IndexCheckTest& t) { t.PutRecordBytes(4, kNameOffset, "ZZZZ"); },
       {{"MissingKey", 4}, {"WrongKey", 4}, {"MissingKey", 5}}},
      // The update of a unique order takes the key's entry away with the
      // record that held it; record 5, of the same key, never had one.
      {"a unique order after the record holding a key changed it",
       {.unique = true},
       [](IndexCheckTest& t) {
         auto table = t.Runtime().Open(t.Table());
         table->OpenIndex(t.Index());
         table->GoTo(4);
         table->Put("NAME", quoril::Value::Text("ZZZZ"));
         table->Close();
       },
       {{"UniqueGap", 5}}},
      // A scope compares up to the first zero byte: 'K00' would admit K003.
      {"a key that ends in zero bytes where the index holds a letter", {},
       [](IndexCheckTest& t) { t.PutRecordBytes(3, kNameOffset, std::string("K00\0", 4)); },
       {{"MissingKey", 3}, {"WrongKey", 3}}},
      {"a key that ends in zero bytes, indexed as it is", {},
       [](IndexCheckTest& t) {
         t.PutRecordBytes(3, kNameOffset, std::string("K00\0", 4));
         auto table = t.Runtime().Open(t.Table());
         table->OpenIndex(t.Index());
         table->Reindex();
         table->Close();
       },
       {}},
      {"a record outside the FOR condition",
       {.forExpr = "AMOUNT > 0"},
       [](IndexCheckTest& t) { t.PutRecordBytes(2, kAmountOffset, "   -1.00"); },
       {{"OutsideCondition", 2}}},
      {"a FOR condition that gives no logical value", {},
       [](IndexCheckTest& t) {
         t.ChangeIndex([](Image& i) {
           const char text[] = "IIF(NAME = 'K002', 1, .T.)";
           std::memcpy(i.data() + kHeaderForExpr, text, sizeof text);
         });
       },
       {{"KeyFailed", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(20, c.shape, names);
    c.damage(*this);
    const CheckReport report = CheckIndex();
    EXPECT_TRUE(report.compared);
    for (const Finding& f : c.expected) EXPECT_TRUE(Has(report, f)) << f.kind << " " << f.record << "\n" << Describe(report);
    EXPECT_EQ(report.total, c.expected.size()) << Describe(report);
  }
}

TEST_F(IndexCheckTest, AKeyExpressionThatDoesNotFitTheTableIsAFinding) {
  Build(3);
  ChangeIndex([](Image& i) { std::memcpy(i.data() + kHeaderKeyExpr, "NOSUCH", 7); });
  const CheckReport report = CheckIndex();
  EXPECT_EQ(report.counts.count("KeyFailed"), 1u) << Describe(report);
  EXPECT_FALSE(report.compared);
}

TEST_F(IndexCheckTest, ATableWithAnIndexOpenIsRefused) {
  Build(3);
  auto table = OpenForCheck();
  table->OpenIndex(Index());
  EXPECT_EQ(api_test::Thrown([&] { (void)quoril::CheckIndex(*table, Index()); }).GenCode(), 1u);
  EXPECT_EQ(table->IndexCount(), 1u);
}

// The engine warns of a damaged value only the first times it reads it;
// the check counts every one, however often it runs on the open table.
TEST_F(IndexCheckTest, EveryDamagedValueIsFoundAtEveryCheck) {
  Build(30);
  for (uint32_t r = 1; r <= 25; ++r) PutRecordBytes(r, kAmountOffset, " XX77.10");
  auto table = OpenForCheck();
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const CheckReport report = quoril::CheckTable(*table);
    EXPECT_EQ(report.counts.at("FieldValue"), 25u);
    EXPECT_EQ(report.total, 25u);
  }
}

TEST_F(IndexCheckTest, HugeDamageIsCutButCounted) {
  Build(600);
  for (uint32_t r = 1; r <= 600; ++r) PutRecordBytes(r, kNameOffset, "A");  // every key changes
  const CheckReport report = CheckIndex();
  EXPECT_EQ(report.findings.size(), quoril::kMaxCheckFindings);
  EXPECT_EQ(report.counts.at("MissingKey"), 600u);
  EXPECT_EQ(report.counts.at("WrongKey"), 600u);
  EXPECT_EQ(report.total, 1200u);
}

// ---- the table and its memo file ----

TEST_F(IndexCheckTest, TableAndMemoDamageIsFound) {
  struct Case {
    const char* kind;
    std::function<void(IndexCheckTest&)> damage;
    uint32_t record;  // the record the finding names, 0 = none
  };
  const auto memo = [](IndexCheckTest& t) { return t.Memo(); };
  const Case cases[] = {
      {"RecordCount", [](IndexCheckTest& t) {
         Image image = t.Read(t.Table());
         PutU32Le(image.data() + 4, 25);
         t.Write(t.Table(), image);
       }, 0},
      {"RecordCount", [](IndexCheckTest& t) {
         Image image = t.Read(t.Table());
         image.insert(image.end() - 1, 64, ' ');
         t.Write(t.Table(), image);
       }, 0},
      {"FieldValue", [](IndexCheckTest& t) { t.PutRecordBytes(2, kAmountOffset, " XX77.10"); }, 2},
      {"FieldValue", [](IndexCheckTest& t) { t.PutRecordBytes(3, kBornOffset, "20231301"); }, 3},
      {"FieldValue", [](IndexCheckTest& t) { t.PutRecordBytes(4, kActiveOffset, "X"); }, 4},
      {"FieldValue", [](IndexCheckTest& t) { t.PutRecordBytes(5, kNotesOffset, "   12x    "); }, 5},
      {"MemoPastEnd", [](IndexCheckTest& t) { t.PutRecordBytes(4, kNotesOffset, "       999"); }, 4},
      {"MemoShared", [&](IndexCheckTest& t) {
         const Image table = t.Read(t.Table());
         const uint32_t headerSize = GetU16Le(table.data() + 8);  // record 1's memo given to record 7
         t.PutRecordBytes(7, kNotesOffset,
                          std::string(reinterpret_cast<const char*>(table.data()) + headerSize + kNotesOffset, 10));
       }, 7},
      {"MemoNoEnd", [&](IndexCheckTest& t) {
         Image image = t.Read(memo(t));
         for (uint8_t& b : image) if (b == 0x1A) b = 'x';
         t.Write(memo(t), image);
       }, 1},
      {"MemoNextFree", [&](IndexCheckTest& t) {
         Image image = t.Read(memo(t));
         PutU32Le(image.data(), 0);
         t.Write(memo(t), image);
       }, 0},
      {"MemoNextFree", [&](IndexCheckTest& t) {
         Image image = t.Read(memo(t));
         PutU32Le(image.data(), 999);
         t.Write(memo(t), image);
       }, 0},
      {"MemoFile", [&](IndexCheckTest& t) { t.Write(memo(t), Image(100)); }, 0},
      {"TableHeader", [](IndexCheckTest& t) {
         Image image = t.Read(t.Table());
         std::memcpy(image.data() + 64, "NAME\0\0", 6);  // the second field is named as the first
         t.Write(t.Table(), image);
       }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Build(20);
    const CheckReport sound = CheckTable();
    ASSERT_TRUE(sound.Sound()) << Describe(sound);
    EXPECT_EQ(sound.items, 20u);
    c.damage(*this);
    const CheckReport report = CheckTable();
    EXPECT_GT(report.counts.count(c.kind), 0u) << Describe(report);
    if (c.record != 0) {
      EXPECT_TRUE(Has(report, Finding{c.kind, c.record})) << Describe(report);
    }
  }
}

}  // namespace
