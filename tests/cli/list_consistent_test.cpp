// quoril list --consistent beside a writer: another process moves keys of
// the index from one end of the key order to the other as fast as it can,
// and each consistent listing must still hold every record exactly once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "api/quoril.h"
#include "tests/cli/cli_test_support.h"
#include "tests/cli/index_lock_holder.h"

namespace {

using cli_test::CliTest;
using cli_test::WriteFile;

constexpr int kRecords = 5000;

class ListConsistentTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    std::string csv = "NAME\n";
    for (int i = 0; i < kRecords; ++i) csv += "N" + std::to_string(100000 + i) + "\n";
    WriteFile(PathOf("in.csv"), csv);
    Ok({"import", "in.csv", "people.dbf", "--fields", "NAME:C:10"});
    Ok({"index", "people.dbf", "byname.ntx", "--key", "NAME", "--quiet"});
  }
};

// Moves keys to the front and to the end of the order until the stop file
// appears; touches the started file after its first change.
int32_t WriteUntilStopped(const std::string& dir) {
  quoril::RuntimeOptions runtimeOptions;
  runtimeOptions.lockTimeoutMs = 120000;  // waits out every listing
  quoril::Runtime runtime(runtimeOptions);
  quoril::OpenOptions options;
  options.shared = true;
  try {
    auto table = runtime.Open(dir + "/people.dbf", options);
    table->OpenIndex(dir + "/byname.ntx");
    for (uint32_t i = 0; !std::filesystem::exists(dir + "/stop"); ++i) {
      table->GoTo(i * 7919 % kRecords + 1);
      table->Put("NAME", quoril::Value::Text((i % 2 == 0 ? "A" : "Z") + std::to_string(i)));
      table->Commit();
      if (i == 0) WriteFile(dir + "/started", "");
    }
    table->Close();
    return 0;
  } catch (const quoril::Error&) {
    return 1;
  }
}

TEST_F(ListConsistentTest, EveryListingHoldsEachRecordOnceWhileKeysMove) {
  host_test::ChildProcess writer([&] { return WriteUntilStopped(dir_.path()); });
  while (!std::filesystem::exists(PathOf("started"))) usleep(1000);
  for (int run = 0; run < 3; ++run) {
    const cli_test::RunResult r = Quoril({"list", "people.dbf", "--index", "byname.ntx", "--consistent",
                                          "--fields", "NAME"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    std::set<std::string> records;
    int count = -1;  // the header line
    std::string previous;
    bool ordered = true;
    while (std::getline(lines, line)) {
      if (++count == 0) continue;
      const std::string recno = line.substr(0, line.find(','));
      const std::string name = line.substr(line.find(',') + 1);
      records.insert(recno);
      ordered = ordered && previous <= name;
      previous = name;
    }
    EXPECT_EQ(count, kRecords) << "run " << run;
    EXPECT_EQ(records.size(), static_cast<size_t>(kRecords)) << "run " << run;
    EXPECT_TRUE(ordered) << "run " << run;
  }
  WriteFile(PathOf("stop"), "");
  EXPECT_EQ(writer.Result(), 0);
}

TEST_F(ListConsistentTest, ALockHeldElsewhereIsExitThree) {
  const cli_test::RunResult held = [&] {
    host_test::ChildProcess holder(cli_test::HoldIndexLock(PathOf("people.dbf"), PathOf("byname.ntx")));
    EXPECT_EQ(holder.Result(), 0);
    return Quoril({"--lock-timeout", "50", "list", "people.dbf", "--index", "byname.ntx", "--consistent"});
  }();
  EXPECT_EQ(held.exitCode, 3) << held.err;
  EXPECT_EQ(held.out, "");
  // Exclusive: no writer can be beside it, so nothing to hold.
  EXPECT_EQ(Quoril({"--exclusive", "list", "people.dbf", "--index", "byname.ntx", "--consistent", "--limit", "1"})
                .exitCode,
            0);
}

}  // namespace
