// What the API asks of the runtime about work areas and their tables,
// beside the method table: an area of the table driver made and released,
// what the table open in it is (its fields' names, version byte, memo file,
// batches of writes) and the parents of its relations, so that the API
// never reaches into the table driver's private state of an area
// (host/table_driver/table_area.h) nor into the table itself.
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

// ---- the table of an area ----
// REQUIRES (each): area is a work area that NewTableArea made.
// The names of the table's fields, in their order; none while no table is
// open. May throw std::bad_alloc.
std::vector<std::string> FieldNamesOf(const WorkArea* area);
// The table's version byte (the first byte of its header).
uint8_t TableVersionOf(const WorkArea* area);
// The path of the table's memo file; "" without one.
std::string MemoPathOf(const WorkArea* area);
// The path a table file of path has: path with the table extension added
// when its last component has none.
std::string TableFileOf(const std::string& path);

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
