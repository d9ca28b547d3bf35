// A narrow façade header that includes a runtime header beyond the one it
// passes: the layer check must refuse it.
#pragma once

#include "host/dates.h"
#include "host/items.h"
