// The .dbt memo file (layout and invariants in memo.h), and the table-side
// glue that opens, creates and closes it with the table. Callers: DbfTable.
#include "host/dbf/memo.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "abi/host_services.h"
#include "abi/coding.h"
#include "host/dbf/format.h"
#include "host/dbf/table.h"
#include "host/files.h"

namespace quoril::host {

namespace {

// At 512 bytes a block this is 4096 bytes; ReadEndMarked and FindRunOn keep one such chunk on the
// stack and carry on until they meet an end mark or the file ends.
constexpr uint32_t kReadChunk = 8 * kDbtBlockSize;  // bytes per read while looking for the end mark
constexpr uint64_t kMaxBlocks = 0xFFFFFFFFu;        // block numbers are 32-bit in the header
constexpr uint32_t kMaxBlockSize = 128 * kDbtBlockSize;  // largest block size a header may give

// Open and PlaceAndWrite both report the same damage, a next free block more than one past the
// file's block count, so the wording is shared.
std::string PastEndWords(uint64_t next, uint64_t blocks) {
  return "the next free block " + std::to_string(next) + " lies past the end of the file's " +
         std::to_string(blocks) + " blocks";
}

}  // namespace

// Blanks and NUL bytes are trimmed at both ends only, so "  42 " gives 42 while "4 2" is refused.
// An all-blank field yields 0 and true, and Read takes block 0 as an empty memo. On false *pBlock
// is left as it was.
bool ParseMemoRef(std::string_view raw, uint32_t* pBlock) {
  size_t begin = 0;
  size_t end = raw.size();
  while (begin < end && (raw[begin] == ' ' || raw[begin] == '\0')) ++begin;
  while (end > begin && (raw[end - 1] == ' ' || raw[end - 1] == '\0')) --end;
  uint64_t value = 0;
  for (size_t k = begin; k < end; ++k) {
    if (!std::isdigit(static_cast<unsigned char>(raw[k]))) return false;
    value = value * 10 + static_cast<uint64_t>(raw[k] - '0');
    // The limit is tested after each digit, so the 64-bit value cannot wrap however long the
    // digits run: 4294967295 passes, 4294967296 is refused.
    if (value > kMaxBlocks) return false;
  }
  *pBlock = static_cast<uint32_t>(value);
  return true;
}

// Digits are set from the right, so 305 writes 5, then 0, then 3, and the rest stays blank. Block
// 0 leaves the whole field blank, which ParseMemoRef reads back as 0. The caller supplies
// kDbtRefWidth bytes; no terminating NUL is added.
void FormatMemoRef(uint32_t block, char* pOut) {
  std::fill(pOut, pOut + kDbtRefWidth, ' ');
  for (uint32_t k = kDbtRefWidth; block != 0 && k > 0; --k) {
    pOut[k - 1] = static_cast<char>('0' + block % 10);
    block /= 10;
  }
}

DbtFile::~DbtFile() { Close(); }

// A handle of -1 means closed, so calling this twice, or after a failed open, does nothing more.
// path_ is kept on purpose of the callers that close first and call Fail afterwards, since Fail
// puts path_ into the error.
void DbtFile::Close() {
  if (hFile_ != -1) RtClose(hFile_);
  hFile_ = -1;
  fMarked_ = false;
  fKnowsReferences_ = false;
  hazards_.clear();
  lRunOnEnd_ = lSealedAt_ = -1;
}

// Replaces the whole error and returns its general code, so that a caller can report and leave in
// one return statement. The codes passed here must be nonzero, because 0 means success throughout
// the class.
uint32_t DbtFile::Fail(HostError* pError, uint32_t gen, uint32_t sub, std::string detail,
                       uint32_t os) {
  *pError = HostError{gen, sub, os, path_, "memo", std::move(detail)};
  return gen;
}

uint32_t DbtFile::WriteAt(uint64_t offset, const void* p, uint32_t n, HostError* pError) {
  if (RtSeek(hFile_, static_cast<int64_t>(offset), kSeekStart) < 0 || RtWrite(hFile_, p, n) != n) {
    // The OS code is fetched before the message is built, so that it still belongs to the seek or
    // write that failed.
    const uint32_t os = RtOsError();
    return Fail(pError, kGenWrite, kDbfSubWriteMemo,
                "cannot write " + std::to_string(n) + " bytes at offset " + std::to_string(offset) +
                    DbfOsCauseText(os),
                os);
  }
  return 0;
}

// *pNext is set only after a full four-byte read, so a caller's starting value survives a failure.
uint32_t DbtFile::ReadNextFree(uint32_t* pNext, HostError* pError) {
  uint8_t bytes[4] = {};
  if (RtSeek(hFile_, kDbtNextFreeOffset, kSeekStart) < 0 || RtRead(hFile_, bytes, 4) != 4) {
    return Fail(pError, kDbfGenRead, kDbfSubReadMemo, "cannot read the next free block",
                RtOsError());
  }
  *pNext = GetU32Le(bytes);
  return 0;
}

// Only the four bytes of the next free block are rewritten; the block size or version that Reset
// put in the header stays untouched.
uint32_t DbtFile::WriteHeaderBlock(uint32_t next, HostError* pError) {
  uint8_t bytes[4];
  PutU32Le(bytes, next);
  return WriteAt(kDbtNextFreeOffset, bytes, sizeof bytes, pError);
}

uint32_t DbtFile::Open(const std::string& path, uint32_t uiMode, DbtLayout layout, bool fShared,
                       bool fLenient, HostError* pError, std::vector<std::string>* pWarnings) {
  ErrorInfo info{};
  const char* szPath = nullptr;
  path_ = path;
  layout_ = layout;
  // The default has to be in place before the header is examined: the end-marked layout keeps it,
  // and so does a length-prefixed file whose stored size is 0 or unusable.
  uiBlockSize_ = kDbtBlockSize;
  hFile_ = RtOpen(path.c_str(), nullptr, uiMode, &info, &szPath);
  if (szPath != nullptr) path_ = szPath;
  if (hFile_ == -1) {
    return Fail(pError, kGenOpen, kDbfSubOpenMemo, "cannot open the memo file", info.uiOsCode);
  }
  fShared_ = fShared;
  fLenient_ = fLenient;
  // Shared: another process may be between writing a memo and its header
  // (invariant 2); look at both under the memo lock.
  uint32_t os = 0;
  if (fShared && !LockRegionWithTries(hFile_, kDbtMemoLockOffset, 1, &os)) {
    Close();
    return Fail(pError, kGenLock, kDbfSubLockMemo, "another process holds the memo lock", os);
  }
  const int64_t size = RtSeek(hFile_, 0, kSeekEnd);
  // Zeroed because a file too short for these fields is never read; its length is then reported as
  // the problem further down.
  uint8_t head[kDbtBlockSizeOffset + 2] = {};
  const bool fHead = size >= static_cast<int64_t>(sizeof head) &&
                     RtSeek(hFile_, 0, kSeekStart) == 0 && RtRead(hFile_, head, sizeof head) == sizeof head;
  if (fShared) RtUnlockRegion(hFile_, kDbtMemoLockOffset, 1);
  // A file long enough for the header that still could not be read is a read error, even in
  // lenient mode. A file that is too short is damage instead, which lenient mode can get past.
  if (size >= static_cast<int64_t>(sizeof head) && !fHead) {
    const uint32_t status = Fail(pError, kDbfGenRead, kDbfSubReadMemo,
                                 "cannot read the memo file's header", RtOsError());
    Close();
    return status;
  }
  std::string problem;
  const uint32_t stored = GetU16Le(&head[kDbtBlockSizeOffset]);
  // A stored size of 0 is accepted and means the 512-byte default. A value of 1024 is taken over,
  // while 700 is a problem because it is no multiple of 512. This must be settled before BlocksFor
  // counts the file's blocks in that unit.
  if (layout == DbtLayout::kLengthPrefixed && stored != 0) {
    if (stored % kDbtBlockSize == 0 && stored <= kMaxBlockSize) {
      uiBlockSize_ = stored;
    } else {
      problem = "the block size " + std::to_string(stored) + " is not a multiple of 512";
    }
  }
  uint32_t next = GetU32Le(&head[kDbtNextFreeOffset]);
  // At least one block is counted, so that the fallback for a very short file is never block 0,
  // which belongs to the header.
  const uint64_t blocks = std::max<uint64_t>(1, BlocksFor(static_cast<uint64_t>(std::max<int64_t>(size, 0))));
  // Behind the end is what a stopped writer leaves (invariant 1): no problem.
  if (size < static_cast<int64_t>(kDbtBlockSize)) {
    problem = "the memo file is " + std::to_string(size) +
              " bytes long, shorter than its 512-byte header block";
  } else if (problem.empty() && next == 0) {
    problem = "the next free block is 0, the header block";
  } else if (problem.empty() && next > blocks + 1) {
    // One block past the end is still accepted. In a file of 10 blocks, numbered 0 to 9, a next
    // free block of 10 is the plain case, 11 only leaves a gap, and 12 is reported.
    problem = PastEndWords(next, blocks);
  }
  if (!problem.empty()) {
    if (!fLenient) {
      Close();
      return Fail(pError, kGenCorruption, kDbfSubMemoHeader, problem, 0);
    }
    pWarnings->push_back(path_ + ": " + problem + "; new memos go after the end of the file");
    // The block count is also the number of the first block after the end, so the replacement
    // value cannot point into existing memos. It is changed in memory only; the header on disk is
    // rewritten by the next memo write.
    next = static_cast<uint32_t>(std::min<uint64_t>(blocks, kMaxBlocks));
  }
  ulNextFree_ = next;
  fMarked_ = false;
  return 0;
}

// RtOpen may hand back another form of the path, which is then used for errors and for the removal
// below. The layout and block size must be set before Reset, which writes the header from them.
uint32_t DbtFile::Create(const std::string& path, DbtLayout layout, HostError* pError) {
  ErrorInfo info{};
  const char* szPath = nullptr;
  path_ = path;
  layout_ = layout;
  uiBlockSize_ = kDbtBlockSize;
  hFile_ = RtOpen(path.c_str(), nullptr, kOpenCreate, &info, &szPath);
  if (szPath != nullptr) path_ = szPath;
  if (hFile_ == -1) {
    return Fail(pError, kGenCreate, kDbfSubCreateMemo, "cannot create the memo file",
                info.uiOsCode);
  }
  fShared_ = false;
  fLenient_ = false;
  const uint32_t status = Reset(pError);
  if (status != 0) {
    // The handle is closed before the removal because some platforms refuse to delete an open
    // file. A half-written header is thereby not left behind.
    Close();
    std::remove(path_.c_str());
  }
  return status;
}

// Empties the file down to its header block and makes block 1 the next free one. The layout
// decides which header field is filled in: the block size or the version byte.
uint32_t DbtFile::Reset(HostError* pError) {
  uint8_t block[kDbtBlockSize] = {};
  PutU32Le(&block[kDbtNextFreeOffset], 1);
  if (layout_ == DbtLayout::kLengthPrefixed) {
    PutU16Le(&block[kDbtBlockSizeOffset], static_cast<uint16_t>(uiBlockSize_));
  } else {
    block[kDbtVersionOffset] = kDbtVersion;
  }
  if (!RtTruncate(hFile_, 0)) {
    return Fail(pError, kGenWrite, kDbfSubWriteMemo, "cannot truncate the memo file", RtOsError());
  }
  // The header block fills block 0 of any block size.
  std::vector<uint8_t> bytes(block, block + sizeof block);
  // With 1024-byte blocks the header is padded from 512 to 1024 bytes, so the file ends exactly
  // where block 1 starts and BlocksFor counts one block.
  bytes.resize(std::max<uint32_t>(uiBlockSize_, kDbtBlockSize), 0);
  const uint32_t status = WriteAt(0, bytes.data(), static_cast<uint32_t>(bytes.size()), pError);
  if (status == 0) ulNextFree_ = 1;
  fMarked_ = false;
  fKnowsReferences_ = false;  // no memo left: the table must tell its references again
  hazards_.clear();
  lRunOnEnd_ = lSealedAt_ = -1;
  return status;
}

// Neither Write nor Reset calls this, so a caller that needs the memos on disk before it goes on
// has to call it itself.
uint32_t DbtFile::Commit(HostError* pError) {
  if (!RtCommit(hFile_)) {
    return Fail(pError, kGenWrite, kDbfSubWriteMemo, "cannot sync the memo file", RtOsError());
  }
  return 0;
}

// Checks that the block starts inside the file, seeks there and leaves the rest to the reader for
// the layout. Block 0 is the header and stands for no memo, so it gives an empty text and success.
uint32_t DbtFile::Read(uint32_t block, bool fLenient, std::string* pText, HostError* pError,
                       std::vector<std::string>* pWarnings) {
  pText->clear();
  if (block == 0) return 0;
  const int64_t size = RtSeek(hFile_, 0, kSeekEnd);
  // The product needs 64 bits: block 8388608 of 512 bytes already starts at 4294967296, which a
  // 32-bit value cannot hold.
  const uint64_t offset = uint64_t{block} * uiBlockSize_;
  if (size < 0 || offset >= static_cast<uint64_t>(size)) {
    return Fail(pError, kGenCorruption, kDbfSubMemoBlock,
                "memo block " + std::to_string(block) + " lies outside the memo file (" +
                    std::to_string(BlocksFor(static_cast<uint64_t>(std::max<int64_t>(size, 0)))) +
                    " blocks)",
                0);
  }
  // Both readers continue from this file position and do not seek themselves.
  if (RtSeek(hFile_, static_cast<int64_t>(offset), kSeekStart) < 0) {
    return Fail(pError, kDbfGenRead, kDbfSubReadMemo,
                "cannot seek to memo block " + std::to_string(block), RtOsError());
  }
  if (layout_ == DbtLayout::kLengthPrefixed) {
    return ReadLengthPrefixed(offset, static_cast<uint64_t>(size), block, fLenient, pText, pError,
                              pWarnings);
  }
  return ReadEndMarked(offset, static_cast<uint64_t>(size), block, fLenient, pText, pError,
                       pWarnings);
}

uint32_t DbtFile::ReadEndMarked(uint64_t offset, uint64_t size, uint32_t block, bool fLenient,
                                std::string* pText, HostError* pError,
                                std::vector<std::string>* pWarnings) {
  uint64_t left = size - offset;
  char chunk[kReadChunk];
  while (left > 0) {
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(left, kReadChunk));
    const uint32_t got = RtRead(hFile_, chunk, want);
    char* pEnd = std::find(chunk, chunk + got, static_cast<char>(kDbtEndMark));
    pText->append(chunk, pEnd);
    // The mark is looked for before the read count is judged, so a short read that already
    // contains the mark still gives the complete memo.
    if (pEnd != chunk + got) return 0;
    if (got != want) {
      return Fail(pError, kDbfGenRead, kDbfSubReadMemo,
                  "cannot read memo block " + std::to_string(block), RtOsError());
    }
    left -= got;
  }
  const std::string problem = "the memo at block " + std::to_string(block) +
                              " has no end mark before the end of the memo file";
  // Strict reads return no partial text. Lenient reads keep what was gathered up to the file's end
  // and add a warning.
  if (!fLenient) {
    pText->clear();
    return Fail(pError, kGenCorruption, kDbfSubMemoBlock, problem, 0);
  }
  pWarnings->push_back(path_ + ": " + problem + "; read to the end of the file");
  return 0;
}

