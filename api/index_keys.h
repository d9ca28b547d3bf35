// The table's side of the index check: one read of the table for every
// index checked at once, which evaluates each index's FOR condition and key
// expression on every record and hands each record's key to that index's
// external sort as a (key bytes, record number) pair. The keys are the
// bytes the index driver files the record under: the key expression as
// the driver evaluates it (its key string conversion included), a text cut
// at its first zero byte and to the key length and filled up with zero
// bytes, a date as the host's date text, a logical as "T" or "F", a number
// as the fixed-width text that sorts byte by byte (negative numbers
// complemented after a ',' sign), each in the key length.
//
// The records are read from the table file in large blocks and evaluated
// where they lie (host/dbf/record_view.h); an expression that view cannot
// serve (a memo field, another area's field), and a block the file cannot
// give (a table shorter than its count), go through the work area, one
// record at a time, as before.
//
// What each record is to each index goes into that index's record states
// (index_compare.h): keyed, outside the FOR condition, or failed (the
// failure reported as a KeyFailed finding).
// Callers: api/index_check.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/index_compare.h"
#include "host/facade_check.h"

namespace quoril {
class Table;
}

namespace quoril::detail {

// One index as the table pass needs it.
struct KeyedOrder {
  uint32_t order = 0;  // its number among the table's open orders
  std::string keyText, forText;
  uint32_t keyLen = 0, keyDec = 0;
  char keyType = 'C';  // the driver's kind of key: 'C', 'N', 'D' or 'L'
  IndexComparison* comparison = nullptr;  // receives states and failures
  std::unique_ptr<host::BoundedSort> sort;  // receives the pairs (KeyRecordLength bytes each)
};

// Bytes of a sort record: the key, then the record number (4 bytes, little-endian).
inline uint32_t KeyRecordLength(uint32_t keyLen) { return keyLen + 4; }

// Makes the sort of an order's pairs with budget bytes of memory.
std::unique_ptr<host::BoundedSort> MakeKeySort(uint32_t keyLen, uint64_t budget, uint32_t records);

// Reads records 1 to count once for all orders. progress(records done) is
// called now and then. Throws Error when a record cannot be read through
// the work area, or a sort fails (general code kGenSortResources).
void RunTablePass(Table& table, uint32_t count, std::vector<KeyedOrder>& orders,
                  const std::function<void(uint64_t)>& progress);

}  // namespace quoril::detail
