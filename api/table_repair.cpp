// Repairing a table from what its check found (see api/index_check.h).
//
// The repair trusts the files where they say what is right, and nothing
// else:
//  - nothing is cut, taken in or changed in the records unless the header
//    proves their layout (detail::HeaderLayoutProblem) and the check found
//    its descriptors sound: records cut on a wrong record size, or a
//    header size that is off, are records lost;
//  - whole records past the header's count were written in full (the
//    table's writers write a record, then the count that takes it in, and
//    an exclusive table writes its count at flush), so they are taken in
//    while their first byte is a record's; what follows the first that is
//    not, and a partial record, is cut; a count past the file's end
//    promises records that were never written;
//  - a memo reference past the memo file's end names nothing the file
//    holds;
//  - the memo file's end is where the next memo may go (a next free block
//    behind it, as a stopped writer leaves it, is only a note of the check,
//    and moved there too).
// Before a record is cut or changed its copy is taken, so that the caller
// can show every byte that goes. The writes that only the engine can make
// (the file's length, the memo header) go through its repair calls
// (host/dbf/repair.cpp); a record's change goes through the table's own
// Put and Commit.
//
// A failed write is never reported as a repair: its entry keeps the Error's
// message, and the copies of what may already be gone.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "abi/coding.h"
#include "abi/methods.h"
#include "abi/records.h"
#include "abi/work_area.h"
#include "api/index_check.h"
#include "api/internal.h"
#include "api/quoril.h"
#include "api/read_only_file.h"
#include "api/table_access.h"
#include "api/table_check.h"
#include "host/dbf/format.h"
#include "host/dbf/table.h"
#include "host/runtime_facade.h"

using namespace quoril::host;

