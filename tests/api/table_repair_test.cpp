// Tests of RepairTable (api/index_check.h): for each kind of table damage,
// the check names it, the repair mends what the files say is right (with a
// copy of every record it cuts or changes) and leaves the rest, and a
// second check then names only what was left. A repair refuses a table it
// may not change, and a write that fails is reported, never called a repair.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "abi/coding.h"
#include "api/index_check.h"
#include "api/quoril.h"
#include "tests/api/api_test_support.h"
#include "tests/support/index_harness.h"

namespace {

using Image = std::vector<uint8_t>;
using Kinds = std::set<std::string>;

// Byte offsets in a record of api_test::kPeopleFields (record size 50).
constexpr uint32_t kAmountOffset = 21;
constexpr uint32_t kNotesOffset = 40;
constexpr uint32_t kRecordSize = 50;
constexpr uint32_t kPartialBytes = 30;  // a partial record: its NAME whole, its AMOUNT not

struct Person {
  const char* name;
  double amount;
  bool active;
  const char* note;
};
const Person kPeople[] = {
    {"Anna", 1.5, true, "first"}, {"Bert", -2, false, "second"}, {"Carl", 3.25, true, "third"},
    {"Dora", 4, false, "fourth"}};

Kinds KindsOf(const quoril::CheckReport& report) {
  Kinds kinds;
  for (const auto& [kind, n] : report.counts) kinds.insert(kind);
  return kinds;
}

// "4 cut: NAME=Dora AMOUNT=4.00 ...", a memo that could not be read as
// NOTES=<unread 999>.
std::string CopyText(const quoril::RecordCopy& copy) {
  std::string text = std::to_string(copy.record) + " " + copy.change + ":";
  for (const quoril::FieldCopy& f : copy.fields) {
    text += " " + f.name + "=" + (f.memoUnread ? "<unread " + std::to_string(f.memoBlock) + ">" : f.text);
  }
  return text;
}

class TableRepairTest : public api_test::ApiTest {
 public:
  std::string Table() const { return PathOf("people.dbf"); }
  std::string Memo() const { return PathOf("people.dbt"); }

  // people.dbf with kPeople, each with its memo (blocks 1 to 4).
  void Build() {
    auto table = CreatePeople();
    for (uint32_t r = 0; r < std::size(kPeople); ++r) {
      const Person& p = kPeople[r];
      table->Append();
      table->Put("NAME", quoril::Value::Text(p.name));
      table->Put("AMOUNT", quoril::Value::Number(p.amount));
      table->Put("BORN", quoril::Value::Date(quoril::DayNumber(1990, 1, 1 + r)));
      table->Put("ACTIVE", quoril::Value::Logical(p.active));
      table->Put("NOTES", quoril::Value::Text(p.note));
    }
    table->Close();
  }

  std::unique_ptr<quoril::Table> OpenLenient(bool shared = false, bool readOnly = false) {
    quoril::OpenOptions options;
    options.lenient = true;
    options.shared = shared;
    options.readOnly = readOnly;
    return runtime_.Open(Table(), options);
  }
  quoril::CheckReport Check() { return quoril::CheckTable(*OpenLenient(true, true)); }

