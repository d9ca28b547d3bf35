// A folder at once: check, info and stat of a folder pair each index file
// with the table its key and FOR condition fit (the key's width, then the
// names, deciding between several), check every pair and name the indexes
// of no table; check refuses a table given where an index is expected.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"

namespace {

using cli_test::CliTest;
using cli_test::ReadFile;
using cli_test::WriteFile;

// Builds a folder of four tables and six index files before each test, then runs check, info or
// stat on it and judges the exit code, the printed lines and the JSON. The indexes are made by the
// tool itself, so their headers hold real keys, and each pairing outcome has its own file: fitted
// by field, by width or by name, ambiguous, or without a table. The expected counts and list
// positions follow from what SetUp writes, so a file added there shifts them. A test that needs a
// damaged index calls DamageByCode before it runs the tool.
class FolderTest : public CliTest {
 protected:
  // people and staff share a NAME field of 20; wide has one of 30; orders
  // has none. gone.ntx is the index of a table no longer there.
  void SetUp() override {
    CliTest::SetUp();
    WriteFile(PathOf("people.csv"), "NAME,CITY\nAnna,Lyon\nBert,\n");
    WriteFile(PathOf("staff.csv"), "NAME,DEPT\nCarl,IT\n");
    WriteFile(PathOf("orders.csv"), "CODE,TOTAL\nX1,5\nX2,7\n");
    Ok({"import", "people.csv", "people.dbf", "--fields", "NAME:C:20,CITY:C:15"});
    Ok({"import", "staff.csv", "staff.dbf", "--fields", "NAME:C:20,DEPT:C:4"});
    Ok({"import", "staff.csv", "wide.dbf", "--fields", "NAME:C:30,DEPT:C:4"});
    Ok({"import", "orders.csv", "orders.dbf", "--fields", "CODE:C:5,TOTAL:N:8:2"});
    Ok({"create", "gone.dbf", "--fields", "GONE:C:5"});
    // people_name.ntx and byname.ntx have the same key on the same table, and staff.dbf has a NAME
    // of 20 too, so key and width leave two candidates for both. Only the file name differs:
    // people_name points to one of them, byname to neither, which makes the first a pair and the
    // second ambiguous.
    Index("people.dbf", "people_name.ntx", {"--key", "NAME"});
    Index("people.dbf", "byname.ntx", {"--key", "NAME"});
    // The condition leaves out Bert, whose CITY is empty, so this index holds one key for two
    // records.
    Index("people.dbf", "bycity.ntx", {"--key", "UPPER(CITY)", "--for", "!EMPTY(CITY)"});
    Index("wide.dbf", "longname.ntx", {"--key", "NAME"});
    Index("orders.dbf", "bycode.ntx", {"--key", "CODE"});
    Index("gone.dbf", "gone.ntx", {"--key", "GONE"});
    // The table must exist while its index is built, so it can go only now.
    std::filesystem::remove(PathOf("gone.dbf"));
    for (const char* csv : {"people.csv", "staff.csv", "orders.csv"}) std::filesystem::remove(PathOf(csv));
  }
  // A failed ASSERT_EQ leaves only this helper, not SetUp, so the Index calls after it still run.
  void Index(const std::string& table, const std::string& index, std::vector<std::string> key) {
    std::vector<std::string> args{"index", table, index, "--quiet"};
    args.insert(args.end(), key.begin(), key.end());
    const cli_test::RunResult r = cli_test::RunQuoril(dir_.path(), args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // Makes bycode.ntx damaged: its root page's key count far too high.
  void DamageByCode() {
    std::string bytes = ReadFile(PathOf("bycode.ntx"));
    // Both bytes are the same, so the count reads 0x7F7F, or 32639, in either byte order. Two
    // bytes replace two, which keeps the file's size, and the header before them stays whole, so
    // the key can still be read and the file paired.
    bytes.replace(1024, 2, "\x7f\x7f");
    WriteFile(PathOf("bycode.ntx"), bytes);
  }
};

TEST_F(FolderTest, CheckPairsEachIndexAndNamesThoseOfNoTable) {
  DamageByCode();
  // Taken after the damage, so the comparison further down covers only what check itself does: it
  // must report the bad index without changing a file.
  const auto before = cli_test::Snapshot(dir_.path());
  const cli_test::RunResult r = Quoril({"check", "."});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // Each line, and the table line it must follow (the indexes stand under their table).
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"people.dbf: sound (2 records)", ""},
      {"bycity.ntx: sound (1 key)", "people.dbf: sound"},         // CITY: only people has it
      {"people_name.ntx: sound (2 keys)", "people.dbf: sound"},   // NAME of 20: the name decides
      {"longname.ntx: sound (1 key)", "wide.dbf: sound"},        // NAME of 30: the width decides
      {"bycode.ntx: ", "orders.dbf: sound (2 records)"},          // damaged, still paired
      {"staff.dbf: sound (1 record)", ""},
      {"byname.ntx: not paired: ambiguous: its key 'NAME' fits people.dbf and staff.dbf alike", ""},
      {"gone.ntx: not paired: its key 'GONE' fits no table of this folder", ""},
  };
  for (const auto& [line, after] : lines) {
    // The position is sought with a line break in front, so that a name is matched at the start of
    // a line. The presence test leaves the break out, because the first line of the output has
    // none before it.
    const size_t at = r.out.find("\n" + line);
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    if (!after.empty()) {
      // Proves only that the table's line comes somewhere earlier. If the table's line is missing,
      // find gives npos, which is less than no position, and the test fails too.
      EXPECT_LT(r.out.find(after), at) << line << "\n" << r.out;
    }
  }
  EXPECT_NE(r.out.find("bycode.ntx: 1 problem"), std::string::npos) << r.out;
  // An ambiguous index must not stand right under staff.dbf, where it would read as that table's
  // own.
  EXPECT_EQ(r.out.find("staff.dbf: sound (1 record)\nbyname"), std::string::npos) << r.out;
  EXPECT_EQ(cli_test::Snapshot(dir_.path()), before);

