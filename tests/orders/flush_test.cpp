// Flushing a table writes its exclusive orders' pages and header prefix, so
// that the index on disk is complete while the table stays open.
#include <gtest/gtest.h>

#include <vector>

#include "api/index_report.h"
#include "api/quoril.h"
#include "ntxfile/header.h"
#include "tests/host/host_test_support.h"
#include "tests/support/index_harness.h"

namespace {

constexpr uint32_t kKeyLen = 10;

TEST(Flush, WritesTheIndexWhileTheTableStaysOpen) {
  test_support::ScratchDir dir;
  index_test::IndexDef def;
  def.uiKeyLen = kKeyLen;
  std::vector<uint8_t> image = index_test::EmptyIndexImage(def);
  std::memset(image.data() + kHeaderKeyExpr, 0, kHeaderExprSize);
  std::memcpy(image.data() + kHeaderKeyExpr, "NAME", 4);
  ASSERT_TRUE(index_test::WriteWholeFile(dir / "byname.ntx", image));
  quoril::Runtime runtime;
  std::unique_ptr<quoril::Table> table = runtime.Create(dir / "people.dbf", {{"NAME", 'C', kKeyLen, 0}});
  table->OpenIndex(dir / "byname.ntx");
  // Enough keys for a split: the root moves, which only the header tells.
  for (int i = 0; i < 60; ++i) {
    table->Append();
    table->Put("NAME", quoril::Value::Text("N" + std::to_string(i)));
    table->Commit();
  }
  EXPECT_NE(quoril::InspectIndexFile(dir / "byname.ntx").keys, 60u);  // still in the cache
  table->Flush();
  quoril::IndexReport report = quoril::InspectIndexFile(dir / "byname.ntx");
  EXPECT_EQ(report.keys, 60u);
  EXPECT_EQ(report.depth, 2u);
  EXPECT_EQ(report.changeCount, 1u);
  EXPECT_TRUE(report.problems.empty()) << report.problems.front();
  table->Close();
}

}  // namespace
