// A shared memo writer killed between a memo's bytes and the memo header
// (the order in which shared writers write them, under the memo file's
// lock) leaves the header's next free block behind the file's end. That is
// no damage: every later reader and writer of the tool goes on, the new
// memos go after the killed writer's, `check` says it in a note and exits
// 0, and `check --repair` moves the next free block to the end.
#include <poll.h>

#include <gmock/gmock.h>

#include "abi/coding.h"
#include "abi/host_services.h"
#include "host/dbf/memo.h"
#include "tests/cli/cli_test_support.h"
#include "tests/reliability/shared_files.h"

using namespace quoril::host;

namespace {

using testing::HasSubstr;

constexpr int kReadyWithinMs = 10000;

class KilledMemoWriterTest : public cli_test::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    Ok({"create", "t.dbf", "--fields", "NAME:C:10,NOTES:M"});
    for (const char* name : {"Ann", "Bob", "Cid"}) {
      Ok({"append", "t.dbf", std::string("NAME=") + name, std::string("NOTES=note of ") + name});
    }
    Ok({"index", "t.dbf", "byname.ntx", "--key", "NAME"});
  }

  std::string Memo() const { return PathOf("t.dbt"); }
  uint32_t NextFree() const { return GetU32Le(reinterpret_cast<const uint8_t*>(cli_test::ReadFile(Memo()).data())); }
  uint32_t Blocks() const { return static_cast<uint32_t>(cli_test::ReadFile(Memo()).size() / kDbtBlockSize); }

  // A process that takes the memo file's lock as a shared writer does,
  // writes two blocks of memo at the file's end, and is killed before it
  // writes the header. Returns false when it never got that far.
  bool KillAWriterBetweenMemoAndHeader() const {
    int say[2];
    if (pipe(say) != 0) return false;
    const std::string path = Memo();
    reliability::Worker writer([&] {
      ErrorInfo info{};
      const int32_t h = RtOpen(path.c_str(), nullptr, kOpenReadWrite | kShareDenyNone, &info, nullptr);
      std::string memo = "the memo of a killed writer\x1A\x1A";
      memo.resize(2 * kDbtBlockSize, '\0');
      if (h >= 0 && RtLockRegion(h, kDbtMemoLockOffset, 1) && RtSeek(h, 0, kSeekEnd) >= 0 &&
          RtWrite(h, memo.data(), static_cast<uint32_t>(memo.size())) == memo.size()) {
        const char written = 1;
        (void)!write(say[1], &written, 1);
        pause();
      }
      return reliability::Tally{};
    });
    close(say[1]);
    pollfd ready{say[0], POLLIN, 0};
    const bool written = poll(&ready, 1, kReadyWithinMs) == 1;
    writer.Kill();
    close(say[0]);
    return written;
  }
};

TEST_F(KilledMemoWriterTest, ReadersAndWritersGoOnAndCheckNotesIt) {
  const uint32_t before = NextFree();
  ASSERT_TRUE(KillAWriterBetweenMemoAndHeader());
  ASSERT_EQ(NextFree(), before);
  ASSERT_EQ(Blocks(), before + 2);

  EXPECT_EQ(Ok({"--shared", "list", "t.dbf", "--index", "byname.ntx"}),
            "RECNO,DELETED,NAME,NOTES\n1,false,Ann,note of Ann\n2,false,Bob,note of Bob\n3,false,Cid,note of Cid\n");
  EXPECT_EQ(Ok({"count", "t.dbf", "--index", "byname.ntx"}), "3\n");
  EXPECT_EQ(Ok({"seek", "t.dbf", "--index", "byname.ntx", "Bob"}), "RECNO,DELETED,NAME,NOTES\n2,false,Bob,note of Bob\n");

  const cli_test::RunResult checked = Quoril({"check", "t.dbf", "byname.ntx"});
  EXPECT_EQ(checked.exitCode, 0) << checked.err;
  EXPECT_THAT(checked.out, HasSubstr("t.dbf: sound (3 records)\n  note: MemoNextFree: the memo file's next free block " +
                                     std::to_string(before) + " lies behind the end of its " +
                                     std::to_string(before + 2) + " blocks"));

  // The writers put their memos after the killed writer's and move the
  // next free block past them.
  Ok({"--shared", "update", "t.dbf", "--index", "byname.ntx", "--recno", "2", "NOTES=new note of Bob"});
  Ok({"--shared", "append", "t.dbf", "--index", "byname.ntx", "NAME=Dan", "NOTES=note of Dan"});
  EXPECT_EQ(Blocks(), before + 4);
  EXPECT_EQ(NextFree(), Blocks());
  EXPECT_EQ(Ok({"list", "t.dbf", "--index", "byname.ntx"}),
            "RECNO,DELETED,NAME,NOTES\n1,false,Ann,note of Ann\n2,false,Bob,new note of Bob\n3,false,Cid,note of Cid\n4,false,Dan,note of Dan\n");
  EXPECT_EQ(Ok({"check", "t.dbf", "byname.ntx"}), "t.dbf: sound (4 records)\nbyname.ntx: sound (4 keys)\n");
}

TEST_F(KilledMemoWriterTest, TheRepairMovesTheNextFreeBlockToTheEnd) {
  ASSERT_TRUE(KillAWriterBetweenMemoAndHeader());
  const cli_test::RunResult repaired = Quoril({"check", "t.dbf", "--repair"});
  EXPECT_EQ(repaired.exitCode, 0) << repaired.err;
  EXPECT_THAT(repaired.out, HasSubstr("t.dbf: sound (3 records, repaired)\n  repaired: MemoNextFree: "));
  EXPECT_EQ(NextFree(), Blocks());
  EXPECT_EQ(Ok({"check", "t.dbf"}), "t.dbf: sound (3 records)\n");
}

}  // namespace
