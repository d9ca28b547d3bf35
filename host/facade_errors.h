// What the API asks of the runtime about failures: the errors the runtime
// recorded (host/errors.h: HostError), the error policy that decides on
// retries and the lock timeout and hands out the recorded errors and
// warnings (host/error_policy.h), and the failures that reach no status (the
// index update failures and assertion reports of host/diagnostics.h).
// api/ includes the runtime through the host/facade_* headers and
// host/runtime_facade.h only (cmake/layers.cmake).
#pragma once

#include "host/diagnostics.h"
#include "host/error_policy.h"
#include "host/errors.h"
