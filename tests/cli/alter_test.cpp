// quoril alter: each change with its exit code, its words and the files
// afterwards: the records (deleted ones still deleted, memo texts kept),
// the indexes rebuilt and sound, no scratch file left; a refusal leaves
// every file byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"

namespace {

using cli_test::CliTest;
using cli_test::ReadFile;
using cli_test::WriteFile;

// The export as SetUp leaves the table. It carries no field padding, so it is also the expected
// result after NAME is widened from 20 to 30.
constexpr const char* kBefore =
    "RECNO,DELETED,NAME,AMOUNT,NOTES,CITY\n"
    "1,false,Anna,1.50,first memo,Lyon\n"
    "2,true,Bartholomew,-2.26,,Bern\n"
    "3,false,Carl,3.00,third,\n";

class AlterTest : public CliTest {
 protected:
  // people.dbf with a memo field, record 2 deleted; byname.ntx and bycity.ntx current.
  void SetUp() override {
    CliTest::SetUp();
    // Record 2 has the longest name and the only negative amount, with two decimals that matter,
    // so the narrowing cases fail on it. It is deleted below, which shows that deleted records are
    // converted and checked too.
    WriteFile(PathOf("in.csv"), "NAME,AMOUNT,NOTES,CITY\nAnna,1.50,first memo,Lyon\nBartholomew,-2.26,,Bern\n"
                                "Carl,3.00,third,\n");
    Ok({"import", "in.csv", "people.dbf", "--fields", "NAME:C:20,AMOUNT:N:10:2,NOTES:M,CITY:C:15"});
    // Removed so that the snapshots hold the table, its memo file and its indexes and nothing
    // else.
    std::filesystem::remove(PathOf("in.csv"));
    Ok({"index", "people.dbf", "byname.ntx", "--key", "UPPER(NAME)", "--quiet"});
    Ok({"index", "people.dbf", "bycity.ntx", "--key", "CITY", "--quiet"});
    Ok({"delete", "people.dbf", "--recno", "2", "--index", "byname.ntx,bycity.ntx"});
  }
  // With "--deleted show" the deleted record stays in the export, so its values and its mark are
  // compared as well.
  std::string Records() { return Ok({"--deleted", "show", "export", "people.dbf"}); }
};

TEST_F(AlterTest, EachChangeAndItsFilesAfterwards) {
  struct Case {
    std::vector<std::string> args;  // after "alter people.dbf"
    int exit;
    std::string words;    // in stdout (exit 0) or stderr
    std::string records;  // the export afterwards; "" for unchanged, byte for byte
  };
  // Each case starts from the original files. With --truncate, text is cut (Bartholomew to Barth
  // in 5) and decimals are rounded (-2.26 to -2.3 in 6:1), but the whole part of a number is not
  // cut: -2 needs two characters and is refused in a field of width 1.
  const std::vector<Case> cases = {
      {{"--add", "EMAIL:C:30,BORN:D"}, 0, "altered people.dbf: 3 records; added EMAIL, added BORN",
       "RECNO,DELETED,NAME,AMOUNT,NOTES,CITY,EMAIL,BORN\n1,false,Anna,1.50,first memo,Lyon,,\n"
       "2,true,Bartholomew,-2.26,,Bern,,\n3,false,Carl,3.00,third,,,\n"},
      {{"--drop", "CITY", "--index", "byname.ntx"}, 0, "dropped CITY; 1 index rebuilt",
       "RECNO,DELETED,NAME,AMOUNT,NOTES\n1,false,Anna,1.50,first memo\n2,true,Bartholomew,-2.26,\n"
       "3,false,Carl,3.00,third\n"},
      {{"--rename", "amount=TOTAL", "--index", "byname.ntx,bycity.ntx"}, 0, "renamed AMOUNT to TOTAL",
       "RECNO,DELETED,NAME,TOTAL,NOTES,CITY\n1,false,Anna,1.50,first memo,Lyon\n2,true,Bartholomew,-2.26,,Bern\n"
       "3,false,Carl,3.00,third,\n"},
      {{"--resize", "NAME:30", "--index", "byname.ntx"}, 0, "resized NAME to 30", kBefore},
      {{"--resize", "NAME:5"}, 2, "record 2: NAME: 'Bartholomew' is longer than the field (C 5); --truncate cuts it", ""},
      {{"--resize", "NAME:5", "--truncate", "--index", "byname.ntx"}, 0, "resized NAME to 5",
       "RECNO,DELETED,NAME,AMOUNT,NOTES,CITY\n1,false,Anna,1.50,first memo,Lyon\n2,true,Barth,-2.26,,Bern\n"
       "3,false,Carl,3.00,third,\n"},
      {{"--resize", "AMOUNT:6:1"}, 2, "record 2: AMOUNT: -2.26 has more decimals than the field (N 6.1)", ""},
      {{"--resize", "AMOUNT:6:1", "--truncate"}, 0, "resized AMOUNT to 6:1",
       "RECNO,DELETED,NAME,AMOUNT,NOTES,CITY\n1,false,Anna,1.5,first memo,Lyon\n2,true,Bartholomew,-2.3,,Bern\n"
       "3,false,Carl,3.0,third,\n"},
      {{"--resize", "AMOUNT:1", "--truncate"}, 2, "record 2: AMOUNT: -2 is wider than the field (N 1); a number is not cut", ""},
      {{"--drop", "CITY", "--index", "byname.ntx,bycity.ntx"}, 2,
       "bycity.ntx: its key names CITY, a field the change takes away; nothing was changed", ""},
      {{"--rename", "NAME=FULLNAME", "--index", "byname.ntx"}, 2, "byname.ntx: its key names NAME", ""},
      {{"--drop", "NOTES"}, 0, "dropped NOTES",
       "RECNO,DELETED,NAME,AMOUNT,CITY\n1,false,Anna,1.50,Lyon\n2,true,Bartholomew,-2.26,Bern\n3,false,Carl,3.00,\n"},
      {{}, 2, "nothing to change", ""},
      {{"--drop", "CITTY"}, 2, "people.dbf has no field 'CITTY' (did you mean CITY?)", ""},
      {{"--add", "NAME:C:5"}, 2, "two fields named NAME", ""},
      {{"--add", "X:C"}, 2, "--add: 'X:C': a field of type C needs a length", ""},
      {{"--resize", "NOTES:20"}, 2, "a field of type M has a fixed size", ""},
      {{"--drop", "CITY", "--resize", "CITY:4"}, 2, "the field is also given to --drop", ""},
      {{"--drop", "NAME,AMOUNT,NOTES,CITY"}, 2, "no field", ""},
  };
  const auto original = cli_test::Snapshot(dir_.path());
  for (const Case& c : cases) {
    std::vector<std::string> args{"alter", "people.dbf"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Run without the Ok helper because many cases must fail, and the exit code and both outputs
    // are compared here.
    const cli_test::RunResult r = cli_test::RunQuoril(dir_.path(), args);
    // Every case that has arguments starts with an option and its value, so args[3] exists
    // whenever args[2] does.
    const std::string label = args.size() > 2 ? args[2] + " " + args[3] : "(none)";
    EXPECT_EQ(r.exitCode, c.exit) << label << "\n" << r.err;
    EXPECT_NE((c.exit == 0 ? r.out : r.err).find(c.words), std::string::npos) << label << "\n" << r.out << r.err;
    // Checked after refusals as well as successes: neither may leave a new file under its scratch
    // name or an old one under its kept name.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name.find(".new-") == std::string::npos && name.find(".old-") == std::string::npos) << name;
    }
    // An empty records means a refusal. The snapshot covers the memo and index files too, and as
    // nothing changed there is nothing to restore.
    if (c.records.empty()) {
      EXPECT_EQ(cli_test::Snapshot(dir_.path()), original) << label;
      continue;
    }
    EXPECT_EQ(Records(), c.records) << label;
    // NOTES is the one memo field, so the memo file must be there exactly when the exported header
    // still names it: dropping the field removes people.dbt.
    EXPECT_EQ(std::filesystem::exists(PathOf("people.dbt")), c.records.find("NOTES") != std::string::npos) << label;
    // The indexes rebuilt are sound against the new table.
    for (size_t i = 0; i + 1 < c.args.size(); ++i) {
      if (c.args[i] != "--index") continue;
      std::vector<std::string> check{"check", "people.dbf"};
      // An index not given to alter is not rebuilt, so it is left out of the check. After CITY is
      // dropped, for instance, the key of bycity.ntx names a field that is gone.
      for (const char* index : {"byname.ntx", "bycity.ntx"}) {
        if (c.args[i + 1].find(index) != std::string::npos) check.push_back(index);
      }
      const cli_test::RunResult checked = cli_test::RunQuoril(dir_.path(), check);
      EXPECT_EQ(checked.exitCode, 0) << label << "\n" << checked.out;
    }
    // Back to the original files for the next case.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove(entry.path());
    for (const auto& [name, bytes] : original) WriteFile(PathOf(name), bytes);
  }
}

TEST_F(AlterTest, AWiderKeyIsMadeAnewAndTheCodePageByteIsKept) {
  // A header that names no code page goes on naming none.
  std::string table = ReadFile(PathOf("people.dbf"));
  // Byte 29 of the header is the language driver, and zero names no code page. The rewritten table
  // must carry the zero over and not put in a default.
  table[29] = '\0';
  WriteFile(PathOf("people.dbf"), table);
  Ok({"alter", "people.dbf", "--resize", "NAME:30", "--index", "byname.ntx"});
  EXPECT_EQ(ReadFile(PathOf("people.dbf"))[29], '\0');
  const std::string info = Ok({"info", "byname.ntx"});
  // The key length follows the field. An index merely refilled under its old definition would
  // still say 20.
  EXPECT_NE(info.find("key:           UPPER(NAME) (length 30, decimals 0)"), std::string::npos) << info;
  // Anna and Bartholomew sort below "C", so a seek in the rebuilt index must start at Carl.
  EXPECT_EQ(Ok({"list", "people.dbf", "--index", "byname.ntx", "--fields", "NAME", "--top", "C"}),
            "RECNO,DELETED,NAME\n3,false,Carl\n");
}

TEST_F(AlterTest, RefusedWhileSharedOrReadOnly) {
  const auto original = cli_test::Snapshot(dir_.path());
  const cli_test::RunResult shared = Quoril({"--shared", "alter", "people.dbf", "--drop", "CITY"});
  EXPECT_EQ(shared.exitCode, 2);
  EXPECT_NE(shared.err.find("needs the table exclusive"), std::string::npos) << shared.err;
  // This refusal gives exit code 2, as the shared one does, while a table that does not exist
  // gives 1.
  EXPECT_EQ(Quoril({"--readonly", "alter", "people.dbf", "--drop", "CITY"}).exitCode, 2);
  EXPECT_EQ(Quoril({"alter", "nosuch.dbf", "--drop", "CITY"}).exitCode, 1);
  // The comparison would also show a nosuch.dbf created by the failed run.
  EXPECT_EQ(cli_test::Snapshot(dir_.path()), original);
}

}  // namespace
