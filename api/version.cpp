// The version of the library and of the quoril tool, one number for both.
#include "api/quoril.h"

namespace quoril {

const char* Version() { return "0.1.0"; }

}  // namespace quoril
