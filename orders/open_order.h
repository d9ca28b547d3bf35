// Opening an index file into a work area as a new order, and the table
// header check the driver adds to the parent's header read.
#pragma once

#include "abi/exports.h"
#include "abi/methods.h"
#include "abi/values.h"

// Subcodes of the errors raised while opening.
constexpr uint32_t kSubOpenFailed = 1103;     // the host cannot open the file
constexpr uint32_t kSubNotAnIndex = 1112;     // header not acceptable, key expression unusable
constexpr uint32_t kSubTableHeader = 1113;    // table header byte not supported
constexpr uint32_t kSubTooManyOrders = 1127;  // a 17th order
constexpr uint32_t kSubNoReaderSlot = 1130;   // no reader slot for the many-readers protocol