uint32_t DbtFile::ReadLengthPrefixed(uint64_t offset, uint64_t size, uint32_t block,
                                     bool fLenient, std::string* pText, HostError* pError,
                                     std::vector<std::string>* pWarnings) {
  uint8_t head[kDbtMemoHeaderSize] = {};
  const uint64_t left = size - offset;
  const bool fHead = left >= kDbtMemoHeaderSize && RtRead(hFile_, head, sizeof head) == sizeof head;
  // The stored length includes the memo header. With a header of 8 bytes, a length of 108 means
  // 100 bytes of text.
  const uint32_t length = GetU32Le(&head[4]);
  std::string problem;
  uint64_t textBytes = 0;
  if (!fHead || std::memcmp(head, kDbtInUseMark, sizeof kDbtInUseMark) != 0) {
    problem = "the memo at block " + std::to_string(block) + " does not start with its mark";
  } else if (length < kDbtMemoHeaderSize || length > left) {
    problem = "the memo at block " + std::to_string(block) + " claims " + std::to_string(length) +
              " bytes, but " + std::to_string(left) + " are left in the file";
    // The claimed length is not used here; the text is bounded by what the file really holds, so a
    // damaged length cannot drive the resize below. Without the mark textBytes stays 0 and a
    // lenient read gives an empty memo.
    textBytes = left - kDbtMemoHeaderSize;
  } else {
    textBytes = length - kDbtMemoHeaderSize;
  }
  if (!problem.empty()) {
    if (!fLenient) return Fail(pError, kGenCorruption, kDbfSubMemoBlock, problem, 0);
    pWarnings->push_back(path_ + ": " + problem + "; read " +
                         (textBytes == 0 ? std::string("as empty") : "to the end of the file"));
  }
  pText->resize(textBytes);
  // The header read left the file position at the first text byte, so no seek is needed.
  if (textBytes != 0 && RtRead(hFile_, pText->data(), static_cast<uint32_t>(textBytes)) != textBytes) {
    pText->clear();
    return Fail(pError, kDbfGenRead, kDbfSubReadMemo,
                "cannot read memo block " + std::to_string(block), RtOsError());
  }
  return 0;
}

