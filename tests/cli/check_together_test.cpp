// quoril check of several indexes at once (one read of the table for all of
// them): each index gets its own line as if checked alone, a lock held
// elsewhere on one of them leaves the others checked and ends with exit 3,
// an index named twice is checked twice, and no progress line is drawn when
// stderr is no terminal.
#include <gtest/gtest.h>

#include <string>

#include "api/quoril.h"
#include "tests/cli/cli_test_support.h"
#include "tests/cli/index_lock_holder.h"

namespace {

using cli_test::CliTest;
using cli_test::ReadFile;
using cli_test::WriteFile;

class CheckTogetherTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    WriteFile(PathOf("in.csv"), "NAME,AMOUNT,NOTES\nAnna,1.50,first\nBert,-2.00,\nCarl,3.25,third\n");
    Ok({"import", "in.csv", "people.dbf", "--fields", cli_test::kPeopleFields});
    Ok({"index", "people.dbf", "byname.ntx", "--key", "NAME", "--quiet"});
    Ok({"index", "people.dbf", "byamount.ntx", "--key", "AMOUNT", "--quiet"});
    Ok({"index", "people.dbf", "byupper.ntx", "--key", "UPPER(NAME)", "--quiet"});
  }
};

TEST_F(CheckTogetherTest, EachIndexIsReportedAsAlone) {
  std::string table = ReadFile(PathOf("people.dbf"));
  const uint32_t headerSize = static_cast<uint8_t>(table[8]) | static_cast<uint8_t>(table[9]) << 8;
  table[headerSize + 1] = 'Z';  // record 1's NAME, behind the indexes' backs
  WriteFile(PathOf("people.dbf"), table);
  const cli_test::RunResult r =
      Quoril({"check", "people.dbf", "byname.ntx", "byamount.ntx", "byupper.ntx", "byamount.ntx"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("byname.ntx: 2 problems (3 keys): 1 MissingKey, 1 WrongKey\n"
                       "  MissingKey: record 1: no entry under its key\n"
                       "  WrongKey: record 1: 1 entry under another key than its own\n"
                       "byamount.ntx: sound (3 keys)\n"
                       "byupper.ntx: 2 problems (3 keys): 1 MissingKey, 1 WrongKey\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.rfind("byamount.ntx: sound (3 keys)\n"), r.out.find("byamount.ntx: sound (3 keys)\n")) << r.out;
  EXPECT_EQ(r.err.find("checking"), std::string::npos) << r.err;
}

TEST_F(CheckTogetherTest, ALockHeldElsewhereLeavesTheOthersChecked) {
  host_test::ChildProcess holder(cli_test::HoldIndexLock(PathOf("people.dbf"), PathOf("byamount.ntx")));
  ASSERT_EQ(holder.Result(), 0);
  const cli_test::RunResult r =
      Quoril({"--lock-timeout", "50", "check", "people.dbf", "byname.ntx", "byamount.ntx", "byupper.ntx"});
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("byname.ntx: sound (3 keys)\nbyamount.ntx: not checked: "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("byupper.ntx: sound (3 keys)\n"), std::string::npos) << r.out;
  holder.Finish();
}

}  // namespace
