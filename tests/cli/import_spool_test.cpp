// The spool of an import's checked rows, on its own: every kind of value
// comes back as it went in (text, digits, day, width and decimals), rows
// larger than the spool's blocks included, in the order they were put.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/import_spool.h"

namespace {

bool Same(const quoril::Value& a, const quoril::Value& b) {
  return a.kind == b.kind && a.text == b.text && a.number == b.number && a.day == b.day && a.logical == b.logical &&
         a.length == b.length && a.decimals == b.decimals && a.overflowMark == b.overflowMark && a.decimal == b.decimal;
}

TEST(ImportSpool, RowsComeBackAsTheyWentIn) {
  quoril::Value odd = quoril::Value::Number(-12.5);
  odd.length = 10;
  odd.decimals = 2;
  quoril::Value mark;
  mark.overflowMark = true;
  mark.length = 5;
  const std::vector<std::vector<cli::FieldValue>> rows = {
      {{0, quoril::Value::Text("Zo\xEB")}, {1, quoril::Value::Number(1.25)}, {2, quoril::Value::Date(2451545)},
       {3, quoril::Value::Logical(true)}, {4, quoril::Value{}}},
      {{300, quoril::Value::Decimal("-0.50")}, {1, odd}, {2, mark}, {3, quoril::Value::Logical(false)}},
      {},
      {{0, quoril::Value::Text(std::string(3 << 20, 'x'))}, {1, quoril::Value::Text("")}},
  };
  cli::ImportSpool spool;
  for (size_t i = 0; i < rows.size(); ++i) spool.Put(1000000000000 + i, rows[i], i % 2 == 1);
  spool.Rewind();
  EXPECT_EQ(spool.Rows(), rows.size());
  cli::SpooledRow row;
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_TRUE(spool.Next(&row)) << i;
    EXPECT_EQ(row.line, 1000000000000 + i);
    EXPECT_EQ(row.deleted, i % 2 == 1);
    ASSERT_EQ(row.values.size(), rows[i].size()) << i;
    for (size_t k = 0; k < row.values.size(); ++k) {
      EXPECT_EQ(row.values[k].field, rows[i][k].field);
      EXPECT_TRUE(Same(row.values[k].value, rows[i][k].value)) << "row " << i << " value " << k;
    }
  }
  EXPECT_FALSE(spool.Next(&row));
}

}  // namespace
