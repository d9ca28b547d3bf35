// Tests of the format's lock bytes that an exclusive open holds
// (host/share_modes.h): a program that shares the file and locks the way a
// Windows program under Wine or through Samba does (classic POSIX record
// locks, which see neither our share-mode range nor Wine's share modes)
// meets a held lock while the file is open exclusive, and a lock it holds
// keeps an exclusive open out.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "abi/host_services.h"
#include "host/files.h"
#include "tests/host/host_test_support.h"

namespace {

using host_test::ChildProcess;
using host_test::RunInChild;

constexpr uint32_t kExclusiveRW = kOpenReadWrite | kShareExclusive;
constexpr uint32_t kSharedRW = kOpenReadWrite | kShareDenyNone;

// The bytes a sharing program locks: the append lock and a record lock of a
// table (and the memo lock and the exclusive index lock, at the same
// offset), an index's gate, a reader byte and slot reservations, and the
// exclusive index lock of the high lock offset.
struct LockByte {
  const char* szWhat;
  uint64_t ulOffset;
};
constexpr LockByte kLockBytes[] = {
    {"append, memo and exclusive index lock", 1000000000},
    {"record lock of record 5", 1000000005},
    {"gate", 0xFFFFF7FC},
    {"reader byte of slot 1", 0xFFFFF7FA},
    {"slot reservation of slot 1", 0xFFFFFFFD},
    {"slot reservation of slot 1024", 0xFFFFFBFE},
    {"exclusive index lock, high offset", 0xFFFFFFFF},
};

// A classic POSIX write lock on one byte without waiting (as Wine takes
// LockFileEx): 0 when held, else errno.
int PosixLock(int fd, uint64_t ulOffset) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(ulOffset);
  lock.l_len = 1;
  return fcntl(fd, F_SETLK, &lock) == 0 ? 0 : errno;
}

class FormatLocksTest : public testing::Test {
 protected:
  std::string Path() const { return dir_ / "data.dbf"; }
  void SetUp() override { std::ofstream(Path(), std::ios::binary) << "keep me"; }

  // In a child process: whether a classic lock on the byte is refused.
  bool RefusedElsewhere(uint64_t ulOffset) {
    return RunInChild([&] {
             const int fd = open(Path().c_str(), O_RDWR);
             if (fd < 0) return -1;
             const int e = PosixLock(fd, ulOffset);
             close(fd);
             return e == EAGAIN || e == EACCES ? 1 : e == 0 ? 0 : -2;
           }) == 1;
  }

  test_support::ScratchDir dir_;
};

TEST_F(FormatLocksTest, AnExclusiveOpenHoldsEveryLockByteOfTheFormats) {
  ErrorInfo error{};
  const int32_t h = RtOpen(Path().c_str(), nullptr, kExclusiveRW, &error, nullptr);
  ASSERT_GE(h, 0);
  for (const LockByte& b : kLockBytes) EXPECT_TRUE(RefusedElsewhere(b.ulOffset)) << b.szWhat;
  RtClose(h);
  for (const LockByte& b : kLockBytes) EXPECT_FALSE(RefusedElsewhere(b.ulOffset)) << b.szWhat << " after close";
}

TEST_F(FormatLocksTest, ASharedOpenHoldsNone) {
  ErrorInfo error{};
  const int32_t h = RtOpen(Path().c_str(), nullptr, kSharedRW, &error, nullptr);
  ASSERT_GE(h, 0);
  for (const LockByte& b : kLockBytes) EXPECT_FALSE(RefusedElsewhere(b.ulOffset)) << b.szWhat;
  RtClose(h);
}

TEST_F(FormatLocksTest, ALockHeldByASharingProgramKeepsExclusiveOpensAndCreatesOut) {
  for (const LockByte& b : kLockBytes) {
    SCOPED_TRACE(b.szWhat);
    ChildProcess holder([&] {
      const int fd = open(Path().c_str(), O_RDWR);
      return fd >= 0 ? PosixLock(fd, b.ulOffset) : -1;  // held until the child exits
    });
    ASSERT_EQ(holder.Result(), 0);
    for (uint32_t mode : {kExclusiveRW, static_cast<uint32_t>(kOpenCreate)}) {
      ErrorInfo error{};
      EXPECT_EQ(RtOpen(Path().c_str(), nullptr, mode, &error, nullptr), -1);
      EXPECT_EQ(error.uiOsCode, kOsSharingViolation);
    }
    std::ifstream in(Path(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");  // the refused create emptied nothing
    ErrorInfo error{};
    const int32_t shared = RtOpen(Path().c_str(), nullptr, kSharedRW, &error, nullptr);
    EXPECT_GE(shared, 0);
    RtClose(shared);
    holder.Finish();
    const int32_t after = RtOpen(Path().c_str(), nullptr, kExclusiveRW, &error, nullptr);
    EXPECT_GE(after, 0);  // and nothing of the refused opens stayed held
    RtClose(after);
  }
}

}  // namespace
