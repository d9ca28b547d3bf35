// A compiled block whose evaluation calls a C++ function instead of reading
// an expression: what an application hands to the driver where a code value
// is expected (the progress block of an index creation), so that the
// driver's EvalBlock calls reach the application.
//
// The block is a Program like any compiled expression (one node, of logical
// kind), registered as a host item: EvalBlock evaluates it on the area's
// current record and its result is the function's answer. A function that
// throws makes the evaluation fail. Callers: the API (index creation).
#pragma once

#include <functional>
#include <string>

#include "abi/values.h"

namespace quoril::expr {

using BlockFunction = std::function<bool()>;

// A code value (tag kTypeCode) with one reference, owned by the caller:
// RtItemRelease frees it. text is what messages about the block show.
// REQUIRES: fn is not empty.
HostValue MakeCallbackBlock(BlockFunction fn, std::string text);

}  // namespace quoril::expr
