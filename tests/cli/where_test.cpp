// --where as a user writes it: text compares exactly (trailing blanks
// ignored) unless --prefix-compare asks for the xBase default, logical
// operators written without dots get a hint, and an index's --for keeps the
// default comparison that every program keeping the index applies.
#include <gmock/gmock.h>

#include "tests/cli/cli_test_support.h"

namespace {

using testing::HasSubstr;
using testing::Not;

class WhereTest : public cli_test::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    Ok({"create", "people.dbf", "--fields", "NAME:C:10,CITY:C:10"});
    for (const char* row : {"NAME=Ann CITY=Lyon", "NAME=Bob CITY=Ly", "NAME=Cy", "NAME=Dee CITY=lyon"}) {
      const std::string text = row;
      const size_t blank = text.find(' ');
      if (blank == std::string::npos) {
        Ok({"append", "people.dbf", text});
      } else {
        Ok({"append", "people.dbf", text.substr(0, blank), text.substr(blank + 1)});
      }
    }
  }

  // The record numbers that export writes for the condition, "1 3".
  std::string Matches(const cli_test::RunResult& r) const {
    std::string numbers;
    size_t line = r.out.find('\n');
    while (line != std::string::npos && line + 1 < r.out.size()) {
      const size_t comma = r.out.find(',', line + 1);
      numbers += (numbers.empty() ? "" : " ") + r.out.substr(line + 1, comma - line - 1);
      line = r.out.find('\n', line + 1);
    }
    return numbers;
  }
};

TEST_F(WhereTest, ConditionsMatchWhatTheySay) {
  const struct {
    bool prefix;  // --prefix-compare
    std::string where;
    int exitCode;
    std::string records;  // the matching record numbers
    std::string says = "";
    std::string saysNot = "";
  } cases[] = {
      {false, "CITY = ''", 0, "3"},
      {false, "CITY = 'Ly'", 0, "2"},
      {false, "CITY = 'Lyon'", 0, "1"},
      {false, "CITY = 'Lyon   '", 0, "1"},
      {false, "CITY <> 'Ly'", 0, "1 3 4"},
      {false, "CITY > 'Ly'", 0, "1 4"},
      {false, "CITY >= 'Ly' .AND. CITY < 'Lz'", 0, "1 2"},
      {false, "UPPER(CITY) = 'LYON'", 0, "1 4"},
      {false, "CITY == 'Ly'", 0, ""},  // == compares the field's blanks too
      {false, "TRIM(CITY) == 'Ly'", 0, "2"},
      {true, "CITY = ''", 0, "1 2 3 4"},
      {true, "CITY = 'Ly'", 0, "1 2"},
      {true, "CITY > 'Ly'", 0, "4"},
      {false, "CITY = 'Ly' AND NAME = 'Bob'", 2, "", "write .AND. for AND"},
      {false, "CITY = 'Ly' or NAME = 'Ann'", 2, "", "write .OR. for OR"},
      {false, "NOT CITY = 'Ly'", 2, "", "write .NOT. for NOT"},
      {false, "CITY = 'Ly AND Lyon' NAME", 2, "", "unexpected", "write ."},
      {false, "CITY = 'Ly' .AND.", 2, "", "unexpected end", "write ."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.prefix ? "--prefix-compare " : "") + c.where);
    std::vector<std::string> args = {"export", "people.dbf", "--fields", "NAME", "--where", c.where};
    if (c.prefix) args.insert(args.begin(), "--prefix-compare");
    const cli_test::RunResult r = cli_test::RunQuoril(dir_.path(), args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.exitCode == 0) {
      EXPECT_EQ(Matches(r), c.records);
    }
    EXPECT_THAT(r.err, HasSubstr(c.says));
    if (!c.saysNot.empty()) {
      EXPECT_THAT(r.err, Not(HasSubstr(c.saysNot)));
    }
  }
}

// The mistake that made people lose data: an empty text matched every record.
TEST_F(WhereTest, DeletingTheBlankCitiesDeletesOnlyThem) {
  EXPECT_EQ(Ok({"delete", "people.dbf", "--where", "CITY = ''"}), "deleted 1 record\n");
  EXPECT_EQ(Ok({"--deleted", "only", "list", "people.dbf", "--fields", "NAME"}), "RECNO,DELETED,NAME\n3,true,Cy\n");
}

// An index's FOR condition is stored in the file and kept by every program
// that changes the table: it keeps the xBase comparison.
TEST_F(WhereTest, AnIndexConditionKeepsThePrefixComparison) {
  Ok({"index", "people.dbf", "ly.ntx", "--key", "NAME", "--for", "CITY = 'Ly'"});
  EXPECT_EQ(Ok({"count", "people.dbf", "--index", "ly.ntx"}), "2\n");
  EXPECT_EQ(Ok({"list", "people.dbf", "--index", "ly.ntx", "--fields", "NAME", "--where", "CITY = 'Ly'"}),
            "RECNO,DELETED,NAME\n2,false,Bob\n");
}

}  // namespace
