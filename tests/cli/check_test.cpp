// quoril check: a summary line per file with its findings, exit 0 for sound
// files and 1 for damage, 3 for an index locked elsewhere, JSON output, and
// no byte written to any file; with --repair the table mended first (each
// record it cuts or changes shown, long values cut), unless shared or its
// header does not prove its layout, then the damaged indexes rebuilt.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "api/quoril.h"
#include "tests/cli/cli_test_support.h"
#include "tests/cli/index_lock_holder.h"

namespace {

using cli_test::CliTest;
using cli_test::ReadFile;
using cli_test::WriteFile;

class CheckTest : public CliTest {
 protected:
  // people.dbf with three records, byname.ntx kept current by the import.
  void SetUp() override {
    CliTest::SetUp();
    cli_test::WriteIndexOn(PathOf("byname.ntx"), "NAME", 20);
    WriteFile(PathOf("in.csv"), "NAME,AMOUNT,NOTES\nAnna,1.50,first\nBert,-2.00,\nCarl,3.25,third\n");
    Ok({"import", "in.csv", "people.dbf", "--fields", cli_test::kPeopleFields, "--index", "byname.ntx"});
  }
  // Overwrites bytes of the table file at offset from record r's start.
  void PutRecordBytes(uint32_t r, uint32_t offset, const std::string& bytes) {
    std::string table = ReadFile(PathOf("people.dbf"));
    const uint32_t headerSize = static_cast<uint8_t>(table[8]) | static_cast<uint8_t>(table[9]) << 8;
    const uint32_t recordSize = static_cast<uint8_t>(table[10]) | static_cast<uint8_t>(table[11]) << 8;
    table.replace(headerSize + (r - 1) * recordSize + offset, bytes.size(), bytes);
    WriteFile(PathOf("people.dbf"), table);
  }
};

TEST_F(CheckTest, SoundFilesExitZeroAndStayAsTheyWere) {
  const std::string table = ReadFile(PathOf("people.dbf")), memo = ReadFile(PathOf("people.dbt")),
                    index = ReadFile(PathOf("byname.ntx"));
  const std::string out = Ok({"check", "people.dbf", "byname.ntx"});
  EXPECT_NE(out.find("people.dbf: sound (3 records)"), std::string::npos) << out;
  EXPECT_NE(out.find("byname.ntx: sound (3 keys)"), std::string::npos) << out;
  EXPECT_EQ(ReadFile(PathOf("people.dbf")), table);
  EXPECT_EQ(ReadFile(PathOf("people.dbt")), memo);
  EXPECT_EQ(ReadFile(PathOf("byname.ntx")), index);
}

TEST_F(CheckTest, ARecordChangedBehindTheIndexIsNamed) {
  PutRecordBytes(2, 1, "Zora");
  const cli_test::RunResult r = Quoril({"check", "people.dbf", "byname.ntx"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.out.find("people.dbf: sound"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("byname.ntx: 2 problems (3 keys): 1 MissingKey, 1 WrongKey"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  MissingKey: record 2: no entry under its key"), std::string::npos) << r.out;
}

TEST_F(CheckTest, JsonListsEveryFileWithCountsAndFindings) {
  PutRecordBytes(1, 21, "  XX7798.1");  // AMOUNT
  const cli_test::RunResult r = Quoril({"check", "people.dbf", "byname.ntx", "--json"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const nlohmann::json json = nlohmann::json::parse(r.out);
  EXPECT_FALSE(json["sound"]);
  ASSERT_EQ(json["files"].size(), 2u);
  const nlohmann::json& table = json["files"][0];
  EXPECT_EQ(table["kind"], "table");
  EXPECT_EQ(table["counts"], nlohmann::json::parse(R"([{"kind":"FieldValue","count":1}])"));
  EXPECT_EQ(table["findings"][0]["record"], 1);
  EXPECT_TRUE(json["files"][1]["sound"]);
  EXPECT_TRUE(json["files"][1]["compared"]);
}

// A lock another program holds keeps the index from being checked: that is
// no finding about the file, and the run ends with exit 3.
TEST_F(CheckTest, AnIndexLockedElsewhereIsALockNotAProblem) {
  host_test::ChildProcess holder(cli_test::HoldIndexLock(PathOf("people.dbf"), PathOf("byname.ntx")));
  ASSERT_EQ(holder.Result(), 0);
  const cli_test::RunResult r = Quoril({"--lock-timeout", "50", "check", "people.dbf", "byname.ntx"});
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("people.dbf: sound (3 records)\nbyname.ntx: not checked: locked by another process"),
            std::string::npos)
      << r.out;
  const nlohmann::json json =
      nlohmann::json::parse(Quoril({"--lock-timeout", "50", "check", "people.dbf", "byname.ntx", "--json"}).out);
  EXPECT_FALSE(json["sound"]);
  EXPECT_TRUE(json["files"][1].contains("locked"));
  holder.Finish();
  EXPECT_EQ(Quoril({"check", "people.dbf", "byname.ntx"}).exitCode, 0);
}

TEST_F(CheckTest, UsageAndMissingFiles) {
  EXPECT_EQ(Quoril({"check"}).exitCode, 2);
  EXPECT_EQ(Quoril({"check", "nosuch.dbf"}).exitCode, 1);
  // A file that cannot be opened is a finding; the files after it are still checked.
  const cli_test::RunResult r = Quoril({"check", "people.dbf", "nosuch.ntx", "byname.ntx"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("nosuch.ntx: 1 problem"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("CannotOpen: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("byname.ntx: sound"), std::string::npos) << r.out;
}

}  // namespace

namespace {

TEST_F(CheckTest, RepairRebuildsADamagedIndexAndLeavesASoundOneAlone) {
  Ok({"index", "people.dbf", "byamount.ntx", "--key", "AMOUNT", "--quiet"});
  PutRecordBytes(2, 1, "Zora");  // byname misses it; byamount does not care
  const std::string sound = ReadFile(PathOf("byamount.ntx"));
  std::string damaged = ReadFile(PathOf("byname.ntx"));
  const cli_test::RunResult r = Quoril({"check", "people.dbf", "byname.ntx", "byamount.ntx", "--repair"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("byname.ntx: sound (3 keys, rebuilt)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("byamount.ntx: sound (3 keys)\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(PathOf("byamount.ntx")), sound);

  damaged = ReadFile(PathOf("byname.ntx"));
  damaged.replace(1024, 2, "\x7f\x7f");  // the root's key count
  WriteFile(PathOf("byname.ntx"), damaged);
  EXPECT_EQ(Quoril({"check", "people.dbf", "byname.ntx"}).exitCode, 1);
  EXPECT_EQ(ReadFile(PathOf("byname.ntx")), damaged);  // a check alone writes nothing
  const cli_test::RunResult json = Quoril({"check", "people.dbf", "byname.ntx", "--repair", "--shared", "--json"});
  EXPECT_EQ(json.exitCode, 0) << json.out << json.err;
  EXPECT_NE(json.out.find("\"repaired\":true"), std::string::npos) << json.out;
  EXPECT_NE(Ok({"check", "people.dbf", "byname.ntx"}).find("byname.ntx: sound (3 keys)\n"), std::string::npos);
}

}  // namespace

namespace {

// The repair of the table itself, before the indexes.
class CheckRepairTest : public CheckTest {
 protected:
  void SetCount(uint32_t count) {
    std::string table = ReadFile(PathOf("people.dbf"));
    for (int k = 0; k < 4; ++k) table[4 + k] = static_cast<char>(count >> (8 * k));
    WriteFile(PathOf("people.dbf"), table);
  }
  static void ExpectHas(const std::string& out, const std::string& line) {
    EXPECT_NE(out.find(line), std::string::npos) << "no line " << line << " in:\n" << out;
  }
};

TEST_F(CheckRepairTest, TheTableIsMendedFirstAndWhatItTookInIsShown) {
  SetCount(2);  // Carl was appended, but his count never written
  const cli_test::RunResult before = Quoril({"check", "people.dbf", "byname.ntx"});
  EXPECT_EQ(before.exitCode, 1) << before.err;
  ExpectHas(before.out, "people.dbf: 1 problem (2 records): 1 RecordCount\n");
  ExpectHas(before.out, "byname.ntx: 1 problem (3 keys): 1 NoSuchRecord\n");

  // The index is checked against the mended table: Carl's entry is his now.
  const cli_test::RunResult r = Quoril({"check", "people.dbf", "byname.ntx", "--repair"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  ExpectHas(r.out, "people.dbf: sound (3 records, repaired)\n"
                   "  repaired: RecordCount: 1 whole record past the header's count of 2 taken in: the count is 3 "
                   "now\n"
                   "    record 3 (restored): NAME=\"Carl\" AMOUNT=\"3.25\" BORN=\"\" ACTIVE=\"\" NOTES=\"third\"\n"
                   "byname.ntx: sound (3 keys)\n");
  const std::string after = Ok({"check", "people.dbf", "byname.ntx"});
  ExpectHas(after, "people.dbf: sound (3 records)\nbyname.ntx: sound (3 keys)\n");
}

// The exit code tells whether everything is sound after the repair: bad
// field bytes stay, and are found again by the check that follows it.
TEST_F(CheckRepairTest, ProblemsThatRemainExitOne) {
  SetCount(2);
  PutRecordBytes(1, 21, "  XX7798.1");  // AMOUNT
  const cli_test::RunResult r = Quoril({"check", "people.dbf", "byname.ntx", "--repair"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  ExpectHas(r.out, "people.dbf: 1 problem (3 records, repaired): 1 FieldValue\n");
  ExpectHas(r.out, "  repaired: RecordCount: ");
  ExpectHas(r.out, "  not repaired: FieldValue: 1 finding left as it is: ");
  EXPECT_EQ(Quoril({"check", "people.dbf"}).exitCode, 1);
}

// The repair cuts or takes in records only where the header proves where
// they lie; otherwise it says so and writes nothing, nor rebuilds an index
// from records it might read from the wrong bytes.
TEST_F(CheckRepairTest, AHeaderThatDoesNotProveItsLayoutIsLeftAsItIs) {
  const auto putU16 = [](std::string& t, size_t at, uint32_t v) {
    t[at] = static_cast<char>(v & 0xFF);
    t[at + 1] = static_cast<char>(v >> 8);
  };
  const auto setCount = [](std::string& t, uint32_t count) {
    for (int k = 0; k < 4; ++k) t[4 + k] = static_cast<char>(count >> (8 * k));
  };
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;  // of the table file's bytes (header 193, records of 50)
    int exitCode;
    std::vector<std::string> lines;
    bool unchanged;  // the table and the index keep every byte
  };
  const std::string damaged = "  not repaired: RecordCount: 1 finding left as it is: damaged header: ";
  const Case cases[] = {
      {"a header size past the descriptors", [&](std::string& t) { putU16(t, 8, 225); }, 1,
       {"  TableHeader: the header size is 225, but the field descriptors end at offset 193, and the 32 bytes "
        "between are no padding\n",
        damaged + "the header size is 225, but", "  not rebuilt: the table's header is damaged"},
       true},
      {"the largest header size, over a file longer than it",
       [&](std::string& t) {
         putU16(t, 8, 65535);
         t += std::string(70000, ' ');
       },
       1, {damaged + "the header size is 65535, but"}, true},
      {"a header size below the descriptors, the count one short",
       [&](std::string& t) {
         putU16(t, 8, 161);
         setCount(t, 2);
       },
       1,
       {"  TableHeader: no 0x0D ends the field descriptors within the header's 161 bytes\n",
        damaged + "the header size is 161, but the field descriptors end at offset 193"},
       true},
      {"a record size that is not the fields' sum", [&](std::string& t) { putU16(t, 10, 60); }, 1,
       {"  TableHeader: the header's record size is 60 but the fields add up to 50\n",
        damaged + "the header's record size is 60, but the fields add up to 50"},
       true},
      {"zero bytes between the descriptors and the records, the count one short",
       [&](std::string& t) {
         t.insert(193, std::string(32, '\0'));
         putU16(t, 8, 225);
         setCount(t, 2);
       },
       0,
       {"people.dbf: sound (3 records, repaired)\n  repaired: RecordCount: 1 whole record past the header's count "
        "of 2 taken in",
        "byname.ntx: sound (3 keys)\n"},
       false},
      {"bytes another writer left before the records, the length fitting them",
       [&](std::string& t) {
         t.insert(193, std::string(32, 'x'));
         putU16(t, 8, 225);
       },
       0, {"people.dbf: sound (3 records)\nbyname.ntx: sound (3 keys)\n"}, true},
      {"a sound table", [](std::string&) {}, 0, {"people.dbf: sound (3 records)\nbyname.ntx: sound (3 keys)\n"},
       true},
  };
  const std::string sound = ReadFile(PathOf("people.dbf"));
  const std::string index = ReadFile(PathOf("byname.ntx"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string table = sound;
    c.damage(table);
    WriteFile(PathOf("people.dbf"), table);
    WriteFile(PathOf("byname.ntx"), index);
    const cli_test::RunResult r = Quoril({"check", "people.dbf", "byname.ntx", "--repair"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    for (const std::string& line : c.lines) ExpectHas(r.out, line);
    if (c.unchanged) {
      EXPECT_TRUE(ReadFile(PathOf("people.dbf")) == table);
      EXPECT_TRUE(ReadFile(PathOf("byname.ntx")) == index);
    }
  }
}

TEST_F(CheckRepairTest, LongValuesOfACopyAreCut) {
  WriteFile(PathOf("long.csv"), "NAME,NOTES\nAnna,short\nBert," + std::string(100, 'x') + "\n");
  Ok({"import", "long.csv", "long.dbf", "--fields", cli_test::kPeopleFields});
  std::string table = ReadFile(PathOf("long.dbf"));
  table[4] = 1;
  WriteFile(PathOf("long.dbf"), table);
  const cli_test::RunResult r = Quoril({"check", "long.dbf", "--repair"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  ExpectHas(r.out, "NOTES=\"" + std::string(60, 'x') + "...\" (100 characters)\n");
}

TEST_F(CheckRepairTest, JsonListsTheRepairsWithTheirCopies) {
  PutRecordBytes(2, 40, "       999");  // Bert's NOTES past the memo file's end
  std::string table = ReadFile(PathOf("people.dbf"));
  const uint32_t headerSize = static_cast<uint8_t>(table[8]) | static_cast<uint8_t>(table[9]) << 8;
  PutRecordBytes(3, 40, table.substr(headerSize + 40, 10));  // Carl's NOTES: Anna's memo
  const cli_test::RunResult r = Quoril({"check", "people.dbf", "--repair", "--json"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;  // the shared memo is left
  const nlohmann::json json = nlohmann::json::parse(r.out);
  const nlohmann::json& file = json["files"][0];
  EXPECT_TRUE(file["repaired"]);
  EXPECT_EQ(file["counts"], nlohmann::json::parse(R"([{"kind":"MemoShared","count":1}])"));
  const nlohmann::json& repairs = file["repairs"];
  ASSERT_EQ(repairs.size(), 2u) << repairs;
  EXPECT_EQ(repairs[0]["kind"], "MemoPastEnd");
  EXPECT_EQ(repairs[0]["record"], 2);
  EXPECT_TRUE(repairs[0]["repaired"]);
  const nlohmann::json& copy = repairs[0]["copies"][0];
  EXPECT_EQ(copy["record"], 2);
  EXPECT_EQ(copy["change"], "memo cleared");
  EXPECT_EQ(copy["fields"][0], nlohmann::json::parse(R"({"name":"NAME","text":"Bert"})"));
  EXPECT_EQ(copy["fields"][4], nlohmann::json::parse(R"({"name":"NOTES","text":"","memoBlock":999,"memoUnread":true})"));
  EXPECT_EQ(repairs[1]["kind"], "MemoShared");
  EXPECT_FALSE(repairs[1]["repaired"]);
  EXPECT_EQ(repairs[1]["copies"].size(), 0u);
}

TEST_F(CheckRepairTest, ASharedRepairLeavesTheTableAloneAndSaysWhy) {
  SetCount(2);
  const std::string table = ReadFile(PathOf("people.dbf"));
  const cli_test::RunResult r = Quoril({"check", "people.dbf", "byname.ntx", "--repair", "--shared"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  ExpectHas(r.out, "  not repaired: RecordCount: the table is shared: run without --shared to repair it\n");
  ExpectHas(r.out, "byname.ntx: sound (2 keys, rebuilt)\n");
  EXPECT_EQ(ReadFile(PathOf("people.dbf")), table);
}

}  // namespace
