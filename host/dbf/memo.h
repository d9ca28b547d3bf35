// DbtFile: the .dbt memo file of a table (dBase III style). It owns the
// memo file's handle, reads a memo by block number and writes new memo text
// at the end. Used by DbfTable only (table.h); all access goes through the
// host's file and lock services.
//
// THE MEMO FILE (integers little-endian)
//
//   OFFSET   WIDTH  FIELD
//   0        4      next free block: the block number where the next memo
//                   is written (block n starts at n * 512)
//   4        12     reserved (0)
//   16       1      version 0x03 (written; not checked on reading)
//   17       495    reserved (0); block 0 is the header and never a memo
//   512*n    ...    a memo: its text, then 0x1A 0x1A, padded with 0x00 to a
//                   whole number of 512-byte blocks (writers of other programs
//                   may end a memo with one 0x1A, so reading stops at the
//                   first 0x1A; memo text therefore never holds 0x1A)
//
// A record refers to a memo by its first block number, written into the
// M field as 10 right-aligned digits; blanks (or 0) mean no memo.
//
// Invariants:
//  (1) Memos are only ever added at the next free block; the next free block
//      is written to the header after the memo text, so a crash leaves at
//      worst unreferenced bytes past the header's next free block.
//  (2) In shared mode the header's next free block is re-read, and the memo
//      written and the header updated, under the memo lock (table_locks.cpp),
//      so that two processes never write memos into the same blocks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/errors.h"

constexpr uint32_t kDbtBlockSize = 512;
constexpr uint32_t kDbtRefWidth = 10;  // width of an M field
constexpr uint8_t kDbtEndMark = 0x1A;  // written twice after the text
constexpr uint32_t kDbtNextFreeOffset = 0;
constexpr uint32_t kDbtVersionOffset = 16;
constexpr uint8_t kDbtVersion = 0x03;
constexpr uint64_t kDbtMemoLockOffset = 1000000000;  // memo lock byte (table_locks.cpp)

// Decodes the 10 bytes of an M field: true with *pBlock (0 = no memo) for
// digits with blanks around them or blanks only; false otherwise.
bool ParseMemoRef(std::string_view raw, uint32_t* pBlock);
// Writes block right-aligned into pOut[0..kDbtRefWidth), blanks for 0.
void FormatMemoRef(uint32_t block, char* pOut);

class DbtFile {
 public:
  DbtFile() = default;
  ~DbtFile();  // closes the handle
  DbtFile(const DbtFile&) = delete;
  DbtFile& operator=(const DbtFile&) = delete;

  // Opens an existing memo file with RtOpen mode uiMode. Checks the header
  // block (strict: a file shorter than 512 bytes or a next free block that
  // would overwrite memo data is 32; lenient: warnings, and the next free
  // block taken from the file size). Returns 0 or a general code with *pError.
  [[nodiscard]] uint32_t Open(const std::string& path, uint32_t uiMode, bool fShared, bool fLenient,
                              HostError* pError, std::vector<std::string>* pWarnings);
  // Creates an empty memo file (header block only; next free block 1).
  [[nodiscard]] uint32_t Create(const std::string& path, HostError* pError);
  void Close();
  bool IsOpen() const { return hFile_ != -1; }
  int32_t Handle() const { return hFile_; }
  const std::string& Path() const { return path_; }

  // Reads the memo starting at block into *pText. A block outside the file,
  // or (strict) a memo without end mark before the end of the file: 32.
  // Lenient: a memo without end mark is read to the end of the file.
  [[nodiscard]] uint32_t Read(uint32_t block, bool fLenient, std::string* pText, HostError* pError,
                              std::vector<std::string>* pWarnings);
  // Writes text as a new memo at the end and returns its block in *pBlock.
  // REQUIRES: text is not empty and holds no kDbtEndMark. Errors: 24, 41
  // (memo lock, shared), 31 (the file would pass 2^32 blocks).
  [[nodiscard]] uint32_t Write(std::string_view text, uint32_t* pBlock, HostError* pError);
  // Empties the file to its header block (next free block 1).
  [[nodiscard]] uint32_t Reset(HostError* pError);
  // Asks the system to put the file on disk.
  [[nodiscard]] uint32_t Commit(HostError* pError);

 private:
  uint32_t Fail(HostError* pError, uint32_t gen, uint32_t sub, std::string detail, uint32_t os);
  uint32_t ReadNextFree(uint32_t* pNext, HostError* pError);
  uint32_t WriteHeaderBlock(uint32_t next, HostError* pError);
  uint32_t WriteAt(uint64_t offset, const void* p, uint32_t n, HostError* pError);

  int32_t hFile_ = -1;
  std::string path_;
  bool fShared_ = false;
  uint32_t ulNextFree_ = 1;  // exclusive: the next free block as last written
};
