// What the index check of api/ asks of the runtime: the table's records
// read in large blocks with their keys evaluated from the block
// (host/dbf/record_view.h), and an external sort with a memory budget of
// its own that spills to temporary files (host/sort/bounded_sort.h).
// api/ includes the runtime through the host/facade_* headers and
// host/runtime_facade.h only (cmake/layers.cmake).
#pragma once

#include "host/dbf/record_view.h"
#include "host/sort/bounded_sort.h"
