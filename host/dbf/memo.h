// DbtFile: the .dbt memo file of a table, in either of its two layouts. It
// owns the memo file's handle, reads a memo by block number, writes new memo
// text at the end, and undoes the writes of a change that failed. Used by
// DbfTable only (table.h); all access goes through the host's file and lock
// services.
//
// THE MEMO FILE (integers little-endian). Tables with version byte 0x83 use
// the end-marked layout, tables with version byte 0x8B the length-prefixed
// layout; their header blocks differ only in the bytes marked.
//
//   OFFSET   WIDTH  FIELD
//   0        4      next free block: the block number where the next memo
//                   is written (block n starts at n * block size)
//   4        4      reserved (0)
//   8        8      reserved (0); the length-prefixed layout's writers put
//                   the table's name here (not read)
//   16       1      end-marked: version 0x03 (written; not checked on reading)
//                   length-prefixed: 0
//   17       3      reserved (0)
//   20       2      length-prefixed: the block size in bytes, a multiple of
//                   512 (0 is read as 512); end-marked: reserved (0), the
//                   block size is always 512
//   22       490    reserved (0); block 0 is the header and never a memo
//
// A memo, end-marked layout:
//   +0       ...    its text, then 0x1A 0x1A, padded with 0x00 to a whole
//                   number of blocks (writers of other programs may end a
//                   memo with one 0x1A, so reading stops at the first 0x1A;
//                   memo text therefore never holds 0x1A)
// A memo, length-prefixed layout:
//   +0       4      0xFF 0xFF 0x08 0x00, the mark of a memo in use
//   +4       4      the memo's length in bytes, these 8 bytes included
//   +8       ...    its text (any bytes), padded with 0x00 to a whole number
//                   of blocks
//
// A record refers to a memo by its first block number, written into the
// M field as 10 right-aligned digits; blanks (or 0) mean no memo.
//
// Invariants:
//  (1) Memos are only ever added at the file's end (rounded up to a whole
//      block), never at a lower next free block: the next free block is
//      written to the header after the memo text, so a writer that stops in
//      between (a crash, a killed process) leaves the header's next free
//      block behind the file's end, over memos no record names yet. That is
//      no damage: nothing reads by it, and the next write moves it to the
//      end again. In the length-prefixed layout the next free block may lie
//      below the file's end for another reason too (its writers keep free
//      space there). A next free block past the file's end (or 0) is damage.
//  (2) In shared mode the header's next free block is re-read, and the memo
//      written and the header updated, under the memo lock (table_locks.cpp),
//      so that two processes never write memos into the same blocks.
//  (3) A write that fails leaves the file as it was (length, header). The
//      writes since the last KeepWrites can be undone together (UndoWrites):
//      the header's next free block is restored and then the file cut back
//      to its length before the first of them (a stop in between leaves
//      invariant 1's state, never a next free block past the end), unless
//      (shared) another process has written a memo since, which leaves the
//      undone memos unreferenced.
//  (4) Once the table has told it its references (LearnReferences), a write
//      never covers a block a reference names, nor a block that a referenced
//      memo runs into (a length-prefixed memo longer than the file, an
//      end-marked memo without its end mark): such damage refuses every
//      write of a strict table, and the writes of a lenient table that would
//      cover those blocks. A lenient table seals a last memo that lacks its
//      end mark (two end marks where the file ends, before the new memo), so
//      that it still reads as it did and not on into the new one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/errors.h"