// ---- the references' damage (invariant 4) ----

std::string DbtFile::Where(const DbtReference& ref) const {
  return "record " + std::to_string(ref.recNo) + ", field " + fieldNames_[ref.uiField] + ": ";
}

// Rebuilds the damage list from scratch from the references the table holds. fieldNames_ has to be
// set before Learn runs, because Where looks up each reference's uiField in it.
uint32_t DbtFile::LearnReferences(const std::vector<DbtReference>& references,
                                  const std::vector<std::string>& fieldNames, HostError* pError) {
  fieldNames_ = fieldNames;
  hazards_.clear();
  lRunOnEnd_ = lSealedAt_ = -1;
  // Shared: look at the file while no other process is between a memo and
  // its header (invariant 2).
  uint32_t os = 0;
  if (fShared_ && !LockRegionWithTries(hFile_, kDbtMemoLockOffset, 1, &os)) {
    return Fail(pError, kGenLock, kDbfSubLockMemo, "another process holds the memo lock", os);
  }
  const int64_t size = RtSeek(hFile_, 0, kSeekEnd);
  uint32_t status = size < 0 ? Fail(pError, kDbfGenRead, kDbfSubReadMemo,
                                    "cannot find the memo file's size", RtOsError())
                             : Learn(references, size, pError);
  if (fShared_) RtUnlockRegion(hFile_, kDbtMemoLockOffset, 1);
  if (status != 0) {
    // A list broken off halfway is dropped, and fKnowsReferences_ turns false, so Write never
    // judges by part of the references.
    hazards_.clear();
    lRunOnEnd_ = -1;
  }
  fKnowsReferences_ = status == 0;
  return status;
}