  const nlohmann::json json = nlohmann::json::parse(Quoril({"check", ".", "--json"}).out);
  EXPECT_FALSE(json["sound"]);
  std::map<std::string, std::string> tableOf;
  for (const nlohmann::json& file : json["files"]) {
    // Only paired indexes are expected here: of the six index files, byname.ntx and gone.ntx
    // appear under "unpaired" instead, which leaves four entries in the map.
    if (file["kind"] == "index") tableOf[file["path"]] = file["table"];
  }
  EXPECT_EQ(tableOf, (std::map<std::string, std::string>{{"bycity.ntx", "people.dbf"},
                                                         {"bycode.ntx", "orders.dbf"},
                                                         {"longname.ntx", "wide.dbf"},
                                                         {"people_name.ntx", "people.dbf"}}));
  ASSERT_EQ(json["unpaired"].size(), 2u);
  EXPECT_EQ(json["unpaired"][0]["path"], "byname.ntx");
}

TEST_F(FolderTest, ASoundFolderExitsZeroAndADamagedHeaderIsNotPaired) {
  // With the two indexes of no table gone, what is left is sound, and the exit code can be 0.
  std::filesystem::remove(PathOf("byname.ntx"));
  std::filesystem::remove(PathOf("gone.ntx"));
  const cli_test::RunResult sound = Quoril({"check", dir_.path()});
  EXPECT_EQ(sound.exitCode, 0) << sound.out << sound.err;
  // The folder was given by its path, so the names printed carry that path; with "." they are
  // bare.
  EXPECT_NE(sound.out.find(PathOf("bycode.ntx") + ": sound (2 keys)"), std::string::npos) << sound.out;

  // Without a key there is nothing to compare with the tables. The rest of the folder was just
  // found sound, so this one unpaired file is what turns the exit code from 0 to 1.
  WriteFile(PathOf("short.ntx"), std::string(100, 'x'));
  const cli_test::RunResult r = Quoril({"check", "."});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("short.ntx: not paired: its header holds no key expression"), std::string::npos) << r.out;
}

