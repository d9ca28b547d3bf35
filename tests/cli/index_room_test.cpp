// quoril append --index under a file size limit (what a quota or a full
// disk gives), in a child process: an append whose index cannot grow as
// far as the new key needs is refused before its record is written (exit
// 3, the words naming the index, table and index byte for byte as they
// were), the others go through, and afterwards the table and its index are
// sound and hold the same records. The keys are long, so that a few appends
// meet both: leaves with room and leaves that must split. (The driver's
// side of it, key changes and shared files: tests/keys/index_room_test.cpp.)
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/cli/cli_test_support.h"

namespace {

using cli_test::CliTest;
using cli_test::ReadFile;

constexpr uint32_t kRecordsBefore = 8;
constexpr uint32_t kAppends = 6;
constexpr uint32_t kNameLen = 120;

// Names in no particular order, so that the new keys land all over the tree.
std::string NameOf(uint32_t i) {
  const uint32_t mixed = (i * 2654435761u) % 100000000u;
  return "N" + std::to_string(mixed);
}

// What the child found, or the number of appends that went through (>= 0).
constexpr int32_t kOtherExit = -1;     // an append exited with neither 0 nor 3
constexpr int32_t kFileChanged = -2;   // a refused append changed the table or the index
constexpr int32_t kNoLimit = -3;       // the limit could not be set
constexpr int32_t kNoWords = -4;       // a refused append did not say why and where

class IndexRoomTest : public CliTest {};

TEST_F(IndexRoomTest, AnAppendWhoseIndexCannotGrowChangesNothing) {
  // The key (the name twice) is longer than the record, so that the index
  // file is the one that meets the limit.
  cli_test::WriteIndexOn(PathOf("byname.ntx"), "NAME+NAME", 2 * kNameLen);
  std::string csv = "NAME\n";
  for (uint32_t i = 1; i <= kRecordsBefore; ++i) csv += NameOf(i) + "\n";
  cli_test::WriteFile(PathOf("in.csv"), csv);
  Ok({"import", "in.csv", "t.dbf", "--fields", "NAME:C:" + std::to_string(kNameLen), "--index", "byname.ntx"});
  const uint64_t limit = ReadFile(PathOf("byname.ntx")).size();
  ASSERT_LT(ReadFile(PathOf("t.dbf")).size() + uint64_t{kAppends} * (kNameLen + 1), limit)
      << "the table must have room for every append";

  const std::string dir = dir_.path();
  const int32_t through = host_test::RunInChild([&]() -> int32_t {
    signal(SIGXFSZ, SIG_IGN);  // inherited by quoril: a write past the limit fails instead
    const rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return kNoLimit;
    int32_t ok = 0;
    for (uint32_t i = kRecordsBefore + 1; i <= kRecordsBefore + kAppends; ++i) {
      const std::string table = ReadFile(dir + "/t.dbf"), index = ReadFile(dir + "/byname.ntx");
      const cli_test::RunResult r =
          cli_test::RunQuoril(dir, {"append", "t.dbf", "NAME=" + NameOf(i), "--index", "byname.ntx"});
      if (r.exitCode == 0) {
        ++ok;
      } else if (r.exitCode != 3) {
        return kOtherExit;
      } else if (ReadFile(dir + "/t.dbf") != table || ReadFile(dir + "/byname.ntx") != index) {
        return kFileChanged;
      } else if (r.err.find("the disk is full while growing " + dir + "/byname.ntx for a new key") ==
                 std::string::npos) {
        return kNoWords;
      }
    }
    return ok;
  });
  ASSERT_GE(through, 0) << "-1: an append exited with neither 0 nor 3, -2: a refused append changed a file, "
                           "-3: no limit, -4: a refusal without its words";
  EXPECT_GT(through, 0) << "some keys fit into leaves with room";
  EXPECT_LT(through, static_cast<int32_t>(kAppends)) << "some appends met the limit";

  const std::string records = std::to_string(kRecordsBefore + through);
  const std::string out = Ok({"check", "t.dbf", "byname.ntx"});
  EXPECT_NE(out.find("t.dbf: sound (" + records + " records)"), std::string::npos) << out;
  EXPECT_NE(out.find("byname.ntx: sound (" + records + " keys)"), std::string::npos) << out;
}

}  // namespace