uint32_t DbtFile::Learn(const std::vector<DbtReference>& references, int64_t size,
                        HostError* pError) {
  const uint64_t blocks = BlocksFor(static_cast<uint64_t>(size));
  const DbtReference* pLast = nullptr;  // the referenced memo that starts last
  for (const DbtReference& ref : references) {
    // A block at or past the end has nothing to read yet, but the next memo written there would
    // suddenly answer this reference. The hazard therefore covers just that one block.
    if (ref.block >= blocks) {
      hazards_.push_back(Hazard{ref.block, uint64_t{ref.block} + 1, ref.recNo, ref.uiField,
                                Where(ref) + "memo block " + std::to_string(ref.block) +
                                    " lies past the memo file's end (" + std::to_string(blocks) +
                                    " blocks)"});
    } else if (layout_ == DbtLayout::kLengthPrefixed) {
      const uint32_t status = AddLengthHazard(ref, static_cast<uint64_t>(size), pError);
      if (status != 0) return status;
    } else if (pLast == nullptr || ref.block > pLast->block) {
      pLast = &ref;
    }
  }
  return pLast == nullptr ? 0 : FindRunOn(*pLast, static_cast<uint64_t>(size), pError);
}

// A length-prefixed memo whose length reaches past the file's end would
// read on into the memos written after it.
uint32_t DbtFile::AddLengthHazard(const DbtReference& ref, uint64_t size, HostError* pError) {
  const uint64_t start = uint64_t{ref.block} * uiBlockSize_;
  uint8_t head[kDbtMemoHeaderSize] = {};
  // Learn passes only blocks below the file's block count, so start lies below size and the
  // subtraction cannot wrap.
  if (size - start < sizeof head) return 0;  // no memo there to run on
  if (RtSeek(hFile_, static_cast<int64_t>(start), kSeekStart) < 0 ||
      RtRead(hFile_, head, sizeof head) != sizeof head) {
    return Fail(pError, kDbfGenRead, kDbfSubReadMemo,
                "cannot read memo block " + std::to_string(ref.block), RtOsError());
  }
  const uint64_t end = start + GetU32Le(&head[4]);
  // Without the mark a read does not follow the length at all, and a memo that ends within the
  // file cannot take in later ones. Neither is a hazard.
  if (std::memcmp(head, kDbtInUseMark, sizeof kDbtInUseMark) != 0 || end <= size) return 0;
  // The range is half-open. At 512 bytes a block, a memo at block 4 claiming 2000 bytes starts at
  // 2048 and ends at 4048, so it covers blocks 4 to 7 and ulEnd is 8.
  hazards_.push_back(Hazard{ref.block, BlocksFor(end), ref.recNo, ref.uiField,
                            Where(ref) + "the memo at block " + std::to_string(ref.block) +
                                " claims " + std::to_string(end - start) +
                                " bytes, more than the memo file holds"});
  return 0;
}

