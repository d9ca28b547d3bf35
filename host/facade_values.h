// What the API asks of the runtime about values: the code pages text
// converts with (host/codepage.h), the day numbers of dates (host/dates.h),
// the value items and the result pool (host/items.h), and the callback
// blocks through which the driver calls the application back during an
// index build (host/expr/callback_block.h).
// api/ includes the runtime through the host/facade_* headers and
// host/runtime_facade.h only (cmake/layers.cmake).
#pragma once

#include "host/codepage.h"
#include "host/dates.h"
#include "host/expr/callback_block.h"
#include "host/items.h"
