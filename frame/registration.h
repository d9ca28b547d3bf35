// Registration of the driver with the host, per work-area slot (RDDINIT and
// DtxExit of abi/exports.h), and what the frame tells tests about it.
//
// Start-up: the host calls RDDINIT below interface level kHostLevel to learn
// the driver's names, then once per slot at kHostLevel or above to register
// it: the driver copies the slot's parent methods into the slot's private
// table, overlays its own methods on the host's table and asks for
// sizeof(OrderList) more bytes in every work area of the slot. Each
// registration is matched by one DtxExit; the last one frees every copy.
#pragma once

#include <cstdint>

#include "abi/exports.h"

// Registrations not yet matched by DtxExit (for tests).
uint32_t DtxInitCount();