// An end-marked memo without an end mark before the file's end would read
// on into the next memo written.
uint32_t DbtFile::FindRunOn(const DbtReference& last, uint64_t size, HostError* pError) {
  uint64_t at = uint64_t{last.block} * uiBlockSize_;
  if (RtSeek(hFile_, static_cast<int64_t>(at), kSeekStart) < 0) {
    return Fail(pError, kDbfGenRead, kDbfSubReadMemo,
                "cannot seek to memo block " + std::to_string(last.block), RtOsError());
  }
  char chunk[kReadChunk];
  while (at < size) {
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(size - at, kReadChunk));
    const uint32_t got = RtRead(hFile_, chunk, want);
    if (std::find(chunk, chunk + got, static_cast<char>(kDbtEndMark)) != chunk + got) return 0;
    if (got != want) {
      return Fail(pError, kDbfGenRead, kDbfSubReadMemo,
                  "cannot read memo block " + std::to_string(last.block), RtOsError());
    }
    at += got;
  }
  // The size is remembered together with the damage, so that PlaceAndWrite can tell whether the
  // file has changed length since. The range is open-ended, and the hazard stays out of hazards_
  // because sealing can cure it.
  lRunOnEnd_ = static_cast<int64_t>(size);
  runOn_ = Hazard{last.block, kMaxBlocks, last.recNo, last.uiField,
                  Where(last) + "the memo at block " + std::to_string(last.block) +
                      " has no end mark before the end of the memo file"};
  return 0;
}

