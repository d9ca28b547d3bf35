// Batched record writes of DbfTable (table.h, "batched record writes"):
// inside a batch an exclusive table's commits put the record into memory,
// and the held records reach the file in few large positioned writes.
//
// Invariants:
//  (1) Only an exclusive, writable table is ever in a batch, so no other
//      process reads the file while it lacks the held records.
//  (2) heldTail_ holds the appended records ulHeldFirst_ .. RecordCount()
//      in order, none of which is in the file; ulHeldFirst_ is 0 when it is
//      empty. heldSlots_ holds changed records below ulHeldFirst_ (or any,
//      without a tail), each once, with its new bytes in heldNew_ and the
//      bytes the file holds in heldOld_.
//  (3) Held records are served to moves before the file's (record_io.cpp,
//      invariant 4); a written record updates the held read copies as
//      every record write does.
//  (4) The header's count never reaches the file while a counted record
//      is only held: every header write writes the held records first.
//  (5) A held write that fails leaves the file as it was before it for the
//      tail (cut back, as a failed append is) and with the old bytes
//      written back for the changed records; the batch then holds nothing.
#include <algorithm>
#include <cstring>
#include <string>

#include "abi/host_services.h"
#include "host/dbf/format.h"
#include "host/dbf/memo.h"
#include "host/dbf/table.h"
#include "host/platform.h"

