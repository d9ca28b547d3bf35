// Tests of the external sort (host/sort): the order of the records against
// std::sort of the same records, in memory and through run files, the run
// count word, refused arguments, and the cleanup of the temporary files after
// success and after a failure at each call.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "abi/host_services.h"
#include "abi/sort.h"
#include "host/settings.h"
#include "host/sort/sort_faults.h"
#include "tests/host/host_test_support.h"

using namespace quoril::host;

namespace {

constexpr uint32_t kSeed = 20240611;
constexpr uint32_t kRecNoLen = 4;

using Record = std::vector<uint8_t>;

// Records of uiKeyLen key bytes drawn from an alphabet of uiAlphabet letters
// (few letters: many duplicate keys), then a little-endian record number, in
// random order. Record numbers are distinct, low bytes as well as the top
// byte vary, so that comparing them as bytes instead of numbers shows.
std::vector<Record> MakeRecords(size_t ulCount, uint32_t uiKeyLen, uint32_t uiAlphabet,
                                uint32_t uiSeed) {
  std::mt19937 random(uiSeed);
  std::vector<Record> records(ulCount, Record(uiKeyLen + kRecNoLen));
  for (size_t i = 0; i < ulCount; ++i) {
    for (uint32_t k = 0; k < uiKeyLen; ++k) {
      records[i][k] = static_cast<uint8_t>('A' + random() % uiAlphabet);
    }
    const uint32_t uiRecNo = static_cast<uint32_t>((i + 1) | ((i % 4) << 30));
    std::memcpy(records[i].data() + uiKeyLen, &uiRecNo, kRecNoLen);
  }
  std::shuffle(records.begin(), records.end(), random);
  return records;
}

uint32_t RecNoOf(const Record& record, uint32_t uiKeyLen) {
  uint32_t uiRecNo = 0;
  std::memcpy(&uiRecNo, record.data() + uiKeyLen, kRecNoLen);
  return uiRecNo;
}

// The order the sort promises: key bytes as RtKeyCompare sees them, then the
// record number as a number.
std::vector<Record> ModelOrder(std::vector<Record> records, uint32_t uiKeyLen) {
  std::sort(records.begin(), records.end(), [uiKeyLen](const Record& a, const Record& b) {
    const int32_t c = RtKeyCompare(a.data(), b.data(), uiKeyLen);
    return c != 0 ? c < 0 : RecNoOf(a, uiKeyLen) < RecNoOf(b, uiKeyLen);
  });
  return records;
}

struct Collector {
  std::vector<Record> records;
  uint32_t uiRecordLen = 0;
  size_t ulStopAfter = SIZE_MAX;  // the callback fails at this record
};

int32_t Collect(WorkArea* pArea, const uint8_t* pRecord) {
  auto* pCollector = reinterpret_cast<Collector*>(pArea);
  if (pCollector->records.size() == pCollector->ulStopAfter) return 77;
  pCollector->records.emplace_back(pRecord, pRecord + pCollector->uiRecordLen);
  return 0;
}

size_t FilesIn(const std::string& folder) {
  size_t ulFiles = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++ulFiles;
  }
  return ulFiles;
}

// What one run of the whole call sequence did.
struct SortRunResult {
  int32_t iFailedStatus = 0;     // status of the first call that failed, 0 = none
  std::string failedCall;        // its name
  size_t ulFilesAfterFailure = 0;
  uint32_t uiRunCount = 0;       // the count word before SortOutput
  size_t ulFilesBeforeOutput = 0;
  int32_t iEndStatus = 0;
  std::vector<Record> output;
};

class SortTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    UseBudget(kDefaultSortMemoryBytes);
  }
  void TearDown() override {
    SortClearFaults();
    ResetHostSettings();
  }

  void UseBudget(uint64_t ulBytes) {
    HostSettings settings = CurrentSettings();
    settings.ulSortMemoryBytes = ulBytes;
    settings.sortTempFolder = dir_.path();
    SetHostSettings(settings);
  }

  // Runs SortInit .. SortEnd over the records as the index build does.
  SortRunResult Run(const std::vector<Record>& records, uint32_t uiKeyLen, uint32_t uiKeyFlags,
                    size_t ulStopAfter = SIZE_MAX) {
    SortRunResult result;
    const uint32_t uiRecordLen = uiKeyLen + kRecNoLen;
    SortContext context{};
    auto failed = [&](int32_t iStatus, const char* szCall) {
      if (iStatus == 0) return false;
      result.iFailedStatus = iStatus;
      result.failedCall = szCall;
      result.ulFilesAfterFailure = FilesIn(dir_.path());
      result.iEndStatus = SortEnd(&context);
      return true;
    };
    if (failed(SortInit(&context, static_cast<uint32_t>(records.size()), uiRecordLen, 2, 63),
               "SortInit")) {
      return result;
    }
    SortColumn(&context, 0, 0, uiKeyLen, uiKeyFlags);
    SortColumn(&context, 1, uiKeyLen, kRecNoLen, kSortColumnRecNo);
    if (failed(SortNextBuffer(&context), "SortNextBuffer")) return result;
    uint32_t uiCount = 0;
    for (const Record& record : records) {
      SortBuffer* pBuffer = context.lpBuffer;
      if (uiCount == pBuffer->uiCapacity) {
        pBuffer->uiFilled = uiCount;
        if (failed(SortPutBuffer(&context), "SortPutBuffer")) return result;
        if (failed(SortNextBuffer(&context), "SortNextBuffer")) return result;
        pBuffer = context.lpBuffer;
        uiCount = 0;
      }
      std::memcpy(pBuffer->lpRecords + size_t{uiCount} * uiRecordLen, record.data(), uiRecordLen);
      ++uiCount;
    }
    if (uiCount != 0) {
      context.lpBuffer->uiFilled = uiCount;
      if (failed(SortPutBuffer(&context), "SortPutBuffer")) return result;
    }
    result.uiRunCount = context.uiRunCount;
    result.ulFilesBeforeOutput = FilesIn(dir_.path());
    Collector collector{{}, uiRecordLen, ulStopAfter};
    if (failed(SortOutput(&context, 60, Collect, reinterpret_cast<WorkArea*>(&collector)),
               "SortOutput")) {
      return result;
    }
    result.iEndStatus = SortEnd(&context);
    result.output = std::move(collector.records);
    return result;
  }

  test_support::ScratchDir dir_;
};

TEST_F(SortTest, DefaultSettings) {
  ResetHostSettings();
  EXPECT_EQ(CurrentSettings().ulSortMemoryBytes, uint64_t{256} << 20);
  EXPECT_TRUE(CurrentSettings().sortTempFolder.empty());
}

struct OrderCase {
  const char* szName;
  size_t ulCount;
  uint32_t uiKeyLen;
  uint32_t uiAlphabet;   // letters keys are made of
  uint32_t uiKeyFlags;
  uint64_t ulBudget;
  bool fSpills;          // runs must go to files
};

// Budgets: 4 KiB makes runs of a few dozen records (more than the merge
// takes at once, for 6000 records); 256 KiB a few thousand.
const OrderCase kOrderCases[] = {
    {"empty", 0, 10, 26, kSortColumnText, kDefaultSortMemoryBytes, false},
    {"one record", 1, 10, 26, kSortColumnText, kDefaultSortMemoryBytes, false},
    {"short keys decided by prefix", 5000, 1, 3, kSortColumnKeyBytes, kDefaultSortMemoryBytes, false},
    {"many duplicates in memory", 20000, 10, 2, kSortColumnText, kDefaultSortMemoryBytes, false},
    {"large run on threads", 300000, 10, 26, kSortColumnText, kDefaultSortMemoryBytes, false},
    {"long keys in memory", 30000, 40, 4, kSortColumnKeyBytes, kDefaultSortMemoryBytes, false},
    {"several runs on disk", 20000, 10, 3, kSortColumnText, 256 << 10, true},
    {"runs of numeric keys", 20000, 8, 10, kSortColumnKeyBytes, 256 << 10, true},
    {"more runs than one merge takes", 6000, 10, 2, kSortColumnText, 4 << 10, true},
};

