// Record I/O of DbfTable: the reads that serve records (an exclusive
// table's held blocks, a shared table's read buffer), record writes, the
// positioned reads and writes every other file of host/dbf uses for the
// table file, and the look at the file's end that lets a failed append be
// cut back. Keeps the IoCounters and the remembered file position (a read
// where the last one ended needs no RtSeek, so a sequential scan makes one
// system call per buffer; writes are positioned and leave it alone).
//
// Invariants:
//  (1) readBuffer_ holds uiBufRecords_ whole records starting at record
//      ulBufFirst_ exactly as the file had them when read, or as this table
//      wrote them since (WriteRecord updates the copy); ulBufFirst_ 0 means
//      empty. Whether a copy may be served is the caller's decision (the
//      trust rule of table.h, applied in MoveTo). Shared tables only.
//  (2) lFilePos_ is the handle's file position, or -1 when unknown (after a
//      failure, or when a call outside this file moved it).
//  (3) heldBlocks_ (exclusive tables) hold records only as the file has
//      them: every record write updates the held copy, every cut of the
//      file forgets the blocks (record_blocks.h). A record read alone
//      (LoadAlone) is not held.
//  (4) Records a batch holds (batch.cpp) are served before anything read
//      from the file.
#include <algorithm>
#include <cstring>

#include "abi/host_services.h"
#include "abi/coding.h"
#include "host/dbf/format.h"
#include "host/platform.h"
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
  const OsSpan span{static_cast<const uint8_t*>(p), n};
  return WriteSpansAt(offset, &span, 1);
}

// One positioned write of the spans, one after the other from offset. A
// write the system stops short is tried again for the rest through the file
// position, so that a failure reports the system's cause (a full disk).
uint32_t DbfTable::WriteSpansAt(uint64_t offset, const OsSpan* spans, uint32_t count) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) total += spans[i].uiCount;
  ++io_.ulWrites;
  // A failure's OS code is not kept here: the write of the rest below meets
  // the same cause and reports it with the file's words.
  uint32_t osCode = 0;
  const int64_t put = OsWriteAt(hTable_, offset, spans, count, &osCode);
  if (put >= 0 && static_cast<uint64_t>(put) == total) return 0;
  const uint64_t done = put > 0 ? static_cast<uint64_t>(put) : 0;
  std::vector<uint8_t> rest;
  uint64_t skip = done;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t n = spans[i].uiCount;
    if (skip >= n) {
      skip -= n;
      continue;
    }
    rest.insert(rest.end(), spans[i].pData + skip, spans[i].pData + n);
    skip = 0;
  }
  lFilePos_ = -1;
  ++io_.ulSeeks;
  const uint64_t at = offset + done;
  if (RtSeek(hTable_, static_cast<int64_t>(at), kSeekStart) < 0) {
    return Fail(kGenWrite, kDbfSubWriteTable, "write", "cannot seek to offset " + std::to_string(at), RtOsError());
  }
  ++io_.ulWrites;
  const uint32_t want = static_cast<uint32_t>(rest.size());
  if (RtWrite(hTable_, rest.data(), want) != want) {
    const uint32_t os = RtOsError();
    return Fail(kGenWrite, kDbfSubWriteTable, "write",
                "cannot write " + std::to_string(total) + " bytes at offset " + std::to_string(offset) +
                    DbfOsCauseText(os),
                os);
  }
  lFilePos_ = static_cast<int64_t>(at + want);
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
  ForgetReadBuffer();
  bool fOk = RtTruncate(hTable_, static_cast<int64_t>(end.ulLength)) != 0;
  if (fOk && !end.covered.empty()) {
    fOk = WriteAt(offset, end.covered.data(), static_cast<uint32_t>(end.covered.size())) == 0;
  }
  lastError_ = cause;
  return fOk;
}

uint32_t DbfTable::LoadRecord(uint32_t recNo, bool fTrustBuffer, bool fBackward) {
  const uint32_t size = uiRecordSize_;
  if (const uint8_t* held = fBatch_ ? HeldWrite(recNo) : nullptr; held != nullptr) {
    std::memcpy(recordBuffer_.data(), held, size);
    return 0;
  }
  if (!options_.fShared) return LoadThroughBlocks(recNo);
  if (fTrustBuffer && ulBufFirst_ != 0 && recNo >= ulBufFirst_ &&
      recNo - ulBufFirst_ < uiBufRecords_) {
    std::memcpy(recordBuffer_.data(), &readBuffer_[uint64_t{recNo - ulBufFirst_} * size], size);
    return 0;
  }
  const bool fScan = ContinuesScan(recNo, ulRecNo_);
  const uint32_t per = fScan ? std::max<uint32_t>(1, kReadBufferBytes / size) : 1;
  const uint32_t first = fBackward && recNo > per ? recNo - per + 1 : (fBackward ? 1 : recNo);
  const uint32_t count = std::min<uint32_t>(per, ulRecCount_ - first + 1);
  readBuffer_.resize(uint64_t{per} * size);
  ForgetReadBuffer();
  uint32_t whole = 0;
  const uint32_t status = ReadRecords(recNo, first, count, readBuffer_.data(), &whole);
  if (status != 0) return status;
  ulBufFirst_ = first;
  uiBufRecords_ = whole;
  std::memcpy(recordBuffer_.data(), &readBuffer_[uint64_t{recNo - first} * size], size);
  return 0;
}