namespace quoril::host {

uint32_t DbfTable::BeginBatch() {
  if (!IsOpen()) return Fail(kGenArgument, kDbfSubNotOpen, "batch", "the table is not open");
  if (options_.fReadOnly) return Fail(kDbfGenReadOnly, kDbfSubReadOnly, "batch", "the table is open read-only");
  if (options_.fShared) {
    return Fail(kDbfGenShared, kDbfSubNeedExclusive, "batch",
                "a batch needs the table opened exclusively: other processes read a shared table's records");
  }
  if (fBatch_) return Fail(kGenArgument, kDbfSubNotOpen, "batch", "the table is in a batch already");
  fBatch_ = true;
  return 0;
}

uint32_t DbfTable::EndBatch() {
  if (!fBatch_) return 0;
  uint32_t status = Commit();
  const uint32_t written = WriteHeldOrDrop();
  fBatch_ = false;
  return status != 0 ? status : written;
}

const uint8_t* DbfTable::HeldWrite(uint32_t recNo) const {
  const uint32_t size = uiRecordSize_;
  if (ulHeldFirst_ != 0 && recNo >= ulHeldFirst_) {
    const uint64_t at = uint64_t{recNo - ulHeldFirst_} * size;
    return at + size <= heldTail_.size() ? &heldTail_[at] : nullptr;
  }
  if (heldSlots_.empty()) return nullptr;
  const auto it = heldSlots_.find(recNo);
  return it == heldSlots_.end() ? nullptr : &heldNew_[uint64_t{it->second} * size];
}

// The commit of a hot buffer inside a batch: the record joins the held
// ones, which are written first when the batch is full.
uint32_t DbfTable::HoldCommit() {
  const uint32_t size = uiRecordSize_;
  const uint8_t* bytes = recordBuffer_.data();
  if (heldTail_.size() + heldNew_.size() + size > kDbfBatchBytes) {
    if (const uint32_t status = WriteHeld(); status != 0) return status;
  }
  if (fNewRecord_) {
    if (ulHeldFirst_ == 0) ulHeldFirst_ = ulRecNo_;
    heldTail_.insert(heldTail_.end(), bytes, bytes + size);
  } else if (ulHeldFirst_ != 0 && ulRecNo_ >= ulHeldFirst_) {
    std::memcpy(&heldTail_[uint64_t{ulRecNo_ - ulHeldFirst_} * size], bytes, size);
  } else {
    const auto [it, fNew] = heldSlots_.try_emplace(ulRecNo_, static_cast<uint32_t>(heldSlots_.size()));
    if (fNew) {
      heldNew_.insert(heldNew_.end(), bytes, bytes + size);
      heldOld_.insert(heldOld_.end(), savedRecord_.begin(), savedRecord_.end());
    } else {
      std::memcpy(&heldNew_[uint64_t{it->second} * size], bytes, size);
    }
  }
  return 0;
}

uint32_t DbfTable::WriteHeldOrDrop() {
  const uint32_t status = WriteHeld();
  if (status != 0) DropHeld();
  return status;
}

// Writes the held records: the changed ones in place, then the tail where
// the file's records end, followed by the end-of-file byte. On failure the
// caller drops what was held (DropHeld), after abandoning a change of its
// own, whose record count DropHeld must have the last word on.
uint32_t DbfTable::WriteHeld() {
  uint32_t status = WriteHeldChanges();
  if (status == 0) status = WriteHeldTail();
  if (status != 0) {
    RestoreHeldChanges();  // invariant 5: none of the held records stays
    return status;
  }
  const uint32_t size = uiRecordSize_;
  for (const auto& [recNo, slot] : heldSlots_) NoteWritten(recNo, &heldNew_[uint64_t{slot} * size]);
  ClearHeld();
  return 0;
}

// Writes the old bytes of the held changes back, after a failed write.
void DbfTable::RestoreHeldChanges() {
  const uint32_t size = uiRecordSize_;
  for (const auto& [recNo, slot] : heldSlots_) {
    if (WriteAt(uiHeaderSize_ + uint64_t{recNo - 1} * size, &heldOld_[uint64_t{slot} * size], size) != 0) {
      NoteFailure("records may be damaged in the file: writing their old bytes back failed too");
      return;
    }
  }
}

// The bytes of records first .. first + count - 1 as the file holds them,
// when one read block holds them all (their bytes lie side by side), else
// null.
const uint8_t* DbfTable::HeldFileBytes(uint32_t first, uint32_t count) const {
  const uint32_t last = first + count - 1;
  if (heldBlocks_.FirstOfBlock(first) != heldBlocks_.FirstOfBlock(last)) return nullptr;
  const uint8_t* bytes = heldBlocks_.Find(first);
  return bytes != nullptr && heldBlocks_.Find(last) != nullptr ? bytes : nullptr;
}

// Runs of held changes, each run in one positioned write: neighbouring
// records, and records a few apart when one read block holds the records
// between them. Those are written again with the bytes the file holds, so
// that changes spread over a table take a write per run, not per record.
uint32_t DbfTable::WriteHeldChanges() {
  const uint32_t size = uiRecordSize_;
  const uint32_t uiMostBridged = std::max<uint32_t>(1, kDbfBridgedBytes / size);
  std::vector<OsSpan> spans;
  for (auto it = heldSlots_.begin(); it != heldSlots_.end();) {
    const uint32_t first = it->first;
    uint32_t next = first;  // the record after the run so far
    spans.clear();
    while (it != heldSlots_.end() && spans.size() < kOsMaxSpans) {
      if (it->first != next) {
        const uint32_t gap = it->first - next;
        const uint8_t* between = gap <= uiMostBridged && spans.size() + 2 <= kOsMaxSpans ? HeldFileBytes(next, gap)
                                                                                        : nullptr;
        if (between == nullptr) break;
        spans.push_back(OsSpan{between, gap * size});
        next = it->first;
      }
      spans.push_back(OsSpan{&heldNew_[uint64_t{it->second} * size], size});
      ++it;
      ++next;
    }
    const uint64_t offset = uiHeaderSize_ + uint64_t{first - 1} * size;
    const uint32_t status = WriteSpansAt(offset, spans.data(), static_cast<uint32_t>(spans.size()));
    if (status != 0) return status;
  }
  return 0;
}

// Invariant 6 of table.h for the held appends as one: the file is cut back
// to its old length and bytes when the write fails.
uint32_t DbfTable::WriteHeldTail() {
  if (ulHeldFirst_ == 0) return 0;
  const uint32_t size = uiRecordSize_;
  const uint64_t offset = uiHeaderSize_ + uint64_t{ulHeldFirst_ - 1} * size;
  const uint32_t n = static_cast<uint32_t>(heldTail_.size()) + 1;
  FileEnd end;
  uint32_t status = 0;
  if (fEndKnown_) {
    end.ulLength = offset + 1;
    end.covered.assign(1, kDbfEofByte);
  } else {
    status = ReadEnd(offset, n, &end);
  }
  const uint8_t eof = kDbfEofByte;
  const OsSpan spans[] = {{heldTail_.data(), n - 1}, {&eof, 1}};
  if (status == 0) status = WriteSpansAt(offset, spans, 2);
  if (status != 0) {
    fEndKnown_ = false;
    if (!RestoreEnd(offset, end)) NoteFailure("the table file could not be cut back to its old length");
    return status;
  }
  fEndKnown_ = end.ulLength <= offset + n;
  const uint32_t records = static_cast<uint32_t>(heldTail_.size() / size);
  for (uint32_t k = 0; k < records; ++k) NoteWritten(ulHeldFirst_ + k, &heldTail_[uint64_t{k} * size]);
  return 0;
}

// After a failed held write: the held records are lost (table.h).
void DbfTable::DropHeld() {
  const uint32_t size = uiRecordSize_;
  if (!heldSlots_.empty()) {
    NoteFailure("the changes of " + std::to_string(heldSlots_.size()) + " records held by the batch were not saved");
    const auto it = heldSlots_.find(ulRecNo_);
    if (it != heldSlots_.end() && !fHot_) {
      std::memcpy(recordBuffer_.data(), &heldOld_[uint64_t{it->second} * size], size);
    }
  }
  if (ulHeldFirst_ != 0) {
    const uint32_t last = ulHeldFirst_ + static_cast<uint32_t>(heldTail_.size() / size) - 1;
    NoteFailure(ulHeldFirst_ == last ? "record " + std::to_string(last) + " was not appended"
                                     : "records " + std::to_string(ulHeldFirst_) + " to " + std::to_string(last) +
                                           " were not appended");
    const bool fOnLost = ulRecNo_ >= ulHeldFirst_;
    if (ulRecCount_ >= ulHeldFirst_) SetRecordCount(ulHeldFirst_ - 1);
    if (fOnLost && !fHot_) {
      ulRecNo_ = ulRecCount_ + 1;
      BlankBuffer();
    }
  }
  ClearHeld();
  ForgetReadBuffer();
}

void DbfTable::ClearHeld() {
  ulHeldFirst_ = 0;
  heldTail_.clear();
  heldSlots_.clear();
  heldNew_.clear();
  heldOld_.clear();
}

}  // namespace quoril::host
