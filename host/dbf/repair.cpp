// The repairs of DbfTable and DbtFile (table.h, memo.h): the few writes
// that mend a table a check found damaged, where only the engine can make
// them (its own handles, its cached records and count). Each works on an
// exclusive table only: another process could append, or write a memo,
// between what a repair measures and what it writes. Callers: the public
// API's table repair.
#include <algorithm>
#include <cstring>
#include <vector>

#include "abi/host_services.h"
#include "host/dbf/format.h"
#include "host/dbf/memo.h"
#include "host/dbf/table.h"

namespace quoril::host {

namespace {

constexpr std::string_view kOpRepair = "repair";
constexpr uint64_t kMaxNextFree = 0xFFFFFFFFu;  // block numbers are 32-bit in the memo header

}  // namespace

uint32_t DbtFile::SetNextFreeToEnd(uint32_t* pNext, HostError* pError) {
  const int64_t size = RtSeek(hFile_, 0, kSeekEnd);
  if (size < 0) {
    return Fail(pError, kDbfGenRead, kDbfSubReadMemo, "cannot find the memo file's size", RtOsError());
  }
  const uint64_t blocks = std::max<uint64_t>(1, BlocksFor(static_cast<uint64_t>(size)));
  if (blocks > kMaxNextFree) {
    return Fail(pError, kGenLimit, kDbfSubMemoHeader,
                "the memo file's " + std::to_string(blocks) + " blocks are more than a header can name", 0);
  }
  const uint32_t next = static_cast<uint32_t>(blocks);
  const uint32_t status = WriteHeaderBlock(next, pError);
  if (status != 0) return status;
  ulNextFree_ = next;
  *pNext = next;
  return 0;
}

namespace {

// The refusal of a repair of a table that is not open exclusive and
// writable, or 0.
uint32_t RepairRefusal(const DbfTable& table, const DbfOpenOptions& options, HostError* pError) {
  if (!table.IsOpen()) {
    *pError = HostError{kGenArgument, kDbfSubNotOpen, 0, table.Path(), std::string(kOpRepair), "the table is not open"};
  } else if (options.fReadOnly) {
    *pError = HostError{kDbfGenReadOnly, kDbfSubReadOnly, 0, table.Path(), std::string(kOpRepair),
                        "the table is open read-only"};
  } else if (options.fShared) {
    *pError = HostError{kDbfGenShared, kDbfSubNeedExclusive, 0, table.Path(), std::string(kOpRepair),
                        "a repair needs the table open exclusive"};
  } else {
    return 0;
  }
  return pError->uiGenCode;
}

}  // namespace

uint32_t DbfTable::CutToRecords(uint32_t count) {
  if (uint32_t refused = RepairRefusal(*this, options_, &lastError_); refused != 0) return refused;
  uint32_t status = Commit();
  if (status != 0) return status;
  ++io_.ulSeeks;
  const int64_t size = RtSeek(hTable_, 0, kSeekEnd);
  lFilePos_ = -1;
  if (size < 0) return Fail(kDbfGenRead, kDbfSubReadTable, kOpRepair, "cannot find the file's size", RtOsError());
  const uint64_t end = uiHeaderSize_ + uint64_t{count} * uiRecordSize_;
  if (end > static_cast<uint64_t>(size)) {
    return Fail(kGenArgument, kDbfSubRecordCount, kOpRepair,
                "the file holds fewer than " + std::to_string(count) + " records");
  }
  ForgetReadBuffer();
  SetRecordCount(count);
  status = WriteHeaderNow();
  if (status != 0) return status;
  if (!RtTruncate(hTable_, static_cast<int64_t>(end))) {
    const uint32_t os = RtOsError();
    return Fail(kGenWrite, kDbfSubWriteTable, kOpRepair,
                "cannot cut the file to " + std::to_string(end) + " bytes" + DbfOsCauseText(os), os);
  }
  const uint8_t eof = kDbfEofByte;
  status = WriteAt(end, &eof, 1);
  if (status != 0) return status;
  fEndKnown_ = true;  // invariant 5
  return MoveTo(1, true);
}

uint32_t DbfTable::SetMemoNextFreeToEnd(uint32_t* pNext) {
  if (uint32_t refused = RepairRefusal(*this, options_, &lastError_); refused != 0) return refused;
  if (memo_ == nullptr) return Fail(kGenArgument, kDbfSubOpenMemo, kOpRepair, "the table has no memo file open");
  const uint32_t status = Commit();
  if (status != 0) return status;
  HostError error;
  if (memo_->SetNextFreeToEnd(pNext, &error) == 0) return 0;
  lastError_ = error;
  lastError_.operation = std::string(kOpRepair);
  return error.uiGenCode;
}

uint32_t DbfTable::ReadMemo(uint32_t block, std::string* pText) {
  pText->clear();
  if (!IsOpen()) return Fail(kGenArgument, kDbfSubNotOpen, "read memo", "the table is not open");
  if (memo_ == nullptr) return Fail(kGenArgument, kDbfSubOpenMemo, "read memo", "the table has no memo file open");
  HostError error;
  std::vector<std::string> warnings;  // a strict read warns of nothing
  if (memo_->Read(block, false, pText, &error, &warnings) == 0) return 0;
  lastError_ = error;
  return error.uiGenCode;
}

}  // namespace quoril::host
