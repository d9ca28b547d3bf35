// Record I/O of DbfTable: the read buffer that serves many records per
// RtRead in a scan (and one record after a jump; on an exclusive table a
// jump reads through the page cache), record writes, the
// positioned reads and writes every other file of host/dbf uses for the
// table file, and the look at the file's end that lets
// a failed append be cut back. Keeps the IoCounters and the
// remembered file position (a read or write where the last one ended needs
// no RtSeek, so a sequential scan makes one system call per buffer).
//
// Invariants:
//  (1) readBuffer_ holds uiBufRecords_ whole records starting at record
//      ulBufFirst_ exactly as the file had them when read, or as this table
//      wrote them since (WriteRecord updates the copy); ulBufFirst_ 0 means
//      empty. Whether a copy may be served is the caller's decision (the
//      trust rule of table.h, applied in MoveTo).
//  (2) lFilePos_ is the handle's file position, or -1 when unknown (after a
//      failure, or when a call outside this file moved it).
//  (3) The page cache holds pages of the table file only while fPagesCached_
//      is set, and only as the file has them: a write forgets the pages it
//      covers, a truncation all of them.
#include <algorithm>
#include <cstring>

#include "abi/host_services.h"
#include "abi/coding.h"
#include "host/dbf/format.h"
#include "host/dbf/table.h"
#include "host/internal.h"

namespace quoril::host {

namespace {

constexpr uint32_t kReadBufferBytes = 64 * 1024;  // bytes asked per buffer fill of a scan

// A read of the record next to the current one (after it, or before it
// going backward) continues a scan and fills the whole read buffer ahead
// (or behind) of it. Any other record is a jump, as moves in key order make
// nearly every time: it reads its own record alone, since filling the
// buffer would copy many records that the next jump does not use.
bool ContinuesScan(uint32_t recNo, uint32_t current) { return recNo == current + 1 || recNo + 1 == current; }

}  // namespace

uint32_t DbfTable::ReadAt(uint64_t offset, void* p, uint32_t n, uint32_t* pGot) {
  *pGot = 0;
  if (lFilePos_ != static_cast<int64_t>(offset)) {
    ++io_.ulSeeks;
    if (RtSeek(hTable_, static_cast<int64_t>(offset), kSeekStart) < 0) {
      lFilePos_ = -1;
      return Fail(kDbfGenRead, kDbfSubReadTable, "read",
                  "cannot seek to offset " + std::to_string(offset), RtOsError());
    }
  }
  ++io_.ulReads;
  *pGot = RtRead(hTable_, p, n);
  lFilePos_ = static_cast<int64_t>(offset + *pGot);
  return 0;
}

uint32_t DbfTable::WriteAt(uint64_t offset, const void* p, uint32_t n) {
  ForgetCachedRange(offset, n);  // the cache must never serve bytes older than the file's
  if (lFilePos_ != static_cast<int64_t>(offset)) {
    ++io_.ulSeeks;
    if (RtSeek(hTable_, static_cast<int64_t>(offset), kSeekStart) < 0) {
      lFilePos_ = -1;
      return Fail(kGenWrite, kDbfSubWriteTable, "write",
                  "cannot seek to offset " + std::to_string(offset), RtOsError());
    }
  }
  ++io_.ulWrites;
  if (RtWrite(hTable_, p, n) != n) {
    lFilePos_ = -1;
    const uint32_t os = RtOsError();
    return Fail(kGenWrite, kDbfSubWriteTable, "write",
                "cannot write " + std::to_string(n) + " bytes at offset " + std::to_string(offset) +
                    DbfOsCauseText(os),
                os);
  }
  lFilePos_ = static_cast<int64_t>(offset + n);
  return 0;
}

std::string DbfOsCauseText(uint32_t uiOsCode) {
  switch (uiOsCode) {
    case kOsDiskFull:
      return "; no room: the disk is full or the file may grow no further";
    case kOsAccessDenied:
      return "; access denied";
    case kOsWriteProtect:
      return "; the file system is read-only";
    default:
      return "";
  }
}

uint32_t DbfTable::ReadEnd(uint64_t offset, uint32_t n, FileEnd* pEnd) {
  ++io_.ulSeeks;
  const int64_t size = RtSeek(hTable_, 0, kSeekEnd);
  lFilePos_ = size;
  if (size < 0) {
    return Fail(kDbfGenRead, kDbfSubReadTable, "append", "cannot find the file's size",
                RtOsError());
  }
  pEnd->ulLength = static_cast<uint64_t>(size);
  pEnd->covered.clear();
  if (pEnd->ulLength <= offset) return 0;
  const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(pEnd->ulLength - offset, n));
  pEnd->covered.resize(want);
  uint32_t got = 0;
  const uint32_t status = ReadAt(offset, pEnd->covered.data(), want, &got);
  if (status == 0 && got != want) {
    return Fail(kDbfGenRead, kDbfSubReadTable, "append",
                "cannot read the end of the table file", RtOsError());
  }
  return status;
}

bool DbfTable::RestoreEnd(uint64_t offset, const FileEnd& end) {
  const HostError cause = lastError_;
  lFilePos_ = -1;
  ForgetCachedPages();
  bool fOk = RtTruncate(hTable_, static_cast<int64_t>(end.ulLength)) != 0;
  if (fOk && !end.covered.empty()) {
    fOk = WriteAt(offset, end.covered.data(), static_cast<uint32_t>(end.covered.size())) == 0;
  }
  lastError_ = cause;
  return fOk;
}

