// What the API asks of the runtime about its settings: the settings a
// Runtime applies and restores (host/settings.h: the cache size, the sort's
// memory and folder, the key conversion, hidden deleted records) and the
// page cache they size (host/page_cache.h).
// api/ includes the runtime through the host/facade_* headers and
// host/runtime_facade.h only (cmake/layers.cmake).
#pragma once

#include "host/page_cache.h"
#include "host/settings.h"
