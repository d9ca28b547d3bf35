// The configuration of a sort job taken from the runtime's settings: its
// memory budget (the sort memory setting, or less), the folder of its run
// files (the sort folder setting, else the system's temporary folder, else
// the current one) and a tag that names its run files. Callers: the Sort*
// services (sort_service.cpp) and the bounded sort of the index check.
#pragma once

#include <cstdint>
#include <limits>

#include "host/sort/sort_job.h"

namespace quoril::host {

// REQUIRES: the runtime's settings are set up (they always are once a
// runtime exists).
SortJobConfig SortConfigFromSettings(uint64_t ulMostBytes = std::numeric_limits<uint64_t>::max());

}  // namespace quoril::host