uint32_t DbtFile::RefuseDamage(const std::string& words, HostError* pError) {
  // The run-on memo counts as one more damaged reference. With two hazards and a run-on the total
  // is 3, and the text names one and adds "and 2 more".
  const size_t damaged = hazards_.size() + (lRunOnEnd_ >= 0 ? 1 : 0);
  std::string detail = words;
  if (damaged > 1) detail += " (and " + std::to_string(damaged - 1) + " more damaged memo references)";
  detail += "; no memo is written into a damaged memo file: check the table and repair it first";
  return Fail(pError, kGenCorruption, kDbfSubMemoBlock, std::move(detail), 0);
}

// Lenient: two end marks where the file ends, so that the last memo keeps
// reading as it did. Returns 0 or the failed write's status.
uint32_t DbtFile::SealRunOn(int64_t size, HostError* pError) {
  const uint8_t seal[2] = {kDbtEndMark, kDbtEndMark};
  const uint32_t status = WriteAt(static_cast<uint64_t>(size), seal, sizeof seal, pError);
  if (status != 0) return status;
  // Restore compares this offset with its cut to learn whether the seal went away with it.
  lSealedAt_ = size;
  lRunOnEnd_ = -1;
  return 0;
}

// Half-open ranges overlap when each starts before the other ends. A hazard over blocks 4 to 7
// (ulEnd 8) stops a one-block memo at 7 but not one at 8. It matters for lenient writes, as Write
// has already turned strict ones away for any hazard not being replaced.
uint32_t DbtFile::CheckHazards(uint64_t next, uint64_t blocks, const DbtReference* pReplaced,
                               HostError* pError) {
  for (const Hazard& hazard : hazards_) {
    if (hazard.ulFirst < next + blocks && next < hazard.ulEnd && !Replaces(pReplaced, hazard)) {
      return Fail(pError, kGenCorruption, kDbfSubMemoBlock,
                  hazard.words + "; a new memo there would become that record's, so none is "
                                 "written: check the table and repair it first",
                  0);
    }
  }
  return 0;
}

// The result is a whole number of blocks, zero-filled behind the memo. End-marked text needs two
// more bytes for its marks, so with 512-byte blocks 510 bytes fit one block and 511 take two.
// Empty text still takes a block.
std::vector<uint8_t> DbtFile::MemoBytes(std::string_view text) const {
  std::vector<uint8_t> bytes;
  if (layout_ == DbtLayout::kLengthPrefixed) {
    const uint64_t length = text.size() + kDbtMemoHeaderSize;
    bytes.assign(BlocksFor(length) * uiBlockSize_, 0);
    std::copy(std::begin(kDbtInUseMark), std::end(kDbtInUseMark), bytes.begin());
    PutU32Le(&bytes[4], static_cast<uint32_t>(length));
    std::copy(text.begin(), text.end(), bytes.begin() + kDbtMemoHeaderSize);
    return bytes;
  }
  bytes.assign(BlocksFor(text.size() + 2) * uiBlockSize_, 0);
  std::copy(text.begin(), text.end(), bytes.begin());
  bytes[text.size()] = kDbtEndMark;
  bytes[text.size() + 1] = kDbtEndMark;
  return bytes;
}

// Returns the new memo's block in *pBlock for the table to store as its reference. pReplaced names
// the reference this write takes the place of, whose own damage must not block the write that gets
// rid of it.
uint32_t DbtFile::Write(std::string_view text, uint32_t* pBlock, HostError* pError,
                        const DbtReference* pReplaced) {
  if (text.size() > kMaxBlocks * kDbtBlockSize) {
    return Fail(pError, kGenLimit, kDbfSubMemoHeader, "the memo text is too long", 0);
  }
  // Strict mode refuses on damage anywhere in the file, not just where the memo would land. If the
  // references were never learned, or learning failed, there is nothing to judge by and this step
  // is passed over.
  if (fKnowsReferences_ && !fLenient_) {
    if (lRunOnEnd_ >= 0 && !Replaces(pReplaced, runOn_)) return RefuseDamage(runOn_.words, pError);
    for (const Hazard& hazard : hazards_) {
      if (!Replaces(pReplaced, hazard)) return RefuseDamage(hazard.words, pError);
    }
  }
  // Built before the lock is taken, so other processes wait only for the file work.
  const std::vector<uint8_t> bytes = MemoBytes(text);
  uint32_t os = 0;
  if (fShared_ && !LockRegionWithTries(hFile_, kDbtMemoLockOffset, 1, &os)) {
    return Fail(pError, kGenLock, kDbfSubLockMemo, "another process holds the memo lock", os);
  }
  Mark before;
  const uint32_t status = PlaceAndWrite(bytes, pReplaced, pBlock, &before, pError);
  // Only the first successful write after the mark was cleared records its starting state. Three
  // writes in a row keep the state before the first, and one Restore takes them back together.
  if (status == 0 && !fMarked_) {
    mark_ = before;
    fMarked_ = true;
  }
  if (fShared_) RtUnlockRegion(hFile_, kDbtMemoLockOffset, 1);
  return status;
}