TEST_F(FolderTest, CheckRefusesATableWhereAnIndexIsExpected) {
  const auto before = cli_test::Snapshot(dir_.path());
  struct Case {
    std::vector<std::string> args;
    std::string words;
  };
  // Each case needs at least three arguments, as args[2] labels a failure. STAFF.DBF is refused in
  // capitals although SetUp wrote staff.dbf.
  const std::vector<Case> cases = {
      {{"check", "people.dbf", "staff.dbf", "orders.dbf"}, "staff.dbf is a table, not an index file"},
      {{"check", "people.dbf", "byname.ntx", "STAFF.DBF"}, "STAFF.DBF is a table, not an index file"},
      {{"check", ".", "byname.ntx"}, "is a folder: its tables and indexes are found in it"},
  };
  for (const Case& c : cases) {
    const cli_test::RunResult r = cli_test::RunQuoril(dir_.path(), c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args[2];
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(cli_test::Snapshot(dir_.path()), before);
  const cli_test::RunResult empty = Quoril({"check", PathOf("nothing")});
  EXPECT_EQ(empty.exitCode, 1);  // no such file or folder
  // A folder with nothing to check gives 1, like a missing path, and not the 2 of the wrong
  // arguments above.
  std::filesystem::create_directory(PathOf("empty"));
  const cli_test::RunResult none = Quoril({"check", "empty"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("no tables (.dbf) or index files (.ntx)"), std::string::npos) << none.err;
}

TEST_F(FolderTest, InfoTakesSeveralFilesAndFolders) {
  DamageByCode();
  const cli_test::RunResult several = Quoril({"info", "bycity.ntx", "people_name.ntx", "--json"});
  EXPECT_EQ(several.exitCode, 0) << several.err;
  const nlohmann::json list = nlohmann::json::parse(several.out);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["key_expr"], "NAME");
  // Files named one by one are not paired, so the entry has no "table" at all; in a folder's list
  // the key is there and null for an unpaired index.
  EXPECT_FALSE(list[0].contains("table"));

  // A damaged file and a missing one do not stop the others; the exit code is the worst.
  const cli_test::RunResult damaged = Quoril({"info", "nosuch.ntx", "bycode.ntx", "bycity.ntx"});
  EXPECT_EQ(damaged.exitCode, 1);
  EXPECT_NE(damaged.out.find("index:         bycity.ntx"), std::string::npos) << damaged.out;
  EXPECT_NE(damaged.err.find("nosuch.ntx"), std::string::npos) << damaged.err;

  const cli_test::RunResult folder = Quoril({"info", "."});
  EXPECT_EQ(folder.exitCode, 1);  // bycode.ntx
  for (const char* line : {"index:         longname.ntx", "table:         wide.dbf",
                                  "table:         (none: its key 'GONE' fits no table"}) {
    EXPECT_NE(folder.out.find(line), std::string::npos) << line << "\n" << folder.out;
  }
  const nlohmann::json json = nlohmann::json::parse(Quoril({"info", ".", "--json"}).out);
  // One entry for each index file and none for the tables, in order of name: bycity, bycode,
  // byname, gone, longname, people_name.
  ASSERT_EQ(json.size(), 6u);
  EXPECT_EQ(json[0]["table"], "people.dbf");  // bycity.ntx
  EXPECT_EQ(json[2]["table"], nullptr);       // byname.ntx: ambiguous
  EXPECT_NE(json[2]["unpaired"].get<std::string>().find("ambiguous"), std::string::npos);
}

TEST_F(FolderTest, StatOfAFolderListsEachTablesIndexes) {
  const std::string out = Ok({"stat", "."});
  for (const char* line : {"table:           orders.dbf", "indexes:         bycode.ntx",
                                  "indexes:         bycity.ntx, people_name.ntx", "indexes of no table:\n  byname.ntx: ambiguous"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  const nlohmann::json json = nlohmann::json::parse(Ok({"stat", ".", "--json"}));
  // Tables come in order of name as well: orders, people, staff, wide, so wide.dbf is at 3.
  ASSERT_EQ(json["tables"].size(), 4u);
  EXPECT_EQ(json["tables"][3]["table"], "wide.dbf");
  EXPECT_EQ(json["tables"][3]["indexes"], nlohmann::json::parse(R"(["longname.ntx"])"));
  EXPECT_EQ(json["unpaired"].size(), 2u);
}

}  // namespace
