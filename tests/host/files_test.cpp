// Tests of the host's files (host/files.cpp and its helpers): open errors,
// name handling, share modes across processes and handles, read-only handles,
// transfers and the last-error code.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "abi/host_services.h"
#include "host/files.h"
#include "host/internal.h"
#include "tests/host/host_test_support.h"

using namespace quoril::host;

namespace {

using host_test::ChildProcess;
using host_test::RunInChild;

constexpr uint32_t kExclusiveRW = kOpenReadWrite | kShareExclusive;
constexpr uint32_t kSharedRW = kOpenReadWrite | kShareDenyNone;
constexpr uint32_t kSharedRO = kOpenReadOnly | kShareDenyNone;

class FilesTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  std::string Path(const std::string& name) const { return dir_ / name; }

  void WriteFile(const std::string& name, const std::string& content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
  }

  std::string ReadFile(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // RtOpen with an error record; fills error_ and path_.
  int32_t Open(const std::string& name, uint32_t uiMode, const char* szDefExt = nullptr) {
    error_ = ErrorInfo{};
    const char* szPath = nullptr;
    const int32_t h = RtOpen(name.c_str(), szDefExt, uiMode, &error_, &szPath);
    path_ = szPath != nullptr ? szPath : "(null)";
    return h;
  }

  test_support::ScratchDir dir_;
  ErrorInfo error_{};
  std::string path_;
};

// Opens path with RtOpen; returns the handle or -(OS code). Run in a child,
// which then keeps the file open until its Finish().
int32_t OpenReport(const std::string& path, uint32_t uiMode) {
  ErrorInfo error{};
  const int32_t h = RtOpen(path.c_str(), nullptr, uiMode, &error, nullptr);
  return h >= 0 ? h : -static_cast<int32_t>(error.uiOsCode);
}

TEST_F(FilesTest, OpenFailuresReportGeneralAndOsCodes) {
  WriteFile("plain.txt", "x");
  ASSERT_EQ(mkdir(Path("subdir").c_str(), 0755), 0);
  struct Case {
    const char* szWhat;
    std::string name;
    uint32_t uiMode;
    uint32_t uiGenCode;
    uint32_t uiOsCode;
  };
  const Case cases[] = {
      {"missing file", "absent.dbf", kSharedRW, kGenOpen, kOsFileNotFound},
      {"missing directory", "nodir/absent.dbf", kSharedRW, kGenOpen, kOsPathNotFound},
      {"file as directory", "plain.txt/absent.dbf", kSharedRO, kGenOpen, kOsPathNotFound},
      {"directory as file", "subdir", kSharedRO, kGenOpen, kOsNotRegularFile},
      {"directory as file, read/write", "subdir", kExclusiveRW, kGenOpen, kOsNotRegularFile},
      {"create in missing directory", "nodir/new.dbf", kOpenCreate, kGenCreate, kOsPathNotFound},
      {"create over a directory", "subdir", kOpenCreate, kGenCreate, kOsNotRegularFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szWhat);
    SetLastOsError(kOsNone);
    EXPECT_EQ(Open(Path(c.name), c.uiMode), -1);
    EXPECT_EQ(error_.uiGenCode, c.uiGenCode);
    EXPECT_EQ(error_.uiOsCode, c.uiOsCode);
    EXPECT_EQ(RtOsError(), c.uiOsCode);
    EXPECT_EQ(path_, Path(c.name));
  }
  // The error record and the path are optional.
  EXPECT_EQ(RtOpen(Path("absent.dbf").c_str(), nullptr, kSharedRW, nullptr, nullptr), -1);
  EXPECT_EQ(RtOsError(), kOsFileNotFound);
}

// A folder, a device or a FIFO, by its name or through a symbolic link, is
// refused by every open without waiting (a FIFO with nobody at its other
// end would keep a read waiting for ever), and left as it is; a symbolic
// link to a regular file opens that file.
TEST_F(FilesTest, OnlyRegularFilesOpen) {
  constexpr unsigned kHangSeconds = 20;  // a wait on the FIFO ends the run instead
  alarm(kHangSeconds);
  WriteFile("data.dbf", "x");
  ASSERT_EQ(mkfifo(Path("pipe.ntx").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(Path("dir.dbf").c_str(), 0755), 0);
  ASSERT_EQ(symlink("/dev/zero", Path("zero.dbt").c_str()), 0);
  ASSERT_EQ(symlink(Path("pipe.ntx").c_str(), Path("linked.ntx").c_str()), 0);
  ASSERT_EQ(symlink(Path("data.dbf").c_str(), Path("alias.dbf").c_str()), 0);
  struct Case {
    const char* szWhat;
    std::string name;
    const char* szDefExt;
    std::string tried;  // the path the failure names
  };
  const Case refused[] = {
      {"FIFO", Path("pipe.ntx"), nullptr, Path("pipe.ntx")},
      {"folder", Path("dir.dbf"), nullptr, Path("dir.dbf")},
      {"device", "/dev/null", nullptr, "/dev/null"},
      {"link to a device", Path("zero.dbt"), nullptr, Path("zero.dbt")},
      {"link to a FIFO", Path("linked.ntx"), nullptr, Path("linked.ntx")},
      {"device named without the extension", "/dev/zero", ".dbf", "/dev/zero"},
  };
  for (const Case& c : refused) {
    for (const uint32_t uiMode : {kSharedRO, kExclusiveRW, static_cast<uint32_t>(kOpenCreate)}) {
      if (uiMode == kOpenCreate && c.szDefExt != nullptr) continue;  // a create adds the extension
      SCOPED_TRACE(std::string(c.szWhat) + ", mode " + std::to_string(uiMode));
      SetLastOsError(kOsNone);
      EXPECT_EQ(Open(c.name, uiMode, c.szDefExt), -1);
      EXPECT_EQ(error_.uiGenCode, uiMode == kOpenCreate ? kGenCreate : kGenOpen);
      EXPECT_EQ(error_.uiOsCode, kOsNotRegularFile);
      EXPECT_EQ(RtOsError(), kOsNotRegularFile);
      EXPECT_EQ(path_, c.tried);
    }
    if (c.szDefExt != nullptr) continue;
    SCOPED_TRACE(std::string(c.szWhat) + ", plain reads");
    uint32_t uiOsCode = kOsNone;
    EXPECT_EQ(OpenForPlainReads(c.name, &uiOsCode), -1);
    EXPECT_EQ(uiOsCode, kOsNotRegularFile);
  }
  struct stat facts {};
  ASSERT_EQ(stat(Path("pipe.ntx").c_str(), &facts), 0);
  EXPECT_TRUE(S_ISFIFO(facts.st_mode));

  for (const uint32_t uiMode : {kSharedRO, kExclusiveRW}) {
    SCOPED_TRACE(uiMode);
    const int32_t h = Open(Path("alias.dbf"), uiMode);
    ASSERT_GE(h, 0);
    char byte = 0;
    EXPECT_EQ(RtRead(h, &byte, 1), 1u);
    EXPECT_EQ(byte, 'x');
    RtClose(h);
  }
  uint32_t uiOsCode = kOsNone;
  const int32_t fd = OpenForPlainReads(Path("alias.dbf"), &uiOsCode);
  ASSERT_GE(fd, 0);
  char byte = 0;
  EXPECT_EQ(pread(fd, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'x');
  close(fd);
  alarm(0);
}

// Runs fn in a child without root's power to open any file: a child of a
// test run as root becomes the unprivileged user first. Returns fn's result,
// or kCannotDropRoot.
constexpr int32_t kCannotDropRoot = -1000;
constexpr uid_t kUnprivilegedId = 65534;  // "nobody"

int32_t RunUnprivileged(const std::function<int32_t()>& fn) {
  return RunInChild([&] {
    if (geteuid() == 0 && (setgid(kUnprivilegedId) != 0 || setuid(kUnprivilegedId) != 0)) {
      return kCannotDropRoot;
    }
    return fn();
  });
}

TEST_F(FilesTest, FilesWithoutPermissionRefuseAccess) {
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);  // reachable by the unprivileged user
  WriteFile("locked.dbf", "locked");
  WriteFile("readonly.dbf", "0123456789");
  ASSERT_EQ(chmod(Path("locked.dbf").c_str(), 0), 0);
  ASSERT_EQ(chmod(Path("readonly.dbf").c_str(), 0444), 0);
  const std::string locked = Path("locked.dbf");
  const std::string readonly = Path("readonly.dbf");
  // The child reports 0, or the number of the first check that failed.
  const int32_t result = RunUnprivileged([&]() -> int32_t {
    ErrorInfo error{};
    if (RtOpen(locked.c_str(), nullptr, kSharedRO, &error, nullptr) != -1) return 1;
    if (error.uiGenCode != kGenOpen || error.uiOsCode != kOsAccessDenied) return 2;
    if (RtOpen(locked.c_str(), nullptr, kOpenCreate, &error, nullptr) != -1) return 3;
    if (error.uiGenCode != kGenCreate || error.uiOsCode != kOsAccessDenied) return 4;
    if (RtOpen(readonly.c_str(), nullptr, kSharedRW, &error, nullptr) != -1) return 5;
    if (error.uiOsCode != kOsAccessDenied) return 6;
    // Read-only access gets a read-only descriptor.
    const int32_t h = RtOpen(readonly.c_str(), nullptr, kSharedRO, &error, nullptr);
    char ab[4] = {};
    if (h < 0 || RtRead(h, ab, 4) != 4 || !ShareModeEnforced(h)) return 7;
    RtClose(h);
    // Exclusive on a read-only descriptor holds only a read lock: not enforced.
    const int32_t hExcl =
        RtOpen(readonly.c_str(), nullptr, kOpenReadOnly | kShareExclusive, &error, nullptr);
    if (hExcl < 0 || ShareModeEnforced(hExcl)) return 8;
    RtClose(hExcl);
    return 0;
  });
  if (result == kCannotDropRoot) GTEST_SKIP() << "cannot become an unprivileged user";
  EXPECT_EQ(result, 0);
  chmod(Path("locked.dbf").c_str(), 0644);
  EXPECT_EQ(ReadFile("locked.dbf"), "locked");
}

TEST_F(FilesTest, TooManyOpenFilesReportsTooManyFiles) {
  WriteFile("data.dbf", "x");
  const std::string path = Path("data.dbf");
  const int32_t result = RunInChild([&] {
    // Allow no descriptor beyond the ones already open.
    const int iNext = dup(0);
    if (iNext < 0) return -1;
    close(iNext);
    const rlimit limit{static_cast<rlim_t>(iNext), static_cast<rlim_t>(iNext)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return -2;
    ErrorInfo error{};
    if (RtOpen(path.c_str(), nullptr, kSharedRW, &error, nullptr) != -1) return -3;
    return static_cast<int32_t>(error.uiGenCode * 1000 + error.uiOsCode);
  });
  EXPECT_EQ(result, static_cast<int32_t>(kGenOpen * 1000 + kOsTooManyFiles));
}

TEST_F(FilesTest, DefaultExtensionOnlyWhenTheNameHasNone) {
  ASSERT_EQ(mkdir(Path("dir.d").c_str(), 0755), 0);
  struct Case {
    const char* szName;    // name given to RtOpen
    const char* szDefExt;  // default extension given
    const char* szOpened;  // file that must be opened
  };
  const Case cases[] = {
      {"cust", ".ntx", "cust.ntx"},
      {"cust", "ntx", "cust.ntx"},               // the dot is added
      {"cust.idx", ".ntx", "cust.idx"},          // has an extension
      {"cust.", ".ntx", "cust."},                // an empty extension is an extension
      {"dir.d/cust", ".ntx", "dir.d/cust.ntx"},  // a dot in the directory does not count
      {"plain", nullptr, "plain"},
      {"plain", "", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    const int32_t hCreated = Open(Path(c.szOpened), kOpenCreate);
    ASSERT_GE(hCreated, 0);
    RtClose(hCreated);
    const int32_t h = Open(Path(c.szName), kSharedRO, c.szDefExt);
    EXPECT_GE(h, 0);
    EXPECT_EQ(path_, Path(c.szOpened));
    RtClose(h);
    ASSERT_EQ(unlink(Path(c.szOpened).c_str()), 0);
  }
  // A create applies the default extension too.
  const int32_t h = Open(Path("fresh"), kOpenCreate, ".ntx");
  EXPECT_GE(h, 0);
  EXPECT_EQ(path_, Path("fresh.ntx"));
  RtClose(h);
}

TEST_F(FilesTest, OpenFindsTheOneNameThatDiffersInCase) {
  WriteFile("CUSTOMER.NTX", "upper");
  int32_t h = Open(Path("customer"), kSharedRO, ".ntx");
  ASSERT_GE(h, 0);
  EXPECT_EQ(path_, Path("CUSTOMER.NTX"));
  char ab[5] = {};
  EXPECT_EQ(RtRead(h, ab, 5), 5u);
  EXPECT_EQ(std::string(ab, 5), "upper");
  RtClose(h);

  // Two candidates: neither is taken, and the not-found detail names both.
  WriteFile("Customer.ntx", "mixed");
  EXPECT_EQ(Open(Path("customer.ntx"), kSharedRO), -1);
  EXPECT_EQ(error_.uiOsCode, kOsFileNotFound);
  EXPECT_EQ(NotFoundDetail(path_),
            "customer.ntx not found; CUSTOMER.NTX, Customer.ntx differ from it only in case: give one of them");
  EXPECT_EQ(NotFoundDetail(Path("other.ntx")), "");

  // A create makes the exact name and leaves the others alone.
  h = Open(Path("customer.ntx"), kOpenCreate);
  ASSERT_GE(h, 0);
  EXPECT_EQ(path_, Path("customer.ntx"));
  ASSERT_EQ(RtWrite(h, "exact", 5), 5u);
  RtClose(h);
  EXPECT_EQ(ReadFile("CUSTOMER.NTX"), "upper");
  EXPECT_EQ(ReadFile("Customer.ntx"), "mixed");

  // The exact spelling, once it exists, is the one opened.
  h = Open(Path("customer.ntx"), kSharedRO);
  ASSERT_GE(h, 0);
  EXPECT_EQ(path_, Path("customer.ntx"));
  EXPECT_EQ(RtRead(h, ab, 5), 5u);
  EXPECT_EQ(std::string(ab, 5), "exact");
  RtClose(h);
}

TEST_F(FilesTest, NotFoundDetailListsAFewCaseVariantsAndCountsTheRest) {
  for (const char* name : {"AB.X", "AB.x", "Ab.X", "Ab.x", "aB.X", "aB.x", "ab.X"}) WriteFile(name, "");
  EXPECT_EQ(NotFoundDetail(Path("ab.x")),
            "ab.x not found; AB.X, AB.x, Ab.X, Ab.x, aB.X and 2 more differ from it only in case: "
            "give one of them");
}

struct ShareCase {
  const char* szWhat;
  uint32_t uiFirst;   // mode of the handle that holds the file
  uint32_t uiSecond;  // mode of the later open
  bool fSecondOpens;
};
constexpr ShareCase kShareCases[] = {
    {"exclusive, then exclusive", kExclusiveRW, kExclusiveRW, false},
    {"exclusive, then deny-none", kExclusiveRW, kSharedRW, false},
    {"deny-none, then exclusive", kSharedRW, kExclusiveRW, false},
    {"deny-none, then deny-none", kSharedRW, kSharedRW, true},
    {"read-only deny-none, then read/write deny-none", kSharedRO, kSharedRW, true},
    {"read-only exclusive, then read-only deny-none", kOpenReadOnly | kShareExclusive, kSharedRO,
     false},
    {"deny-none, then create", kSharedRW, kOpenCreate, false},
    {"exclusive, then create", kExclusiveRW, kOpenCreate, false},
};

TEST_F(FilesTest, ShareModesHoldAcrossProcesses) {
  const std::string path = Path("data.dbf");
  for (const ShareCase& c : kShareCases) {
    SCOPED_TRACE(c.szWhat);
    WriteFile("data.dbf", "keep me");
    ChildProcess holder([&] { return OpenReport(path, c.uiFirst); });
    ASSERT_GE(holder.Result(), 0);
    const int32_t h = Open(path, c.uiSecond);
    if (c.fSecondOpens) {
      EXPECT_GE(h, 0);
      EXPECT_TRUE(ShareModeEnforced(h));
      RtClose(h);
    } else {
      EXPECT_EQ(h, -1);
      EXPECT_EQ(error_.uiOsCode, kOsSharingViolation);
      EXPECT_EQ(RtOsError(), kOsSharingViolation);
    }
    EXPECT_EQ(ReadFile("data.dbf"), "keep me");  // a refused create truncates nothing
    holder.Finish();
    // Once the holder is gone the file opens exclusively.
    const int32_t hAfter = Open(path, kExclusiveRW);
    EXPECT_GE(hAfter, 0);
    RtClose(hAfter);
  }
}

TEST_F(FilesTest, ShareModesHoldAcrossHandlesOfOneProcess) {
  const std::string path = Path("data.dbf");
  for (const ShareCase& c : kShareCases) {
    SCOPED_TRACE(c.szWhat);
    WriteFile("data.dbf", "keep me");
    const int32_t hFirst = Open(path, c.uiFirst);
    ASSERT_GE(hFirst, 0);
    const int32_t hSecond = Open(path, c.uiSecond);
    if (c.fSecondOpens) {
      EXPECT_GE(hSecond, 0);
      RtClose(hSecond);
    } else {
      EXPECT_EQ(hSecond, -1);
      EXPECT_EQ(error_.uiOsCode, kOsSharingViolation);
    }
    EXPECT_EQ(ReadFile("data.dbf"), "keep me");
    RtClose(hFirst);
  }
}

TEST_F(FilesTest, ClosingOneHandleKeepsTheOthersShareLock) {
  WriteFile("data.dbf", "x");
  const std::string path = Path("data.dbf");
  const int32_t hA = Open(path, kSharedRW);
  const int32_t hB = Open(path, kSharedRW);
  ASSERT_GE(hA, 0);
  ASSERT_GE(hB, 0);
  RtClose(hA);
  EXPECT_EQ(RunInChild([&] { return OpenReport(path, kExclusiveRW); }),
            -int32_t{kOsSharingViolation});
  RtClose(hB);
  EXPECT_GE(RunInChild([&] { return OpenReport(path, kExclusiveRW); }), 0);
}

TEST_F(FilesTest, CreateMakesAnEmptyFileOrEmptiesOne) {
  WriteFile("data.dbf", "old content");
  const int32_t h = Open(Path("data.dbf"), kOpenCreate);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(ShareModeEnforced(h));
  EXPECT_EQ(RtSeek(h, 0, kSeekEnd), 0);
  EXPECT_EQ(RtWrite(h, "new", 3), 3u);
  RtClose(h);
  EXPECT_EQ(ReadFile("data.dbf"), "new");
}

TEST_F(FilesTest, ReadOnlyHandleRefusesWritesButReads) {
  WriteFile("data.dbf", "0123456789");
  const int32_t h = Open(Path("data.dbf"), kSharedRO);
  ASSERT_GE(h, 0);
  SetLastOsError(kOsNone);
  EXPECT_EQ(RtWrite(h, "xx", 2), 0u);
  EXPECT_EQ(RtOsError(), kOsAccessDenied);
  SetLastOsError(kOsNone);
  EXPECT_EQ(RtTruncate(h, 2), 0);
  EXPECT_EQ(RtOsError(), kOsAccessDenied);
  char ab[10] = {};
  EXPECT_EQ(RtRead(h, ab, 10), 10u);
  RtClose(h);
  EXPECT_EQ(ReadFile("data.dbf"), "0123456789");
}

TEST_F(FilesTest, SeekReadWriteTruncateCommit) {
  const int32_t h = Open(Path("data.dbf"), kOpenCreate);
  ASSERT_GE(h, 0);
  EXPECT_EQ(RtWrite(h, "0123456789", 10), 10u);
  EXPECT_EQ(RtSeek(h, 2, kSeekStart), 2);
  EXPECT_EQ(RtSeek(h, 3, kSeekCurrent), 5);
  char ab[8] = {};
  EXPECT_EQ(RtRead(h, ab, 8), 5u);  // short at end of file
  EXPECT_EQ(std::string(ab, 5), "56789");
  EXPECT_EQ(RtSeek(h, -4, kSeekEnd), 6);
  EXPECT_EQ(RtSeek(h, 0, 7), -1);  // no such origin
  EXPECT_EQ(RtSeek(h, -1, kSeekStart), -1);
  EXPECT_NE(RtTruncate(h, 4), 0);
  EXPECT_EQ(RtSeek(h, 0, kSeekEnd), 4);
  EXPECT_EQ(RtTruncate(h, -1), 0);
  EXPECT_NE(RtCommit(h), 0);
  RtClose(h);
  EXPECT_EQ(ReadFile("data.dbf"), "0123");
}

// While it lives, a timer signal without SA_RESTART interrupts blocked reads
// and writes of the process: they return early (a part moved) or fail with EINTR.
class Interruptions {
 public:
  Interruptions() {
    struct sigaction action = {};
    action.sa_handler = [](int) {};
    sigaction(SIGALRM, &action, nullptr);
    const itimerval every{{0, 50}, {0, 50}};
    setitimer(ITIMER_REAL, &every, nullptr);
  }
  ~Interruptions() {
    const itimerval never{};
    setitimer(ITIMER_REAL, &never, nullptr);
  }
};

constexpr uint32_t kPipeBytes = 256 << 10;  // several times what a pipe holds
constexpr uint32_t kSlowPiece = 16 << 10;
constexpr useconds_t kSlowPause = 1000;

// The slow side of a transfer: pieces with pauses, so that the other side
// spends its time blocked. Return the bytes moved.
int32_t SlowWrite(int fd) {
  const std::vector<char> piece(kSlowPiece, 's');
  int32_t iTotal = 0;
  for (uint32_t i = 0; i < kPipeBytes / kSlowPiece; ++i, usleep(kSlowPause)) {
    if (write(fd, piece.data(), kSlowPiece) != kSlowPiece) return -1;
    iTotal += kSlowPiece;
  }
  return iTotal;
}

int32_t SlowRead(int fd) {
  std::vector<char> piece(kSlowPiece);
  int32_t iTotal = 0;
  for (ssize_t n; (n = read(fd, piece.data(), kSlowPiece)) > 0; usleep(kSlowPause)) iTotal += n;
  return iTotal;
}

TEST_F(FilesTest, TransfersLoopOverShortAndInterruptedCalls) {
  for (const bool fInterruptWriter : {true, false}) {
    SCOPED_TRACE(fInterruptWriter ? "RtWrite interrupted" : "RtRead interrupted");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ChildProcess writer([&] {
      close(fds[0]);
      int32_t iPut = 0;
      if (fInterruptWriter) {
        const std::vector<char> all(kPipeBytes, 'w');
        const Interruptions interruptions;
        iPut = static_cast<int32_t>(RtWrite(fds[1], all.data(), kPipeBytes));
      } else {
        iPut = SlowWrite(fds[1]);
      }
      close(fds[1]);
      return iPut;
    });
    ChildProcess reader([&] {
      close(fds[1]);
      if (fInterruptWriter) return SlowRead(fds[0]);
      std::vector<char> all(kPipeBytes + 1);
      const Interruptions interruptions;
      const uint32_t uiGot = RtRead(fds[0], all.data(), kPipeBytes + 1);
      close(fds[0]);  // a reader that stopped early must not leave the writer blocked
      return static_cast<int32_t>(uiGot);
    });
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(writer.Result(), static_cast<int32_t>(kPipeBytes));
    EXPECT_EQ(reader.Result(), static_cast<int32_t>(kPipeBytes));
  }
}

TEST_F(FilesTest, CloseRefusesHandlesItDidNotOpen) {
  WriteFile("data.dbf", "x");
  const int32_t h = Open(Path("data.dbf"), kSharedRW);
  ASSERT_GE(h, 0);
  RtClose(h);
  // A descriptor that now has the old number must survive a second close.
  const int fd = open(Path("data.dbf").c_str(), O_RDONLY);
  ASSERT_EQ(fd, h);
  SetLastOsError(kOsNone);
  RtClose(h);
  EXPECT_EQ(RtOsError(), kOsInvalidHandle);
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
  close(fd);
}

TEST_F(FilesTest, LastErrorSurvivesSuccessesUntilReset) {
  WriteFile("data.dbf", "x");
  EXPECT_EQ(Open(Path("absent.dbf"), kSharedRW), -1);
  const int32_t h = Open(Path("data.dbf"), kSharedRW);
  ASSERT_GE(h, 0);
  char c = 0;
  EXPECT_EQ(RtRead(h, &c, 1), 1u);
  EXPECT_EQ(RtSeek(h, 0, kSeekStart), 0);
  RtClose(h);
  EXPECT_EQ(RtOsError(), kOsFileNotFound);
  SetLastOsError(kOsNone);
  EXPECT_EQ(RtOsError(), kOsNone);
  EXPECT_EQ(RtRead(-1, &c, 1), 0u);
  EXPECT_EQ(RtOsError(), kOsInvalidHandle);
}

TEST_F(FilesTest, SuccessfulOpenPathLivesUntilClose) {
  WriteFile("a.dbf", "a");
  const char* szPath = nullptr;
  const int32_t h = RtOpen(Path("a.dbf").c_str(), nullptr, kSharedRW, nullptr, &szPath);
  ASSERT_GE(h, 0);
  EXPECT_EQ(RtOpen(Path("absent.dbf").c_str(), nullptr, kSharedRW, nullptr, nullptr), -1);
  EXPECT_STREQ(szPath, Path("a.dbf").c_str());  // a later open leaves it alone
  RtClose(h);
}

}  // namespace