// Under the memo lock (shared): finds the next free block, writes the memo
// there and the new next free block into the header; on a failure restores
// the file (invariant 3).
uint32_t DbtFile::PlaceAndWrite(const std::vector<uint8_t>& bytes, const DbtReference* pReplaced,
                                uint32_t* pBlock, Mark* pBefore, HostError* pError) {
  const int64_t size = RtSeek(hFile_, 0, kSeekEnd);
  if (size < 0) {
    return Fail(pError, kDbfGenRead, kDbfSubReadMemo, "cannot find the memo file's size",
                RtOsError());
  }
  // Other processes move the header's value on, so a shared file is asked again under the lock. An
  // unshared one can rely on the copy in memory.
  uint32_t stored = ulNextFree_;
  if (fShared_) {
    const uint32_t status = ReadNextFree(&stored, pError);
    if (status != 0) return status;
  }
  *pBefore = Mark{size, stored};
  // Invariant 1: the new memo goes to the file's end. A next free block
  // behind it (a writer stopped before its header, free space of the
  // length-prefixed layout) must not make us overwrite memos; one just
  // past it only leaves a gap; one further on is damage another process
  // left since the open checked it.
  const uint64_t end = BlocksFor(static_cast<uint64_t>(size));
  // With 3 blocks in the file, a stored 2 still gives block 3, and a stored 4 is followed and
  // leaves block 3 as a gap. A stored 5 is refused, or ignored in lenient mode.
  uint64_t next = std::max<uint64_t>(end, ulNextFree_);
  if (stored <= end + 1) {
    next = std::max<uint64_t>(next, stored);
  } else if (!fLenient_) {
    return Fail(pError, kGenCorruption, kDbfSubMemoHeader, PastEndWords(stored, end), 0);
  }
  const uint64_t blocks = bytes.size() / uiBlockSize_;
  // The sum must fit the header's 32-bit field. Nothing has been written yet, so these early
  // returns need no Restore.
  if (next == 0 || next + blocks > kMaxBlocks) {
    return Fail(pError, kGenLimit, kDbfSubMemoHeader,
                "the memo file's next free block " + std::to_string(next) + " leaves no room for " +
                    std::to_string(blocks) + " more blocks",
                0);
  }
  uint32_t status = CheckHazards(next, blocks, pReplaced, pError);
  if (status != 0) return status;
  // Invariant 4: seal the unterminated last memo, unless another process
  // has written after it since (it then reads on into that memo already).
  if (lRunOnEnd_ >= 0 && lRunOnEnd_ != size) lRunOnEnd_ = -1;
  if (lRunOnEnd_ >= 0) {
    status = SealRunOn(size, pError);
    // The two seal bytes may open a new block. In a 1024-byte file of 512-byte blocks they take
    // bytes 1024 and 1025, so the memo moves from block 2 to block 3 and does not overwrite them.
    next = std::max(next, BlocksFor(static_cast<uint64_t>(size) + 2));
  }
  if (status == 0)
    status = WriteAt(next * uiBlockSize_, bytes.data(), static_cast<uint32_t>(bytes.size()), pError);
  // The memo goes before the header. If the process stops in between, the header lags behind the
  // file's end, and the next write starts from the end anyway.
  if (status == 0) status = WriteHeaderBlock(static_cast<uint32_t>(next + blocks), pError);
  if (status != 0) {
    if (!Restore(*pBefore)) pError->detail += "; the memo file could not be restored";
    return status;
  }
  // The copy in memory moves on only once both writes have succeeded, so a failed memo leaves no
  // trace in it.
  ulNextFree_ = static_cast<uint32_t>(next + blocks);
  *pBlock = static_cast<uint32_t>(next);
  return 0;
}

