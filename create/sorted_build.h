// The sorted bulk build: every record's key, through the host's external
// sort, written bottom-up by the tree writer (create/tree_writer.h).
#pragma once

#include <cstdint>

#include "abi/methods.h"
#include "abi/records.h"
#include "base/status.h"

struct NtxInfo;

DtxStatus DtxBuildSorted(WorkArea* area, NtxInfo* order);
