// Tests of quoril::Table through real tables in a scratch directory: values
// of every type through commit and reopen, blanks, moves, deletion, pack and
// zap, expressions, filters, relations, sort and the description.
#include <ctime>
#include <filesystem>
#include <fstream>

#include "tests/api/api_test_support.h"

namespace {

using quoril::Value;
using Kind = quoril::Value::Kind;

// Both helpers move the table they are given, so a test must position it again before it reads a
// particular record.
class TableTest : public api_test::ApiTest {
 protected:
  // Appends records with the given AMOUNTs and NAMEs "R1", "R2", ...
  void AppendAmounts(quoril::Table& t, const std::vector<double>& amounts) {
    for (double amount : amounts) {
      t.Append();
      // The number comes from the record just appended, so on an empty table the amounts {2, 7}
      // get the names R1 and R2.
      t.Put("NAME", Value::Text("R" + std::to_string(t.RecNo())));
      t.Put("AMOUNT", Value::Number(amount));
    }
    t.Commit();
  }

  // Walks with GoTop and Skip, so a filter and the hiding of deleted records both apply. The table
  // is left at Eof.
  std::vector<uint32_t> VisibleRecords(quoril::Table& t) {
    std::vector<uint32_t> seen;
    for (t.GoTop(); !t.Eof(); t.Skip()) seen.push_back(t.RecNo());
    return seen;
  }
};

TEST_F(TableTest, ValuesOfEveryTypeSurviveCommitAndReopen) {
  const uint32_t born = quoril::DayNumber(1970, 1, 31);
  {
    auto t = CreatePeople();
    t->Append();
    t->Put("NAME", Value::Text("Anna"));
    t->Put("AMOUNT", Value::Number(-12.5));
    t->Put("BORN", Value::Date(born));
    t->Put("ACTIVE", Value::Logical(true));
    t->Put("NOTES", Value::Text("two\nlines"));
    t->Commit();
    // The second record gets no Put and no Commit of its own; the count of 2 after the reopen
    // shows that Close kept it.
    t->Append();  // left blank
    t->Close();
  }
  auto t = runtime_.Open(PathOf("people.dbf"));
  ASSERT_EQ(t->RecCount(), 2u);
  t->GoTop();
  EXPECT_EQ(t->Get("NAME").text, "Anna");
  // NAME is 20 bytes wide, so four letters leave 16 blanks: Get drops them, RawText keeps them.
  EXPECT_EQ(t->RawText("NAME"), "Anna" + std::string(16, ' '));  // as the record stores it
  // -12.5 has an exact binary form, so the comparison needs no tolerance.
  EXPECT_EQ(t->Get("AMOUNT").number, -12.5);
  EXPECT_EQ(t->Get("AMOUNT").decimals, 2u);
  EXPECT_EQ(t->Get("BORN").day, born);
  EXPECT_EQ(quoril::IsoDate(t->Get("BORN").day), "1970-01-31");
  EXPECT_TRUE(t->Get("ACTIVE").logical);
  EXPECT_EQ(t->Get("NOTES").text, "two\nlines");
  t->Skip();
  // Blank fields do not all read as null: a number and a logical do, while a date gives day 0 and
  // a memo gives empty text.
  EXPECT_EQ(t->Get("AMOUNT").kind, Kind::kNull);
  EXPECT_EQ(t->Get("ACTIVE").kind, Kind::kNull);
  EXPECT_EQ(t->Get("BORN").day, 0u);
  EXPECT_EQ(t->Get("NOTES").text, "");
}

TEST_F(TableTest, NullPutBlanksEveryKind) {
  auto t = CreatePeople();
  t->Append();
  t->Put("NAME", Value::Text("x"));
  t->Put("AMOUNT", Value::Number(1));
  t->Put("BORN", Value::Date(quoril::DayNumber(2000, 2, 29)));
  // False rather than true, so that the null expected later is told apart from a stored false.
  t->Put("ACTIVE", Value::Logical(false));
  t->Put("NOTES", Value::Text("memo"));
  // Committed first, so the blanks have to replace values already written to the table.
  t->Commit();
  // Goes by field position, 0 to 4, so the bound must match the number of fields in the people
  // table.
  for (int field = 0; field < 5; ++field) t->Put(field, Value{});
  t->Commit();
  t->GoTop();
  EXPECT_EQ(t->Get("NAME").text, "");
  EXPECT_EQ(t->Get("AMOUNT").kind, Kind::kNull);
  EXPECT_EQ(t->Get("BORN").day, 0u);
  EXPECT_EQ(t->Get("ACTIVE").kind, Kind::kNull);
  EXPECT_EQ(t->Get("NOTES").text, "");
}

TEST_F(TableTest, MovesDeletionPackAndZap) {
  auto t = CreatePeople();
  AppendAmounts(*t, {1, 2, 3});
  t->GoTo(2);
  t->Delete();
  EXPECT_TRUE(t->Deleted());
  t->GoTop();
  EXPECT_EQ(t->RecNo(), 1u);
  t->Skip(-1);
  EXPECT_TRUE(t->Bof());
  t->GoBottom();
  EXPECT_EQ(t->RecNo(), 3u);
  t->Skip();
  EXPECT_TRUE(t->Eof());
  // Past the end, RecNo is one more than the record count: 3 + 1 = 4.
  EXPECT_EQ(t->RecNo(), 4u);

  // The setting belongs to the runtime, not to the table, and is switched off again before record
  // 2 is visited.
  runtime_.SetHideDeleted(true);
  EXPECT_EQ(VisibleRecords(*t), (std::vector<uint32_t>{1, 3}));
  runtime_.SetHideDeleted(false);
  t->GoTo(2);
  t->Recall();
  EXPECT_FALSE(t->Deleted());
  // Deleted once more so that Pack has a record to drop. The count falls from 3 to 2, and the old
  // record 3, with AMOUNT 3, becomes the last.
  t->Delete();

  t->Pack();
  EXPECT_EQ(t->RecCount(), 2u);
  t->GoBottom();
  EXPECT_EQ(t->Get("AMOUNT").number, 3);
  t->Zap();
  EXPECT_EQ(t->RecCount(), 0u);
}

TEST_F(TableTest, EvalFilterAndRelation) {
  auto parent = CreatePeople();
  AppendAmounts(*parent, {2, 7, 3, 9});
  parent->GoTo(2);
  // Eval reads the current record: record 2 holds 7, which gives 14.
  EXPECT_EQ(parent->Eval("AMOUNT * 2").number, 14);
  // NAME reaches the expression padded to its width; without TRIM, blanks would stand between "R2"
  // and the "!".
  EXPECT_EQ(parent->Eval("TRIM(NAME) + \"!\"").text, "R2!");

  parent->SetFilter("AMOUNT > 5");
  EXPECT_EQ(VisibleRecords(*parent), (std::vector<uint32_t>{2, 4}));
  parent->ClearFilter();
  EXPECT_EQ(VisibleRecords(*parent).size(), 4u);

  auto child = CreatePeople("child.dbf");
  // Nine records, so that each parent AMOUNT (2, 7, 3, 9) is a record number the child has.
  AppendAmounts(*child, {10, 20, 30, 40, 50, 60, 70, 80, 90});
  parent->SetRelation(*child, "AMOUNT");  // the parent's AMOUNT is the child's record number
  parent->GoTo(4);
  EXPECT_EQ(child->RecNo(), 9u);
  EXPECT_EQ(child->Get("AMOUNT").number, 90);
  parent->ClearRelations();
  // Record 1 has AMOUNT 2, so a relation still in force would take the child to record 2; it stays
  // on 9.
  parent->GoTo(1);
  EXPECT_EQ(child->RecNo(), 9u);
}

TEST_F(TableTest, SortWritesTheRecordsInKeyOrder) {
  auto t = CreatePeople();
  AppendAmounts(*t, {5, 1, 3});
  // The first flag asks for descending order. The input 5, 1, 3 is in neither direction, so an
  // unsorted copy would fail too.
  t->Sort(PathOf("sorted.dbf"), {{"AMOUNT", true, false}});
  auto sorted = runtime_.Open(PathOf("sorted.dbf"));
  std::vector<double> amounts;
  for (sorted->GoTop(); !sorted->Eof(); sorted->Skip()) amounts.push_back(sorted->Get("AMOUNT").number);
  EXPECT_EQ(amounts, (std::vector<double>{5, 3, 1}));
}

// The local date as YYYY-MM-DD, the form LastUpdate returns; its ten characters and the terminator
// fit the buffer.
std::string Today() {
  char text[16];
  const std::time_t now = std::time(nullptr);
  std::strftime(text, sizeof text, "%Y-%m-%d", std::localtime(&now));
  return text;
}

TEST_F(TableTest, DescriptionOfANewTable) {
  // Taken before the table is created and compared along with a later reading, so a run across
  // midnight still passes.
  const std::string before = Today();
  quoril::CreateOptions options;
  options.codePage = "cp850";
  auto t = runtime_.Create(PathOf("people.dbf"), api_test::kPeopleFields, options);
  EXPECT_EQ(t->CodePage(), "cp850");
  EXPECT_EQ(t->CodePageSource(), "header");
  EXPECT_EQ(t->Alias(), "PEOPLE");
  EXPECT_EQ(t->MemoPath(), PathOf("people.dbt"));
  // One byte for the deletion mark, then the five field widths: 50 in all.
  EXPECT_EQ(t->RecordSize(), 1u + 20 + 10 + 8 + 1 + 10);
  // A 32-byte header, 32 bytes for each field descriptor and one terminator byte: 193.
  EXPECT_EQ(t->HeaderSize(), 32u + 5 * 32 + 1);
  // Field names are found whatever their case; an unknown name gives -1, not an error.
  EXPECT_EQ(t->FieldIndex("amount"), 1);
  EXPECT_EQ(t->FieldIndex("nope"), -1);
  ASSERT_EQ(t->Fields().size(), 5u);
  EXPECT_EQ(t->Fields()[1].type, 'N');
  EXPECT_EQ(t->Fields()[1].decimals, 2u);
  EXPECT_FALSE(t->Shared());
  const std::string update = t->LastUpdate();
  EXPECT_TRUE(update == before || update == Today()) << update;
}

TEST_F(TableTest, CreateReplacesAnExistingTableOnlyWhenTold) {
  auto first = CreatePeople();
  first->Append();
  first->Close();
  const std::string table = PathOf("people.dbf");
  for (const std::string& path : {table, PathOf("people")}) {  // the extension is added as Open adds it
    const quoril::Error refused = api_test::Thrown([&] { runtime_.Create(path, api_test::kPeopleFields); });
    EXPECT_EQ(refused.Kind(), quoril::ErrorKind::kInvalid);
    EXPECT_TRUE(refused.Is(quoril::ApiSubCode::kTableExists));
    EXPECT_EQ(runtime_.Open(table)->RecCount(), 1u);  // nothing changed
  }
  quoril::CreateOptions replace;
  replace.replace = true;
  EXPECT_EQ(runtime_.Create(table, api_test::kPeopleFields, replace)->RecCount(), 0u);
}

}  // namespace

