// What the API asks of the runtime about work areas and their tables,
// beside the method table: an area of the table driver made and released,
// its alias, what the table open in it is (its fields, code page, sizes,
// last update, version byte, memo file, warnings, batches of writes), the
// blanks and digits the API writes into a field itself, and the parents of
// its relations, so that the API never reaches into the table driver's
// private state of an area (host/table_driver/table_area.h) nor into the
// table itself.
// The parent table driver's method records and codes (host/table_driver/
// methods.h) pass through as they stand: the API calls the table driver
// through the method table with them.
// api/ includes the runtime through the host/facade_* headers and
// host/runtime_facade.h only (cmake/layers.cmake). Owned by
// host/facade_areas.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/table_driver/methods.h"

struct WorkArea;

namespace quoril::host {

struct HostError;

// ---- work areas ----
// A new work area of the table driver, with the index driver registered on
// its slot unless withIndexes is false; or null with *pStatus set when no
// area could be made.
WorkArea* NewTableArea(bool withIndexes, int32_t* pStatus);
// Releases an area whose table is closed (or never opened): the status of
// its release.
[[nodiscard]] int32_t ReleaseTableArea(WorkArea* area);
// The alias of an area (upper case; valid until the area is closed or
// released), or an empty view.
std::string_view AliasOf(const WorkArea* area);

// ---- the table of an area ----
// REQUIRES (each): area is a work area that NewTableArea made.
// The names of the table's fields, in their order; none while no table is
// open. May throw std::bad_alloc.
std::vector<std::string> FieldNamesOf(const WorkArea* area);
// A field of the table as the table describes it.
struct TableField {
  std::string_view name;  // as stored, upper-cased (valid while the table stays open)
  char type;              // 'C', 'N', 'F', 'D', 'L', 'M'; 'C' for a field read as raw bytes
  uint32_t length;        // bytes in the record
  uint32_t decimals;      // of N and F, else 0
};
// The number of the table's fields, and field i of them (0-based).
// REQUIRES: i < FieldCountOf(area).
uint32_t FieldCountOf(const WorkArea* area);
TableField FieldOf(const WorkArea* area, uint32_t i);
// The index of the field of that name (regardless of case), -1 for none.
int32_t FieldIndexOf(const WorkArea* area, std::string_view name);
// The bytes of a record, deleted flag included, and of the header.
uint32_t RecordSizeOf(const WorkArea* area);
uint32_t HeaderSizeOf(const WorkArea* area);

// Where the code page of a table comes from.
enum class CodePageSource : uint32_t {
  kNone,            // nothing says it; the name is empty
  kLanguageDriver,  // the header's language driver byte
  kCpgFile,         // a .cpg file beside the table
  kCaller,          // the caller's code page at the open
};
// The table's code page name ("cp1252", ...; "" = unknown), where it
// comes from, and the header's language driver byte as read.
const std::string& CodePageNameOf(const WorkArea* area);
CodePageSource CodePageSourceOf(const WorkArea* area);
uint8_t LanguageDriverOf(const WorkArea* area);

// The date of the table's last update as its header holds it.
struct TableDate {
  int year;        // 1900 and later
  unsigned month;  // as stored (1..12 when sound)
  unsigned day;    // as stored (1..31 when sound)
};
TableDate LastUpdateOf(const WorkArea* area);
// The table's version byte (the first byte of its header).
uint8_t TableVersionOf(const WorkArea* area);
// The path of the table's memo file; "" without one.
std::string MemoPathOf(const WorkArea* area);
// The warnings of a table opened leniently, since its open.
const std::vector<std::string>& TableWarningsOf(const WorkArea* area);
// The path a table file of path has: path with the table extension added
// when its last component has none.
std::string TableFileOf(const std::string& path);

// The field values the API writes past the table driver's PutValue, into
// the current record after the area's GoHot (REQUIRES: i < FieldCountOf):
// blanks into N, F, D or L field i, and bytes as they stand into field i
// (not M), padded with blanks (longer than the field: refused). Each: 0,
// or nonzero with TableFailureOf describing the refusal.
[[nodiscard]] uint32_t PutFieldBlank(WorkArea* area, uint32_t i);
[[nodiscard]] uint32_t PutFieldText(WorkArea* area, uint32_t i, std::string_view text);
// True for the overflow mark of a number field's bytes: asterisks, perhaps
// with blanks around them, which some programs also write for a null
// number.
bool IsOverflowMark(std::string_view stored);

// Starts a batch of the table's record writes, held until EndTableBatch:
// 0, or nonzero with TableFailureOf describing the refusal.
[[nodiscard]] uint32_t BeginTableBatch(WorkArea* area);
// Writes the held records and ends the batch: 0, or nonzero with
// TableFailureOf describing the failure.
[[nodiscard]] uint32_t EndTableBatch(WorkArea* area);
// The table's last failure.
const HostError& TableFailureOf(const WorkArea* area);

// ---- relations ----
// The number of relations that lead to area (one per parent), and the
// parent of the i-th of them, in the order the relations were set; neither
// allocates, so that the check of every API call costs nothing when the area
// has no parent. REQUIRES: area is a work area that NewTableArea made;
// i < ParentCount(area).
size_t ParentCount(const WorkArea* area);
WorkArea* ParentOf(const WorkArea* area, size_t i);

}  // namespace quoril::host
