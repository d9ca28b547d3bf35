// Checks for index tests: what an order holds as seen through the cursor
// (walks, count back, seeks), its file as the verifier sees it, and the
// driver's reports, each turned into text that a test compares with what it
// expects. The work area and its fake table are tests/support/index_harness.h.
//
// Every function that walks a tree takes a limit, so that a damaged tree
// (a cycle, a step that never ends) fails the test instead of hanging it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ntxfile/verify.h"
#include "tests/support/index_harness.h"

namespace index_test {

// One key of an order as the cursor reports it.
struct TreeEntry {
  uint32_t ulRecNo;  // record number of the entry
  std::string key;   // the entry's key bytes (the order's key length)
  bool operator==(const TreeEntry&) const = default;
};

// The key as text: printable bytes as they are, others as \xHH, a run of a
// repeated byte shortened to "c*count".
std::string Printable(const std::string& key);

// The entry at the order's position (the key index of the top level of its
// path), or nothing when there is no position or it is not on a key.
std::optional<TreeEntry> EntryAtPosition(const NtxInfo& order);

// The whole order from its first key (DtxSearch First, DtxStep +1) or from
// its last key (DtxSearch Last, DtxStep -1), in the walk's order. Every
// record a step returns must be that of the entry at the position, and the
// key cache (lKnownRec, abKnownKey; emptied when the walk starts) must hold
// that entry; a mismatch, or more than limit entries, fails the test.
std::vector<TreeEntry> WalkForward(WorkArea* area, NtxInfo* order, size_t limit);
std::vector<TreeEntry> WalkBackward(WorkArea* area, NtxInfo* order, size_t limit);

// "" when the walk equals the expected entries, else the first difference.
std::string FirstDifference(const std::vector<TreeEntry>& walk, const std::vector<TreeEntry>& expected);

// The 1-based position of record's entry under key: DtxFindRecord, then
// DtxCountBack from 1 until it returns 0. 0 when the entry is not found;
// more than limit calls fail the test.
uint32_t PositionByCountBack(WorkArea* area, NtxInfo* order, const std::string& key, uint32_t ulRecord,
                             uint32_t limit);

// The open order's file as written: its modified pages flushed (kept in
// the cache), the fresh pages an exclusive file grew by ahead of its tree
// cut off, the file read from disk and verified with the order's root,
// free list and geometry (the header's prefix on disk is written only at
// close). A file length other than the order's ulFileEnd is reported as a
// FileLength problem.
VerifyReport VerifyOrderFile(const std::string& path, NtxInfo* order);
// A closed file, verified from its own header.
VerifyReport VerifyClosedFile(const std::string& path);
// "" for a sound report that accounts for every page (header + tree pages +
// free pages = pages of the file), else its problems, one per line.
std::string DescribeProblems(const VerifyReport& report);

// The driver's assertion reports and failed order updates since the last
// call, one per line; "" when there were none.
std::string TakeDriverReports();
// The raised errors as "gen/sub" lines, e.g. "32/1151 arg 0".
std::string DescribeErrors(const std::vector<RaisedError>& errors);

}  // namespace index_test