namespace quoril {

namespace {

using detail::ReadOnlyFile;

constexpr const char* kOperation = "repair";

// The kinds RepairTable mends, in the order it mends them: a count change
// decides which records the memo repairs visit.
constexpr const char* kRecordCount = "RecordCount";
constexpr const char* kMemoPastEnd = "MemoPastEnd";
constexpr const char* kMemoNextFree = "MemoNextFree";

// What the words of a repair that failed (perhaps half-way) say before the Error.
constexpr const char* kFailed = "the repair did not complete: ";

// Why a kind of finding is left as it is.
std::string LeftAsItIs(const std::string& kind) {
  if (kind == "FieldValue") return "the value the damaged bytes stood for cannot be told";
  if (kind == "TableHeader") return "the layout the damaged header stood for cannot be told";
  if (kind == "MemoShared") return "which record a memo that two records name belongs to cannot be told";
  if (kind == "MemoNoEnd") return "where a memo without its end should end cannot be told";
  if (kind == "MemoFile") return "a missing memo file, or a damaged memo header, cannot be made again";
  return "the repair does not know this kind of damage";
}

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

TableRepair NotRepaired(const std::string& kind, uint64_t count, const std::string& why) {
  return TableRepair{kind, 0, false, Plural(count, "finding", "findings") + " left as it is: " + why, {}};
}

std::string_view Trimmed(std::string_view text, bool fLeading) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (fLeading && !text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// The copy of a record from its bytes (n of them: fewer than the record
// size for a partial record, whose fields past its end are left out).
RecordCopy CopyOf(DbfTable& dbf, uint32_t recNo, const char* change, const uint8_t* bytes, size_t n) {
  RecordCopy copy;
  copy.record = recNo;
  copy.change = change;
  copy.deleted = n > 0 && bytes[0] == kDbfDeletedFlag;
  for (const DbfField& field : dbf.Fields()) {
    if (field.uiOffset + field.uiLen > n) continue;
    const std::string_view raw(reinterpret_cast<const char*>(bytes + field.uiOffset), field.uiLen);
    FieldCopy f;
    f.name = field.name;
    if (field.cType != 'M') {
      f.text = std::string(Trimmed(raw, field.cType != 'C'));
    } else if (!ParseMemoRef(raw, &f.memoBlock)) {
      f.text = std::string(Trimmed(raw, true));  // no block number: the bytes as they are
    } else if (f.memoBlock != 0 && dbf.ReadMemo(f.memoBlock, &f.text) != 0) {
      f.memoUnread = true;
    }
    copy.fields.push_back(std::move(f));
  }
  return copy;
}

// Puts the work area in step with the engine after a repair wrote past it:
// the header image and count, then the position.
void Resync(Table& table) {
  WorkArea* area = detail::AreaOf(table);
  detail::BeginCall();
  detail::Check(CallMethod<kSlotReadDBHeader>(area->pMethods, area), kOperation);
  table.GoTop();
}

// ---- the record count ----

// A record's first byte: blank, or the deleted flag.
bool LooksLikeARecord(const std::vector<uint8_t>& record) {
  return !record.empty() && (record[0] == ' ' || record[0] == kDbfDeletedFlag);
}

// The records of the table file past counted, as copies: the whole ones
// that look like records ("restored", *pKeep raised past them), then the
// rest as "cut" and a partial one as "partial" (its last byte alone, an
// end-of-file mark, is none). *pKeep starts at counted.
std::vector<RecordCopy> CopiesPast(DbfTable& dbf, const ReadOnlyFile& file, uint32_t* pKeep,
                                   uint64_t* pPartial) {
  std::vector<RecordCopy> copies;
  const uint64_t size = dbf.RecordSize();
  const uint64_t from = dbf.HeaderSize() + *pKeep * size;
  const uint64_t rest = file.Size() > from ? file.Size() - from : 0;
  std::vector<uint8_t> record(size);
  uint32_t recNo = *pKeep;
  bool restoring = true;
  for (uint64_t at = from; at + size <= file.Size() && recNo < kDbfMaxRecords; at += size) {
    if (!file.Read(at, record.data(), size)) {
      throw Error(kDbfGenRead, kDbfSubReadTable, 0, dbf.Path(), kOperation,
                  "cannot read record " + std::to_string(recNo + 1) + " past the count");
    }
    restoring = restoring && LooksLikeARecord(record);
    if (restoring) *pKeep = recNo + 1;
    copies.push_back(CopyOf(dbf, ++recNo, restoring ? "restored" : "cut", record.data(), size));
  }
  *pPartial = rest % size;
  if (*pPartial == 1 && file.Read(file.Size() - 1, record.data(), 1) && record[0] == kDbfEofByte) *pPartial = 0;
  if (*pPartial != 0) {
    if (!file.Read(file.Size() - *pPartial, record.data(), *pPartial)) {
      throw Error(kDbfGenRead, kDbfSubReadTable, 0, dbf.Path(), kOperation, "cannot read the partial record");
    }
    copies.push_back(CopyOf(dbf, recNo + 1, "partial", record.data(), *pPartial));
  }
  return copies;
}

// What the count repair does, in words.
std::string CountWords(uint64_t claimed, uint32_t keep, size_t cut, uint64_t partial) {
  std::string words;
  if (claimed > keep) {
    words = "the header counted " + std::to_string(claimed) + " records, the file holds " +
            Plural(keep, "whole record", "whole records") + ": the count is " + std::to_string(keep) + " now";
  } else if (claimed < keep) {
    words = Plural(keep - claimed, "whole record", "whole records") + " past the header's count of " +
            std::to_string(claimed) + " taken in: the count is " + std::to_string(keep) + " now";
  }
  if (cut != 0) {
    words += std::string(words.empty() ? "" : "; ") + Plural(cut, "record", "records") + " past record " +
             std::to_string(keep) + " that no record starts like cut off";
  }
  if (partial != 0) {
    words += std::string(words.empty() ? "" : "; ") + "the " + Plural(partial, "byte", "bytes") +
             " of a partial record cut off";
  }
  return words;
}

TableRepair RepairCount(Table& table, DbfTable& dbf) {
  TableRepair repair{kRecordCount, 0, false, "", {}};
  try {
    const ReadOnlyFile file(table.Path(), kOperation);
    uint8_t prefix[kDbfPrefixSize];
    if (!file.Read(0, prefix, sizeof prefix)) {
      throw Error(kDbfGenRead, kDbfSubReadTable, 0, table.Path(), kOperation, "cannot read the header");
    }
    const uint64_t claimed = GetU32Le(prefix + kHdrRecCount);
    const uint64_t body = file.Size() > dbf.HeaderSize() ? file.Size() - dbf.HeaderSize() : 0;
    uint32_t keep = static_cast<uint32_t>(std::min<uint64_t>({claimed, body / dbf.RecordSize(), kDbfMaxRecords}));
    const uint32_t counted = keep;
    uint64_t partial = 0;
    repair.copies = CopiesPast(dbf, file, &keep, &partial);
    const size_t cut = repair.copies.size() - (keep - counted) - (partial != 0 ? 1 : 0);
    if (claimed == keep && cut == 0 && partial == 0) {
      repair.words = "the count fits the file's length: nothing to change";
      return repair;
    }
    repair.words = CountWords(claimed, keep, cut, partial);
    if (dbf.CutToRecords(keep) != 0) throw detail::ErrorOf(dbf.LastError(), kOperation);
    Resync(table);
    table.Flush();
    repair.repaired = true;
  } catch (const Error& e) {
    repair.words = (repair.words.empty() ? "" : repair.words + "; ") + kFailed + e.what();
    try {
      Resync(table);  // the engine may hold the new count already
    } catch (const Error& again) {
      repair.words += std::string("; ") + again.what();
    }
  }
  return repair;
}

// ---- the memo file ----

// The memo file's geometry as the check reads it; nullopt (and why in
// *pWhy) when it cannot be had.
std::optional<detail::MemoGeometry> MemoGeometryOf(const Table& table, DbfTable& dbf, std::string* pWhy) {
  if (table.MemoPath().empty()) {
    *pWhy = "the table has no memo file";
    return std::nullopt;
  }
  try {
    const ReadOnlyFile memo(table.MemoPath(), kOperation);
    detail::MemoGeometry g;
    CheckReport scratch;  // its findings were the check's
    if (detail::ReadMemoGeometry(memo, dbf.HeaderBytes()[kHdrVersion], &g, &scratch)) return g;
    *pWhy = "the memo file is shorter than its header block";
  } catch (const Error& e) {
    *pWhy = e.what();
  }
  return std::nullopt;
}

// Blanks the references of the current record (recNo) that lie past the
// memo file's end; false when it has none.
bool ClearPastEnd(Table& table, DbfTable& dbf, uint32_t recNo, uint64_t blocks, TableRepair* pRepair) {
  std::vector<uint32_t> damaged;
  std::string named;
  const auto fields = dbf.Fields();
  for (uint32_t i = 0; i < fields.size(); ++i) {
    std::string_view raw;
    uint32_t block = 0;
    if (fields[i].cType != 'M' || dbf.GetText(i, &raw) != 0 || !ParseMemoRef(raw, &block)) continue;
    if (block == 0 || block < blocks) continue;
    damaged.push_back(i);
    named += (named.empty() ? "" : ", ") + fields[i].name + " (memo block " + std::to_string(block) + ")";
  }
  if (damaged.empty()) return false;
  *pRepair = TableRepair{kMemoPastEnd, recNo, false, "", {}};
  pRepair->copies.push_back(CopyOf(dbf, recNo, "memo cleared", dbf.RecordBuffer(), dbf.RecordSize()));
  pRepair->words = "record " + std::to_string(recNo) + ": " + named + " past the memo file's " +
                   Plural(blocks, "block", "blocks") + ": blanked";
  try {
    for (uint32_t i : damaged) table.Put(static_cast<int>(i), Value::Text(""));
    table.Commit();
    pRepair->repaired = true;
  } catch (const Error& e) {
    pRepair->words += std::string("; ") + kFailed + e.what();
  }
  return true;
}

std::vector<TableRepair> RepairMemoReferences(Table& table, DbfTable& dbf, uint64_t count) {
  std::string why;
  const std::optional<detail::MemoGeometry> g = MemoGeometryOf(table, dbf, &why);
  if (!g) return {NotRepaired(kMemoPastEnd, count, why)};
  std::vector<TableRepair> repairs;
  try {
    const uint32_t records = table.RecCount();
    for (uint32_t r = 1; r <= records; ++r) {
      table.GoTo(r);
      TableRepair repair;
      if (ClearPastEnd(table, dbf, r, g->blocks, &repair)) repairs.push_back(std::move(repair));
    }
    if (repairs.empty()) {
      repairs.push_back(TableRepair{kMemoPastEnd, 0, true, "no record refers past the memo file's end any more", {}});
    }
    table.Flush();
    table.GoTop();
  } catch (const Error& e) {
    // A record that cannot be read, or a flush that fails: what was blanked
    // may not be in the file.
    for (TableRepair& repair : repairs) {
      if (repair.repaired) repair.words += std::string("; ") + kFailed + e.what();
      repair.repaired = false;
    }
    if (repairs.empty()) repairs.push_back(TableRepair{kMemoPastEnd, 0, false, kFailed + std::string(e.what()), {}});
  }
  return repairs;
}

TableRepair RepairNextFree(Table& table, DbfTable& dbf, uint64_t count) {
  std::string why;
  const std::optional<detail::MemoGeometry> g = MemoGeometryOf(table, dbf, &why);
  if (!g) return NotRepaired(kMemoNextFree, count, why);
  TableRepair repair{kMemoNextFree, 0, false, "", {}};
  try {
    uint32_t next = 0;
    if (dbf.SetMemoNextFreeToEnd(&next) != 0) throw detail::ErrorOf(dbf.LastError(), kOperation);
    table.Flush();
    repair.repaired = true;
    repair.words = "the memo file's next free block was " + std::to_string(g->nextFree) + ", is " +
                   std::to_string(next) + " now: the file's end";
  } catch (const Error& e) {
    repair.words = kFailed + std::string(e.what());
  }
  return repair;
}

uint64_t CountOf(const CheckReport& found, const char* kind) {
  const auto it = found.counts.find(kind);
  return it == found.counts.end() ? 0 : it->second;
}

// The findings of kind, and its notes: a next free block behind the memo
// file's end is no damage, but the repair moves it all the same.
uint64_t CountWithNotes(const CheckReport& found, const char* kind) {
  return CountOf(found, kind) + static_cast<uint64_t>(std::count_if(
                                    found.notes.begin(), found.notes.end(),
                                    [kind](const CheckFinding& note) { return note.kind == kind; }));
}

// "damaged header: why" when the records' layout is not proven or the
// check found the header damaged; "" when the records may be touched.
std::string HeaderDamage(const Table& table, const CheckReport& found) {
  std::string why;
  try {
    why = detail::HeaderLayoutProblem(ReadOnlyFile(table.Path(), kOperation)).detail;
  } catch (const Error& e) {
    why = e.what();
  }
  if (why.empty() && CountOf(found, "TableHeader") != 0) {
    why = "its field descriptors cannot be trusted to say where a record's fields lie";
  }
  return why.empty() ? "" : "damaged header: " + why;
}

}  // namespace

std::vector<TableRepair> RepairTable(Table& table, const CheckReport& found) try {
  if (table.Shared() || table.ReadOnly() || table.IndexCount() != 0) {
    throw Error(kGenArgument, 0, 0, table.Path(), kOperation,
                "a table is repaired open exclusive and writable, with no index open");
  }
  DbfTable& dbf = host::TableOf(detail::AreaOf(table));
  const std::string header = HeaderDamage(table, found);
  const bool memoDamaged = CountOf(found, "MemoFile") != 0;
  std::vector<TableRepair> repairs;
  if (const uint64_t n = CountOf(found, kRecordCount); n != 0) {
    repairs.push_back(!header.empty() ? NotRepaired(kRecordCount, n, header + "; no record is cut or taken in")
                                      : RepairCount(table, dbf));
  }
  if (const uint64_t n = CountOf(found, kMemoPastEnd); n != 0) {
    if (!header.empty()) {
      repairs.push_back(NotRepaired(kMemoPastEnd, n, header + "; no record is changed"));
    } else if (memoDamaged) {
      repairs.push_back(NotRepaired(kMemoPastEnd, n, "the memo file's blocks cannot be counted"));
    } else {
      for (TableRepair& repair : RepairMemoReferences(table, dbf, n)) repairs.push_back(std::move(repair));
    }
  }
  if (const uint64_t n = CountWithNotes(found, kMemoNextFree); n != 0) {
    repairs.push_back(memoDamaged ? NotRepaired(kMemoNextFree, n, "the memo file's end cannot be counted")
                                  : RepairNextFree(table, dbf, n));
  }
  for (const auto& [kind, n] : found.counts) {
    if (kind != kRecordCount && kind != kMemoPastEnd && kind != kMemoNextFree) {
      repairs.push_back(NotRepaired(kind, n, LeftAsItIs(kind)));
    }
  }
  return repairs;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory(kOperation);
}

}  // namespace quoril