  Image Read(const std::string& path) const { return index_test::ReadWholeFile(path); }
  void Write(const std::string& path, const Image& bytes) const {
    ASSERT_TRUE(index_test::WriteWholeFile(path, bytes));
  }
  uint32_t HeaderSize() const { return GetU16Le(Read(Table()).data() + 8); }
  void SetCount(uint32_t count) {
    Image image = Read(Table());
    PutU32Le(image.data() + 4, count);
    Write(Table(), image);
  }
  // Cuts the table file to records whole records and a partial one.
  void CutTo(uint32_t records) {
    Image image = Read(Table());
    image.resize(HeaderSize() + records * kRecordSize + kPartialBytes);
    Write(Table(), image);
  }
  void PutRecordBytes(uint32_t r, uint32_t offset, const std::string& bytes) {
    Image image = Read(Table());
    std::memcpy(image.data() + HeaderSize() + (r - 1) * kRecordSize + offset, bytes.data(), bytes.size());
    Write(Table(), image);
  }
  uint32_t MemoNextFree() const { return GetU32Le(Read(Memo()).data()); }
  void SetMemoNextFree(uint32_t next) {
    Image image = Read(Memo());
    PutU32Le(image.data(), next);
    Write(Memo(), image);
  }
};

// A repaired table holds what the repair left: Get of record r's field.
std::string FieldOf(quoril::Table& table, uint32_t r, const char* field) {
  table.GoTo(r);
  return table.Get(field).text;
}

TEST_F(TableRepairTest, EachDamageIsMendedOrLeftAndSaidSo) {
  struct Case {
    const char* name;
    std::function<void(TableRepairTest&)> damage;
    Kinds found;                     // what the check names
    Kinds left;                      // what it names after the repair
    uint32_t records;                // the records after the repair
    std::vector<std::string> copies;  // of the records cut or changed
    bool untouched;                  // both files keep every byte
    std::function<void(TableRepairTest&)> after = {};
  };
  const Case cases[] = {
      {"an append never counted", [](TableRepairTest& t) { t.SetCount(3); }, {"RecordCount"}, {}, 4,
       {"4 restored: NAME=Dora AMOUNT=4.00 BORN=19900104 ACTIVE=F NOTES=fourth"}, false},
      {"two appends never counted, the last in part",
       [](TableRepairTest& t) {
         t.SetCount(2);
         t.CutTo(3);
       },
       {"RecordCount"}, {}, 3,
       {"3 restored: NAME=Carl AMOUNT=3.25 BORN=19900103 ACTIVE=T NOTES=third", "4 partial: NAME=Dora"}, false},
      {"bytes past the count that no record starts like",
       [](TableRepairTest& t) {
         t.SetCount(2);
         t.PutRecordBytes(4, 0, std::string(1, '\0'));
       },
       {"RecordCount"}, {}, 3,
       {"3 restored: NAME=Carl AMOUNT=3.25 BORN=19900103 ACTIVE=T NOTES=third",
        "4 cut: NAME=Dora AMOUNT=4.00 BORN=19900104 ACTIVE=F NOTES=fourth"},
       false},
      {"a count past the file's end", [](TableRepairTest& t) { t.SetCount(9); }, {"RecordCount"}, {}, 4, {},
       false},
      {"a count past the file's end, the last record in part",
       [](TableRepairTest& t) {
         t.SetCount(9);
         t.CutTo(3);
       },
       {"RecordCount"}, {}, 3, {"4 partial: NAME=Dora"}, false},
      {"a next free block naming the header", [](TableRepairTest& t) { t.SetMemoNextFree(0); }, {"MemoNextFree"},
       {}, 4, {}, false, [](TableRepairTest& t) { EXPECT_EQ(t.MemoNextFree(), 5u); }},
      {"a next free block past the end", [](TableRepairTest& t) { t.SetMemoNextFree(99); }, {"MemoNextFree"},
       {}, 4, {}, false, [](TableRepairTest& t) { EXPECT_EQ(t.MemoNextFree(), 5u); }},
      {"a memo reference past the memo file's end",
       [](TableRepairTest& t) { t.PutRecordBytes(2, kNotesOffset, "       999"); }, {"MemoPastEnd"}, {}, 4,
       {"2 memo cleared: NAME=Bert AMOUNT=-2.00 BORN=19900102 ACTIVE=F NOTES=<unread 999>"}, false,
       [](TableRepairTest& t) {
         auto table = t.OpenLenient(true, true);
         EXPECT_EQ(FieldOf(*table, 2, "NOTES"), "");
         EXPECT_EQ(FieldOf(*table, 2, "NAME"), "Bert");
         EXPECT_EQ(FieldOf(*table, 3, "NOTES"), "third");
       }},
      {"a memo two records name", [](TableRepairTest& t) { t.PutRecordBytes(4, kNotesOffset, "         1"); },
       {"MemoShared"}, {"MemoShared"}, 4, {}, true},
      {"field bytes of no value", [](TableRepairTest& t) { t.PutRecordBytes(3, kAmountOffset, "  XX"); },
       {"FieldValue"}, {"FieldValue"}, 4, {}, true},
      {"a damaged header beside a count that does not fit",
       [](TableRepairTest& t) {
         t.SetCount(3);
         Image image = t.Read(t.Table());
         std::memcpy(image.data() + 64, "NAME\0\0", 6);  // the second field named as the first
         t.Write(t.Table(), image);
       },
       {"TableHeader", "RecordCount"}, {"TableHeader", "RecordCount"}, 3, {}, true},
      {"no memo file", [](TableRepairTest& t) { std::filesystem::remove(t.Memo()); }, {"MemoFile"},
       {"MemoFile"}, 4, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build();
    c.damage(*this);
    const Image table = Read(Table()), memo = Read(Memo());
    std::vector<quoril::TableRepair> repairs;
    {
      auto t = OpenLenient();
      const quoril::CheckReport found = quoril::CheckTable(*t);
      EXPECT_EQ(KindsOf(found), c.found);
      repairs = quoril::RepairTable(*t, found);
      t->Close();
    }
    std::vector<std::string> copies;
    Kinds said;
    for (const quoril::TableRepair& r : repairs) {
      said.insert(r.kind);
      EXPECT_EQ(r.repaired, c.left.count(r.kind) == 0) << r.kind << ": " << r.words;
      EXPECT_FALSE(r.words.empty());
      for (const quoril::RecordCopy& copy : r.copies) copies.push_back(CopyText(copy));
    }
    EXPECT_EQ(said, c.found);
    EXPECT_EQ(copies, c.copies);
    const quoril::CheckReport after = Check();
    EXPECT_EQ(KindsOf(after), c.left);
    EXPECT_EQ(after.items, c.records);
    if (c.untouched) {
      EXPECT_TRUE(Read(Table()) == table);
      EXPECT_TRUE(Read(Memo()) == memo);
    }
    if (c.after) c.after(*this);
  }
}

TEST_F(TableRepairTest, ACutTableTakesItsNextRecordWhereTheCutEnds) {
  Build();
  SetCount(2);
  PutRecordBytes(3, 0, std::string(1, '\0'));  // no record starts so: it and what follows are cut
  {
    auto t = OpenLenient();
    (void)quoril::RepairTable(*t, quoril::CheckTable(*t));
    EXPECT_EQ(t->RecCount(), 2u);
    t->Append();
    t->Put("NAME", quoril::Value::Text("Emil"));
    t->Close();
  }
  const Image image = Read(Table());
  EXPECT_EQ(image.size(), HeaderSize() + 3 * kRecordSize + 1);
  EXPECT_EQ(image.back(), 0x1A);
  EXPECT_TRUE(Check().Sound());
}

// The repair proves the header's layout itself: a report that names only
// the count (made before the header was damaged, or by another check) cuts
// nothing on a header size the descriptors do not bear out.
TEST_F(TableRepairTest, NoRecordIsCutOnALayoutTheHeaderDoesNotProve) {
  Build();
  Image image = Read(Table());
  PutU16Le(image.data() + 8, static_cast<uint16_t>(HeaderSize() + 32));
  Write(Table(), image);
  quoril::CheckReport found;
  found.Add(quoril::CheckFinding{"RecordCount", 0, 0, "the header counts 4 records, the file holds 3"});
  auto t = OpenLenient();
  const std::vector<quoril::TableRepair> repairs = quoril::RepairTable(*t, found);
  t->Close();
  ASSERT_EQ(repairs.size(), 1u);
  EXPECT_FALSE(repairs[0].repaired);
  EXPECT_NE(repairs[0].words.find("damaged header: the header size is 225"), std::string::npos) << repairs[0].words;
  EXPECT_TRUE(repairs[0].copies.empty());
  EXPECT_TRUE(Read(Table()) == image);
}

TEST_F(TableRepairTest, ATableItMayNotChangeIsRefused) {
  Build();
  SetCount(3);
  const Image before = Read(Table());
  for (const auto& [shared, readOnly] : {std::pair{true, false}, std::pair{false, true}}) {
    auto t = OpenLenient(shared, readOnly);
    const quoril::CheckReport found = quoril::CheckTable(*t);
    EXPECT_EQ(api_test::Thrown([&] { (void)quoril::RepairTable(*t, found); }).GenCode(), 1u);
  }
  EXPECT_TRUE(Read(Table()) == before);
  auto t = OpenLenient();
  const quoril::CheckReport found = quoril::CheckTable(*t);
  quoril::IndexOptions byName;
  byName.key = "NAME";
  t->CreateIndex(PathOf("byname.ntx"), byName);
  EXPECT_EQ(api_test::Thrown([&] { (void)quoril::RepairTable(*t, found); }).GenCode(), 1u);
  t->Close();
  EXPECT_EQ(GetU32Le(Read(Table()).data() + 4), 3u);
}

// A file size limit (what a full disk or a quota gives) in a child: the
// repair's write fails, and its entry says so, with the file's name.
TEST_F(TableRepairTest, AWriteThatFailsIsNoRepair) {
  struct Case {
    const char* name;
    std::function<void(TableRepairTest&)> damage;
    uint32_t limitRecords;  // the file may grow no further than this many records
    uint32_t copies;        // copies the entry keeps
  };
  const Case cases[] = {
      {"the end mark after the records cut", [](TableRepairTest& t) { t.SetCount(3); }, 3, 1},
      {"a record whose memo reference is blanked",
       [](TableRepairTest& t) { t.PutRecordBytes(2, kNotesOffset, "       999"); }, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build();
    c.damage(*this);
    const uint64_t limit = HeaderSize() + uint64_t{c.limitRecords} * kRecordSize;
    const std::string table = Table();
    const int32_t verdict = host_test::RunInChild([&]() -> int32_t {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit rl{limit, limit};
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 100;
      try {
        quoril::OpenOptions options;
        options.lenient = true;
        auto t = runtime_.Open(table, options);
        const std::vector<quoril::TableRepair> repairs = quoril::RepairTable(*t, quoril::CheckTable(*t));
        if (repairs.size() != 1) return 101;
        if (repairs[0].repaired) return 102;
        if (repairs[0].words.find("did not complete") == std::string::npos) return 103;
        if (repairs[0].words.find(table) == std::string::npos) return 104;
        if (repairs[0].copies.size() != c.copies) return 105;
        return 0;
      } catch (const quoril::Error&) {
        return 106;
      }
    });
    EXPECT_EQ(verdict, 0);
  }
}

}  // namespace