quoril::IndexOptions KeyOnly(const std::string& key) {
  quoril::IndexOptions options;
  options.key = key;
  return options;
}

// A level-4 table (version 0x04) is one the index driver does not serve:
// it opens with the table driver alone, its records read and change, and
// an index on it is refused in words.
TEST_F(TableTest, ALevel4TableOpensWithoutIndexes) {
  const std::string path = PathOf("four.dbf");
  {
    auto t = runtime_.Create(path, {{"NAME", 'C', 10, 0}});
    t->Append();
    t->Put("NAME", Value::Text("Ann"));
    // Closed before the file is edited directly, so the table object cannot write over the changed
    // byte.
    t->Close();
  }
  {
    // Opening for both input and output keeps the contents, and the put at offset 0 replaces the
    // first byte alone.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.put(0x04);  // the version byte
  }

  auto t = runtime_.Open(path);
  t->GoTo(1);
  EXPECT_EQ(t->Get("NAME").text, "Ann");
  t->Append();
  t->Put("NAME", Value::Text("Bob"));
  t->Commit();
  EXPECT_EQ(t->IndexCount(), 0u);
  // No n.ntx exists when OpenIndex is called, yet the error is about the version, not a missing
  // file. Both calls run before the loop body starts.
  for (const quoril::Error& e : {api_test::Thrown([&] { t->OpenIndex(PathOf("n.ntx")); }),
                                 api_test::Thrown([&] { t->CreateIndex(PathOf("n.ntx"), KeyOnly("NAME")); })}) {
    EXPECT_EQ(e.GenCode(), 42u);
    EXPECT_NE(std::string(e.what()).find("version (0x04) cannot have index files"), std::string::npos) << e.what();
  }
  t->Close();
  // The refused CreateIndex must not leave an index file behind.
  EXPECT_FALSE(std::filesystem::exists(PathOf("n.ntx")));
  EXPECT_EQ(runtime_.Open(path)->RecCount(), 2u);
}
