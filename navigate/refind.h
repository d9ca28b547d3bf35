// Finding the current record's position in an order again, after the path
// was dropped (another process changed the file, or a tree change made the
// path invalid). Every move in key order starts here.
#pragma once

#include <cstdint>

#include "base/status.h"
#include "abi/methods.h"

struct NtxInfo;

// Re-establishes the path of ulRecord when uiDepth is 0: by its key, and
// failing that by a scan from the first key. A record missing from an order
// that must hold it is raised (32/1151); the path then stays empty. A search
// that met a damaged page raises nothing here: the tree is marked damaged
// for the calling method to raise (tree/tree_page.h).
DtxStatus DtxRefind(WorkArea* area, NtxInfo* order, uint32_t ulRecord);
