// Reading the pages of an order's tree for the tree code.
//
// Every tree page the driver reads is checked against the order's geometry
// before its entries are used (key count at most the maximum, every used
// offset word inside the page), so that a damaged or foreign file can never
// make the tree code read or write outside a page. A page that fails the
// check is handled as a failed read.
#pragma once

#include <cstdint>

struct NtxInfo;

// The page at ulPage of the order's file, read through the page cache, or
// null when it cannot be read (the page cache's error stays set for the
// caller to see) or is not a sound page for the order's geometry. The
// pointer is valid for the page cache's validity window.
const uint8_t* ReadTreePage(const NtxInfo& order, uint32_t ulPage);

// The same page for modification (marked modified), or null as above.
uint8_t* WriteTreePage(const NtxInfo& order, uint32_t ulPage);

// True when page offset ulPage may address a tree page of the order: a
// nonzero multiple of the page size.
bool IsTreePageOffset(uint32_t ulPage);