// The header first, then the cut (invariant 3): a stop in between leaves
// the next free block behind the end, not past it. Without the header the
// file keeps the memos, which it then still counts.
bool DbtFile::Restore(const Mark& mark) {
  HostError ignored;
  const bool fHeader = WriteHeaderBlock(mark.ulNextFree, &ignored) == 0;
  if (!fHeader) return false;
  ulNextFree_ = mark.ulNextFree;
  const bool fCut = RtTruncate(hFile_, mark.lLength) != 0;
  // A cut that removes our seal brings back the memo it sealed.
  if (fCut && lSealedAt_ >= mark.lLength) {
    lRunOnEnd_ = lSealedAt_;
    lSealedAt_ = -1;
  }
  return fCut;
}

// Without a mark there is nothing to take back, and that counts as success. The shared case holds
// the memo lock over both the comparison and the cut, so no other process can add a memo between
// them.
bool DbtFile::UndoWrites() {
  if (!fMarked_) return true;
  fMarked_ = false;
  uint32_t os = 0;
  if (fShared_ && !LockRegionWithTries(hFile_, kDbtMemoLockOffset, 1, &os)) return false;
  HostError ignored;
  uint32_t stored = ulNextFree_;
  // Shared: only when no other process has written a memo since ours.
  const bool fOurs = !fShared_ || (ReadNextFree(&stored, &ignored) == 0 && stored == ulNextFree_);
  const bool fDone = fOurs && Restore(mark_);
  if (fShared_) RtUnlockRegion(hFile_, kDbtMemoLockOffset, 1);
  return fDone || (fShared_ && stored != ulNextFree_);
}

// ---- the table's side ----

DbtLayout DbfTable::MemoLayout() const { return MemoLayoutOfVersion(abHeader_[kHdrVersion]); }

// Success leaves memo_ set, except in a lenient open without a usable memo file, which returns 0
// with memo_ null. Other code of the table has to allow for that.
uint32_t DbfTable::OpenMemo(bool fCreate) {
  memo_ = std::make_unique<DbtFile>();
  const std::string ext = memoExt_.empty() ? ".dbt" : memoExt_;
  const std::string path = ReplaceExtension(path_, ext);
  HostError error;
  uint32_t status = 0;
  if (fCreate) {
    status = memo_->Create(path, MemoLayout(), &error);
  } else {
    const uint32_t mode = (options_.fReadOnly ? kOpenReadOnly : kOpenReadWrite) |
                          (options_.fShared ? kShareDenyNone : kShareExclusive);
    std::vector<std::string> found;
    status = memo_->Open(path, mode, MemoLayout(), options_.fShared, options_.fLenient, &error,
                         &found);
    for (std::string& text : found) Warn(std::move(text));
  }
  if (status == 0) {
    memoPath_ = memo_->Path();
    return 0;
  }
  // Destroying the object also closes its handle. The lenient exception below covers only a failed
  // open; a held lock or a damaged header still comes back as an error.
  memo_.reset();
  // Lenient reads go on without a memo file that cannot be opened, but not
  // past a folder, device or pipe in its place: that is the caller's slip.
  if (!fCreate && options_.fLenient && error.uiSubCode == kDbfSubOpenMemo &&
      error.uiOsCode != kOsNotRegularFile) {
    Warn(error.fileName + ": the memo file cannot be opened (OS error " +
         std::to_string(error.uiOsCode) + "); memo fields read as empty");
    return 0;
  }
  lastError_ = error;
  // Fail has filled in "memo" as the operation; the table reports what its caller was doing
  // instead.
  lastError_.operation = fCreate ? "create" : "open";
  return error.uiGenCode;
}

namespace {

// The closing count of the substitutions that were not listed one by one.
std::string UnlistedWords(DbfSubstitution kind, uint64_t count) {
  const std::string n = std::to_string(count);
  const std::string listed = " (the first " + std::to_string(kDbfListedSubstitutions) + " are listed)";
  switch (kind) {
    case DbfSubstitution::kBlankValue:
      return n + " more damaged values were read as blank or 0" + listed;
    case DbfSubstitution::kUnreadMemo:
      return n + " more memos could not be read whole and were read as empty or cut" + listed;
    case DbfSubstitution::kEmptyCopy:
      return n + " more memos that could not be read were copied as empty" + listed;
  }
  return n + " more substitutions";
}

}  // namespace

// Closing the table (ResetState) also ends its lenient reads: the
// substitutions counted but not listed become one warning per kind.
void DbfTable::CloseMemo() {
  // The counts are taken before ForgetSubstitutions is called for this table, and a kind with a
  // count of 0 gives no warning. Dropping memo_ last closes the file through its destructor.
  for (const DbfSubstitution kind : kDbfSubstitutions) {
    const uint64_t count = TakeUnlistedSubstitutions(this, kind);
    if (count != 0) Warn(path_ + ": " + UnlistedWords(kind, count));
  }
  ForgetSubstitutions(this);
  memo_.reset();
}

}  // namespace quoril::host
