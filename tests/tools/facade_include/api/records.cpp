// A file of the API that reaches past the runtime's façade: the layer check
// must refuse it.
#include "host/dbf/table.h"
#include "host/runtime_facade.h"
