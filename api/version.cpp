// The version of the library and of the quoril tool, one number for both:
// the project's version, which the build passes in as QUORIL_VERSION.
#include "api/quoril.h"

namespace quoril {

const char* Version() { return QUORIL_VERSION; }

}  // namespace quoril