uint32_t DbfTable::LoadRecord(uint32_t recNo, bool fTrustBuffer, bool fBackward) {
  const uint32_t size = uiRecordSize_;
  if (fTrustBuffer && ulBufFirst_ != 0 && recNo >= ulBufFirst_ &&
      recNo - ulBufFirst_ < uiBufRecords_) {
    std::memcpy(recordBuffer_.data(), &readBuffer_[uint64_t{recNo - ulBufFirst_} * size], size);
    return 0;
  }
  const bool fScan = ContinuesScan(recNo, ulRecNo_);
  if (!fScan && fTrustBuffer && !options_.fShared && LoadFromPageCache(recNo)) return 0;
  const uint32_t per = fScan ? std::max<uint32_t>(1, kReadBufferBytes / size) : 1;
  const uint32_t first = fBackward && recNo > per ? recNo - per + 1 : (fBackward ? 1 : recNo);
  const uint32_t count = std::min<uint32_t>(per, ulRecCount_ - first + 1);
  readBuffer_.resize(uint64_t{per} * size);
  uint32_t got = 0;
  ForgetReadBuffer();
  const uint64_t offset = uiHeaderSize_ + uint64_t{first - 1} * size;
  const uint32_t status = ReadAt(offset, readBuffer_.data(), count * size, &got);
  if (status != 0) return status;
  const uint32_t whole = got / size;
  if (recNo - first >= whole) {
    return Fail(kGenCorruption, kDbfSubShortRead, "read",
                "record " + std::to_string(recNo) + " is missing: the file ends before offset " +
                    std::to_string(offset + uint64_t{recNo - first + 1} * size),
                RtOsError());
  }
  ulBufFirst_ = first;
  uiBufRecords_ = whole;
  std::memcpy(recordBuffer_.data(), &readBuffer_[uint64_t{recNo - first} * size], size);
  return 0;
}

bool DbfTable::LoadFromPageCache(uint32_t recNo) {
  const uint32_t size = uiRecordSize_;
  const uint64_t offset = uiHeaderSize_ + uint64_t{recNo - 1} * size;
  if (offset + size > UINT32_MAX) return false;  // the cache addresses pages below 4 GiB
  for (uint32_t done = 0; done < size;) {
    const uint64_t at = offset + done;
    const uint32_t page = static_cast<uint32_t>(at / kPageSize * kPageSize);
    const uint8_t* bytes = PageRead(hTable_, page, kPageSize);
    if (bytes == nullptr || PageError()) {
      // The last page of a file is short: its records are read directly.
      PageClearError(0);
      return false;
    }
    fPagesCached_ = true;
    const uint32_t within = static_cast<uint32_t>(at - page);
    const uint32_t n = std::min(size - done, kPageSize - within);
    std::memcpy(recordBuffer_.data() + done, bytes + within, n);
    done += n;
  }
  return true;
}

void DbfTable::ForgetCachedPages() {
  if (!fPagesCached_) return;
  PageDiscardFile(hTable_);
  fPagesCached_ = false;
}

void DbfTable::ForgetCachedRange(uint64_t offset, uint32_t n) {
  if (!fPagesCached_ || n == 0) return;
  for (uint64_t page = offset / kPageSize * kPageSize; page < offset + n && page <= UINT32_MAX; page += kPageSize) {
    PageCacheForgetCleanPage(hTable_, static_cast<uint32_t>(page));
  }
}

uint32_t DbfTable::WriteRecord(uint32_t recNo, const uint8_t* bytes, bool fAppendEof) {
  const uint32_t size = uiRecordSize_;
  const uint64_t offset = uiHeaderSize_ + uint64_t{recNo - 1} * size;
  uint32_t status = 0;
  if (fAppendEof) {
    std::vector<uint8_t> withEof(bytes, bytes + size);
    withEof.push_back(kDbfEofByte);
    status = WriteAt(offset, withEof.data(), size + 1);
  } else {
    status = WriteAt(offset, bytes, size);
  }
  if (status != 0) return status;
  if (ulBufFirst_ != 0 && recNo >= ulBufFirst_ && recNo - ulBufFirst_ < uiBufRecords_) {
    std::memcpy(&readBuffer_[uint64_t{recNo - ulBufFirst_} * size], bytes, size);
  }
  return 0;
}

uint32_t DbfTable::ReadCountFromFile(uint32_t* pCount) {
  uint8_t bytes[4] = {};
  uint32_t got = 0;
  uint32_t status = ReadAt(kHdrRecCount, bytes, sizeof bytes, &got);
  if (status != 0) return status;
  if (got != sizeof bytes) {
    return Fail(kDbfGenRead, kDbfSubReadTable, "read", "cannot read the header's record count",
                RtOsError());
  }
  uint32_t count = GetU32Le(bytes);
  if (count > ulRecCount_) {
    ++io_.ulSeeks;
    const int64_t size = RtSeek(hTable_, 0, kSeekEnd);
    lFilePos_ = size;
    const uint64_t data =
        size > int64_t{uiHeaderSize_} ? static_cast<uint64_t>(size) - uiHeaderSize_ : 0;
    const uint64_t holds = std::min<uint64_t>(data / uiRecordSize_, kDbfMaxRecords);
    if (count > holds) {
      const std::string detail = "the header counts " + std::to_string(count) +
                                 " records but the file holds " + std::to_string(holds);
      if (!options_.fLenient) return Fail(kGenCorruption, kDbfSubRecordCount, "read", detail);
      Warn(path_ + ": " + detail + "; using " + std::to_string(holds));
      count = static_cast<uint32_t>(holds);
    }
  }
  *pCount = count;
  return 0;
}

}  // namespace quoril::host