// Reads count records from first into p; *pWhole receives the whole
// records read, which must reach recNo.
uint32_t DbfTable::ReadRecords(uint32_t recNo, uint32_t first, uint32_t count, uint8_t* p, uint32_t* pWhole) {
  const uint32_t size = uiRecordSize_;
  const uint64_t offset = uiHeaderSize_ + uint64_t{first - 1} * size;
  uint32_t got = 0;
  const uint32_t status = ReadAt(offset, p, count * size, &got);
  if (status != 0) return status;
  *pWhole = got / size;
  if (recNo - first >= *pWhole) {
    return Fail(kGenCorruption, kDbfSubShortRead, "read",
                "record " + std::to_string(recNo) + " is missing: the file ends before offset " +
                    std::to_string(offset + uint64_t{recNo - first + 1} * size),
                RtOsError());
  }
  return 0;
}

// Exclusive tables: a record is read with the whole block around it, and
// served from the held block from then on, whichever way the moves go.
// A scan always reads whole blocks. A jump (a random change, a move in key
// order) does so too on a table that fits the limit, which ends up held
// whole; on a larger one it reads its record alone until the block has
// had enough jumps to pay for its read (record_blocks.h), and always once
// the held blocks are at their limit, where holding a block would forget
// another that later jumps may need as much.
uint32_t DbfTable::LoadThroughBlocks(uint32_t recNo) {
  const uint32_t size = uiRecordSize_;
  if (const uint8_t* held = heldBlocks_.Find(recNo); held != nullptr) {
    std::memcpy(recordBuffer_.data(), held, size);
    return 0;
  }
  if (!ContinuesScan(recNo, ulRecNo_)) {
    if (heldBlocks_.Full()) return LoadAlone(recNo);
    const bool fFits = uint64_t{ulRecCount_} * size <= heldBlocks_.Limit();
    if (!fFits && !heldBlocks_.JumpPaysForBlock(recNo)) return LoadAlone(recNo);
  }
  const uint32_t first = heldBlocks_.FirstOfBlock(recNo);
  const uint32_t count = std::min<uint32_t>(heldBlocks_.PerBlock(), ulRecCount_ - first + 1);
  uint8_t* room = nullptr;
  try {
    room = heldBlocks_.Room(first);
  } catch (const std::bad_alloc&) {
    heldBlocks_.Forget();  // without room to hold it the block is read for this record alone
    readBuffer_.resize(uint64_t{heldBlocks_.PerBlock()} * size);
  }
  uint32_t whole = 0;
  const uint32_t status = ReadRecords(recNo, first, count, room != nullptr ? room : readBuffer_.data(), &whole);
  if (status != 0) return status;
  if (room != nullptr) heldBlocks_.Filled(first, whole);
  std::memcpy(recordBuffer_.data(), (room != nullptr ? room : readBuffer_.data()) + uint64_t{recNo - first} * size,
              size);
  return 0;
}

// One positioned read of the record (the file position stays); a read that
// fails is made again through the file position, which reports its cause.
uint32_t DbfTable::LoadAlone(uint32_t recNo) {
  const uint32_t size = uiRecordSize_;
  ++io_.ulReads;
  if (OsReadAt(hTable_, uiHeaderSize_ + uint64_t{recNo - 1} * size, recordBuffer_.data(), size)) return 0;
  uint32_t whole = 0;
  return ReadRecords(recNo, recNo, 1, recordBuffer_.data(), &whole);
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
  NoteWritten(recNo, bytes);
  return 0;
}

void DbfTable::NoteWritten(uint32_t recNo, const uint8_t* bytes) {
  const uint32_t size = uiRecordSize_;
  if (ulBufFirst_ != 0 && recNo >= ulBufFirst_ && recNo - ulBufFirst_ < uiBufRecords_) {
    std::memcpy(&readBuffer_[uint64_t{recNo - ulBufFirst_} * size], bytes, size);
  }
  heldBlocks_.Update(recNo, bytes);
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
