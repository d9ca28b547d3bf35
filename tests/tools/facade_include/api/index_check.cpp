// A file of the API that is exempt from the façade rule: the layer check
// lets it include the runtime's own headers.
#include "host/settings.h"