TEST_F(SortTest, DeliversEveryRecordOnceInOrder) {
  for (const OrderCase& c : kOrderCases) {
    SCOPED_TRACE(testing::Message() << c.szName << ", seed " << kSeed);
    UseBudget(c.ulBudget);
    const std::vector<Record> records = MakeRecords(c.ulCount, c.uiKeyLen, c.uiAlphabet, kSeed);
    const SortRunResult result = Run(records, c.uiKeyLen, c.uiKeyFlags);
    ASSERT_EQ(result.iFailedStatus, 0) << result.failedCall;
    EXPECT_EQ(result.iEndStatus, 0);
    EXPECT_TRUE(result.output == ModelOrder(records, c.uiKeyLen));
    // The count word: the run files plus the run still in memory.
    EXPECT_GE(result.uiRunCount, result.ulFilesBeforeOutput);
    EXPECT_LE(result.uiRunCount, result.ulFilesBeforeOutput + 1);
    EXPECT_EQ(result.uiRunCount == 0, c.ulCount == 0);
    EXPECT_EQ(result.ulFilesBeforeOutput > 0, c.fSpills);
    EXPECT_LE(result.ulFilesBeforeOutput, 64u);
    EXPECT_EQ(FilesIn(dir_.path()), 0u);
  }
}

// Each call of the sequence fails in turn, in a sort that has written runs:
// the call reports it, the files are gone at once, and SortEnd finishes.
TEST_F(SortTest, FailureAtEachCallRemovesTheFiles) {
  struct FaultCase {
    SortFault fault;
    uint32_t uiNth;
    const char* szCall;     // the call that must report the failure
    int32_t iEndStatus;     // what SortEnd then returns
  };
  const FaultCase kFaults[] = {
      {SortFault::kInit, 1, "SortInit", kSortFailed},  // nothing was started
      {SortFault::kNextBuffer, 1, "SortNextBuffer", 0},
      {SortFault::kNextBuffer, 5, "SortNextBuffer", 0},
      {SortFault::kPutBuffer, 5, "SortPutBuffer", 0},
      {SortFault::kRunWrite, 1, "SortPutBuffer", 0},
      {SortFault::kRunWrite, 3, "SortPutBuffer", 0},
      {SortFault::kOutput, 1, "SortOutput", 0},
  };
  UseBudget(64 << 10);
  const std::vector<Record> records = MakeRecords(5000, 10, 26, kSeed);
  for (const FaultCase& f : kFaults) {
    SCOPED_TRACE(f.szCall);
    SortFailAt(f.fault, f.uiNth);
    const SortRunResult result = Run(records, 10, kSortColumnText);
    SortClearFaults();
    EXPECT_EQ(result.iFailedStatus, kSortFailed);
    EXPECT_EQ(result.failedCall, f.szCall);
    EXPECT_EQ(result.ulFilesAfterFailure, 0u);
    EXPECT_EQ(result.iEndStatus, f.iEndStatus);
  }
  SortFailAt(SortFault::kEnd, 1);
  const SortRunResult result = Run(records, 10, kSortColumnText);
  EXPECT_GT(result.ulFilesBeforeOutput, 0u);
  EXPECT_EQ(result.iEndStatus, kSortFailed);
  EXPECT_EQ(FilesIn(dir_.path()), 0u);
}

