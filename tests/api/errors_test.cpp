// Tests of the errors the API throws: their codes, their text, what a
// refused call leaves behind, and the application's error handler.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>

#include "host/dbf/table.h"
#include "host/page_cache.h"
#include "host/table_driver/methods.h"
#include "tests/api/api_test_support.h"

using namespace quoril::host;

namespace {

using quoril::Error;
using quoril::Value;
using api_test::Thrown;
using testing::HasSubstr;
using testing::StartsWith;

// Approaches errors from two sides. The ErrorText cases build an Error straight from codes, file,
// operation and detail and compare the whole sentence it makes, with no table involved. The
// ErrorsTest cases provoke errors through runtime_ and tables in the fixture's folder, catch them
// with Thrown, and then look at the codes, the kind and the state left on disk or in the table.
// Some cases need a strict order of steps, such as closing an index before its file is copied, or
// ending a simulated write failure before the next case.
class ErrorsTest : public api_test::ApiTest {};

// The expected texts share one build: file, detail and cause joined by colons, then the codes in
// brackets, with empty parts dropped. 41/1070 with OS 33, file t.dbf and detail "held" gives all
// three parts. When nothing else can lead, as with 99/1, the codes become the text themselves, and
// codes of 0/0 are not shown at all.
TEST(ErrorText, SaysWhatHappenedFirstAndTheCodesAfter) {
  struct Case {
    uint32_t gen, sub, os;
    const char* file;
    const char* detail;
    const char* text;
    // The kind follows from the codes together, not from the OS code alone: OS 2 gives kNotFound
    // under 21/1103 but kRuntime under 32/1113.
    quoril::ErrorKind kind;
  };
  using K = quoril::ErrorKind;
  const Case cases[] = {
      {21, 1103, 2, "people.ntx", "", "people.ntx: no such file (open error 21/1103, OS 2)", K::kNotFound},
      {34, 1051, 0, "", "text longer than the field", "text longer than the field (data width error 34/1051)",
       K::kInvalid},
      {41, 1070, 33, "t.dbf", "held", "t.dbf: held: locked by another process (lock error 41/1070, OS 33)",
       K::kLocked},
      {41, 1070, 32, "x.ntx", "", "x.ntx: locked by another process (lock error 41/1070, OS 32)",
       K::kLocked},  // a lock timeout, not a file held without sharing
      {21, 1001, 32, "t.dbf", "cannot open the table file",
       "t.dbf: cannot open the table file: open in another program without sharing (open error 21/1001, OS 32)",
       K::kInUse},
      {20, 1012, 0, "t.dbf", "bad type", "t.dbf: bad type (create error 20/1012)", K::kInvalid},
      {20, 1003, 5, "t.dbf", "", "t.dbf: permission denied (create error 20/1003, OS 5)", K::kRuntime},
      {33, 1040, 0, "t.dbf", "record 3", "t.dbf: record 3 (data type error 33/1040)", K::kRuntime},
      {33, 1201, 0, "x.ntx", "", "x.ntx (data type error 33/1201)", K::kRuntime},  // a damaged index
      {32, 1020, 0, "t.dbf", "short", "t.dbf: short (corruption error 32/1020)", K::kRuntime},
      // the OS code of a corruption error is the last one seen, not its cause
      {32, 1113, 2, "T.DBF", "", "T.DBF (corruption error 32/1113, OS 2)", K::kRuntime},
      {99, 1, 0, "", "", "error 99/1", K::kRuntime},
      {0, 0, 0, "", "index update failed", "index update failed", K::kRuntime},
  };
  for (const Case& c : cases) {
    // The operation is the same "op" for each row and appears in no expected text, so a row also
    // fails if the operation leaks into the message.
    const Error e(c.gen, c.sub, c.os, c.file, "op", c.detail);
    EXPECT_STREQ(e.what(), c.text);
    EXPECT_EQ(e.Kind(), c.kind) << c.text;
  }
}

// A failed write (or a build's sort, whose runs go to files) says why and
// what was being done, by the error's codes and operation (the runtime's
// symbols are upper case); a detail that names the cause already is not
// told it again.
TEST(ErrorText, AFailedWriteSaysWhyAndWhatItWasDoing) {
  struct Case {
    uint32_t gen, sub, os;
    const char* file;
    // Picks the "while ..." phrase together with the codes: CreateIndex reads as writing the new
    // header under 24/1137, but as sorting the keys under 11/1209.
    const char* operation;
    const char* detail;
    const char* text;
  };
  // The OS code supplies the cause where there is one: 24/1216 with OS 112 says the disk is full,
  // while with OS 0 it falls back to a sentence about the page.
  const Case cases[] = {
      {24, 1216, 112, "a.ntx", "__ADDKEY", "",
       "the disk is full while growing a.ntx for a new key (write error 24/1216, OS 112)"},
      {24, 1216, 0, "a.ntx", "__DELKEY", "",
       "a page of the change could not be read or added while removing a key from a.ntx (write error 24/1216)"},
      {24, 1200, 5, "a.ntx", "FLUSH", "",
       "permission denied while writing the changed pages of a.ntx (write error 24/1200, OS 5)"},
      {24, 1200, 112, "a.ntx", "UPDATE", "",
       "the disk is full while writing the changed pages and the header of a.ntx (write error 24/1200, OS 112)"},
      {24, 1200, 112, "a.ntx", "Reindex", "",
       "the disk is full while rebuilding the index a.ntx (write error 24/1200, OS 112)"},
      {24, 1200, 112, "a.ntx", "Pack", "",
       "the disk is full while rebuilding the index a.ntx after the pack (write error 24/1200, OS 112)"},
      {24, 1137, 112, "new.ntx", "CreateIndex", "",
       "the disk is full while writing the header of the new index new.ntx (write error 24/1137, OS 112)"},
      {24, 1060, 112, "t.dbf", "write", "cannot write 32 bytes at offset 1089; no room: the disk is full",
       "t.dbf: cannot write 32 bytes at offset 1089; no room: the disk is full (write error 24/1060, OS 112)"},
      {11, 1209, 112, "a.ntx", "CreateIndex", "",
       "the disk is full while sorting the keys for a.ntx (sort error 11/1209, OS 112)"},
      {11, 1208, 0, "a.ntx", "CreateIndex", "",
       "the sort could not go on while sorting the keys for a.ntx (sort error 11/1208)"},
  };
  for (const Case& c : cases) {
    const Error e(c.gen, c.sub, c.os, c.file, c.operation, c.detail);
    EXPECT_STREQ(e.what(), c.text);
    // A full disk or a denied permission gets no kind of its own here; callers tell them apart by
    // the OS code.
    EXPECT_EQ(e.Kind(), quoril::ErrorKind::kRuntime) << c.text;
  }
}

TEST_F(ErrorsTest, BadFieldDescriptionsCreateNothing) {
  struct Case {
    std::vector<quoril::FieldDef> fields;
    uint32_t sub;
  };
  // Each row breaks one rule. ELEVENCHARS has 11 characters, "A" and "a" count as the same name,
  // and N 5 with 4 decimals leaves 5 - 1 - 4 = 0 digits before the point.
  const Case cases[] = {
      {{{"1NAME", 'C', 10}}, kDbfSubFieldName},
      {{{"ELEVENCHARS", 'C', 10}}, kDbfSubFieldName},
      {{{"A", 'C', 5}, {"a", 'N', 5}}, kDbfSubFieldDuplicate},
      {{{"A", 'X', 5}}, kDbfSubFieldType},
      {{{"A", 'C', 0}}, kDbfSubFieldLength},
      {{{"A", 'N', 21}}, kDbfSubFieldLength},
      {{{"A", 'N', 5, 4}}, kDbfSubFieldDecimals},
      {{}, kDbfSubFieldCount},
  };
  // The rows share one path, so a file left behind by one refusal would also show up in the rows
  // after it.
  const std::string path = PathOf("bad.dbf");
  for (const Case& c : cases) {
    const Error e = Thrown([&] { runtime_.Create(path, c.fields); });
    EXPECT_EQ(e.GenCode(), 20u) << e.what();
    EXPECT_EQ(e.SubCode(), c.sub) << e.what();
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST_F(ErrorsTest, RefusedValuesLeaveTheRecordAsItWas) {
  struct Case {
    const char* field;
    Value value;
    uint32_t gen, sub;
  };
  // Values are not converted to suit the field: the text "12" is refused by AMOUNT as a wrong type
  // (33), not parsed, while a value of the right type that is too wide gives 34.
  const Case cases[] = {
      {"NAME", Value::Text(std::string(21, 'x')), 34, kDbfSubTextWidth},
      {"AMOUNT", Value::Number(1e9), 34, kDbfSubNumberWidth},
      {"AMOUNT", Value::Text("12"), 33, kTdSubValueType},
      {"BORN", Value::Number(1), 33, kTdSubValueType},
      {"NOPE", Value::Text("x"), 1, kTdSubBadField},
  };
  auto t = CreatePeople();
  t->Append();
  t->Put("NAME", Value::Text("kept"));
  t->Put("AMOUNT", Value::Number(4));
  t->Commit();
  for (const Case& c : cases) {
    const Error e = Thrown([&] { t->Put(c.field, c.value); });
    EXPECT_EQ(e.GenCode(), c.gen) << c.field << ": " << e.what();
    EXPECT_EQ(e.SubCode(), c.sub) << c.field << ": " << e.what();
  }
  EXPECT_THAT(Thrown([&] { t->Put("NAMW", Value::Text("x")); }).what(), HasSubstr("(did you mean NAME?)"));
  // Committing after the refusals would store whatever a refused Put had left in the record, so
  // the reads below would show it.
  t->Commit();
  t->GoTop();
  // Only the first four characters are compared, so blanks that pad the field do not matter.
  EXPECT_EQ(t->Get("NAME").text.substr(0, 4), "kept");
  EXPECT_EQ(t->Get("AMOUNT").number, 4);
}

TEST_F(ErrorsTest, ExpressionErrorsAndAClosedTable) {
  auto t = CreatePeople();
  const Error syntax = Thrown([&] { t->Eval("AMOUNT +* 2"); });
  EXPECT_EQ(syntax.GenCode(), 7u);
  EXPECT_THAT(syntax.Detail(), HasSubstr("AMOUNT +* 2"));
  // The unknown name is reported by SetFilter itself, before any move through the table evaluates
  // the filter.
  const Error unknown = Thrown([&] { t->SetFilter("NOPE > 1"); });
  EXPECT_THAT(unknown.Detail(), HasSubstr("NOPE"));
  t->Close();
  EXPECT_EQ(Thrown([&] { t->GoTop(); }).GenCode(), 1u);
  t->Close();  // a second close does nothing
}

TEST_F(ErrorsTest, TheHandlerIsAskedAndItsAnswerTaken) {
  std::vector<quoril::ErrorReport> reports;
  runtime_.SetErrorHandler([&](const quoril::ErrorReport& report) {
    reports.push_back(report);
    return quoril::Answer::kFail;
  });
  EXPECT_EQ(Thrown([&] { runtime_.Open(PathOf("missing.dbf")); }).GenCode(), 21u);
  // ASSERT, because reports[0] is read next. One report also shows that kFail ends the matter
  // without the handler being asked again.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].genCode, 21u);
  EXPECT_EQ(reports[0].osCode, 2u);
  EXPECT_FALSE(reports[0].canRetry);
  EXPECT_EQ(reports[0].attempt, 1u);

  // A handler that throws counts as a failure; nothing escapes into the runtime.
  runtime_.SetErrorHandler([](const quoril::ErrorReport&) -> quoril::Answer { throw 1; });
  // The handler threw an int, not a std::exception, yet the caller still gets the open error 21,
  // as it did with kFail.
  EXPECT_EQ(Thrown([&] { runtime_.Open(PathOf("missing.dbf")); }).GenCode(), 21u);
}

// A change the table took but an index could not: the message says which
// file holds it, which does not, and the command that makes them agree.
TEST_F(ErrorsTest, AnIndexThatMissesAChangeIsNamedWithItsRebuild) {
  // The suggested command can be pasted: a path with a blank is quoted.
  const struct {
    const char* table;
    const char* index;
    bool quoted;
  } cases[] = {{"people.dbf", "byname.ntx", false}, {"my people.dbf", "by name.ntx", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    {
      // The inner block destroys the creating table object, and with it its hold on both files,
      // before the table is opened again shared.
      auto t = CreatePeople(c.table);
      quoril::IndexOptions byName;
      byName.key = "NAME";
      t->CreateIndex(PathOf(c.index), byName);
    }
    quoril::OpenOptions shared;
    shared.shared = true;
    auto t = runtime_.Open(PathOf(c.table), shared);
    t->OpenIndex(PathOf(c.index));
    t->Append();
    t->Put("NAME", Value::Text("Anna"));
    PageCacheFailWritesFromCall(1);  // the index's pages cannot be written back
    const Error e = Thrown([&] { t->Commit(); });
    // Ends the simulated failure before any expectation runs; left on, it would also fail the
    // index writes of the next case.
    PageCacheFailWritesFromCall(0);
    // Only the paths inside the suggested command are quoted; the same paths in the sentence
    // before it stay bare.
    auto word = [&](const std::string& path) { return c.quoted ? "\"" + path + "\"" : path; };
    EXPECT_THAT(e.what(), HasSubstr(PathOf(c.table) + " holds the change, " + PathOf(c.index) +
                                    " does not; rebuild with 'quoril reindex " + word(PathOf(c.table)) + " " +
                                    word(PathOf(c.index)) + "'"));
  }
}

// An index file the driver refuses says why in words that name the header
// field; a folder or a missing file is named as the caller gave it.
TEST_F(ErrorsTest, AnIndexThatCannotOpenSaysWhy) {
  auto t = CreatePeople();
  quoril::IndexOptions byName;
  byName.key = "NAME";
  t->CreateIndex(PathOf("byname.ntx"), byName);
  // CreateIndex leaves its index open. Closing it lets the file be copied in its finished state
  // and makes the count of 0 expected after each refusal true.
  t->CloseIndexes();
  std::ostringstream read;
  read << std::ifstream(PathOf("byname.ntx"), std::ios::binary).rdbuf();
  const std::string good = read.str();
  // Writes a copy of the good index under a new name, cut to length and with bytes put over those
  // at offset at. The size does not change through the replacement, and empty bytes mean that only
  // the cut applies.
  auto damaged = [&](const char* name, size_t at, std::string bytes, size_t length = std::string::npos) {
    std::string image = good.substr(0, length);
    if (!bytes.empty()) image.replace(at, bytes.size(), bytes);
    std::ofstream(PathOf(name), std::ios::binary) << image;
  };
  // The field is little-endian: 0x2c + 0x01 * 256 = 44 + 256 = 300.
  damaged("keylen.ntx", 14, std::string("\x2c\x01", 2));  // key length 300
  damaged("flags.ntx", 0, std::string("\x41", 1));
  // The explicit length 1 matters: std::string("\0") would be empty, and damaged would then write
  // an unchanged copy. The zero byte ends the key expression before its first character.
  damaged("nokey.ntx", 22, std::string("\0", 1));
  damaged("short.ntx", 0, "", 500);
  std::filesystem::create_directory(PathOf("adir"));
  struct Case {
    const char* name;
    uint32_t genCode;
    quoril::ErrorKind kind;
    const char* says;
  };
  using K = quoril::ErrorKind;
  const Case cases[] = {
      {"keylen.ntx", 32, K::kRuntime, "keylen.ntx: not an index file: key length 300 outside 1..256 (corruption"},
      {"flags.ntx", 32, K::kRuntime, "not an index file: flags 65 are not an index file's"},
      {"nokey.ntx", 32, K::kRuntime, "not an index file: the header holds no key expression"},
      {"short.ntx", 32, K::kRuntime, "the file is 500 bytes, shorter than the 1024-byte header"},
      {"adir", 1, K::kInvalid, "adir: is a folder, not an index file"},
      {"nosuch", 21, K::kNotFound, "nosuch: cannot open the index file: no such file (open error 21/1103, OS 2)"},
  };
  for (const Case& c : cases) {
    const Error e = Thrown([&] { t->OpenIndex(PathOf(c.name)); });
    EXPECT_EQ(e.GenCode(), c.genCode) << c.name;
    EXPECT_EQ(e.Kind(), c.kind) << c.name;
    EXPECT_THAT(e.what(), HasSubstr(c.says));
    // A refused file must not stay attached to the table, whatever stage of opening it failed at.
    EXPECT_EQ(t->IndexCount(), 0u) << c.name;
  }
  // A second name of an index the table has open is the caller's slip, not another program's file.
  t->OpenIndex(PathOf("byname.ntx"));
  // The link gives the same file a different path, so comparing names would not notice that it is
  // open already.
  std::filesystem::create_symlink(PathOf("byname.ntx"), PathOf("alias.ntx"));
  const Error twice = Thrown([&] { t->OpenIndex(PathOf("alias.ntx")); });
  EXPECT_EQ(twice.Kind(), K::kInvalid);
  EXPECT_THAT(twice.what(), HasSubstr("alias.ntx: the index is open already in this table as "));
  EXPECT_EQ(t->IndexCount(), 1u);
}

}  // namespace
