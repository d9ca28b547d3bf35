// What the table check (api/table_check.cpp) shares with the table repair
// (api/table_repair.cpp): how the memo file is read past the engine, so that
// the repair counts the memo file's blocks exactly as the check counted them,
// and whether the table file's header proves where its records lie, so that
// the repair cuts or takes in records only on a layout the check trusted.
// Callers: the files of api/ only; the public declarations are in
// api/index_check.h.
#pragma once

#include <cstdint>
#include <string>

#include "api/index_check.h"
#include "api/read_only_file.h"
#include "host/dbf/format.h"
#include "host/dbf/memo.h"

namespace quoril::detail {

// The memo file as the checks read it.
struct MemoGeometry {
  uint64_t blockSize = host::kDbtBlockSize;
  uint64_t blocks = 0;     // blocks the file holds, the last one perhaps in part
  uint32_t nextFree = 0;   // the header's next free block
  bool fEndMarked = true;  // the end-marked layout; else length-prefixed
};

// Reads the memo file's header into *g (version is the table's version
// byte, which gives the layout). Its problems become findings of *pReport:
// MemoFile for a header that is short or of a block size that is no
// multiple of 512 (512 is used), MemoNextFree for a next free block of 0 or
// past the file's end; a next free block behind the end (end-marked layout)
// is a MemoNextFree note. False when the file is shorter than its header
// block (nothing in *g is known then).
bool ReadMemoGeometry(const ReadOnlyFile& memo, uint8_t version, MemoGeometry* g, CheckReport* pReport);

// What keeps the table file's header from proving its records' layout (the
// subcode of table.h the fault comes under, and its words), no problem
// (subcode 0) when it proves it. The layout is proven when a 0x0D ends the field
// descriptors, the record size word is the fields' sum, and the header
// size word agrees with the descriptors: it is where they end, or it lies
// past them over zero bytes only (padding some writers leave, where no
// record can start) or the file's length fits it to the byte; and, unless
// that length fits, record 1 starts at the header's end as a record does.
host::DbfHeaderProblem HeaderLayoutProblem(const ReadOnlyFile& table);

// "record 7, field NOTES: what".
std::string FieldWords(uint32_t recNo, const std::string& field, const std::string& what);

}  // namespace quoril::detail