TEST_F(SortTest, CallbackFailureStopsTheOutput) {
  UseBudget(64 << 10);
  const std::vector<Record> records = MakeRecords(5000, 10, 26, kSeed);
  const SortRunResult result = Run(records, 10, kSortColumnText, 1234);
  EXPECT_EQ(result.failedCall, "SortOutput");
  EXPECT_EQ(result.iFailedStatus, 77);
  EXPECT_EQ(result.ulFilesAfterFailure, 0u);
  EXPECT_EQ(result.iEndStatus, 0);
}

TEST_F(SortTest, MissingFolderFailsTheSpill) {
  HostSettings settings = CurrentSettings();
  settings.ulSortMemoryBytes = 64 << 10;
  settings.sortTempFolder = dir_ / "missing";
  SetHostSettings(settings);
  const SortRunResult result = Run(MakeRecords(5000, 10, 26, kSeed), 10, kSortColumnText);
  EXPECT_EQ(result.failedCall, "SortPutBuffer");
  EXPECT_EQ(RtOsError(), kOsPathNotFound);
}

// Calls out of sequence and columns the records cannot have.
TEST_F(SortTest, RefusesBadRequests) {
  struct BadCase {
    const char* szName;
    uint32_t uiRecordLen, uiColumns;
    uint32_t uiOffset1, uiLength1, uiFlags1;  // column 1 (column 0 is 10 text bytes at 0)
    bool fInitFails;
  };
  const BadCase kBad[] = {
      {"record length 0", 0, 2, 10, 4, kSortColumnRecNo, true},
      {"no columns", 14, 0, 10, 4, kSortColumnRecNo, true},
      {"too many columns", 14, kSortMaxColumns + 1, 10, 4, kSortColumnRecNo, true},
      {"column past the record", 14, 2, 12, 4, kSortColumnRecNo, false},
      {"unknown flags", 14, 2, 10, 4, 0x40, false},
      {"record number of 9 bytes", 19, 2, 10, 9, kSortColumnRecNo, false},
      {"column missing", 14, 3, 10, 4, kSortColumnRecNo, false},
  };
  for (const BadCase& c : kBad) {
    SCOPED_TRACE(c.szName);
    SortContext context{};
    const int32_t iInit = SortInit(&context, 10, c.uiRecordLen, c.uiColumns, 63);
    EXPECT_EQ(iInit != 0, c.fInitFails);
    if (iInit != 0) continue;
    SortColumn(&context, 0, 0, 10, kSortColumnText);
    SortColumn(&context, 1, c.uiOffset1, c.uiLength1, c.uiFlags1);
    EXPECT_EQ(SortNextBuffer(&context), kSortFailed);
    EXPECT_EQ(context.lpBuffer, nullptr);
    EXPECT_EQ(SortEnd(&context), 0);
  }
  SortContext context{};
  EXPECT_EQ(SortEnd(&context), kSortFailed);  // never started
  ASSERT_EQ(SortInit(&context, 10, 14, 2, 63), 0);
  SortColumn(&context, 0, 0, 10, kSortColumnText);
  SortColumn(&context, 1, 10, 4, kSortColumnRecNo);
  EXPECT_EQ(SortPutBuffer(&context), kSortFailed);  // no buffer handed out
  ASSERT_EQ(SortInit(&context, 10, 14, 2, 63), 0);
  SortColumn(&context, 0, 0, 10, kSortColumnText);
  SortColumn(&context, 1, 10, 4, kSortColumnRecNo);
  ASSERT_EQ(SortNextBuffer(&context), 0);
  context.lpBuffer->uiFilled = context.lpBuffer->uiCapacity + 1;
  EXPECT_EQ(SortPutBuffer(&context), kSortFailed);
  EXPECT_EQ(SortOutput(&context, 60, Collect, nullptr), kSortFailed);  // the sort is over
  EXPECT_EQ(SortEnd(&context), 0);
  EXPECT_EQ(SortEnd(&context), kSortFailed);
}

}  // namespace
