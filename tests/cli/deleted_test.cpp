// Deleted records as the listing commands show them: marked by default (a
// DELETED column or key, * in the table format), left out with --deleted
// hide, alone with --deleted only; in record order and in key order.
#include <gmock/gmock.h>

#include "tests/cli/cli_test_support.h"

namespace {

// Three records whose record order (Cid, Ann, Bob) differs from their key order (Ann, Bob, Cid),
// so a listing in the wrong order cannot pass. The deleted one, Ann, is second by number and first
// by key.
class DeletedTest : public cli_test::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    Ok({"create", "t.dbf", "--fields", "NAME:C:6"});
    for (const char* name : {"NAME=Cid", "NAME=Ann", "NAME=Bob"}) Ok({"append", "t.dbf", name});
    Ok({"delete", "t.dbf", "--recno", "2"});
    // The index is built after the deletion, and the key-order cases still expect record 2, so
    // indexing must keep deleted records.
    Ok({"index", "t.dbf", "byname.ntx", "--key", "NAME"});
  }
};

TEST_F(DeletedTest, EachModeInEachListing) {
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"export", "t.dbf"}, "RECNO,DELETED,NAME\n1,false,Cid\n2,true,Ann\n3,false,Bob\n"},
      {{"--deleted", "show", "export", "t.dbf"}, "RECNO,DELETED,NAME\n1,false,Cid\n2,true,Ann\n3,false,Bob\n"},
      {{"--deleted", "hide", "export", "t.dbf"}, "RECNO,NAME\n1,Cid\n3,Bob\n"},
      {{"--deleted", "only", "export", "t.dbf"}, "RECNO,DELETED,NAME\n2,true,Ann\n"},
      {{"export", "t.dbf", "--format", "jsonl", "--where", "NAME = 'Ann'"},
       "{\"RECNO\":2,\"DELETED\":true,\"NAME\":\"Ann\"}\n"},
      {{"--deleted", "only", "export", "t.dbf", "--where", "NAME = 'Bob'"}, "RECNO,DELETED,NAME\n"},
      {{"list", "t.dbf", "--format", "table"},
       "RECNO  DEL  NAME\n    1       Cid\n    2  *    Ann\n    3       Bob\n"},
      {{"list", "t.dbf", "--index", "byname.ntx", "--format", "table"},
       "RECNO  DEL  NAME\n    2  *    Ann\n    3       Bob\n    1       Cid\n"},
      {{"--deleted", "hide", "list", "t.dbf", "--index", "byname.ntx", "--format", "table"},
       "RECNO  NAME\n    3  Bob\n    1  Cid\n"},
      {{"--deleted", "only", "list", "t.dbf", "--index", "byname.ntx", "--format", "json"},
       "[\n{\"RECNO\":2,\"DELETED\":true,\"NAME\":\"Ann\"}\n]\n"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    // EXPECT failures don't stop the loop, so the trace tells which command line a mismatch
    // belongs to.
    SCOPED_TRACE(line);
    const cli_test::RunResult r = cli_test::RunQuoril(dir_.path(), c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(DeletedTest, StatCountsTheDeletedRecordsWhateverTheMode) {
  for (const char* mode : {"show", "hide"}) {
    SCOPED_TRACE(mode);
    // Both counts are matched as one piece of text, so the two lines must stay adjacent and keep
    // their padding. The 3 includes the deleted record, even under hide.
    EXPECT_THAT(Ok({"--deleted", mode, "stat", "t.dbf"}), testing::HasSubstr("records:         3\ndeleted:         1\n"));
  }
  // Recalling clears the mark without adding or removing a record: deleted falls from 1 to 0 and
  // records stays 3.
  Ok({"recall", "t.dbf", "--recno", "2"});
  EXPECT_THAT(Ok({"stat", "t.dbf", "--json"}), testing::HasSubstr("\"records\":3,\"deleted\":0,"));
}

}  // namespace