namespace quoril::host {

constexpr uint32_t kDbtBlockSize = 512;  // the end-marked layout's block, the header block's size
constexpr uint32_t kDbtRefWidth = 10;  // width of an M field
constexpr uint8_t kDbtEndMark = 0x1A;  // written twice after the text
constexpr uint32_t kDbtNextFreeOffset = 0;
constexpr uint32_t kDbtVersionOffset = 16;
constexpr uint8_t kDbtVersion = 0x03;
constexpr uint32_t kDbtBlockSizeOffset = 20;  // length-prefixed layout: block size
constexpr uint32_t kDbtMemoHeaderSize = 8;    // length-prefixed layout: mark and length
constexpr uint8_t kDbtInUseMark[4] = {0xFF, 0xFF, 0x08, 0x00};

// How memos are laid out in the file (see above).
enum class DbtLayout : uint32_t {
  kEndMarked = 0,       // tables of version 0x83
  kLengthPrefixed = 1,  // tables of version 0x8B
};
constexpr uint64_t kDbtMemoLockOffset = 1000000000;  // memo lock byte (table_locks.cpp)

// The memo layout of a table's version byte (header.cpp).
DbtLayout MemoLayoutOfVersion(uint8_t bVersion);

// Decodes the 10 bytes of an M field: true with *pBlock (0 = no memo) for
// digits with blanks around them or blanks only; false otherwise.
bool ParseMemoRef(std::string_view raw, uint32_t* pBlock);
// Writes block right-aligned into pOut[0..kDbtRefWidth), blanks for 0.
void FormatMemoRef(uint32_t block, char* pOut);

// A memo reference in a record, as the table tells them to LearnReferences.
struct DbtReference {
  uint32_t recNo;    // the record (1-based)
  uint32_t uiField;  // the M field, an index into the names LearnReferences takes
  uint32_t block;    // the block named (not 0)
};

// The lenient reads' substitutions: values read as blank because their bytes
// were damaged, memos that could not be read, memos a pack copies as empty.
// Each kind lists its first kDbfListedSubstitutions as warnings of their own;
// the rest are counted, and the count becomes one warning when the table
// closes. The tally lives beside the table (fields.cpp), keyed by it, until
// its close (CloseMemo) reports and forgets it.
enum class DbfSubstitution : uint32_t { kBlankValue = 0, kUnreadMemo = 1, kEmptyCopy = 2 };
constexpr DbfSubstitution kDbfSubstitutions[] = {
    DbfSubstitution::kBlankValue, DbfSubstitution::kUnreadMemo, DbfSubstitution::kEmptyCopy};
constexpr uint32_t kDbfListedSubstitutions = 20;
class DbfTable;
// Counts a substitution of kind in field uiField of record recNo. True when
// its warning should be listed: one of the first kDbfListedSubstitutions of
// the kind; false when it is only counted, or was met before (a value read
// again warns no more).
bool ListSubstitution(const DbfTable* pTable, DbfSubstitution kind, uint32_t recNo,
                      uint32_t uiField);
// How many substitutions of kind were counted but not listed; forgets them.
uint64_t TakeUnlistedSubstitutions(const DbfTable* pTable, DbfSubstitution kind);
// Forgets the table's tally.
void ForgetSubstitutions(const DbfTable* pTable);

class DbtFile {
 public:
  DbtFile() = default;
  ~DbtFile();  // closes the handle
  DbtFile(const DbtFile&) = delete;
  DbtFile& operator=(const DbtFile&) = delete;

  // Opens an existing memo file of the given layout with RtOpen mode uiMode.
  // Checks the header block (strict: a file shorter than 512 bytes, a block
  // size that is not a multiple of 512, or a next free block of 0 or past
  // the file's end is 32; lenient: warnings, block size 512, and the next
  // free block taken from the file size). A next free block behind the end
  // is no problem (invariant 1). Returns 0 or a general code with *pError.
  [[nodiscard]] uint32_t Open(const std::string& path, uint32_t uiMode, DbtLayout layout,
                              bool fShared, bool fLenient, HostError* pError,
                              std::vector<std::string>* pWarnings);
  // Creates an empty memo file of the layout (header block only, next free
  // block 1, 512-byte blocks). A create that fails after it made the file
  // removes it again.
  [[nodiscard]] uint32_t Create(const std::string& path, DbtLayout layout, HostError* pError);
  void Close();
  bool IsOpen() const { return hFile_ != -1; }
  int32_t Handle() const { return hFile_; }
  const std::string& Path() const { return path_; }

  DbtLayout Layout() const { return layout_; }
  // Reads the memo starting at block into *pText. A block outside the file,
  // or (strict) a memo without end mark before the end of the file, or a
  // length-prefixed memo without its mark or longer than the file: 32.
  // Lenient: such a memo is read to the end of the file.
  [[nodiscard]] uint32_t Read(uint32_t block, bool fLenient, std::string* pText, HostError* pError,
                              std::vector<std::string>* pWarnings);
  // Invariant 4: takes the table's memo references and finds the damage a
  // write must keep clear of (a reference at or past the file's end, a
  // referenced memo that runs past it). Reads the memo file only. Returns 0
  // or 23 (a read failed; nothing learnt).
  [[nodiscard]] uint32_t LearnReferences(const std::vector<DbtReference>& references,
                                         const std::vector<std::string>& fieldNames,
                                         HostError* pError);
  bool KnowsReferences() const { return fKnowsReferences_; }
  // Writes text as a new memo at the end and returns its block in *pBlock.
  // REQUIRES: text is not empty; end-marked layout: it holds no kDbtEndMark.
  // Errors: 24 (the file is as it was, invariant 3), 23, 41 (memo lock,
  // shared), 31 (the file would pass 2^32 blocks), 32 (invariant 4: the
  // detail names the record and field whose memo is damaged; strict and
  // shared: another process left a next free block past the file's end,
  // which a lenient table writes over at the end). pReplaced,
  // when given, is the record and field (its block is ignored) whose memo
  // the new one replaces: its own damaged reference does not refuse it.
  [[nodiscard]] uint32_t Write(std::string_view text, uint32_t* pBlock, HostError* pError,
                               const DbtReference* pReplaced = nullptr);
  // Invariant 3: forgets the writes made so far (they stay), or undoes them.
  // UndoWrites returns false when the file could not be restored.
  void KeepWrites() {
    fMarked_ = false;
    lSealedAt_ = -1;
  }
  [[nodiscard]] bool UndoWrites();
  // Empties the file to its header block (next free block 1).
  [[nodiscard]] uint32_t Reset(HostError* pError);
  // Writes the file's end (its length in blocks, rounded up; at least 1)
  // as the next free block, for a header whose next free block does not
  // follow the memos (repair.cpp). REQUIRES: no write to undo. Errors: 23,
  // 24, 31 (more than 2^32 blocks).
  [[nodiscard]] uint32_t SetNextFreeToEnd(uint32_t* pNext, HostError* pError);
  // Asks the system to put the file on disk.
  [[nodiscard]] uint32_t Commit(HostError* pError);

