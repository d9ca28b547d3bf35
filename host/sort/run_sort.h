// The in-memory sort of one run: the run's records put in order without
// moving them, as a list of KeyedIndex entries (host/sort/record_order.h).
//
// The sort compares (12-byte prefix, index) pairs, which are integers, and
// reads the records themselves only to order pairs whose prefixes are equal.
// A large run is split by a sample sort: splitter prefixes drawn from the run
// divide the pairs into buckets, one pass scatters them, and the threads
// sort whole buckets, largest first. Equal prefixes always land in the same
// bucket. A small run is one bucket sorted by the caller's thread.
// Callers: host/sort only.
#pragma once

#include <cstddef>
#include <vector>

#include "host/sort/record_order.h"
#include "host/sort/record_store.h"

// Bytes SortRun needs for each record beyond the record itself, at its peak.
constexpr size_t kSortBytesPerRecord = 2 * sizeof(KeyedIndex) + 1;

// The run's entries, ascending by their records; records that compare equal
// come in no particular order. Throws std::bad_alloc when memory runs out.
// REQUIRES: the layout is finished and has the store's record length.
std::vector<KeyedIndex> SortRun(const SortLayout& layout, const RecordStore& store);