 private:
  // The file's length and header as they were before a write.
  struct Mark {
    int64_t lLength = 0;
    uint32_t ulNextFree = 0;
  };
  // Blocks [ulFirst, ulEnd) that a damaged reference keeps from new memos
  // (invariant 4), and what is wrong there in words.
  struct Hazard {
    uint64_t ulFirst = 0;
    uint64_t ulEnd = 0;
    uint32_t recNo = 0;  // the reference's record and field
    uint32_t uiField = 0;
    std::string words;  // "record 7, field NOTE: memo block 99 lies past ..."
  };
  static bool Replaces(const DbtReference* pReplaced, const Hazard& hazard) {
    return pReplaced != nullptr && pReplaced->recNo == hazard.recNo &&
           pReplaced->uiField == hazard.uiField;
  }

  uint32_t Fail(HostError* pError, uint32_t gen, uint32_t sub, std::string detail, uint32_t os);
  uint32_t ReadNextFree(uint32_t* pNext, HostError* pError);
  uint32_t WriteHeaderBlock(uint32_t next, HostError* pError);
  uint32_t WriteAt(uint64_t offset, const void* p, uint32_t n, HostError* pError);
  uint32_t ReadEndMarked(uint64_t offset, uint64_t size, uint32_t block, bool fLenient,
                         std::string* pText, HostError* pError,
                         std::vector<std::string>* pWarnings);
  uint32_t ReadLengthPrefixed(uint64_t offset, uint64_t size, uint32_t block, bool fLenient,
                              std::string* pText, HostError* pError,
                              std::vector<std::string>* pWarnings);
  std::vector<uint8_t> MemoBytes(std::string_view text) const;
  uint32_t PlaceAndWrite(const std::vector<uint8_t>& bytes, const DbtReference* pReplaced,
                         uint32_t* pBlock, Mark* pBefore, HostError* pError);
  bool Restore(const Mark& mark);
  uint32_t RefuseDamage(const std::string& words, HostError* pError);
  uint32_t SealRunOn(int64_t size, HostError* pError);
  uint32_t CheckHazards(uint64_t next, uint64_t blocks, const DbtReference* pReplaced,
                        HostError* pError);
  uint32_t FindRunOn(const DbtReference& last, uint64_t size, HostError* pError);
  uint32_t AddLengthHazard(const DbtReference& ref, uint64_t size, HostError* pError);
  std::string Where(const DbtReference& ref) const;
  uint32_t Learn(const std::vector<DbtReference>& references, int64_t size, HostError* pError);
  uint64_t BlocksFor(uint64_t bytes) const { return (bytes + uiBlockSize_ - 1) / uiBlockSize_; }

  int32_t hFile_ = -1;
  std::string path_;
  bool fShared_ = false;
  DbtLayout layout_ = DbtLayout::kEndMarked;
  uint32_t uiBlockSize_ = kDbtBlockSize;
  uint32_t ulNextFree_ = 1;  // the next free block as this file last wrote or read it
  bool fMarked_ = false;     // mark_ holds the state before the first write to undo
  Mark mark_;
  bool fLenient_ = false;         // the table reads leniently (invariant 4)
  bool fKnowsReferences_ = false;  // LearnReferences has run
  std::vector<Hazard> hazards_;   // invariant 4
  // An end-marked last memo without its end mark, as LearnReferences found
  // it: the file's length then (-1 = none), and the words naming it.
  int64_t lRunOnEnd_ = -1;
  int64_t lSealedAt_ = -1;  // where this file sealed such a memo, until KeepWrites
  Hazard runOn_;            // that memo's reference
  std::vector<std::string> fieldNames_;  // of the references learnt
};

}  // namespace quoril::host
